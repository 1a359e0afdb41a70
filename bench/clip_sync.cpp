// How far a clip's sound is from its picture: with the test source's time codes in the picture and
// its clicks at each whole second of the wall clock, each click is set against the picture taken
// at that second. Prints one line per click and the largest offset (ms; positive: sound late).
//   clip_sync FILE

#include "time_code.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace crivana::engine;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: clip_sync FILE\n", stderr);
        return 2;
    }
    gst_init(&argc, &argv);
    const std::string path = argv[1];
    const std::string description =
        "filesrc name=src ! decodebin name=d d. ! queue ! videoconvert ! video/x-raw,format=GRAY8 ! appsink "
        "name=v sync=false d. ! queue ! audioconvert ! audio/x-raw,format=S16LE,channels=1 ! appsink name=a "
        "sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    g_object_set(src, "location", path.c_str(), nullptr);
    GstAppSink* video = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "v"));
    GstAppSink* audio = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "a"));
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const std::int64_t near = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    std::vector<std::pair<double, std::int64_t>> pictures;  // pts s, captured ms
    std::vector<double> clicks;                             // pts s
    bool videoDone = false, audioDone = false;
    bool loud = false;
    int rate = 48000;
    while (!videoDone || !audioDone) {
        if (!videoDone) {
            if (GstSample* sample = gst_app_sink_try_pull_sample(video, GST_SECOND / 10)) {
                GstVideoInfo info;
                gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
                GstBuffer* buffer = gst_sample_get_buffer(sample);
                GstMapInfo map;
                gst_buffer_map(buffer, &map, GST_MAP_READ);
                if (auto code = timecode::read(map.data, info.width, info.height, info.stride[0]))
                    pictures.emplace_back(GST_BUFFER_PTS(buffer) / 1e9, timecode::unwrap(*code, near));
                gst_buffer_unmap(buffer, &map);
                gst_sample_unref(sample);
            } else if (gst_app_sink_is_eos(video)) {
                videoDone = true;
            }
        }
        if (!audioDone) {
            if (GstSample* sample = gst_app_sink_try_pull_sample(audio, GST_SECOND / 10)) {
                GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
                gst_structure_get_int(s, "rate", &rate);
                GstBuffer* buffer = gst_sample_get_buffer(sample);
                GstMapInfo map;
                gst_buffer_map(buffer, &map, GST_MAP_READ);
                const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
                const std::size_t count = map.size / 2;
                for (std::size_t i = 0; i < count; ++i) {
                    const bool now = std::abs(samples[i]) > 8000;
                    if (now && !loud &&
                        (clicks.empty() ||
                         GST_BUFFER_PTS(buffer) / 1e9 + double(i) / rate - clicks.back() > 0.5))
                        clicks.push_back(GST_BUFFER_PTS(buffer) / 1e9 + double(i) / rate);
                    loud = now;
                }
                gst_buffer_unmap(buffer, &map);
                gst_sample_unref(sample);
            } else if (gst_app_sink_is_eos(audio)) {
                audioDone = true;
            }
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    std::printf("%zu pictures with a time code, %zu clicks\n", pictures.size(), clicks.size());
    double worst = 0;
    int matched = 0;
    for (double click : clicks) {
        // The picture taken at the whole second the click was made: where the time codes cross it.
        for (std::size_t i = 1; i < pictures.size(); ++i) {
            const std::int64_t second = (pictures[i].second / 1000) * 1000;
            if (pictures[i - 1].second >= second || pictures[i].second < second)
                continue;
            const double frac =
                double(second - pictures[i - 1].second) / double(pictures[i].second - pictures[i - 1].second);
            const double at = pictures[i - 1].first + frac * (pictures[i].first - pictures[i - 1].first);
            // A loud start further than that from every picture's second is the cry, not a click.
            if (std::abs(click - at) < 0.25) {
                std::printf("click at %.3f s, its picture at %.3f s: sound %+.0f ms\n", click, at,
                            (click - at) * 1000);
                worst = std::max(worst, std::abs(click - at));
                ++matched;
            }
        }
    }
    std::printf("largest offset %.0f ms over %d clicks\n", worst * 1000, matched);
    return 0;
}
