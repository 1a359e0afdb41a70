// The sending side of one track on one connection.

#include "gst/gst_sender.h"

#include "gst/gst_support.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>

namespace crivana::engine::gst {

namespace {
constexpr int kDefaultVideoBitrate = 2'500'000;
constexpr int kDefaultAudioBitrate = 32'000;
}  // namespace

GstSender::GstSender(TrackPtr track, std::string codec)
    : m_track(std::move(track)), m_kind(m_track->kind()), m_codec(std::move(codec)) {}

Result<std::shared_ptr<GstSender>> GstSender::create(TrackPtr track, const std::string& codec, int pt) {
    std::string description =
        "appsrc name=src is-live=true format=time do-timestamp=false max-buffers=5 leaky-type=downstream ! ";
    if (codec == "opus") {
        description += "valve name=valve ! audioconvert ! audioresample ! opusenc name=enc ! rtpopuspay pt=" +
                       std::to_string(pt) +
                       " ! capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=" +
                       std::to_string(pt) + "\"";
    } else {
        description +=
            "queue leaky=downstream max-size-buffers=3 max-size-time=0 max-size-bytes=0 ! valve name=valve ! "
            "videorate name=rate drop-only=true ! videoscale ! capsfilter name=scale ! ";
        if (codec == "h264")
            description +=
                "x264enc name=enc tune=zerolatency speed-preset=ultrafast key-int-max=60 ! "
                "video/x-h264,profile=constrained-baseline ! rtph264pay config-interval=-1 "
                "aggregate-mode=zero-latency pt=" +
                std::to_string(pt) +
                " ! capsfilter caps=\"application/x-rtp,media=video,encoding-name=H264,payload=" +
                std::to_string(pt) + "\"";
        else
            description +=
                "vp8enc name=enc deadline=1 cpu-used=16 threads=1 keyframe-max-dist=60 "
                "error-resilient=partitions ! rtpvp8pay picture-id-mode=15-bit pt=" +
                std::to_string(pt) +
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
    sender->m_scale = gst_bin_get_by_name(bin, "scale");
    sender->m_rate = gst_bin_get_by_name(bin, "rate");
    sender->m_valve = gst_bin_get_by_name(bin, "valve");

    sender->m_self = sender;
    return sender;
}

GstSender::~GstSender() {
    if (auto* track = dynamic_cast<GstTrack*>(m_track.get()); track && m_consumer)
        track->samples().remove(m_consumer);
    for (GstElement* element : {m_appsrc, m_encoder, m_scale, m_rate, m_valve})
        if (element)
            gst_object_unref(element);
    if (m_webrtcPad)
        gst_object_unref(m_webrtcPad);
}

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
}

void GstSender::start() {
    apply();
    if (auto* source = dynamic_cast<GstTrack*>(m_track.get()))
        m_consumer = source->samples().add([this](GstSample* sample) { consume(sample); });
}

void GstSender::apply() {
    const RtpEncoding encoding =
        m_parameters.encodings.empty() ? RtpEncoding{} : m_parameters.encodings.front();
    if (m_valve)
        g_object_set(m_valve, "drop", gboolean(!encoding.active), nullptr);
    if (m_kind == "audio") {
        const int bitrate = std::clamp(encoding.maxBitrate.value_or(kDefaultAudioBitrate), 6000, 510000);
        g_object_set(m_encoder, "bitrate", bitrate, nullptr);
        return;
    }
    const int bitrate = encoding.maxBitrate.value_or(kDefaultVideoBitrate);
    if (m_codec == "h264")
        g_object_set(m_encoder, "bitrate", std::max(1, bitrate / 1000), nullptr);
    else
        g_object_set(m_encoder, "target-bitrate", bitrate, nullptr);
    const int maxRate =
        encoding.maxFramerate && *encoding.maxFramerate > 0 ? *encoding.maxFramerate : G_MAXINT;
    g_object_set(m_rate, "max-rate", maxRate, nullptr);
    const double scale = std::max(1.0, encoding.scaleResolutionDownBy.value_or(1.0));
    const int width = m_inputWidth, height = m_inputHeight;
    GstCaps* caps = nullptr;
    if (width > 0 && height > 0) {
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

void GstSender::consume(GstSample* sample) {
    if (m_kind == "video") {
        GstVideoInfo info;
        if (const GstCaps* caps = gst_sample_get_caps(sample);
            caps && gst_video_info_from_caps(&info, caps)) {
            if (info.width != m_inputWidth || info.height != m_inputHeight) {
                m_inputWidth = info.width;
                m_inputHeight = info.height;
                postToMain([weak = m_self] {
                    if (auto self = weak.lock())
                        self->apply();
                });
            }
        }
    }
    gst_app_src_push_sample(GST_APP_SRC(m_appsrc), sample);
}

}  // namespace crivana::engine::gst
