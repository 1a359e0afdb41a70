#pragma once

// Records a received camera on this computer: a frame pump captures the remote video a few times
// a second and hands each picture to the host's movie writer over the recorder channel (the host
// adds the sound); the recording is cut into five-minute files in the folder the parent chose.

#include "engine.h"
#include "models/recording_quality.h"
#include "platform/clock.h"
#include "platform/method_channel.h"
#include "platform/result.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace crivana {

class SettingsService;

class ParentLocalRecordingService : public std::enable_shared_from_this<ParentLocalRecordingService> {
public:
    ParentLocalRecordingService(Clock& clock, SettingsService* settings);
    ~ParentLocalRecordingService();

    /// Completes when the first file records and a first picture was accepted.
    QCoro::Task<Result<void>> start(QString folder, RecordingQuality quality, engine::TrackPtr track,
                                     std::optional<std::string> peerConnectionId = std::nullopt);
    /// The last file's path when it was kept.
    QCoro::Task<Result<std::optional<QString>>> stop();
    QCoro::Task<> dispose();

    bool isActive() const { return m_active; }
    int segmentIndex() const { return m_segmentIndex; }
    const std::optional<QString>& lastSavedPath() const { return m_lastSavedPath; }
    std::optional<QString> outputDirectoryPath() const { return m_outputDir; }
    void rememberDirectory(const QString& path);
    std::optional<QString> loadRememberedDirectory() const;
    /// Shows the file selected in its folder, or opens the folder.
    QCoro::Task<> revealInFinder(std::optional<QString> path);

    /// Five minutes; shorter in tests and for crivana-watch --segment-seconds.
    Millis segmentLength{300'000};

    /// `microseconds`: the digits below the millisecond, written only when not zero.
    static QString segmentFileName(const QDateTime& localStart, int index, int microseconds = 0);
    static int framesPerSecond(RecordingQuality quality);
    static Millis pumpInterval(RecordingQuality quality);
    /// How a path is shown in the file manager (replaceable in tests).
    static std::function<void(const QString& path, bool isFile)>& revealer();

private:
    void detach(QCoro::Task<> task);
    QCoro::Task<Result<void>> beginSegment();
    QCoro::Task<Result<std::optional<QString>>> finishSegment(bool rotate);
    QCoro::Task<> rotateSegment();
    void armSegmentTimer();
    void armFramePump();
    QCoro::Task<> pumpFrame(bool force = false);
    QCoro::Task<bool> waitForFirstFrame();
    QCoro::Task<> safeStopAll();
    QVariantMap keyed(QVariantMap arguments) const;

    Clock& m_clock;
    SettingsService* m_settings;
    MethodChannel m_channel{QString::fromLatin1(desktopRecorderChannel)};
    std::optional<QString> m_currentPath;
    std::unique_ptr<Timer> m_segmentTimer;
    std::unique_ptr<Timer> m_framePumpTimer;
    engine::TrackPtr m_track;
    std::string m_trackId;
    std::optional<std::string> m_peerConnectionId;
    RecordingQuality m_quality = RecordingQuality::medium;
    int m_segmentIndex = 0;
    bool m_active = false;
    bool m_capturing = false;
    std::int64_t m_frames = 0;
    bool m_hasAudio = false;
    bool m_stopping = false;
    std::optional<QString> m_outputDir;
    std::optional<QString> m_lastSavedPath;
};

}  // namespace crivana
