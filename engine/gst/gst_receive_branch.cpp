// What is received on one m-line: depayloaded, decoded, and handed to a remote track.

#include "gst/gst_receive_branch.h"

#include "gst/gst_clip_ring.h"
#include "gst/gst_support.h"
#include "platform/logging.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

namespace crivana::engine::gst {

ReceiveBranch::~ReceiveBranch() {
    if (audioCaps)
        gst_caps_unref(audioCaps);
}

bool ReceiveBranch::build(const std::string& trackId, const std::string& media, const std::string& encoding,
                          bool audioOutput, const std::string& playedFile) {
    track = std::make_shared<RemoteTrack>(trackId, media == "audio" ? "audio" : "video");

    // The depayloader runs on the jitter buffer's thread, where a picture nobody takes is dropped;
    // decoding has a thread of its own.
    std::string description;
    bool video = true;
    // A lost packet asks the sender for a key frame at once: senders make one only when asked.
    if (encoding == "VP8")
        description = "rtpvp8depay name=depay request-keyframe=true ! queue ! vp8dec ! ";
    else if (encoding == "VP9")
        description = "rtpvp9depay name=depay request-keyframe=true ! queue ! vp9dec ! ";
    else if (encoding == "H264")
        description = "rtph264depay name=depay request-keyframe=true ! queue ! h264parse ! avdec_h264 ! ";
    else
        video = false;
    if (encoding == "OPUS") {
        description =
            "rtpopusdepay name=opusdepay ! opusdec ! audioconvert ! audioresample ! "
            "audio/x-raw,format=S16LE,rate=48000,channels=2 ! volume name=volume volume=0 ! ";
        // Without an output the jitter buffer alone keeps time.
        // Unbuffered, so that a reader of a pipe hears each block when it is played.
        description += !playedFile.empty() ? "filesink name=played sync=true buffer-mode=unbuffered"
                       : audioOutput       ? "autoaudiosink"
                                           : "fakesink sync=false";
    } else if (video) {
        description +=
            "videoconvert ! video/x-raw,format=I420 ! appsink name=frames sync=true max-buffers=1 drop=true";
    } else {
        qCWarning(lcCrivana) << "Unsupported received codec" << encoding.c_str() << "; dropping it";
        description = "fakesink sync=false";
    }
    std::string error;
    bin = parseBin(description, error);
    if (!bin) {
        qCWarning(lcCrivana) << "Receive branch failed:" << error.c_str();
        return false;
    }
    if (ring)
        ring->tap(bin);
    // A sink allows 20 ms for the work before it by default, added to every sink's delay in a live
    // pipeline; decoding 20 ms of sound or a picture takes a fraction of that, and the jitter buffer
    // already holds a margin.
    GstIterator* sinks = gst_bin_iterate_sinks(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(sinks, &item) == GST_ITERATOR_OK) {
        auto* sink = GST_ELEMENT(g_value_get_object(&item));
        if (GST_IS_BIN(sink))  // the default output picks its device's sink when it starts
            g_signal_connect(
                sink, "deep-element-added", G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer) {
                    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "processing-deadline"))
                        g_object_set(element, "processing-deadline", guint64(kSinkDeadlineMs * GST_MSECOND),
                                     nullptr);
                }),
                nullptr);
        else if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "processing-deadline"))
            g_object_set(sink, "processing-deadline", guint64(kSinkDeadlineMs * GST_MSECOND), nullptr);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(sinks);
    // The file's name is a property, never a part of the description.
    if (GstElement* played = gst_bin_get_by_name(GST_BIN(bin), "played")) {
        g_object_set(played, "location", playedFile.c_str(), nullptr);
        gst_object_unref(played);
    }
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "frames")) {
        // A picture is shown as soon as it is decoded, but never more than kPictureLeadMs before
        // the sound taken with it is played: where the sound takes long (a long output buffer, a
        // long jitter buffer) the picture waits for it, so the two stay in step.
        g_object_set(sink, "ts-offset", gint64(-kPictureLeadMs * GST_MSECOND), nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
            auto* branch = static_cast<ReceiveBranch*>(data);
            GstSample* sample = gst_app_sink_pull_sample(appsink);
            if (!sample)
                return GST_FLOW_EOS;
            GstVideoInfo info;
            if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
                branch->width = info.width;
                branch->height = info.height;
            }
            ++branch->frames;
            branch->track->samples().push(sample);
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
    }
    if (GstElement* depay = gst_bin_get_by_name(GST_BIN(bin), "depay")) {
        GstPad* out = gst_element_get_static_pad(depay, "src");
        gst_pad_add_probe(
            out, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
                return static_cast<ReceiveBranch*>(data)->admit(pad, GST_PAD_PROBE_INFO_BUFFER(info))
                           ? GST_PAD_PROBE_OK
                           : GST_PAD_PROBE_DROP;
            },
            this, nullptr);
        gst_object_unref(out);
        gst_object_unref(depay);
    }
    if (GstElement* volume = gst_bin_get_by_name(GST_BIN(bin), "volume")) {
        track->volume = volume;
        // Before the volume: muted or quiet playback still shows the sound to the meter, the
        // connection watch and a recording.
        GstPad* out = gst_element_get_static_pad(volume, "sink");
        gst_pad_add_probe(
            out, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
                auto* branch = static_cast<ReceiveBranch*>(data);
                if (!branch->audioCaps)
                    branch->audioCaps = gst_pad_get_current_caps(pad);
                if (branch->audioCaps)
                    branch->track->renderAudio(GST_PAD_PROBE_INFO_BUFFER(info), branch->audioCaps);
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        gst_object_unref(out);
        gst_object_unref(volume);
    }
    return true;
}

bool ReceiveBranch::admit(GstPad* depayed, GstBuffer* frame) {
    if (track->samples().idle()) {
        waitingForKey = true;
        return false;
    }
    if (!waitingForKey)
        return true;
    if (!GST_BUFFER_FLAG_IS_SET(frame, GST_BUFFER_FLAG_DELTA_UNIT)) {
        waitingForKey = false;
        return true;
    }
    // The sender is asked for a key frame (again each second until one comes), so that the
    // picture shows well before the encoder's next one of its own.
    const GstClockTime now = gst_util_get_timestamp();
    if (!GST_CLOCK_TIME_IS_VALID(keyAskedAt) || now - keyAskedAt >= GST_SECOND) {
        keyAskedAt = now;
        if (GstElement* depay = gst_pad_get_parent_element(depayed)) {
            if (GstPad* in = gst_element_get_static_pad(depay, "sink")) {
                gst_pad_push_event(in,
                                   gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
                gst_object_unref(in);
            }
            gst_object_unref(depay);
        }
    }
    return false;
}

}  // namespace crivana::engine::gst
