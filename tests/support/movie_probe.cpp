/*
 * Reads finished movie files back through GStreamer so tests can check them. One function takes
 * the container's metadata from the discoverer and copies the first video and first audio stream
 * into a plain struct. The other runs the whole file through a demuxer and notes where the two
 * tracks end. Both initialise GStreamer themselves, which is harmless when repeated, and block the
 * calling thread until they have a result or a timeout passes.
 */
#include "support/movie_probe.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <atomic>
#include <cstdint>

namespace crivana::test {

Movie discover(const QString& path) {
    gst_init(nullptr, nullptr);
    Movie movie;
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
    // Clearing also resets the pointer to null, which GLib requires before the same variable is
    // passed to another call.
    g_clear_error(&error);
    const QString uri = "file://" + path;
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.toUtf8().constData(), &error);
    g_clear_error(&error);
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        movie.readable = true;
        // Durations are in nanoseconds, so 2500000000 becomes 2.5.
        movie.seconds = double(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        GList* videos = gst_discoverer_info_get_video_streams(info);
        if (videos) {
            auto* video = GST_DISCOVERER_VIDEO_INFO(videos->data);
            movie.width = int(gst_discoverer_video_info_get_width(video));
            movie.height = int(gst_discoverer_video_info_get_height(video));
            GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(video));
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            // The name is the caps media type, such as video/x-h264. It and the profile belong to
            // the caps, so both are copied into strings before the unref below.
            movie.videoCodec = gst_structure_get_name(s);
            if (const char* profile = gst_structure_get_string(s, "profile"))
                movie.profile = profile;
            gst_caps_unref(caps);
        }
        gst_discoverer_stream_info_list_free(videos);
        GList* audios = gst_discoverer_info_get_audio_streams(info);
        if (audios) {
            auto* audio = GST_DISCOVERER_AUDIO_INFO(audios->data);
            movie.channels = int(gst_discoverer_audio_info_get_channels(audio));
            movie.rate = int(gst_discoverer_audio_info_get_sample_rate(audio));
        }
        gst_discoverer_stream_info_list_free(audios);
    }
    if (info)
        gst_discoverer_info_unref(info);
    g_object_unref(discoverer);
    return movie;
}

std::pair<double, double> trackSeconds(const QString& path) {
    gst_init(nullptr, nullptr);
    const std::string demuxer = path.endsWith(".webm") ? "matroskademux" : "qtdemux";
    // Without a queue per branch, one demuxer thread would block in the first sink's preroll and
    // never feed the second. With sync=false the file runs through faster than real time.
    const std::string description = "filesrc name=src ! " + demuxer +
                                    " name=d d.video_0 ! queue ! fakesink name=v sync=false "
                                    "d.audio_0 ! queue ! fakesink name=a sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    // Set as a property, the path needs no quoting for the pipeline parser.
    g_object_set(src, "location", path.toUtf8().constData(), nullptr);
    gst_object_unref(src);
    // Written on the streaming threads; a track without timestamped buffers stays at 0.
    std::atomic<std::int64_t> lastVideo{0}, lastAudio{0};
    auto probe = [](GstElement* sink, std::atomic<std::int64_t>* last) {
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
                // A buffer at 1.96 s lasting 0.04 s gives 2.0 s. Without a duration, its start
                // time counts.
                if (GST_BUFFER_PTS_IS_VALID(b))
                    *static_cast<std::atomic<std::int64_t>*>(data) = std::int64_t(
                        GST_BUFFER_PTS(b) + (GST_BUFFER_DURATION_IS_VALID(b) ? GST_BUFFER_DURATION(b) : 0));
                return GST_PAD_PROBE_OK;
            },
            last, nullptr);
        gst_object_unref(pad);
        gst_object_unref(sink);
    };
    probe(gst_bin_get_by_name(GST_BIN(pipeline), "v"), &lastVideo);
    probe(gst_bin_get_by_name(GST_BIN(pipeline), "a"), &lastAudio);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* done =
        gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (done)
        gst_message_unref(done);
    gst_object_unref(bus);
    // Stops the streaming threads before the atomics they write to go out of scope.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return {double(lastVideo) / GST_SECOND, double(lastAudio) / GST_SECOND};
}

}  // namespace crivana::test
