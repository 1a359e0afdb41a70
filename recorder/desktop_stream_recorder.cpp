#include "recorder/desktop_stream_recorder.h"

#include "platform/logging.h"
#include "recorder/audio_path.h"
#include "recorder/audio_tap.h"
#include "recorder/writer_queue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace crivana::recorder {

namespace {

constexpr int audioRate = 48000;
// A file can be up to this long and still be indexed at its start (a segment is five minutes).
constexpr GstClockTime reservedDuration = 10 * 60 * GST_SECOND;
// x264's own choice is 1.5 threads a processor, each with pictures of its own: 70-100 MB for one
// 720p file on a machine of 15 processors, against about 35 MB with two; a few pictures a second
// need no more.
constexpr int encoderThreads = 2;
// Pictures and sound that wait for the encoder: beyond this, what comes is dropped and said, so a
// slow machine or a stalled disk cannot make the writer grow without end.
constexpr std::int64_t picturesWaiting = 8;
constexpr std::int64_t soundBytesWaiting = 1000000;
// glibc raises its mmap threshold to the largest block freed: once the first file's encoder is
// gone, every later file's encoder buffers are carved from the arenas, each file at another place,
// and the parent grows by a few MB at each new file. Fixed instead: blocks larger than a 720p
// picture get maps of their own, given back as they are freed. With the threshold fixed glibc also
// stops moving its trim threshold; left at 128 KB, the arenas would give memory back and take it
// again for every picture (3 % of a core at 8 a second). Twice the other, as glibc's own rule has it.
constexpr int mmapThreshold = 4 << 20;
constexpr int trimThreshold = 2 * mmapThreshold;

void log(const std::string& line) {
    logDebug("[DesktopRecorder] " + line);
}

const char* aacEncoder() {
    for (const char* name : {"voaacenc", "avenc_aac"})
        if (GstElementFactory* factory = gst_element_factory_find(name)) {
            gst_object_unref(factory);
            return name;
        }
    return "voaacenc";
}

std::int64_t roundedFps(double fps) {
    return std::max<std::int64_t>(1, std::llround(fps));
}

}  // namespace

std::string describe(RecorderError error) {
    switch (error) {
        case RecorderError::notStarted:
            return "Recorder not started";
        case RecorderError::noFrames:
            return "No video frames were captured";
        case RecorderError::setupFailed:
            return "Could not set up video writer";
        case RecorderError::encodeFailed:
            return "Video encode failed";
    }
    return {};
}

struct DesktopStreamRecorder::Pipeline {
    GstElement* pipeline = nullptr;
    GstElement* video = nullptr;
    GstElement* audio = nullptr;
    ~Pipeline() {
        if (video)
            gst_object_unref(video);
        if (audio)
            gst_object_unref(audio);
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
            // The file's tens of MB are free now, but glibc keeps them in the arenas of the threads
            // that ran it. The next file's new threads may take the other arena, so each arena
            // would come to hold a whole file, fragmented further over a night: given back here.
            malloc_trim(0);
        }
    }
    /// The first error on the bus, if any, without waiting.
    std::optional<std::string> error() const {
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (!message)
            return std::nullopt;
        GError* err = nullptr;
        gst_message_parse_error(message, &err, nullptr);
        std::string text = err ? err->message : "unknown";
        g_clear_error(&err);
        gst_message_unref(message);
        return text;
    }
};

std::int64_t DesktopStreamRecorder::monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::shared_ptr<DesktopStreamRecorder> DesktopStreamRecorder::create(
    std::weak_ptr<engine::WebRtcEngine> bridge, MuxMode mode, std::shared_ptr<AudioTaps> taps) {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        mallopt(M_MMAP_THRESHOLD, mmapThreshold);
        mallopt(M_TRIM_THRESHOLD, trimThreshold);
    });
    return std::shared_ptr<DesktopStreamRecorder>(new DesktopStreamRecorder(
        std::move(bridge), mode, taps ? std::move(taps) : std::make_shared<AudioTaps>()));
}

DesktopStreamRecorder::DesktopStreamRecorder(std::weak_ptr<engine::WebRtcEngine> bridge, MuxMode mode,
                                             std::shared_ptr<AudioTaps> taps)
    : m_bridge(std::move(bridge)),
      m_mode(mode),
      m_taps(std::move(taps)),
      m_queue(std::make_unique<WriterQueue>()) {}

DesktopStreamRecorder::~DesktopStreamRecorder() {
    m_queue->sync([this] { cancelLocked(); });
    m_queue.reset();
}

Result<void> DesktopStreamRecorder::start(StartOptions options) {
    return m_queue->sync([&]() -> Result<void> {
        cancelLocked();
        ++m_generation;
        QFile::remove(options.path);
        const QString folder = QFileInfo(options.path).absolutePath();
        if (!QDir().mkpath(folder))
            return Error{"Could not create the folder " + folder.toStdString()};
        m_fps = std::clamp(options.fps, 1.0, 30.0);
        m_maxHeight = std::max(options.maxHeight, 0);
        m_sessionStarted = false;
        m_acceptedFrames = 0;
        m_lastVideoPts = -1;
        m_droppedPictures = 0;
        {
            std::lock_guard lock(m_lock);
            m_acceptedAudio = m_audioSamples = m_droppedSound = 0;
            m_soundStoodIn = false;
        }
        m_outputPath = options.path;
        m_videoTrackId = options.videoTrackId.value_or("");
        m_peerConnectionId = options.peerConnectionId.value_or("");
        m_audioTrack = options.audioTrack;
        m_wantsAudio = options.enableAudio && m_audioTrack;
        m_awaitsAudio = options.enableAudio && !m_audioTrack && !m_videoTrackId.empty();
        m_phase = Phase::recording;
        m_lastStopResult.reset();
        m_stopWaiters.clear();
        m_writerError.reset();
        m_width = m_height = 0;
        if (m_wantsAudio)
            startAudioTapLocked(false);
        // The file is written from the first picture on; opening it now reports a folder we cannot write.
        QFile probe(options.path);
        if (!probe.open(QIODevice::WriteOnly)) {
            m_writer = false;
            return Error{probe.errorString().toStdString()};
        }
        probe.close();
        m_writer = true;
        log("start path=" + options.path.toStdString() +
            " fps=" + QString::number(m_fps, 'f', 1).toStdString() + " audio=" + (m_wantsAudio ? "1" : "0") +
            " videoTrack=" + m_videoTrackId);
        return {};
    });
}

void DesktopStreamRecorder::startAudioTapLocked(bool requiresAudioInput) {
    if (!m_wantsAudio)
        return;
    {
        std::lock_guard lock(m_lock);
        if (m_audioTap)
            return;
    }
    if (requiresAudioInput && !m_pipeline)
        return;
    // Never a lookup here: the engine's lists belong to the main thread.
    auto tap = std::make_shared<RemoteAudioTap>(m_audioTrack, m_taps);
    if (!tap->hasAudioTrack()) {
        log("remote audio track not found - video only");
        return;
    }
    tap->setSampleCallback([weak = weak_from_this()](const engine::AudioBlock& block) {
        if (auto self = weak.lock())
            self->appendAudio(block);
    });
    tap->start();
    std::lock_guard lock(m_lock);
    m_audioTap = std::move(tap);
    log("audio tap started track=" + m_videoTrackId);
}

Result<void> DesktopStreamRecorder::setupInputsLocked(int width, int height) {
    const std::int64_t fps = roundedFps(m_fps);
    const std::int64_t bitrate = std::max<std::int64_t>(std::int64_t(width) * height * 3, 1200000);
    bool withAudio;
    {
        std::lock_guard lock(m_lock);
        withAudio = m_wantsAudio && m_audioTap && m_audioTap->started();
    }
    std::string description =
        "appsrc name=video is-live=true format=time block=false max-bytes=" +
        std::to_string(std::int64_t(width) * height * 4 * picturesWaiting) +
        " caps=video/x-raw,format=BGRA,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
        ",framerate=" + std::to_string(fps) +
        "/1 ! videoconvert ! video/x-raw,format=I420 ! x264enc bitrate=" + std::to_string(bitrate / 1000) +
        " key-int-max=" + std::to_string(fps * 2) + " threads=" + std::to_string(encoderThreads) +
        " speed-preset=superfast tune=zerolatency ! video/x-h264,profile=baseline ! h264parse ! mux.video_0 ";
    if (withAudio)
        description += std::string("appsrc name=audio is-live=true format=time block=false max-bytes=" +
                                   std::to_string(soundBytesWaiting) +
                                   " caps=audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved"
                                   " ! queue ! audioconvert ! ") +
                       aacEncoder() + " bitrate=64000 ! aacparse ! mux.audio_0 ";
    description += "mp4mux name=mux latency=1000000000 ! filesink name=file";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        log(std::string("pipeline failed: ") + (error ? error->message : "unknown"));
        g_clear_error(&error);
        return Error{describe(RecorderError::setupFailed)};
    }
    g_clear_error(&error);
    auto built = std::make_unique<Pipeline>();
    built->pipeline = pipeline;
    built->video = gst_bin_get_by_name(GST_BIN(pipeline), "video");
    built->audio = withAudio ? gst_bin_get_by_name(GST_BIN(pipeline), "audio") : nullptr;
    GstElement* mux = gst_bin_get_by_name(GST_BIN(pipeline), "mux");
    if (m_mode == MuxMode::robust)
        g_object_set(mux, "reserved-max-duration", guint64(reservedDuration), "reserved-moov-update-period",
                     guint64(2 * GST_SECOND), nullptr);
    else
        g_object_set(mux, "fragment-duration", 2000u, nullptr);
    gst_object_unref(mux);
    GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline), "file");
    // Set as a property, never through the description: a path is not pipeline syntax.
    g_object_set(file, "location", QFile::encodeName(m_outputPath).constData(), nullptr);
    gst_object_unref(file);
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);
    // No wait for the state: with live sources the file's sink completes it only when the first
    // picture arrives, so a wait would always last its whole time-out while sound goes unrecorded.
    // The clock's base is chosen when the call returns; a later failure shows on the bus.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const std::string why = built->error().value_or("unknown");
        log("startWriting failed: " + why);
        return Error{describe(RecorderError::setupFailed)};
    }
    m_pipeline = std::move(built);
    std::lock_guard lock(m_lock);
    m_baseTime = std::int64_t(gst_element_get_base_time(pipeline));
    if (m_pipeline->audio) {
        m_audioSrc = m_pipeline->audio;
        m_audioSamples = 0;
    }
    return {};
}

Result<std::int64_t> DesktopStreamRecorder::appendPng(QByteArray bytes, std::int64_t capturedAtNs) {
    return m_queue->sync([&]() -> Result<std::int64_t> {
        if (m_phase == Phase::stopping)
            return m_acceptedFrames;
        if (!m_writer)
            return Error{describe(RecorderError::notStarted)};
        if (bytes.size() < 8) {
            log("append skipped: tiny payload " + std::to_string(bytes.size()));
            return m_acceptedFrames;
        }
        if (m_pipeline && !m_writerError && encoderBehindLocked())
            return m_acceptedFrames;  // not even decoded: the machine has no time to spare
        QImage image = QImage::fromData(bytes);
        if (image.isNull()) {
            log("append skipped: PNG decode failed (" + std::to_string(bytes.size()) + " bytes)");
            return m_acceptedFrames;
        }
        if (image.width() < 2 || image.height() < 2) {
            log("append skipped: bad size " + std::to_string(image.width()) + "x" +
                std::to_string(image.height()));
            return m_acceptedFrames;
        }
        int w = image.width() & ~1, h = image.height() & ~1;
        if (m_maxHeight >= 2 && h > m_maxHeight) {
            w = std::max(2, int(std::lround(double(w) * m_maxHeight / h)) & ~1);
            h = m_maxHeight & ~1;
        }
        if (!m_pipeline) {
            m_awaitsAudio = false;
            if (m_wantsAudio)
                startAudioTapLocked(false);
            if (auto ready = setupInputsLocked(w, h); !ready)
                return ready.error();
            m_width = w;
            m_height = h;
            m_sessionStarted = true;
            bool tap;
            {
                std::lock_guard lock(m_lock);
                tap = m_audioSrc != nullptr;
            }
            log("session started " + std::to_string(w) + "x" + std::to_string(h) +
                " audioTap=" + (tap ? "1" : "0"));
        }
        if (auto failed = m_pipeline->error()) {
            m_writerError = failed;
            log("append failed err=" + *failed);
        }
        if (m_writerError)
            return Error{*m_writerError};
        // Every picture is drawn at the file's size, whatever its own.
        if (image.width() != m_width || image.height() != m_height)
            image = image.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // BGRA in memory, rows without padding (a width in pixels × 4 is always 4-aligned); the
        // buffer hands the picture's own memory to the encoder instead of a copy. An opaque picture
        // (the decoder's usual result) already has that layout.
        auto* picture = new QImage(image.format() == QImage::Format_RGB32
                                       ? std::move(image)
                                       : image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        const gsize size = gsize(m_width) * gsize(m_height) * 4;
        if (picture->isNull() || gsize(picture->sizeInBytes()) < size) {
            delete picture;
            log("append skipped: pixel buffer failed");
            return m_acceptedFrames;
        }
        GstBuffer* buffer = gst_buffer_new_wrapped_full(
            GST_MEMORY_FLAG_READONLY, picture->bits(), gsize(picture->sizeInBytes()), 0, size, picture,
            [](gpointer data) { delete static_cast<QImage*>(data); });
        // A picture's time is when it was captured, so pictures and sound stay together even when a
        // capture is slow or skipped.
        std::int64_t pts;
        {
            std::lock_guard lock(m_lock);
            pts = std::max<std::int64_t>(0, capturedAtNs - m_baseTime);
            keepSoundUpLocked(pts);
        }
        if (pts <= m_lastVideoPts)
            pts = m_lastVideoPts + GST_MSECOND;
        m_lastVideoPts = pts;
        GST_BUFFER_PTS(buffer) = GstClockTime(pts);
        GST_BUFFER_DURATION(buffer) = GstClockTime(GST_SECOND / roundedFps(m_fps));
        if (gst_app_src_push_buffer(GST_APP_SRC(m_pipeline->video), buffer) != GST_FLOW_OK) {
            log("append failed status=push err=none");
            return m_acceptedFrames;
        }
        ++m_acceptedFrames;
        if (m_acceptedFrames == 1 || m_acceptedFrames % 30 == 0) {
            std::int64_t audio;
            {
                std::lock_guard lock(m_lock);
                audio = m_acceptedAudio;
            }
            guint64 videoQueued = 0, audioQueued = 0;
            g_object_get(m_pipeline->video, "current-level-bytes", &videoQueued, nullptr);
            if (m_pipeline->audio)
                g_object_get(m_pipeline->audio, "current-level-bytes", &audioQueued, nullptr);
            log("acceptedFrames=" + std::to_string(m_acceptedFrames) + " audio=" + std::to_string(audio) +
                " queued=" + std::to_string(videoQueued) + "/" + std::to_string(audioQueued));
        }
        return m_acceptedFrames;
    });
}

bool DesktopStreamRecorder::encoderBehindLocked() {
    const guint64 waiting = gst_app_src_get_current_level_bytes(GST_APP_SRC(m_pipeline->video));
    const guint64 picture = guint64(m_width) * guint64(m_height) * 4;
    if (waiting + picture <= picture * picturesWaiting)
        return false;
    ++m_droppedPictures;
    if (m_droppedPictures == 1 || m_droppedPictures % 30 == 0)
        log("picture dropped: the encoder is behind (" + std::to_string(waiting / picture) + " waiting, " +
            std::to_string(m_droppedPictures) + " dropped in this file)");
    return true;
}

void DesktopStreamRecorder::appendAudio(const engine::AudioBlock& block) {
    auto mono =
        monoPcm48k(block.samples, std::size_t(block.frames) * std::size_t(std::max(1, block.channels)) * 2,
                   PcmFormat{double(block.sampleRate), block.channels, 16, false});
    if (!mono || mono->empty())
        return;
    std::lock_guard lock(m_lock);
    if (!m_audioSrc)
        return;  // before the first picture, or stopping
    const std::int64_t count = std::int64_t(mono->size());
    const std::int64_t now = monotonicNs() - m_baseTime;
    const std::int64_t arrival = now / 1000 * audioRate / 1000000 - count;
    const std::int64_t behind = arrival - m_audioSamples;
    if (behind > audioRate / 10)
        pushSilenceLocked(behind);  // sound stopped coming for a while: keep the picture's time
    else if (behind < -audioRate / 5)
        return;  // ahead of the clock: drop a block to come back
    pushAudioLocked(mono->data(), count);
    m_soundStoodIn = false;
}

void DesktopStreamRecorder::keepSoundUpLocked(std::int64_t pictureNs) {
    // The file's writer puts picture and sound side by side: a sound that never comes would hold
    // every picture back, and the file would keep only its first. Silence stands in for it, a
    // little behind the picture so that sound arriving late still finds its place.
    if (!m_audioSrc)
        return;
    const std::int64_t due = pictureNs / 1000 * audioRate / 1000000 - audioRate / 5;
    if (due - m_audioSamples > audioRate / 2) {
        pushSilenceLocked(due - m_audioSamples);
        m_soundStoodIn = true;
    }
}

void DesktopStreamRecorder::pushSilenceLocked(std::int64_t samples) {
    // A tenth of a second at a time from one block of zeros: minutes without sound never become
    // one allocation on the audio thread.
    static const std::vector<std::int16_t> zeros(std::size_t(audioRate / 10), 0);
    while (samples > 0) {
        const std::int64_t count = std::min<std::int64_t>(samples, std::int64_t(zeros.size()));
        pushAudioLocked(zeros.data(), count);
        samples -= count;
    }
}

void DesktopStreamRecorder::pushAudioLocked(const std::int16_t* samples, std::int64_t count) {
    const guint64 waiting = gst_app_src_get_current_level_bytes(GST_APP_SRC(m_audioSrc));
    if (std::int64_t(waiting) + count * 2 > soundBytesWaiting) {
        // Its time passes all the same: the sound after it keeps its place beside the pictures.
        m_audioSamples += count;
        if (m_droppedSound++ % 50 == 0)
            log("sound dropped: the encoder is behind (" + std::to_string(m_droppedSound) +
                " blocks dropped in this file)");
        return;
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(count) * 2, nullptr);
    gst_buffer_fill(buffer, 0, samples, gsize(count) * 2);
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(guint64(m_audioSamples), GST_SECOND, audioRate);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(guint64(count), GST_SECOND, audioRate);
    if (gst_app_src_push_buffer(GST_APP_SRC(m_audioSrc), buffer) != GST_FLOW_OK) {
        log("audio append failed: push");
        return;
    }
    ++m_acceptedAudio;
    m_audioSamples += count;
    if (m_acceptedAudio == 1 || m_acceptedAudio % 50 == 0)
        log("audio buffers=" + std::to_string(m_acceptedAudio) +
            " samples=" + std::to_string(m_audioSamples));
}

void DesktopStreamRecorder::provideAudioTrack(engine::TrackPtr track) {
    m_queue->sync([&] {
        if (!m_awaitsAudio || m_pipeline || !track)
            return;
        m_awaitsAudio = false;
        m_audioTrack = std::move(track);
        m_wantsAudio = true;
    });
}

bool DesktopStreamRecorder::audioFlag() const {
    std::lock_guard lock(m_lock);
    return m_acceptedAudio > 0 || (m_audioTap && m_audioTap->hasAudioTrack());
}

void DesktopStreamRecorder::signalStopWaitersLocked() {
    for (auto& waiter : m_stopWaiters)
        waiter->release();
    m_stopWaiters.clear();
}

void DesktopStreamRecorder::cancelLocked() {
    m_phase = Phase::stopping;
    m_sessionStarted = false;
    std::shared_ptr<RemoteAudioTap> tap;
    {
        std::lock_guard lock(m_lock);
        tap = std::move(m_audioTap);
        m_audioTap.reset();
        m_audioSrc = nullptr;
    }
    if (tap)
        tap->stop();  // not under the lock: a sound call in flight may be waiting for it
    m_pipeline.reset();
    m_writer = false;
    m_phase = Phase::idle;
    m_lastStopResult.reset();
    m_stopWaiters.clear();  // a waiting stop returns at its own time-out
    m_acceptedFrames = 0;
    std::lock_guard lock(m_lock);
    m_acceptedAudio = m_audioSamples = 0;
}

Result<std::int64_t> DesktopStreamRecorder::stopSync(double timeoutSeconds) {
    struct Finalize {
        std::unique_ptr<Pipeline> pipeline;
        std::shared_ptr<RemoteAudioTap> tap;
        bool sessionStarted = false;
        std::int64_t frames = 0, audio = 0, dropped = 0;
        QString path;
        std::optional<std::string> writerError;
    };
    enum class Begin { idle, cached, wait, finalize };
    std::shared_ptr<std::binary_semaphore> waiter;
    std::optional<Result<std::int64_t>> cached;
    Finalize work;
    std::uint64_t generation = 0;
    const Begin begin = m_queue->sync([&] {
        if (m_lastStopResult) {
            cached = m_lastStopResult;
            return Begin::cached;
        }
        if (m_phase == Phase::idle)
            return Begin::idle;
        if (m_phase == Phase::stopping) {
            waiter = std::make_shared<std::binary_semaphore>(0);
            m_stopWaiters.push_back(waiter);
            return Begin::wait;
        }
        m_phase = Phase::stopping;
        generation = m_generation;
        work.sessionStarted = std::exchange(m_sessionStarted, false);
        {
            std::lock_guard lock(m_lock);
            work.tap = std::move(m_audioTap);
            m_audioTap.reset();
        }
        if (!m_writer) {
            m_phase = Phase::idle;
            m_lastStopResult = Result<std::int64_t>(std::int64_t(0));
            signalStopWaitersLocked();
            return Begin::idle;
        }
        work.frames = m_acceptedFrames;
        work.dropped = m_droppedPictures;
        work.path = m_outputPath;
        return Begin::finalize;
    });
    const auto limit = std::chrono::milliseconds(std::int64_t(timeoutSeconds * 1000));
    switch (begin) {
        case Begin::idle:
            return std::int64_t(0);
        case Begin::cached:
            return *cached;
        case Begin::wait: {
            waiter->try_acquire_for(limit);
            return m_queue->sync(
                [&] { return m_lastStopResult.value_or(Result<std::int64_t>(std::int64_t(0))); });
        }
        case Begin::finalize:
            break;
    }
    if (work.tap)
        work.tap->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_queue->sync([&] {
        if (generation != m_generation)
            return;  // a new start abandoned this file meanwhile
        {
            std::lock_guard lock(m_lock);
            if (m_audioSrc && m_soundStoodIn && m_lastVideoPts >= 0) {
                // Silence to the last picture's end, as long as the pictures.
                const std::int64_t end = (m_lastVideoPts + std::int64_t(GST_SECOND) / roundedFps(m_fps)) /
                                         1000 * audioRate / 1000000;
                if (end > m_audioSamples)
                    pushSilenceLocked(end - m_audioSamples);
            }
            m_soundStoodIn = false;
            m_audioSrc = nullptr;
            work.audio = m_acceptedAudio;
            m_acceptedAudio = m_audioSamples = 0;
        }
        work.pipeline = std::move(m_pipeline);
        work.writerError = std::exchange(m_writerError, std::nullopt);
        if (!work.writerError && work.pipeline)
            work.writerError = work.pipeline->error();
        m_writer = false;
        m_audioTrack.reset();
        // m_acceptedFrames stays until the next start: a picture that arrives while stopping gets the
        // frames of the file being finished, not zero.
        if (work.pipeline) {
            gst_app_src_end_of_stream(GST_APP_SRC(work.pipeline->video));
            if (work.pipeline->audio)
                gst_app_src_end_of_stream(GST_APP_SRC(work.pipeline->audio));
        }
    });
    Result<std::int64_t> result = Error{describe(RecorderError::noFrames)};
    if (work.writerError && work.pipeline) {
        // The writer failed: no end of stream will come, and its own error says why.
        work.pipeline.reset();
        log("stop after writer error: " + *work.writerError);
        result = Error{*work.writerError};
    } else if (work.sessionStarted && work.frames > 0 && work.pipeline) {
        GstBus* bus = gst_element_get_bus(work.pipeline->pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, GstClockTime(limit.count()) * GST_MSECOND,
                                                         GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        gst_object_unref(bus);
        std::optional<std::string> failure = work.writerError;
        bool timedOut = false;
        if (!message) {
            timedOut = true;
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* err = nullptr;
            gst_message_parse_error(message, &err, nullptr);
            failure = err ? err->message : describe(RecorderError::encodeFailed);
            g_clear_error(&err);
        }
        if (message)
            gst_message_unref(message);
        work.pipeline.reset();  // to NULL: the file is closed
        if (timedOut) {
            log("stop: finishWriting timed out");
            result = Error{describe(RecorderError::encodeFailed)};
        } else if (failure) {
            log("stop failed: " + *failure);
            result = Error{*failure};
        } else {
            const qint64 size = QFileInfo(work.path).size();
            log("stop OK frames=" + std::to_string(work.frames) + " audio=" + std::to_string(work.audio) +
                " dropped=" + std::to_string(work.dropped) + " bytes=" + std::to_string(size) +
                " path=" + work.path.toStdString());
            if (size > 1023) {
                result = work.frames;
            } else {
                QFile::remove(work.path);
                result = Error{describe(RecorderError::noFrames)};
            }
        }
    } else {
        work.pipeline.reset();
        QFile::remove(work.path);
        log("stop: no frames - cancelled");
    }
    m_queue->sync([&] {
        if (generation != m_generation)
            return;
        m_phase = Phase::idle;
        m_lastStopResult = result;
        signalStopWaitersLocked();
    });
    return result;
}

}  // namespace crivana::recorder
