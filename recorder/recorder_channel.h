#pragma once

// The host's side of the recorder channel: "start", "appendPng" and "stop", one recorder per
// camera (keyed by the video track id that "start" names; without a key, the latest recorder).

#include "engine.h"
#include "platform/method_channel.h"
#include "recorder/desktop_stream_recorder.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace crivana::recorder {

class WriterQueue;

class RecorderHost {
public:
    /// Answers on `channel` once registered.
    RecorderHost(MethodChannel channel, std::weak_ptr<engine::WebRtcEngine> bridge,
                 MuxMode mode = MuxMode::robust);
    /// Removes the handler; files still open are finished first.
    ~RecorderHost();
    RecorderHost(const RecorderHost&) = delete;
    RecorderHost& operator=(const RecorderHost&) = delete;

    /// Installs the handler on its channel.
    void registerChannel();
    QCoro::Task<Result<QVariant>> handle(QString method, QVariantMap arguments);
    /// At quit: finishes every file being written (each within `timeoutSeconds`) and takes the
    /// sound renderers off their tracks.
    void finalizeAll(double timeoutSeconds);

private:
    std::shared_ptr<DesktopStreamRecorder> recorderFor(const QVariantMap& arguments, QString* key);

    std::weak_ptr<engine::WebRtcEngine> m_bridge;
    MuxMode m_mode;
    /// The renderers on remote sound, shared by this writer's recorders (one per camera).
    std::shared_ptr<AudioTaps> m_taps;
    MethodChannel m_channel;
    std::map<QString, std::shared_ptr<DesktopStreamRecorder>> m_recorders;
    std::vector<std::shared_ptr<DesktopStreamRecorder>> m_stopping;
    std::map<QString, std::optional<std::string>>
        m_connections;  // each camera's connection, from its start  // out of the table, file still closing
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QString m_latest;
    bool m_registered = false;
    /// Starts and pictures wait here for their recorder, one thread for the program instead of one
    /// per call; a stop, which can take seconds, gets a thread of its own.
    std::unique_ptr<WriterQueue> m_helper;
};

}  // namespace crivana::recorder
