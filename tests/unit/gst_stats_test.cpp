// webrtcbin's stats, as one reply captured from a real call, turned into the W3C shape.

#include "gst/gst_stats.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace crivana;
using namespace crivana::engine;
using namespace crivana::engine::gst;

namespace {

/// The reply of "get-stats" on the sending side of a call with sound and picture (GStreamer 1.22).
GstStructure* capturedReply() {
    gst_init(nullptr, nullptr);
    std::ifstream file(CRIVANA_TEST_DATA "/webrtcbin_stats.txt");
    std::stringstream text;
    text << file.rdbuf();
    std::string serialized = text.str();
    // The stats type enum lives in the WebRTC library; as text it converts the same.
    const std::string type = "GstWebRTCStatsType";
    for (std::size_t at; (at = serialized.find(type)) != std::string::npos;)
        serialized.replace(at, type.size(), "string");
    return gst_structure_from_string(serialized.c_str(), nullptr);
}

const StatsReport* byId(const std::vector<StatsReport>& reports, const std::string& id) {
    for (const auto& report : reports)
        if (report.id == id)
            return &report;
    return nullptr;
}

TEST(WebrtcbinStats, ACapturedReplyInTheW3cShape) {
    GstStructure* reply = capturedReply();
    ASSERT_NE(reply, nullptr);
    StatsContext context;
    context.senderKinds = {{500891694u, "audio"}, {3848049139u, "video"}};
    context.sources = {{"mic", "audio", 0.25, 0, 0}, {"cam", "video", std::nullopt, 1280, 720}};
    const auto reports = convertStats(reply, context);
    gst_structure_free(reply);

    // The pair in use is selected, and its ids lead to candidates of the right type (1.22 swaps them).
    const StatsReport* pair = byId(reports, "ice-candidate-pair_webrtcnicetransport0");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->type, "candidate-pair");
    EXPECT_EQ(pair->values["selected"], true);
    const StatsReport* local = byId(reports, pair->values["localCandidateId"].get<std::string>());
    const StatsReport* remote = byId(reports, pair->values["remoteCandidateId"].get<std::string>());
    ASSERT_TRUE(local && remote);
    EXPECT_EQ(local->type, "local-candidate");
    EXPECT_EQ(remote->type, "remote-candidate");
    EXPECT_EQ(local->values["candidateType"], "host");

    // Our streams' kinds come from our own SSRCs; GStreamer's nested structures are left out.
    const StatsReport* sound = byId(reports, "rtp-outbound-stream-stats_500891694");
    const StatsReport* picture = byId(reports, "rtp-outbound-stream-stats_3848049139");
    ASSERT_TRUE(sound && picture);
    EXPECT_EQ(sound->values["kind"], "audio");
    EXPECT_EQ(picture->values["kind"], "video");
    EXPECT_FALSE(sound->values.contains("gstRtpsourceStats"));
    EXPECT_GT(picture->values.value("packetsSent", 0), 0);

    // One media source per local track: the microphone's level and the camera's size.
    const StatsReport* mic = byId(reports, "media-source-mic");
    const StatsReport* cam = byId(reports, "media-source-cam");
    ASSERT_TRUE(mic && cam);
    EXPECT_EQ(mic->type, "media-source");
    EXPECT_DOUBLE_EQ(mic->values["audioLevel"].get<double>(), 0.25);
    EXPECT_FALSE(cam->values.contains("audioLevel"));
    EXPECT_EQ(cam->values["width"], 1280);
}

TEST(WebrtcbinStats, DecodedVideoGoesOnTheInboundVideoStream) {
    gst_init(nullptr, nullptr);
    GstStructure* inbound = gst_structure_new("inbound-rtp", "id", G_TYPE_STRING, "in-1", "ssrc", G_TYPE_UINT,
                                              7u, "packets-received", G_TYPE_UINT64, guint64(900), nullptr);
    GstStructure* source =
        gst_structure_new("application/x-rtp-source-stats", "clock-rate", G_TYPE_INT, 90000, nullptr);
    gst_structure_set(inbound, "gst-rtpsource-stats", GST_TYPE_STRUCTURE, source, nullptr);
    GstStructure* reply =
        gst_structure_new("application/x-webrtc-stats", "in-1", GST_TYPE_STRUCTURE, inbound, nullptr);
    StatsContext context;
    context.receivedVideo = StatsContext::ReceivedVideo{"remote-video", 640, 360, 42};
    const auto reports = convertStats(reply, context);
    gst_structure_free(reply);
    gst_structure_free(inbound);
    gst_structure_free(source);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].values["kind"], "video");
    EXPECT_EQ(reports[0].values["frameWidth"], 640);
    EXPECT_EQ(reports[0].values["framesDecoded"], 42);
    EXPECT_EQ(reports[0].values["packetsReceived"], 900);
}

}  // namespace
