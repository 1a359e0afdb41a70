#pragma once

// A parent station's recording: what it asks its baby station for and mirrors, and its recording of
// the received stream on this computer.

#include "engine.h"
#include "models/recording_quality.h"
#include "models/recording_sink.h"
#include "platform/clock.h"
#include "services/webrtc/session_port.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace crivana {

class ParentLocalRecordingService;
class RecordingState;
struct PictureSource;

/// Parent station: asks its baby station to record itself or to hold the slot of a recording written
/// on this computer, mirrors the state the baby station reports, claims a recording written here
/// again when the baby station no longer knows of it, and writes that file, with its retries.
class ParentRecording : public QObject, public SessionFeature {
    Q_OBJECT
public:
    ParentRecording(SessionPort& port, Clock& clock, RecordingState& state,
                    std::shared_ptr<ParentLocalRecordingService> file, engine::RendererPtr remote,
                    QObject* parent = nullptr);
    ~ParentRecording() override;

    SignalFeature feature() const override { return SignalFeature::recording; }
    /// The baby station's report of the recording in force.
    QCoro::Task<Result<void>> handle(const SignalingMessage& message) override;

    /// True when the request was carried out or sent; false with the reason in the state's error.
    QCoro::Task<bool> set(bool active, std::optional<QString> outputDirectory, RecordingQuality quality,
                          RecordingSink sink);
    /// The recording that runs is written on this computer.
    bool here() const;
    bool waitsForPicture() const;
    RecordingSink sink() const;
    std::optional<QDateTime> startedAt() const;
    /// Where the baby station keeps the recordings it makes itself, as it said.
    const std::optional<std::string>& babyRecordingsFolder() const { return m_babyFolder; }
    /// The session ends: a recording written here is finished without a word to the baby station.
    QCoro::Task<> endSession();
    /// No more ticks nor reports: the session is gone.
    void dispose();

private:
    QCoro::Task<> mirror(const SignalingMessage& message);
    QCoro::Task<bool> startHere(RecordingQuality quality, std::optional<QString> outputDirectory);
    QCoro::Task<> stopHere(bool withNotice);
    QCoro::Task<> abandonRefused();
    QCoro::Task<> claimAgain();
    QCoro::Task<> refreshRemoteVideo();
    PictureSource pictureSource() const;
    void failedHere(const Error& error, bool ended);
    QCoro::Task<Result<void>> tellBaby(PeerSignalType type, bool active,
                                       std::optional<std::string> error = std::nullopt);
    void showError(Error error);
    void clearError();
    void changed();
    void armTick();

    SessionPort& m_port;
    Clock& m_clock;
    RecordingState& m_state;
    std::shared_ptr<ParentLocalRecordingService> m_file;
    engine::RendererPtr m_remote;
    std::unique_ptr<Timer> m_tick;
    Millis m_lastClaim{-60'000};  // when it last claimed its recording again
    std::optional<std::string> m_babyFolder;
};

}  // namespace crivana
