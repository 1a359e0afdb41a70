// The fake engine is what the controller's tests drive; these check that it scripts faithfully.

#include "fake/fake_engine.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace crivana;
using namespace crivana::engine;
using namespace crivana::engine::fake;
using crivana::test::finish;

namespace {

// One connection is driven from both ends: the test plays the network by firing events on the
// fake, then acts as the controller and reads back which calls were recorded.
TEST(FakeEngine, TestsFireTheCallbacksAndReadWhatWasDone) {
    FakeEngine engine;
    auto created = finish(engine.createPeerConnection(Json{{"iceTransportPolicy", "all"}}));
    ASSERT_TRUE(created && *created);
    // The engine keeps the fakes it hands out, so the test can reach the concrete connection
    // behind the interface result.
    auto pc = engine.connections.at(0);
    EXPECT_EQ(pc->configuration["iceTransportPolicy"], "all");

    // The three callbacks write into one list, so the comparison below checks their order as well
    // as their content.
    std::vector<std::string> seen;
    pc->onIceCandidate.add([&](const IceCandidate& c) { seen.push_back("ice " + c.candidate.value_or("")); });
    pc->onIceConnectionState.add([&](IceConnectionState s) { seen.push_back(std::string(name(s))); });
    pc->onTrack.add([&](const RtpReceiver& r) { seen.push_back("track " + r.track->id()); });
    pc->gatherCandidate({"candidate:1 1 udp 1 10.0.0.1 9 typ host", "0", 0});
    pc->setIceState(IceConnectionState::Connected);
    auto stream = std::make_shared<FakeStream>("remote");
    auto video = std::make_shared<FakeTrack>("v1", "video", true);
    auto audio = std::make_shared<FakeTrack>("a1", "audio", true);
    stream->addTrack(video);
    stream->addTrack(audio);
    pc->receiveTrack(video, {stream});
    EXPECT_EQ(seen, (std::vector<std::string>{"ice candidate:1 1 udp 1 10.0.0.1 9 typ host", "connected",
                                              "track v1"}));
    // Only the video track was announced through receiveTrack; its audio partner is found because
    // both belong to the same stream.
    EXPECT_EQ(engine.audioTrackForVideoTrack("v1"), audio);
    EXPECT_EQ(engine.findTrack(pc->id(), "v1"), video);

    const Json restart{{"mandatory", {{"IceRestart", true}}}};
    auto offer = finish(pc->createOffer(restart));
    ASSERT_TRUE(offer && *offer);
    // The scripted offer carries the word "restart" when the constraints ask for one, which lets a
    // controller test tell the two kinds of offer apart.
    EXPECT_NE((*offer)->sdp.find("restart"), std::string::npos);
    finish(pc->setLocalDescription(**offer));
    finish(pc->close());
    // The log holds what was asked of the connection, with the description's type appended; the
    // events the test fired itself do not appear in it.
    EXPECT_EQ(pc->calls, (std::vector<std::string>{"createOffer", "setLocalDescription:offer", "close"}));
    EXPECT_TRUE(engine.openPeerConnections().empty());
}

TEST(FakeEngine, ScriptedFailuresComeBackAsErrors) {
    FakeEngine engine;
    engine.failGetUserMedia = Error{"camera busy"};
    auto media = finish(engine.getUserMedia(Json{{"audio", true}, {"video", false}}));
    // This checks only that the task completed; the scripted failure is inside the result it
    // delivered.
    ASSERT_TRUE(media);
    EXPECT_EQ(media->error().message, "camera busy");
    // Clearing the scripted error lets the same request succeed on the next call.
    engine.failGetUserMedia.reset();
    auto mic = finish(engine.getUserMedia(Json{{"audio", true}, {"video", false}}));
    ASSERT_TRUE(mic && *mic);
    ASSERT_EQ((**mic)->tracks().size(), 1u);

    finish(engine.createPeerConnection(Json::object()));
    auto pc = engine.connections.at(0);
    auto sender = finish(pc->addTrack((**mic)->tracks()[0], **mic));
    ASSERT_TRUE(sender && *sender);
    auto fakeSender = pc->senders.at(0);
    fakeSender->failSetParameters = Error{"refused"};
    RtpParameters parameters;
    parameters.encodings = {RtpEncoding{}};
    EXPECT_FALSE(finish(fakeSender->setParameters(parameters))->ok());
    EXPECT_TRUE(fakeSender->parameters().encodings.empty());  // unchanged

    auto track = std::static_pointer_cast<FakeTrack>((**mic)->tracks()[0]);
    engine.failTrackMute = Error{"no mixer"};
    EXPECT_FALSE(finish(engine.setTrackMicrophoneMuted(track, true))->ok());
    // A refused mute must leave the track as it was, still enabled.
    EXPECT_TRUE(track->enabled());
    track->failTorch = Error{"no torch"};
    EXPECT_FALSE(finish(track->setTorch(true))->ok());
    // The torch request is logged even though it failed, so a test can count attempts as well as
    // successes.
    EXPECT_EQ(track->torchCalls, std::vector<bool>{true});
}

}  // namespace
