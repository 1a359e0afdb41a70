// What is received on one m-line: depayloaded, decoded, and handed to a remote track.

#include "gst/gst_receive_branch.h"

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

    std::string description;
    if (encoding == "VP8")
        description = "queue ! rtpvp8depay ! vp8dec ! ";
    else if (encoding == "VP9")
        description = "queue ! rtpvp9depay ! vp9dec ! ";
    else if (encoding == "H264")
        description = "queue ! rtph264depay ! h264parse ! avdec_h264 ! ";
    else if (encoding == "OPUS")
        description = "queue ! rtpopusdepay ! opusdec ! ";
    else {
        qCWarning(lcCrivana) << "Unsupported received codec" << encoding.c_str() << "; dropping it";
        description = "fakesink sync=false";
    }
    if (encoding == "OPUS") {
        description +=
            "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! "
            "volume name=volume volume=0 ! ";
        description += !playedFile.empty() ? "filesink name=played sync=true"
                       : audioOutput       ? "autoaudiosink"
                                           : "fakesink sync=true";
    } else if (description.rfind("queue", 0) == 0) {
        description +=
            "videoconvert ! video/x-raw,format=I420 ! appsink name=frames sync=false max-buffers=1 drop=true";
    }
    std::string error;
    bin = parseBin(description, error);
    if (!bin) {
        qCWarning(lcCrivana) << "Receive branch failed:" << error.c_str();
        return false;
    }
    // The file's name is a property, never a part of the description.
    if (GstElement* played = gst_bin_get_by_name(GST_BIN(bin), "played")) {
        g_object_set(played, "location", playedFile.c_str(), nullptr);
        gst_object_unref(played);
    }
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "frames")) {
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

}  // namespace crivana::engine::gst
