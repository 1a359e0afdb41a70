/*
 * Turns channel calls into blocking work on recorders and hands the outcome back as a reply. The
 * handler coroutine reads arguments and looks up tables first, then awaits the slow part on
 * another thread and resumes on the main thread to answer. Starts and pictures go through one
 * serial queue, so a picture posted after its start also reaches the recorder after it. After
 * their wait, "start" and "appendPng" use only their own locals, and "stop" checks that the host
 * still exists before touching its tables.
 */
#include "recorder/recorder_channel.h"

#include "platform/logging.h"
#include "recorder/audio_tap.h"
#include "recorder/writer_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

#include <coroutine>
#include <thread>

namespace crivana::recorder {

namespace {

/// Runs `work` on `helper` (a thread of its own when none) and resumes on the main thread, so the
/// window keeps painting while a picture is encoded or a file is finished.
template <class R>
QCoro::Task<R> offMainThread(std::function<R()> work, WriterQueue* helper = nullptr) {
    // Held by both the waiting coroutine and the task. The result is optional so that R needs no
    // default constructor.
    struct State {
        std::optional<R> result;
    };
    // Copies of the awaiter share one state: nothing depends on where the compiler keeps it.
    struct Awaiter {
        std::shared_ptr<State> state;
        std::function<R()> work;
        WriterQueue* helper;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            // The lambda copies the state and the work because the coroutine may resume, and its
            // awaiter be gone, while this task is still unwinding.
            auto run = [state = state, work = work, handle] {
                state->result.emplace(work());
                // Posted only after the result is stored, so the resumed coroutine always finds a
                // value. The queued connection makes the resume run from the main event loop
                // instead of on this worker.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
            };
            if (helper)
                helper->post(std::move(run));
            else
                std::thread(std::move(run)).detach();
        }
        void await_resume() const noexcept {}
    };
    auto state = std::make_shared<State>();
    Awaiter awaiter{state, std::move(work), helper};
    co_await awaiter;
    R result = std::move(*state->result);
    co_return result;
}

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
    }
}

// An absent argument and one of another type both give nullopt, so callers treat them alike.
std::optional<std::string> text(const QVariantMap& arguments, const char* key) {
    const QVariant value = arguments.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString().toStdString();
}

}  // namespace

RecorderHost::RecorderHost(MethodChannel channel, std::weak_ptr<engine::WebRtcEngine> bridge, MuxMode mode)
    : m_bridge(std::move(bridge)),
      m_mode(mode),
      m_taps(std::make_shared<AudioTaps>()),
      m_channel(std::move(channel)),
      m_helper(std::make_unique<WriterQueue>()) {}

// The handler goes first because it captures `this`, and no new call may come in while files are
// closing. Resetting the queue last runs the tasks still in it and joins its thread.
RecorderHost::~RecorderHost() {
    if (m_registered)
        m_channel.setHandler(nullptr);
    finalizeAll(6);
    m_helper.reset();
}

void RecorderHost::registerChannel() {
    m_channel.setHandler([this](QString method, QVariantMap arguments) { return handle(method, arguments); });
    m_registered = true;
}

// Writes `key` even when it returns null. A stop leaves m_latest unchanged, so after the latest
// camera has stopped, a call that names no track finds no recorder, even if other cameras still
// record.
std::shared_ptr<DesktopStreamRecorder> RecorderHost::recorderFor(const QVariantMap& arguments, QString* key) {
    const auto named = text(arguments, "videoTrackId");
    *key = named ? QString::fromStdString(*named) : m_latest;
    const auto found = m_recorders.find(*key);
    return found == m_recorders.end() ? nullptr : found->second;
}

QCoro::Task<Result<QVariant>> RecorderHost::handle(QString method, QVariantMap arguments) {
    if (method == QLatin1String("start")) {
        const auto path = text(arguments, "path");
        if (!path)
            co_return MethodChannel::error("bad_args", "path required");
        StartOptions options;
        options.path = QString::fromStdString(*path);
        const QVariant fps = arguments.value("fps");
        options.fps = isNumber(fps) ? fps.toDouble() : 8.0;
        const QVariant maxHeight = arguments.value("maxHeight");
        // Clamped to 0..4320: -5 becomes 0, which keeps the pictures' own height, and 9000 becomes
        // 4320.
        options.maxHeight = isNumber(maxHeight) ? std::clamp(int(maxHeight.toDouble()), 0, 4320) : 0;
        options.videoTrackId = text(arguments, "videoTrackId");
        options.peerConnectionId = text(arguments, "peerConnectionId");
        const QVariant audio = arguments.value("enableAudio");
        options.enableAudio = audio.typeId() == QMetaType::Bool ? audio.toBool() : true;
        if (options.enableAudio && options.videoTrackId && !options.videoTrackId->empty()) {
            // Found here, on the main thread, where the engine changes its lists; the writer
            // thread only gets the track.
            RemoteAudioTap lookup(m_bridge, *options.videoTrackId, options.peerConnectionId);
            options.audioTrack = lookup.resolveAudioTrack();
            if (options.audioTrack)
                m_taps->tapFor(options.audioTrack);
        }
        // Starts that name no track share one key, and therefore one recorder.
        const QString key = QString::fromStdString(options.videoTrackId.value_or(""));
        m_connections[key] = options.peerConnectionId;
        auto& recorder = m_recorders[key];
        // A second start for a camera that is still in the table reuses its recorder, which
        // abandons the file it was writing.
        if (!recorder)
            recorder = DesktopStreamRecorder::create(m_bridge, m_mode, m_taps);
        m_latest = key;
        // A copy of the pointer, since `recorder` refers into the map and a stop during the wait
        // can erase that entry.
        auto keep = recorder;
        // Spelled out as std::function because offMainThread cannot deduce R from a bare lambda.
        std::function<Result<void>()> starting = [keep, options] { return keep->start(options); };
        auto started = co_await offMainThread(std::move(starting), m_helper.get());
        if (!started)
            co_return MethodChannel::error("start_failed", QString::fromStdString(started.error().message));
        // Tells only whether the track was known at the start; it can still be found before the
        // first picture.
        co_return QVariant(QVariantMap{{"hasAudioTrack", options.audioTrack != nullptr}});
    }
    if (method == QLatin1String("appendPng")) {
        const QVariant bytes = arguments.value("bytes");
        if (bytes.typeId() != QMetaType::QByteArray)
            co_return MethodChannel::error("bad_args", "bytes required");
        // Taken before the picture is queued, so time spent waiting behind other work does not
        // shift it in the recording.
        const std::int64_t capturedAt = DesktopStreamRecorder::monotonicNs();
        QString key;
        auto recorder = recorderFor(arguments, &key);
        if (!recorder)
            co_return MethodChannel::error("append_failed",
                                           QString::fromStdString(describe(RecorderError::notStarted)));
        // The sound's track may arrive after the file began (it comes with the connection's
        // second stream): looked for here, on the main thread, until the first picture.
        engine::TrackPtr audio;
        if (recorder->awaitsAudioTrack()) {
            const auto videoTrackId = text(arguments, "videoTrackId");
            // When the call names no track, the key of the latest recorder stands in for it, with
            // the connection remembered from that start.
            RemoteAudioTap lookup(m_bridge, videoTrackId.value_or(key.toStdString()), m_connections[key]);
            audio = lookup.resolveAudioTrack();
            if (audio)
                m_taps->tapFor(audio);
        }
        std::function<Result<std::int64_t>()> appending = [recorder, data = bytes.toByteArray(), capturedAt,
                                                           audio] {
            // In the same task and ahead of the picture, because the recorder takes a track only
            // until its first picture.
            if (audio)
                recorder->provideAudioTrack(audio);
            return recorder->appendPng(data, capturedAt);
        };
        auto appended = co_await offMainThread(std::move(appending), m_helper.get());
        if (!appended)
            co_return MethodChannel::error("append_failed", QString::fromStdString(appended.error().message));
        co_return QVariant(
            QVariantMap{{"frames", qlonglong(*appended)}, {"hasAudio", recorder->audioFlag()}});
    }
    if (method == QLatin1String("stop")) {
        QString key;
        auto recorder = recorderFor(arguments, &key);
        // A stop without a recorder, such as a repeated one, succeeds with zero frames, whereas
        // appendPng reports an error there.
        if (!recorder)
            co_return QVariant(QVariantMap{{"frames", 0}, {"hasAudio", false}});
        // Out of the table before the wait: a start for this camera meanwhile gets a recorder of its
        // own instead of the one being closed.
        m_recorders.erase(key);
        // Keeps the recorder within reach of finalizeAll while its file closes.
        m_stopping.push_back(recorder);
        // The coroutine can outlive the host. The weak pointer expires with it, and m_stopping is
        // then left alone.
        std::weak_ptr<bool> alive = m_alive;
        std::function<Result<std::int64_t>()> stopping = [recorder] { return recorder->stopSync(8); };
        auto stopped = co_await offMainThread(std::move(stopping));
        const bool hasAudio = recorder->audioFlag();
        if (!alive.expired())
            std::erase(m_stopping, recorder);
        if (!stopped)
            co_return MethodChannel::error("stop_failed", QString::fromStdString(stopped.error().message));
        co_return QVariant(QVariantMap{{"frames", qlonglong(*stopped)}, {"hasAudio", hasAudio}});
    }
    co_return m_channel.notImplemented(method);
}

// Blocks the caller and stops the recorders one after another, so the waits add up: three that
// each use their full 6 seconds take at least 18. A failed stop is logged and the rest still get
// their turn.
void RecorderHost::finalizeAll(double timeoutSeconds) {
    std::int64_t frames = 0;
    for (auto& [key, recorder] : m_recorders) {
        auto stopped = recorder->stopSync(timeoutSeconds);
        if (!stopped)
            logDebug("[AppDelegate] recorder finalize: " + stopped.error().message);
        else
            frames += *stopped;
    }
    // Files whose stop is still under way on another thread: waited for, so none is cut off at quit.
    for (auto& recorder : m_stopping)
        if (auto stopped = recorder->stopSync(timeoutSeconds); !stopped)
            logDebug("[AppDelegate] recorder finalize: " + stopped.error().message);
    logDebug("[AppDelegate] recorder finalized frames=" + std::to_string(frames));
    // Emptied so that a second call, as from the destructor after one at quit, finds nothing left
    // to stop. The sound renderers go last, once the recorders have been told to stop.
    m_recorders.clear();
    m_stopping.clear();
    m_taps->releaseAll();
}

}  // namespace crivana::recorder
