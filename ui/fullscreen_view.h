#pragma once

#include "providers/session_provider.h"
#include "ui/monitor_views.h"
#include "ui/record_control.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <vector>

namespace crivana::ui {

class BabyLightControls;

/// The monitor in full screen: the cameras side by side with the controls over the picture (state,
/// exit and hang-up at the top left, the baby station's controls down the right edge). It shows the
/// same state as the window's own controls and says what the parent asked for.
class FullscreenView : public QWidget {
    Q_OBJECT
public:
    /// `fits`: how each camera's picture is shown, in the session's order.
    /// `sheetHost`: what the screen-mode sheet opens over.
    FullscreenView(std::shared_ptr<SessionProvider> session, FolderPicker pickFolder,
                   const std::vector<VideoView::Fit>& fits, QWidget* sheetHost, QWidget* parent);

    /// The cameras it was made for; a camera that came or went needs a new view.
    std::size_t cameraCount() const { return m_videos.size(); }
    void setFit(std::size_t index, VideoView::Fit fit);
    void setCrying(bool crying);
    void showRecording(bool recording, Millis elapsed, RecordingBadge::Note note);
    /// Which camera the controls act on (default the first); `showControlled` shows a new choice.
    void setControlled(std::function<SessionProvider::ControllerPtr()> controlled);
    void showControlled();
    /// Each camera's name and state over its picture, and their summary in the chip.
    void showStates(const std::vector<CameraSummary>& cameras);
    /// The name and state over each picture, in pairing order.
    std::vector<QWidget*> headers() const;

Q_SIGNALS:
    void exitWanted();
    void hangUpWanted();
    void talkWanted(bool on);
    /// A picture was clicked: the controls should act on its camera.
    void selectWanted(std::size_t index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    /// The cameras' links until the screen says more.
    void showStatus();
    void showTalk();
    SessionProvider::ControllerPtr controlled() const;
    void placeHeaders();

    struct Header {
        QWidget* plate;
        QLabel* name;
        QLabel* state;
    };

    std::shared_ptr<SessionProvider> m_session;
    std::vector<VideoView*> m_videos;
    std::vector<Header> m_headers;
    std::vector<QWidget*> m_selections;
    std::function<SessionProvider::ControllerPtr()> m_controlled;
    QWidget* m_overlay;
    ConnectionStatusChip* m_chip;
    CryAlertBanner* m_banner;
    PttButton* m_ptt;
    RecordControl* m_record;
    RecordingBadge* m_badge;
    BabyLightControls* m_babyControls;
};

}  // namespace crivana::ui
