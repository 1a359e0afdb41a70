#pragma once

#include "ui/camera_state.h"
#include "ui/monitor_views.h"

#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace crivana::ui {

/// One camera on the parent station screen: its picture (whole, or filling the pane), its name, its
/// sound meter, the lost-link notice, and the controls over the picture. It shows what it is told
/// and says what the parent asked for.
class CameraPane : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString name;
        VideoView::Fit fit = VideoView::Fit::whole;
        double cryThreshold = 0;
        bool removable = false;
        bool fullscreenButton = false;
    };
    CameraPane(engine::RendererPtr renderer, const Options& options, QWidget* parent = nullptr);

    VideoView* video() const { return m_video; }
    void setFit(VideoView::Fit fit);
    void setSoundLevel(double level);
    /// How the camera's sound plays: muted, at a volume (0..1), or held back while quiet.
    void setPlayback(bool muted, double volume, bool heldBack);
    /// The lost-link notice over the picture; while it shows the picture's own words do not.
    void setLost(bool lost, const QString& waitingText);
    /// What the pane says over the picture of its baby station's standing: the code to compare while
    /// it asks its user (`asking`), or why nothing of it shows; none when `text` is empty.
    void setTrustNotice(const QString& text, bool asking = false);
    /// The baby station proves nothing of who it is.
    void setNotVerified(bool notVerified);
    /// The camera's state in big type beside its name (`label`: `stateLabel`), and when the picture
    /// shown is old, how old (`pictureAge`; empty while it is fresh).
    void setState(CameraState state, const QString& label, const QString& pictureAge = {});
    CameraState state() const { return m_state; }
    /// Drawn as the camera the controls strip acts on.
    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    /// The size in pixels of the state's type (it follows the pane's size).
    int stateTextPixels() const;
    /// The line of a cry the parent has seen ("Nursery cried 03:12-03:15"); none when empty. A
    /// click dismisses it.
    void setCryNote(const QString& text);
    /// The camera's name, once the baby station said its own.
    void setName(const QString& name);
    QString cryNote() const;

Q_SIGNALS:
    void fitWanted(VideoView::Fit fit);
    void mutedWanted(bool muted);
    void volumeWanted(double volume);
    void fullscreenWanted();
    void removeWanted();
    void silenceWanted();
    /// Clicked: the controls strip should act on this camera.
    void selectWanted();
    void cryNoteDismissed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void place();
    void placeHeader();
    void showFit();
    void showPlaceholder();
    VideoView::Fit otherFit() const;

    VideoView* m_video;
    QLabel* m_caption;
    SoundMeter* m_meter;
    QToolButton* m_fit;
    QToolButton* m_mute;
    QSlider* m_volume;
    QLabel* m_held;
    std::optional<bool> m_muted;  // as the button shows it
    QToolButton* m_fullscreen = nullptr;
    QToolButton* m_remove = nullptr;
    QWidget* m_lost;
    QString m_waiting;
    QWidget* m_trust;
    QLabel* m_trustText;
    QLabel* m_trustWait;
    QLabel* m_notVerified;
    QWidget* m_header;
    QBoxLayout* m_headerRow;
    QLabel* m_stateText;
    QLabel* m_age;
    QString m_name;
    CameraState m_state = CameraState::idle;
    QWidget* m_selection;
    bool m_selected = false;
    QPushButton* m_cryNote = nullptr;
};

}  // namespace crivana::ui
