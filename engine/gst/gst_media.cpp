/*
 * Captures camera and microphone with one GStreamer pipeline and hands the samples to tracks. The
 * pipeline ends in appsinks whose callbacks run on streaming threads; they pass each sample, under
 * the track mutex, to the attached track, which gives it to its consumers and audio renderers.
 * Sound levels take another way, from bus messages to listeners on the main thread. The source is
 * shared by its tracks and stream but points back at the tracks without owning them, so a track
 * detaches itself before it goes. The end of the code finds the system's cameras.
 */
#include "gst/gst_media.h"
#include "gst/gst_video_encoders.h"
#include "time_code.h"

#include "platform/logging.h"
#include "platform/secure_random.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QDir>
#include <QTimer>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace crivana::engine::gst {

std::string newTrackId() {
    return secureRandomDigits(16, 36);
}

// ---- Tracks ----------------------------------------------------------------------------------

QCoro::Task<Result<void>> GstTrack::switchCamera() {
    // The answer of a track that has no camera behind it; LocalTrack overrides this and the next
    // two to reach its source.
    co_return Error{"not a local video track"};
}
QCoro::Task<Result<void>> GstTrack::setTorch(bool) {
    co_return Error{"not a local video track"};
}
QCoro::Task<Result<void>> GstTrack::applyConstraints(int, int, int) {
    co_return Error{"not a local video track"};
}

QCoro::Task<Result<QByteArray>> GstTrack::captureFrame() {
    if (m_kind != "video")
        co_return Error{"not a video track"};
    // Waits for a picture still to come instead of reusing an old one, for at most 3 s; a track
    // that delivers none ends in an error.
    auto sample = co_await nextSample(m_samples, 3000);
    if (!sample)
        co_return sample.error();
    co_return co_await toPng(*sample);
}

std::uint64_t GstTrack::addAudioRenderer(AudioRenderer renderer) {
    std::lock_guard lock(m_renderersMutex);
    // Ids count upwards and are not given out again, so a stale id cannot remove somebody else's
    // renderer.
    m_renderers.emplace_back(++m_lastRenderer, std::move(renderer));
    return m_lastRenderer;
}

void GstTrack::removeAudioRenderer(std::uint64_t id) {
    // renderAudio() calls the renderers with this mutex held, so once this returns the renderer is
    // neither running nor called again. For the same reason a renderer must not remove itself from
    // within its own call.
    std::lock_guard lock(m_renderersMutex);
    std::erase_if(m_renderers, [id](const auto& entry) { return entry.first == id; });
}

void RemoteTrack::setVolume(double level) {
    // Marks the volume as chosen, so that setEnabled() leaves it alone from now on.
    m_volumeSet = true;
    level = std::clamp(level, 0.0, 1.0);
    // The exchange gives the previous level, so the element is only touched on a change. Before
    // there is an element the level is not stored either, and the same value still takes effect in
    // a later call.
    if (volume && m_volume.exchange(level) != level)
        g_object_set(volume, "volume", level, nullptr);
}

void RemoteTrack::setEnabled(bool enabled) {
    m_enabled = enabled;
    // Enabling a track whose volume nobody has chosen opens it fully. A level set before, even 0,
    // stays as it is.
    if (enabled && !m_volumeSet)
        setVolume(1.0);
}

std::uint64_t GstTrack::addLevelListener(std::function<void(double)> listener) {
    std::lock_guard lock(m_levels->mutex);
    m_levels->listeners.emplace_back(++m_levels->last, std::move(listener));
    return m_levels->last;
}

void GstTrack::removeLevelListener(std::uint64_t id) {
    std::lock_guard lock(m_levels->mutex);
    std::erase_if(m_levels->listeners, [id](const auto& entry) { return entry.first == id; });
}

void GstTrack::publishLevel(double level) {
    // Called on a streaming thread. The posted task holds the shared listener list and not the
    // track, which may be gone by the time the main thread runs it.
    postToMain([levels = m_levels, level] {
        // The listeners are copied and called without the lock, so a listener may add or remove
        // listeners. One removed during this round can still get this level.
        std::vector<std::function<void(double)>> listeners;
        {
            std::lock_guard lock(levels->mutex);
            for (const auto& [id, listener] : levels->listeners)
                listeners.push_back(listener);
        }
        for (const auto& listener : listeners)
            listener(level);
    });
}

void GstTrack::renderAudio(GstBuffer* buffer, const GstCaps* caps) {
    std::lock_guard lock(m_renderersMutex);
    // Without renderers the buffer is not even mapped.
    if (m_renderers.empty())
        return;
    const GstStructure* format = gst_caps_get_structure(caps, 0);
    AudioBlock block;
    gst_structure_get_int(format, "channels", &block.channels);
    gst_structure_get_int(format, "rate", &block.sampleRate);
    GstMapInfo map;
    // The channel count is a divisor below, so a format without one ends here.
    if (block.channels <= 0 || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    block.samples = reinterpret_cast<const std::int16_t*>(map.data);
    // A frame is one sample of every channel: 1920 bytes of mono 16-bit sound are 960 frames, 20
    // ms at 48 kHz.
    block.frames = int(map.size / (sizeof(std::int16_t) * std::size_t(block.channels)));
    // The block points into the mapped buffer and is valid only during the call; a renderer that
    // needs the sound longer must copy it.
    for (auto& [id, renderer] : m_renderers)
        renderer(block);
    gst_buffer_unmap(buffer, &map);
}

LocalTrack::LocalTrack(std::string kind, std::shared_ptr<CaptureSource> source)
    : GstTrack(newTrackId(), std::move(kind)), m_source(std::move(source)) {}

LocalTrack::~LocalTrack() {
    // The source holds a plain pointer to this track. detach() takes the mutex under which samples
    // are pushed, so it waits for a push in progress and no later one finds the track.
    m_source->detach(this);
}

VideoEncoders& LocalTrack::encoders() {
    // Made at the first use, so a sound track carries no encoders. There is no lock here: the
    // first call must be over before another thread makes one.
    if (!m_encoders)
        m_encoders = std::make_unique<VideoEncoders>(*this);
    return *m_encoders;
}

void LocalTrack::setEnabled(bool enabled) {
    // Samples keep flowing while a track is disabled: the source sends black pictures or muted
    // sound instead of stopping.
    m_enabled = enabled;
    if (m_kind == "video")
        m_source->setVideoEnabled(enabled);
    else
        m_source->setAudioEnabled(enabled);
}

QCoro::Task<Result<void>> LocalTrack::switchCamera() {
    // The sound track shares the same source, so without this check it could switch the camera.
    if (m_kind != "video")
        co_return Error{"not a video track"};
    co_return m_source->switchCamera();
}

QCoro::Task<Result<void>> LocalTrack::setTorch(bool on) {
    if (m_kind != "video")
        co_return Error{"not a video track"};
    co_return m_source->setTorch(on);
}

QCoro::Task<Result<void>> LocalTrack::applyConstraints(int width, int height, int frameRate) {
    if (m_kind != "video")
        co_return Error{"not a video track"};
    co_return m_source->applyConstraints(width, height, frameRate);
}

// ---- Streams ---------------------------------------------------------------------------------

GstStream::GstStream(std::string id, std::shared_ptr<CaptureSource> source)
    : m_id(std::move(id)), m_source(std::move(source)) {}

std::vector<TrackPtr> GstStream::tracks() const {
    // Sound comes before pictures, whatever the order in which the tracks were added.
    return audioThenVideo(m_tracks);
}

void GstStream::addTrack(TrackPtr track) {
    // Null and a track already present are ignored, so callers need not check for either.
    if (track && std::find(m_tracks.begin(), m_tracks.end(), track) == m_tracks.end())
        m_tracks.push_back(std::move(track));
}

void GstStream::dispose() {
    // Stops the capture itself, also for tracks of it that are still held elsewhere. A stream
    // without a source only lets go of its tracks.
    if (m_source)
        m_source->stop();
    m_tracks.clear();
}

// ---- Capture ---------------------------------------------------------------------------------

namespace {

GstCaps* videoCaps(int width, int height, int frameRate) {
    // stampTime() draws only on I420, the format fixed here. The caller owns the returned caps and
    // has to unref them.
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, width,
                               "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, frameRate, 1,
                               nullptr);
}

// Each test camera shows something that moves, so a frozen picture shows. The rear one is a bar
// sliding over black, cheap to draw: videotestsrc's moving ball costs more per 720p picture than
// encoding it, and would stand in the station's CPU figures for a webcam that costs nothing.
void showTestPicture(GstElement* source, bool front) {
    g_object_set(source, "pattern", front ? 0 /*smpte*/ : 20 /*bar*/, "horizontal-speed", 4, nullptr);
}

/// The wall-clock time, in milliseconds, at which the sample's first picture or sound was taken:
/// its running time on the pipeline's clock, carried over to the wall clock, so that a late
/// streaming thread does not make it look younger.
double capturedAtMs(GstElement* sink, GstSample* sample) {
    using namespace std::chrono;
    // Read close to the pipeline clock below, as the result takes both to mean the same moment.
    const double wallNow = duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstSegment* segment = gst_sample_get_segment(sample);
    GstClock* clock = gst_element_get_clock(sink);
    // Without a clock, a timestamp or a valid running time, the present moment is the best answer
    // there is.
    if (!clock)
        return wallNow;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    if (!buffer || !segment || !GST_BUFFER_PTS_IS_VALID(buffer))
        return wallNow;
    const GstClockTime running =
        gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return wallNow;
    // Base time plus running time is the clock's value at capture. With a base of 100 s and a
    // running time of 5 s that is 105 s; if the clock now shows 105.04 s, 40 ms are taken off the
    // wall-clock time. The difference is signed, so a timestamp slightly ahead of the clock works
    // too.
    const GstClockTime at = gst_element_get_base_time(sink) + running;
    return wallNow - (double(GstClockTimeDiff(now - at)) / 1e6);
}

/// The sample's picture with its capture time in a band across the top (neutral in colour).
GstSample* stampTime(GstElement* sink, GstSample* sample) {
    // Takes over the caller's reference and returns one: the same sample if it cannot be stamped,
    // otherwise a new one with the old released.
    GstCaps* caps = gst_sample_get_caps(sample);
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps) ||
        GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420)
        return sample;
    // The pulled buffer's memory may be in use elsewhere, so the band is drawn on a copy.
    GstBuffer* copy = gst_buffer_copy_deep(gst_sample_get_buffer(sample));
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, copy, GST_MAP_WRITE)) {
        gst_buffer_unref(copy);
        return sample;
    }
    const int width = GST_VIDEO_FRAME_WIDTH(&frame), height = GST_VIDEO_FRAME_HEIGHT(&frame);
    timecode::draw(static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), width, height,
                   GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), std::uint64_t(capturedAtMs(sink, sample)));
    // In I420 the colour planes have half the rows, rounded up: a band of 45 rows covers 23 of
    // them. The second bound keeps a very low picture from being written past its end.
    const int chromaRows = std::min((timecode::bandHeight(width) + 1) / 2, (height + 1) / 2);
    for (int plane = 1; plane <= 2; ++plane) {
        auto* data = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        for (int row = 0; row < chromaRows; ++row)
            std::fill(data + row * stride, data + row * stride + (width + 1) / 2, 128);
    }
    gst_video_frame_unmap(&frame);
    // The caps are borrowed from the old sample, so that one is released only after the new one
    // has taken its own references.
    GstSample* stamped = gst_sample_new(copy, caps, gst_sample_get_segment(sample), nullptr);
    gst_buffer_unref(copy);
    gst_sample_unref(sample);
    return stamped;
}

/// Silence with a click at each whole second of the wall clock: 10 ms of 1 kHz, starting sharply,
/// so that where it is heard its lateness can be read off the clock.
GstSample* soundClicks(GstElement* sink, GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    const GstStructure* format = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    int rate = 0, channels = 0;
    // Both numbers are divisors below. Ownership is as in stampTime(): one reference in, one out.
    if (!format || !gst_structure_get_int(format, "rate", &rate) ||
        !gst_structure_get_int(format, "channels", &channels) || rate <= 0 || channels <= 0)
        return sample;
    GstBuffer* copy = gst_buffer_copy_deep(gst_sample_get_buffer(sample));
    GstMapInfo map;
    if (!gst_buffer_map(copy, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(copy);
        return sample;
    }
    auto* samples = reinterpret_cast<std::int16_t*>(map.data);
    const std::size_t frames = map.size / (sizeof(std::int16_t) * std::size_t(channels));
    const double first = capturedAtMs(sink, sample);
    for (std::size_t i = 0; i < frames; ++i) {
        // Each frame gets its own wall-clock time. If the buffer starts at 999.5 ms into a second,
        // at 48 kHz frame 24 reaches the full second and the click begins there, in the middle of
        // the buffer.
        const double intoSecond = std::fmod(first + double(i) * 1000.0 / rate, 1000.0);
        // intoSecond is in milliseconds, so one sine cycle per unit is 1 kHz, and ten cycles make
        // the click. The factor 0.7 keeps the peak near 22937, within 16 bits.
        const double value =
            intoSecond < 10.0 ? 0.7 * 32767.0 * std::sin(2.0 * std::numbers::pi * intoSecond) : 0.0;
        for (int c = 0; c < channels; ++c)
            samples[i * std::size_t(channels) + std::size_t(c)] = std::int16_t(value);
    }
    gst_buffer_unmap(copy, &map);
    GstSample* clicked = gst_sample_new(copy, caps, gst_sample_get_segment(sample), nullptr);
    gst_buffer_unref(copy);
    gst_sample_unref(sample);
    return clicked;
}

}  // namespace

CaptureSource::CaptureSource(EngineOptions options, Request request)
    : m_options(std::move(options)), m_request(request), m_front(request.front) {}

CaptureSource::~CaptureSource() {
    // Ends the streaming threads first, since onVideoSample() uses the black frame released below.
    stop();
    if (m_blackFrame)
        gst_buffer_unref(m_blackFrame);
    if (m_blackCaps)
        gst_caps_unref(m_blackCaps);
}

Result<std::shared_ptr<CaptureSource>> CaptureSource::open(const EngineOptions& options,
                                                           const Request& request) {
    ensureInitialised();
    // The pointer owns the source before build() runs, so whatever a failed build leaves behind is
    // released by the destructor.
    std::shared_ptr<CaptureSource> source(new CaptureSource(options, request));
    if (auto built = source->build(); !built)
        return built.error();
    return source;
}

Result<void> CaptureSource::build() {
    const bool test = m_options.source != "system";
    std::string description;
    if (m_request.video) {
        // A list given in the options wins over both the test cameras and the system's nodes.
        if (m_options.discoverCameras)
            m_cameras = m_options.discoverCameras();
        else if (test)
            m_cameras = {"rear", "front"};
        else
            m_cameras = videoCaptureDevices();
        if (m_cameras.empty())
            return Error{"no camera found"};
        // With a single camera there is no entry 1, so a request for the front one falls back to
        // entry 0.
        if (m_cameras.size() < 2)
            m_front = false;
        if (test) {
            // The capsfilter has a name because applyConstraints() changes its caps while the
            // pipeline plays.
            description +=
                "videotestsrc name=vsrc is-live=true ! capsfilter name=vcaps ! "
                "clockoverlay time-format=\"%H:%M:%S\" halignment=right valignment=bottom ! ";
        } else {
            // The camera's own format and size are converted to the caps asked for; videorate may
            // only leave pictures out, not repeat them.
            description +=
                "v4l2src name=vsrc ! videoconvert ! videoscale ! videorate drop-only=true ! "
                "capsfilter name=vcaps ! ";
        }
        // The sink hands pictures on at once instead of waiting for their time. When a consumer is
        // slow, the oldest of two waiting pictures is dropped and the camera is not held up.
        description += "videobalance name=torch ! appsink name=vsink sync=false max-buffers=2 drop=true ";
    }
    if (m_request.audio) {
        if (test)
            description += "audiotestsrc name=asrc is-live=true samplesperbuffer=960 freq=440 volume=0.3 ! ";
        else
            description += "pulsesrc name=asrc ! audioconvert ! audioresample ! ";
        // The volume element comes before the level element, so a muted microphone also reports
        // silence. The interval is in nanoseconds: 50 ms, or 20 reports a second. renderAudio()
        // and soundClicks() read the samples as 16-bit integers, which the format fixed here
        // guarantees.
        description +=
            "audio/x-raw,format=S16LE,rate=48000,channels=1 ! volume name=mute ! "
            "level name=level interval=50000000 post-messages=true ! "
            "appsink name=asink sync=false max-buffers=10 drop=true ";
    }
    if (description.empty())
        return Error{"nothing to capture"};

    GError* error = nullptr;
    m_pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch() can return a pipeline and an error together; that counts as a failure
    // too, and both are released.
    if (!m_pipeline || error) {
        std::string text = error ? error->message : "could not build the capture pipeline";
        if (error)
            g_error_free(error);
        if (m_pipeline) {
            gst_object_unref(m_pipeline);
            m_pipeline = nullptr;
        }
        return Error{"capture: " + text};
    }
    auto* bin = GST_BIN(m_pipeline);
    GstAppSinkCallbacks callbacks{};
    if (m_request.video) {
        // These lookups return references of our own; stop() gives them back.
        m_videoSource = gst_bin_get_by_name(bin, "vsrc");
        m_videoCaps = gst_bin_get_by_name(bin, "vcaps");
        m_torch = gst_bin_get_by_name(bin, "torch");
        GstCaps* caps = videoCaps(m_request.width, m_request.height, m_request.frameRate);
        g_object_set(m_videoCaps, "caps", caps, nullptr);
        gst_caps_unref(caps);
        if (test)
            showTestPicture(m_videoSource, m_front);
        else
            g_object_set(m_videoSource, "device", m_cameras[m_front ? 1 : 0].c_str(), nullptr);
        GstElement* sink = gst_bin_get_by_name(bin, "vsink");
        callbacks.new_sample = [](GstAppSink* appsink, gpointer self) {
            return onVideoSample(GST_ELEMENT(appsink), self);
        };
        // The callbacks are copied, so the same struct serves the sound sink below. `this` is
        // passed without a reference, which is why stop() must end the pipeline before the source
        // goes.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
    }
    if (m_request.audio) {
        m_audioSource = gst_bin_get_by_name(bin, "asrc");
        m_mute = gst_bin_get_by_name(bin, "mute");
        // Needs m_audioSource from above; without it setTestSound() would only store the name.
        if (test)
            setTestSound(m_options.testSound);
        GstElement* sink = gst_bin_get_by_name(bin, "asink");
        callbacks.new_sample = [](GstAppSink* appsink, gpointer self) {
            return onAudioSample(GST_ELEMENT(appsink), self);
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
    }
    GstBus* bus = gst_element_get_bus(m_pipeline);
    // The handler runs on the thread that posts the message, so levels and errors need no main
    // loop to be seen.
    gst_bus_set_sync_handler(bus, onBusMessage, this, nullptr);
    gst_object_unref(bus);

    // Set before playing starts, so that the first samples already carry running times on the
    // engine's common base.
    useEngineClock(m_pipeline, m_request.baseTime);
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // Releases the elements and clears the pointers, so the source is left closed.
        stop();
        return Error{m_request.video ? "could not open the camera" : "could not open the microphone"};
    }
    return {};
}

void CaptureSource::attach(GstTrack* audio, GstTrack* video) {
    // Plain pointers, not owned: each track must detach() before it is destroyed.
    std::lock_guard lock(m_trackMutex);
    m_audioTrack = audio;
    m_videoTrack = video;
}

void CaptureSource::detach(const GstTrack* track) {
    std::lock_guard lock(m_trackMutex);
    // Only the track that leaves is cleared; the other one of the same capture goes on receiving.
    if (m_audioTrack == track)
        m_audioTrack = nullptr;
    if (m_videoTrack == track)
        m_videoTrack = nullptr;
}

void CaptureSource::stop() {
    // The timer's step uses the audio source by a plain pointer, so it has to end before that
    // element is released.
    m_cryTimer.reset();
    if (!m_pipeline)
        return;
    // Returns once the streaming threads have ended, so no callback uses the elements below.
    // m_trackMutex must not be held here: a callback waiting for it could not finish, and neither
    // could this call.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    for (GstElement** element : {&m_videoSource, &m_videoCaps, &m_torch, &m_audioSource, &m_mute})
        if (*element) {
            gst_object_unref(*element);
            *element = nullptr;
        }
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
    attach(nullptr, nullptr);
}

void CaptureSource::setAudioEnabled(bool enabled) {
    m_audioEnabled = enabled;
    updateMute();
}

void CaptureSource::setMicrophoneMuted(bool muted) {
    m_micMuted = muted;
    updateMute();
}

void CaptureSource::updateMute() {
    // Sound passes only when the track is enabled and the microphone is not muted. The two
    // switches are kept apart, so each can change without losing the other.
    if (m_mute)
        g_object_set(m_mute, "mute", gboolean(!m_audioEnabled || m_micMuted), nullptr);
}

Result<void> CaptureSource::switchCamera() {
    if (!m_videoSource)
        return Error{"the camera is closed"};
    if (m_cameras.size() < 2)
        return Error{"this station has only one camera"};
    if (m_options.source == "system") {
        // A v4l2src takes a new device only while it is stopped, so the whole pipeline goes down
        // and up again, the sound with it.
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        g_object_set(m_videoSource, "device", m_cameras[m_front ? 0 : 1].c_str(), nullptr);
        if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return Error{"could not open the other camera"};
    } else {
        showTestPicture(m_videoSource, !m_front);
    }
    // Changed only after success: after a failure above, the next call tries the same other camera
    // again.
    m_front = !m_front;
    return {};
}

Result<void> CaptureSource::setTorch(bool on) {
    if (!m_torch)
        return Error{"the camera is closed"};
    if (m_options.source == "system" || !m_options.testTorch)
        return Error{"this camera has no torch"};
    // The virtual torch just brightens the test picture.
    g_object_set(m_torch, "brightness", on ? 0.35 : 0.0, nullptr);
    return {};
}

Result<void> CaptureSource::applyConstraints(int width, int height, int frameRate) {
    if (!m_videoCaps)
        return Error{"the camera is closed"};
    if (width <= 0 || height <= 0 || frameRate <= 0)
        return Error{"invalid size or frame rate"};
    // I420 shares each colour sample among 2x2 pixels, so odd sizes are rounded down: 641 becomes
    // 640.
    GstCaps* caps = videoCaps(width & ~1, height & ~1, frameRate);
    g_object_set(m_videoCaps, "caps", caps, nullptr);
    gst_caps_unref(caps);
    return {};
}

void CaptureSource::setTestSound(const std::string& sound) {
    // Stored before the check below, so the name is kept even when there is no test source to
    // change.
    m_options.testSound = sound;
    if (!m_audioSource || m_options.source == "system")
        return;
    // A running cry pattern would otherwise overwrite the new volume within 250 ms.
    m_cryTimer.reset();
    // The clicks are written in onAudioSample(), over a source that is silent meanwhile. A name
    // not known here sounds like the tone, at 0.3.
    m_clicks = sound == "clicks";
    if (sound == "cry")
        startCryPattern();
    else
        g_object_set(m_audioSource, "volume",
                     sound == "silence" || sound == "clicks" ? 0.0
                     : sound == "quiet" ? 0.03  // about -33 dB: well under the cry threshold
                                        : 0.3,
                     "freq", 440.0, nullptr);
}

void CaptureSource::startCryPattern() {
    // A crying child: loud wailing for 3 s, a breath of 2 s, again. Only volume and pitch change
    // while the source plays: setting its "wave" clears the generator function that the streaming
    // thread calls without a lock (a crash at address 0 in "asrc:src").
    m_cryTimer = std::make_unique<QTimer>();
    // A QTimer fires through the event loop of the thread that made it, so the pattern has to be
    // started on a thread that runs one.
    m_cryTimer->setInterval(250);
    auto step = std::make_shared<int>(0);
    GstElement* source = m_audioSource;
    QObject::connect(m_cryTimer.get(), &QTimer::timeout, m_cryTimer.get(), [source, step] {
        // 20 steps of 250 ms make the 5 s cycle: steps 0 to 11 are the 3 s of wailing, 12 to 19
        // the 2 s of breath. While loud, the pitch climbs through 480, 540, 600 and 660 Hz and
        // starts over.
        const int phase = (*step)++ % 20;
        const bool loud = phase < 12;
        g_object_set(source, "volume", loud ? 0.9 : 0.0, "freq", loud ? 480.0 + 60.0 * (phase % 4) : 440.0,
                     nullptr);
    });
    // The timer first fires after 250 ms; setting step 0's sound here lets the cry begin at once.
    g_object_set(source, "volume", 0.9, "freq", 480.0, nullptr);
    m_cryTimer->start();
}

GstBusSyncReply CaptureSource::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<CaptureSource*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
        const GstStructure* s = gst_message_get_structure(message);
        if (s && gst_structure_has_name(s, "level")) {
            const GValue* peaks = gst_structure_get_value(s, "peak");
            // Stands for silence when the message carries no peak: it comes out as practically 0
            // below.
            double peak = -700.0;
            if (peaks && G_VALUE_HOLDS(peaks, G_TYPE_VALUE_ARRAY)) {
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                auto* array = static_cast<GValueArray*>(g_value_get_boxed(peaks));
                // The loudest channel counts.
                for (guint i = 0; array && i < array->n_values; ++i)
                    peak = std::max(peak, g_value_get_double(g_value_array_get_nth(array, i)));
                G_GNUC_END_IGNORE_DEPRECATIONS
            }
            // Decibels to a linear level: 0 dB gives 1, -20 dB gives 0.1. Peaks above full scale
            // are cut to 1.
            const double level = std::clamp(std::pow(10.0, peak / 20.0), 0.0, 1.0);
            self->m_audioLevel = level;
            std::lock_guard lock(self->m_trackMutex);
            if (self->m_audioTrack)
                self->m_audioTrack->publishLevel(level);
        }
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        qCWarning(lcCrivana) << "Capture error:" << (error ? error->message : "unknown");
        if (error)
            g_error_free(error);
    }
    // A sync handler that answers GST_BUS_DROP owns the message and must release it. Dropping
    // keeps messages from piling up on the bus.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

GstFlowReturn CaptureSource::onVideoSample(GstElement* sink, gpointer data) {
    auto* self = static_cast<CaptureSource*>(data);
    // Null means the stream has ended or the sink has been stopped.
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_EOS;
    if (!self->m_videoEnabled) {
        // A disabled camera sends black, as a browser does.
        GstCaps* caps = gst_sample_get_caps(sample);
        // The black frame is made once per format and made again only when the caps change, for
        // example after applyConstraints().
        if (!self->m_blackCaps || !gst_caps_is_equal(caps, self->m_blackCaps)) {
            GstVideoInfo info;
            if (gst_video_info_from_caps(&info, caps)) {
                if (self->m_blackFrame)
                    gst_buffer_unref(self->m_blackFrame);
                if (self->m_blackCaps)
                    gst_caps_unref(self->m_blackCaps);
                self->m_blackFrame = gst_buffer_new_allocate(nullptr, info.size, nullptr);
                GstMapInfo map;
                gst_buffer_map(self->m_blackFrame, &map, GST_MAP_WRITE);
                // Everything is first filled with 128, neutral colour, and then the brightness
                // plane with 16, black in video range. At 1280x720 with a stride of 1280 that
                // plane is the first 921600 bytes.
                std::fill(map.data, map.data + info.size, 128);
                std::fill(map.data + info.offset[0],
                          map.data + info.offset[0] + std::size_t(info.stride[0]) * std::size_t(info.height),
                          16);
                gst_buffer_unmap(self->m_blackFrame, &map);
                self->m_blackCaps = gst_caps_ref(caps);
            }
        }
        if (self->m_blackFrame) {
            // The copy shares the black memory and has only its own timestamps, taken from the
            // replaced picture so that the timing runs on unbroken.
            GstBuffer* black = gst_buffer_copy(self->m_blackFrame);
            GstBuffer* original = gst_sample_get_buffer(sample);
            GST_BUFFER_PTS(black) = GST_BUFFER_PTS(original);
            GST_BUFFER_DURATION(black) = GST_BUFFER_DURATION(original);
            GstSample* replaced = gst_sample_new(black, caps, nullptr, nullptr);
            gst_buffer_unref(black);
            gst_sample_unref(sample);
            sample = replaced;
        }
    }
    // Done after the black replacement, so a disabled test camera still shows its capture time.
    if (self->m_options.testTimeCode && self->m_options.source != "system")
        sample = stampTime(sink, sample);
    {
        // Held during the push, so that detach() cannot return while the track is in use.
        std::lock_guard lock(self->m_trackMutex);
        if (self->m_videoTrack)
            self->m_videoTrack->samples().push(sample);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn CaptureSource::onAudioSample(GstElement* sink, gpointer data) {
    auto* self = static_cast<CaptureSource*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_EOS;
    // Replaces the source's silence before anyone gets the sample, so consumers and renderers hear
    // the same clicks.
    if (self->m_clicks)
        sample = soundClicks(sink, sample);
    {
        std::lock_guard lock(self->m_trackMutex);
        if (self->m_audioTrack) {
            self->m_audioTrack->samples().push(sample);
            // The station's own recording listens here, as it would to received sound.
            self->m_audioTrack->renderAudio(gst_sample_get_buffer(sample), gst_sample_get_caps(sample));
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

}  // namespace crivana::engine::gst

namespace crivana::engine {

bool capturesVideo(std::uint32_t capabilities, std::uint32_t deviceCaps) {
    // With V4L2_CAP_DEVICE_CAPS set, `capabilities` describes the whole device and `device_caps`
    // just this node. A webcam's metadata node may thus show video capture in the first but not in
    // the second, and is refused.
    const std::uint32_t caps = (capabilities & V4L2_CAP_DEVICE_CAPS) ? deviceCaps : capabilities;
    return caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE);
}

std::vector<std::string> videoCaptureDevices() {
    std::vector<std::string> devices;
    const QDir dev("/dev");
    // QDir::System is needed because device nodes are not regular files. The order by name decides
    // which camera is entry 0, the rear one, and which is entry 1, the front one.
    for (const QString& name : dev.entryList({"video*"}, QDir::System, QDir::Name)) {
        const std::string path = dev.filePath(name).toStdString();
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // A node that cannot be opened, for example for lack of permission, is left out without an
        // error.
        if (fd < 0)
            continue;
        v4l2_capability caps{};
        const bool capture =
            ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 && capturesVideo(caps.capabilities, caps.device_caps);
        ::close(fd);
        if (capture)
            devices.push_back(path);
    }
    return devices;
}

}  // namespace crivana::engine
