// The video encoders of a local track, shared by the connections that send it alike.

#include "gst/gst_video_encoders.h"

#include "gst/gst_support.h"
#include "platform/logging.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>

namespace crivana::engine::gst {

namespace {
// Key frames come when a receiver asks (a new connection, a lost packet) and otherwise about once
// every two minutes, as a browser sends them: each one is many times a picture's size and leaves
// later than its capture time says, and a browser parent answers every one by holding all
// pictures longer.
constexpr int kKeyFrameDistance = 3000;

// Both variants name the element "enc", which is how create finds it, and any codec other than
// "h264" gets VP8. The key frame distance counts pictures, not time: 3000 is 120 s at 25 pictures
// a second, but 300 s at 10.
std::string encoderDescription(const std::string& codec) {
    const std::string distance = std::to_string(kKeyFrameDistance);
    if (codec == "h264")
        return "x264enc name=enc tune=zerolatency speed-preset=ultrafast key-int-max=" + distance +
               " ! video/x-h264,profile=constrained-baseline";
    return "vp8enc name=enc deadline=1 cpu-used=16 threads=1 keyframe-max-dist=" + distance +
           " error-resilient=partitions";
}
}  // namespace

SharedVideoEncoder::SharedVideoEncoder(LocalTrack& track, EncoderSettings settings)
    : m_input(track.samples()), m_settings(std::move(settings)) {}

Result<std::shared_ptr<SharedVideoEncoder>> SharedVideoEncoder::create(LocalTrack& track,
                                                                       EncoderSettings settings) {
    // Every stage prefers fresh pictures to complete ones: the appsrc and the queue drop their
    // oldest when full, and videorate only drops, never repeats. The appsink passes a picture on
    // as soon as it is encoded (sync=false), and async=false lets the pipeline reach PLAYING
    // before any picture has come.
    const std::string description =
        "appsrc name=src is-live=true format=time do-timestamp=false max-buffers=5 leaky-type=downstream ! "
        "queue leaky=downstream max-size-buffers=3 max-size-time=0 max-size-bytes=0 ! "
        "videorate name=rate drop-only=true ! videoscale ! capsfilter name=scale ! " +
        encoderDescription(settings.codec) + " ! appsink name=sink sync=false async=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        std::string message = error ? error->message : "unknown error";
        if (error)
            g_error_free(error);
        return Error{"could not make a video encoder: " + message};
    }
    // A pipeline can come back together with an error for a problem the parser got past, so the
    // error is freed here too.
    if (error)
        g_error_free(error);
    // Owned from here on, so the failure return further down also stops and frees the pipeline
    // through the destructor.
    auto encoder = std::shared_ptr<SharedVideoEncoder>(new SharedVideoEncoder(track, std::move(settings)));
    encoder->m_pipeline = pipeline;
    auto* bin = GST_BIN(pipeline);
    encoder->m_appsrc = gst_bin_get_by_name(bin, "src");
    encoder->m_encoder = gst_bin_get_by_name(bin, "enc");
    encoder->m_scale = gst_bin_get_by_name(bin, "scale");
    encoder->m_rate = gst_bin_get_by_name(bin, "rate");
    GstElement* sink = gst_bin_get_by_name(bin, "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onEncoded;
    // The callback gets a bare pointer that keeps nothing alive; the destructor stops the pipeline
    // before the object goes.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, encoder.get(), nullptr);
    gst_object_unref(sink);

    // The capture's clock and base time, so its timestamps hold here and in every connection.
    useEngineClock(pipeline, track.source()->baseTime());
    // No picture has come yet, so this sets bit rate and frame rate but leaves the size open; push
    // calls apply again once the size is known.
    encoder->apply();
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return Error{"could not start a video encoder"};
    return encoder;
}

// The order matters: first no new input, then NULL, which ends the streaming threads that call
// onEncoded, and only then the references those threads rely on.
SharedVideoEncoder::~SharedVideoEncoder() {
    if (m_inputConsumer)
        m_input.remove(m_inputConsumer);
    if (m_pipeline)
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
    for (GstElement* element : {m_appsrc, m_encoder, m_scale, m_rate})
        if (element)
            gst_object_unref(element);
    if (m_pipeline)
        gst_object_unref(m_pipeline);
}

void SharedVideoEncoder::configure(const EncoderSettings& settings) {
    if (settings == m_settings)
        return;
    const bool codecChanged = settings.codec != m_settings.codec;
    m_settings = settings;
    if (codecChanged)
        qCWarning(lcCrivana) << "A video encoder cannot change its codec";
    apply();
}

// The consumer is added before the key frame is asked for, so that it cannot miss it. The output
// is shared, so everyone already subscribed gets that key frame as well.
std::uint64_t SharedVideoEncoder::subscribe(SampleHub::Consumer consumer) {
    const std::uint64_t id = m_output.add(std::move(consumer));
    if (++m_subscribers == 1)
        feed(true);
    requestKeyFrame();
    return id;
}

// The last one to leave stops the input, except during a warm-up, which still needs pictures and
// stops the input itself when done.
void SharedVideoEncoder::unsubscribe(std::uint64_t id) {
    m_output.remove(id);
    if (--m_subscribers == 0 && !m_warming)
        feed(false);
}

// An upstream event sent to the encoder's own source pad reaches the encoder directly. No running
// time means at once, and TRUE asks for the stream headers too.
void SharedVideoEncoder::requestKeyFrame() {
    GstPad* out = gst_element_get_static_pad(m_encoder, "src");
    gst_pad_send_event(out, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(out);
}

void SharedVideoEncoder::warmUp() {
    if (m_warmed || m_warming)
        return;
    m_warming = true;
    feed(true);
}

// A nonzero m_inputConsumer means the input is attached, so repeated calls in the same direction
// change nothing.
void SharedVideoEncoder::feed(bool on) {
    if (on && !m_inputConsumer) {
        m_inputConsumer = m_input.add([this](GstSample* sample) { push(sample); });
    } else if (!on && m_inputConsumer) {
        m_input.remove(m_inputConsumer);
        m_inputConsumer = 0;
    }
}

void SharedVideoEncoder::push(GstSample* sample) {
    GstVideoInfo info;
    if (const GstCaps* caps = gst_sample_get_caps(sample); caps && gst_video_info_from_caps(&info, caps)) {
        if (info.width != m_inputWidth || info.height != m_inputHeight) {
            m_inputWidth = info.width;
            m_inputHeight = info.height;
            // The scaler is set later, on the main thread, so a few pictures may still pass with
            // the old output size. The weak pointer covers an encoder that is gone by then.
            postToMain([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->apply();
            });
        }
    }
    gst_app_src_push_sample(GST_APP_SRC(m_appsrc), sample);
}

// Takes over the caller's reference and returns one to release, which may be the same sample. With
// a segment starting at 1000 h, a time of 1000 h + 40 ms becomes 40 ms; one of 1000 h - 20 ms
// becomes none.
GstSample* SharedVideoEncoder::inRunningTime(GstSample* sample) {
    // An encoder may move its times and its segment alike, so that a picture's decoding time can
    // come before its capture time (x264enc adds 1000 hours). A connection's source takes the
    // times alone, and webrtcbin holds every buffer until its time on the clock: the pictures
    // would wait 1000 hours. Running times are what the capture, this encoder and every connection
    // share (one clock, one base time).
    const GstSegment* segment = gst_sample_get_segment(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!segment || !buffer || segment->format != GST_FORMAT_TIME)
        return sample;
    GstSegment plain;
    gst_segment_init(&plain, GST_FORMAT_TIME);
    // In a plain segment times already are running times, so the copy is spared.
    if (gst_segment_is_equal(segment, &plain))
        return sample;
    auto running = [segment](GstClockTime time) {
        GstClockTime result = GST_CLOCK_TIME_NONE;
        if (GST_CLOCK_TIME_IS_VALID(time) &&
            gst_segment_to_running_time_full(segment, GST_FORMAT_TIME, time, &result) <= 0)
            result = GST_CLOCK_TIME_NONE;  // before the start: nothing to sync on
        return result;
    };
    // The copy keeps the buffer's flags, among them the delta unit flag by which a sender finds
    // its first key frame.
    GstBuffer* moved = gst_buffer_copy(buffer);
    GST_BUFFER_PTS(moved) = running(GST_BUFFER_PTS(buffer));
    GST_BUFFER_DTS(moved) = running(GST_BUFFER_DTS(buffer));
    GstSample* result = gst_sample_new(moved, gst_sample_get_caps(sample), &plain, nullptr);
    gst_buffer_unref(moved);
    // The segment belongs to the old sample, so this must come after the last conversion.
    gst_sample_unref(sample);
    return result;
}

GstFlowReturn SharedVideoEncoder::onEncoded(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<SharedVideoEncoder*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    sample = inRunningTime(sample);
    self->m_output.push(sample);
    gst_sample_unref(sample);
    // True only for the first encoded picture, which ends a warm-up: the input stops unless
    // someone subscribed meanwhile.
    if (!self->m_warmed.exchange(true)) {
        postToMain([weak = self->weak_from_this()] {
            if (auto encoder = weak.lock(); encoder && encoder->m_warming) {
                encoder->m_warming = false;
                if (encoder->m_subscribers == 0)
                    encoder->feed(false);
            }
        });
    }
    return GST_FLOW_OK;
}

void SharedVideoEncoder::apply() {
    const int bitrate = std::max(1, m_settings.bitrate);
    // x264enc counts in kbit/s, vp8enc in bit/s: 2500000 becomes 2500 for the former.
    if (m_settings.codec == "h264")
        g_object_set(m_encoder, "bitrate", std::max(1, bitrate / 1000), nullptr);
    else
        g_object_set(m_encoder, "target-bitrate", bitrate, nullptr);
    g_object_set(m_rate, "max-rate", m_settings.maxFrameRate > 0 ? m_settings.maxFrameRate : G_MAXINT,
                 nullptr);
    const double scale = std::max(1.0, m_settings.scaleDown);
    const int width = m_inputWidth, height = m_inputHeight;
    GstCaps* caps = nullptr;
    if (width > 0 && height > 0) {
        // Sizes are rounded, then made even, as 4:2:0 pictures need: 1280x720 scaled down by 1.5
        // gives 853, so 852, by 480.
        const int scaledWidth = std::max(2, int(std::lround(width / scale)) & ~1);
        const int scaledHeight = std::max(2, int(std::lround(height / scale)) & ~1);
        caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, scaledWidth, "height", G_TYPE_INT,
                                   scaledHeight, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    } else {
        caps = gst_caps_new_empty_simple("video/x-raw");
    }
    g_object_set(m_scale, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

// ---- The encoders of a track ------------------------------------------------------------------

Result<std::shared_ptr<SharedVideoEncoder>> VideoEncoders::acquire(
    const EncoderSettings& settings, const std::shared_ptr<SharedVideoEncoder>& mine) {
    // An exact match comes first, so that connections with equal settings meet on one encoder.
    // `mine` may be retuned only because the sender passes it when it is the sole subscriber;
    // otherwise others' pictures would change too.
    if (mine && mine->settings() == settings)
        return mine;
    for (const auto& encoder : m_encoders)
        if (encoder->settings() == settings)
            return encoder;
    auto reuse = [&](const std::shared_ptr<SharedVideoEncoder>& encoder) {
        encoder->configure(settings);
        return encoder;
    };
    if (mine && mine->settings().codec == settings.codec)
        return reuse(mine);
    // An idle encoder of the codec is already running, so retuning it beats starting another.
    for (const auto& encoder : m_encoders)
        if (encoder->subscribers() == 0 && encoder->settings().codec == settings.codec)
            return reuse(encoder);
    auto made = SharedVideoEncoder::create(m_track, settings);
    if (!made)
        return made.error();
    m_encoders.push_back(*made);
    return *made;
}

// Prefers an encoder somebody already takes from, whatever its settings, then the first idle one,
// and makes one with default settings only when the codec has none.
Result<std::shared_ptr<SharedVideoEncoder>> VideoEncoders::any(const std::string& codec) {
    std::shared_ptr<SharedVideoEncoder> unused;
    for (const auto& encoder : m_encoders) {
        if (encoder->settings().codec != codec)
            continue;
        if (encoder->subscribers() > 0)
            return encoder;
        unused = unused ? unused : encoder;
    }
    if (unused)
        return unused;
    EncoderSettings settings;
    settings.codec = codec;
    return acquire(settings, nullptr);
}

// Keeps the first idle encoder, of whatever codec, for the next acquire. Senders call this after
// subscribing, so their own encoder counts as used. Erasing drops only this list's reference.
void VideoEncoders::prune() {
    bool keptOne = false;
    std::erase_if(m_encoders, [&](const auto& encoder) {
        if (encoder->subscribers() > 0)
            return false;
        if (!keptOne) {
            keptOne = true;
            return false;
        }
        return true;
    });
}

void VideoEncoders::warmUp(const std::string& codec) {
    // Any existing encoder, even of another codec, makes this do nothing.
    if (!m_encoders.empty())
        return;
    auto made = any(codec);
    if (!made) {
        qCWarning(lcCrivana).noquote() << QString::fromStdString(made.error().message);
        return;
    }
    (*made)->warmUp();
}

}  // namespace crivana::engine::gst
