#pragma once

// Recording from the parent station screen: the round record button with its dialogs (quality,
// cameras, destination, folder), the running-time badge, and the texts of recording errors.

#include "models/recording_quality.h"
#include "models/recording_sink.h"
#include "platform/clock.h"
#include "providers/session_provider.h"
#include "screens.h"

#include <QCoroTask>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSet>

#include <functional>
#include <optional>

namespace crivana::ui {

/// "REC 01:05": the longest running time of the cameras that record.
class RecordingBadge : public QLabel {
    Q_OBJECT
public:
    explicit RecordingBadge(QWidget* parent = nullptr);
    /// What the badge adds to the time: the recording waits for the picture, or is written elsewhere.
    enum class Note { none, waitingForPicture, elsewhere };
    void setElapsed(Millis elapsed, Note note = Note::none);
    /// 65 s → "01:05"; 3 h 4 min 5 s → "3:04:05".
    static QString formatElapsed(Millis elapsed);
};

/// The text a parent reads for a recording error (none: the plain failure).
QString recordingErrorMessage(const std::optional<Error>& error);

/// One row of the cameras dialog.
struct RecordingCameraChoice {
    QString label;
    bool enabled = true;
};

/// The dialogs, shown over `parent` (window-modal); each completes with the choice, or none.
QCoro::Task<std::optional<RecordingQuality>> showRecordingQualitySheet(QWidget* parent);
QCoro::Task<std::optional<RecordingSink>> showRecordingSinkSheet(QWidget* parent);
QCoro::Task<std::optional<QList<int>>> showRecordingCamerasSheet(QWidget* parent,
                                                                 std::vector<RecordingCameraChoice> choices,
                                                                 QList<int> initial);

/// The folder a recording folder is first looked for in: the remembered one while it exists, else
/// the user's videos folder, else home.
QString startingFolder(const std::optional<QString>& remembered);
/// Qt's folder dialog in the program's language, from `startingFolder(start)`; none when cancelled.
QCoro::Task<std::optional<QString>> askForRecordingsFolder(QWidget* parent, std::optional<QString> start);

class RecordControl : public QPushButton {
    Q_OBJECT
public:
    /// `overlay`: the translucent dark look of the full-screen layout.
    /// Without `pickFolder`, the desktop's folder dialog asks where recordings go.
    RecordControl(std::shared_ptr<SessionProvider> session, FolderPicker pickFolder, bool overlay,
                  QWidget* parent = nullptr);
    /// Follows the cameras' recording flags.
    void refresh();
    /// Stops every recording, or leads through the choices and starts.
    QCoro::Task<> handleTap();

    static bool canRecord(const WebRtcController& camera);
    static bool stoppableHere(const WebRtcController& camera);
    static bool recordedElsewhere(const WebRtcController& camera);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<std::optional<std::vector<SessionProvider::ControllerPtr>>> pickCameras();
    QCoro::Task<> startOn(std::vector<SessionProvider::ControllerPtr> cameras, RecordingQuality quality);
    QCoro::Task<> stopAll();
    QWidget* snackHost() const;

    std::shared_ptr<SessionProvider> m_session;
    FolderPicker m_pickFolder;
    bool m_overlay;
    bool m_recording = false;  // a recording this station can stop runs
    bool m_elsewhere = false;  // only recordings written on another device run
};

}  // namespace crivana::ui
