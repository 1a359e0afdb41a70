// The sending side of one track on one connection.

#include "gst/gst_sender.h"

#include "gst/gst_support.h"
#include "gst/gst_video_encoders.h"
#include "platform/logging.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>

namespace crivana::engine::gst {

namespace {
// Builds the GStreamer branch that payloads one track for one connection, and keeps it fed
// according to the first encoding. Sound is taken from the track and encoded inside the branch;
// video arrives encoded from a shared encoder, so new video settings can mean moving the
// subscription to another encoder. start() and setParameters() both go through apply(), which
// makes that choice, and consume() pushes what arrives into the appsrc. Key frame requests travel
// the other way, from the appsrc's pad through the main thread to the shared encoder.
constexpr int kDefaultVideoBitrate = 2'500'000;
constexpr int kDefaultAudioBitrate = 32'000;
}  // namespace

// m_kind reads m_track, not the moved-from parameter; this works because the class declares
// m_track before m_kind.
GstSender::GstSender(TrackPtr track, std::string codec)
    : m_track(std::move(track)), m_kind(m_track->kind()), m_codec(std::move(codec)) {}

Result<std::shared_ptr<GstSender>> GstSender::create(TrackPtr track, const std::string& codec, int pt) {
    // Video comes encoded, from the track's encoder for this connection's settings.
    std::string description =
        "appsrc name=src is-live=true format=time do-timestamp=false max-buffers=5 leaky-type=downstream ! ";
    if (codec == "opus") {
        // 20 ms a packet, as browsers send: a parent plays a packet's first sound only once the
        // whole packet is in, so a longer one makes every sound later by the difference.
        description +=
            "valve name=valve ! audioconvert ! audioresample ! opusenc name=enc frame-size=20 ! rtpopuspay "
            "pt=" +
            std::to_string(pt) +
            " ! capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=" +
            std::to_string(pt) + "\"";
    } else if (codec == "h264") {
        description += "rtph264pay config-interval=-1 aggregate-mode=zero-latency pt=" + std::to_string(pt) +
                       " ! capsfilter caps=\"application/x-rtp,media=video,encoding-name=H264,payload=" +
                       std::to_string(pt) + "\"";
    } else {
        description += "rtpvp8pay picture-id-mode=15-bit pt=" + std::to_string(pt) +
                       " ! capsfilter caps=\"application/x-rtp,media=video,encoding-name=VP8,payload=" +
                       std::to_string(pt) + "\"";
    }
    std::string error;
    GstElement* parsed = parseBin(description, error);
    if (!parsed)
        return Error{error};
    auto sender = std::shared_ptr<GstSender>(new GstSender(std::move(track), codec));
    sender->m_bin = parsed;
    auto* bin = GST_BIN(sender->m_bin);
    sender->m_appsrc = gst_bin_get_by_name(bin, "src");
    sender->m_encoder = gst_bin_get_by_name(bin, "enc");
    sender->m_valve = gst_bin_get_by_name(bin, "valve");
    if (sender->m_kind == "audio") {
        GstPad* out = gst_element_get_static_pad(sender->m_bin, "src");
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, stampSendTime, nullptr, nullptr);
        // Stamped with the moment it leaves, the sound has no delay left for anything downstream
        // to wait for: webrtcbin would otherwise hold each packet until the encoder's 20 ms after
        // that moment, although the packet is complete long before when the sound comes in
        // whole blocks.
        gst_pad_add_probe(
            out, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM,
            [](GstPad*, GstPadProbeInfo* info, gpointer) {
                GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
                if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY)
                    return GST_PAD_PROBE_OK;
                gst_query_set_latency(query, TRUE, 0, GST_CLOCK_TIME_NONE);
                return GST_PAD_PROBE_HANDLED;
            },
            nullptr, nullptr);
        gst_object_unref(out);
    } else {
        // A receiver that lost a picture asks for a key frame; the shared encoder makes it.
        GstPad* out = gst_element_get_static_pad(sender->m_appsrc, "src");
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, askEncoderForKeyFrame,
                          new std::weak_ptr<GstSender>(sender),
                          [](gpointer weak) { delete static_cast<std::weak_ptr<GstSender>*>(weak); });
        gst_object_unref(out);
    }

    return sender;
}

GstPadProbeReturn GstSender::stampSendTime(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    // The RTP session ties each packet's RTP time to its buffer time in the sender reports, and a
    // browser parent keeps the picture in step by those. A browser ties its sound to the moment a
    // packet leaves, its pictures to when they were taken: sound labelled with its capture time
    // instead (some milliseconds before it leaves, 20 more from a microphone) looks late against
    // the picture, and the parent holds every picture for it. The RTP time in the packet stays.
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstElement* element = gst_pad_get_parent_element(pad);
    if (!element)
        return GST_PAD_PROBE_OK;
    GstClock* clock = gst_element_get_clock(element);
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    const GstSegment* segment = nullptr;
    if (event)
        gst_event_parse_segment(event, &segment);
    if (clock && segment && segment->format == GST_FORMAT_TIME && GST_BUFFER_PTS_IS_VALID(buffer)) {
        const GstClockTime now = gst_clock_get_time(clock);
        const GstClockTime base = gst_element_get_base_time(element);
        const GstClockTime sent =
            now > base ? gst_segment_position_from_running_time(segment, GST_FORMAT_TIME, now - base)
                       : GST_CLOCK_TIME_NONE;
        if (GST_CLOCK_TIME_IS_VALID(sent) && sent > GST_BUFFER_PTS(buffer)) {
            buffer = gst_buffer_make_writable(buffer);
            GST_BUFFER_PTS(buffer) = sent;
            GST_BUFFER_DTS(buffer) = sent;
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
        }
    }
    if (event)
        gst_event_unref(event);
    if (clock)
        gst_object_unref(clock);
    gst_object_unref(element);
    return GST_PAD_PROBE_OK;
}

// The event can arrive on a streaming thread, so m_shared is only touched in the task posted to
// the main thread. The task has its own copy of the weak pointer and does nothing if the sender is
// gone by then. The event itself travels on.
GstPadProbeReturn GstSender::askEncoderForKeyFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = gst_pad_probe_info_get_event(info);
    if (event && gst_video_event_is_force_key_unit(event)) {
        postToMain([weak = *static_cast<std::weak_ptr<GstSender>*>(data)] {
            if (auto self = weak.lock(); self && self->m_shared)
                self->m_shared->requestKeyFrame();
        });
    }
    return GST_PAD_PROBE_OK;
}

// Both sample sources are cut off before the elements are released, because their callbacks hold a
// bare `this` and push into m_appsrc.
GstSender::~GstSender() {
    if (auto* track = dynamic_cast<GstTrack*>(m_track.get()); track && m_consumer)
        track->samples().remove(m_consumer);
    unsubscribe();
    for (GstElement* element : {m_appsrc, m_encoder, m_valve})
        if (element)
            gst_object_unref(element);
    if (m_webrtcPad)
        gst_object_unref(m_webrtcPad);
}

// All encodings are checked before anything is stored, so a refused call leaves the old parameters
// in force. A scale of 0.5 is refused, 1.0 is accepted; a frame rate of 0 is accepted and means no
// limit is passed on.
QCoro::Task<Result<void>> GstSender::setParameters(RtpParameters parameters) {
    for (const RtpEncoding& encoding : parameters.encodings) {
        if (encoding.scaleResolutionDownBy && *encoding.scaleResolutionDownBy < 1.0)
            co_return Error{"scaleResolutionDownBy must be at least 1"};
        if (encoding.maxBitrate && *encoding.maxBitrate <= 0)
            co_return Error{"maxBitrate must be positive"};
        if (encoding.maxFramerate && *encoding.maxFramerate < 0)
            co_return Error{"maxFramerate must not be negative"};
    }
    m_parameters = std::move(parameters);
    apply();
    co_return Result<void>{};
}

void GstSender::stop() {
    if (auto* source = dynamic_cast<GstTrack*>(m_track.get()); source && m_consumer)
        source->samples().remove(m_consumer);
    m_consumer = 0;
    unsubscribe();
    // Keeps a later setParameters() from subscribing video again through apply(); the new
    // parameters are stored and take effect at start().
    m_stopped = true;
}

void GstSender::start() {
    // Cleared before apply(), which returns early for stopped video. Video gets its samples from
    // the subscription made there; only sound registers with the track itself.
    m_stopped = false;
    apply();
    if (m_kind == "video")
        return;
    if (auto* source = dynamic_cast<GstTrack*>(m_track.get()))
        m_consumer = source->samples().add([this](GstSample* sample) { consume(sample); });
}

void GstSender::apply() {
    const RtpEncoding encoding =
        m_parameters.encodings.empty() ? RtpEncoding{} : m_parameters.encodings.front();
    if (m_kind == "audio") {
        // The valve sits before the encoder, so inactive sound is not encoded either.
        g_object_set(m_valve, "drop", gboolean(!encoding.active), nullptr);
        // Opus takes 6000 to 510000 bits per second: a request for 1000 becomes 6000, and no
        // request gives 32000.
        const int bitrate = std::clamp(encoding.maxBitrate.value_or(kDefaultAudioBitrate), 6000, 510000);
        g_object_set(m_encoder, "bitrate", bitrate, nullptr);
        return;
    }
    auto* local = dynamic_cast<LocalTrack*>(m_track.get());
    if (m_stopped || !local)
        return;
    if (!encoding.active) {
        unsubscribe();
        return;
    }
    Result<std::shared_ptr<SharedVideoEncoder>> encoder = Error{""};
    if (m_parameters.encodings.empty() && !m_shared) {
        // Settings come a moment later; meanwhile any running stream starts the connection.
        encoder = local->encoders().any(m_codec);
    } else {
        EncoderSettings settings;
        settings.codec = m_codec;
        settings.bitrate = encoding.maxBitrate.value_or(kDefaultVideoBitrate);
        settings.maxFrameRate =
            encoding.maxFramerate && *encoding.maxFramerate > 0 ? *encoding.maxFramerate : 0;
        settings.scaleDown = std::max(1.0, encoding.scaleResolutionDownBy.value_or(1.0));
        // The current encoder is offered for reuse only while this sender is its sole subscriber;
        // otherwise null is passed, since other connections depend on it.
        encoder = local->encoders().acquire(
            settings, m_subscription && m_shared && m_shared->subscribers() == 1 ? m_shared : nullptr);
    }
    if (!encoder) {
        qCWarning(lcCrivana).noquote()
            << "No video encoder:" << QString::fromStdString(encoder.error().message);
        return;
    }
    // Subscribing again to the same encoder would hold pictures back until its next key frame.
    // After a pause m_subscription is 0, so the same encoder is subscribed to anew.
    if (*encoder == m_shared && m_subscription)
        return;
    unsubscribe();
    m_shared = *encoder;
    // Set before subscribing, as pictures may arrive on another thread as soon as the subscription
    // exists.
    m_waitingForKeyFrame = true;
    m_subscription = m_shared->subscribe([this](GstSample* sample) { consume(sample); });
    // Comes last, when the old encoder has lost this subscriber and the new one has gained it.
    local->encoders().prune();
}

// m_shared is kept: inputSize() still reads it, and apply() compares against it. Zero means no
// subscription, so a repeated call does nothing.
void GstSender::unsubscribe() {
    if (m_shared && m_subscription)
        m_shared->unsubscribe(m_subscription);
    m_subscription = 0;
}

std::pair<int, int> GstSender::inputSize() const {
    if (!m_shared)
        return {0, 0};
    return {m_shared->inputWidth(), m_shared->inputHeight()};
}

void GstSender::consume(GstSample* sample) {
    // A connection's stream starts at a key frame: what comes before cannot be decoded.
    if (m_waitingForKeyFrame) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (!buffer || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
            return;
        m_waitingForKeyFrame = false;
    }
    // The appsrc takes its own reference, so the sample still belongs to the caller.
    gst_app_src_push_sample(GST_APP_SRC(m_appsrc), sample);
}

}  // namespace crivana::engine::gst
