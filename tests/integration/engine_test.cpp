// Two GStreamer engines in one process, talking over the machine's own addresses.

#include "gst/gst_engine.h"
#include "gst/gst_media.h"
#include "gst/gst_sender.h"
#include "gst/gst_support.h"
#include "sdp.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

using namespace crivana;
using namespace crivana::engine;
using crivana::test::finish;
using crivana::test::runUntil;
using crivana::test::spin;
using crivana::test::start;

namespace {

// The width and height reach the assertions: tests expect decoded pictures of exactly 1280x720,
// and 640x360 once a sender halves them, so other numbers here break those checks. The 24 frames a
// second matter too. A test that waits 2 seconds can expect about 48 pictures and asks for more
// than 30, which leaves room for a slow machine but not for a lower rate.
const Json kBabyMedia = Json::parse(R"({"audio": {"echoCancellation": true},
    "video": {"facingMode": "environment", "width": {"ideal": 1280}, "height": {"ideal": 720},
              "frameRate": {"ideal": 24, "max": 24}}})");
// With video false the stream holds a single audio track, which the talk-back test asserts. The
// other tests use it to add a microphone to a connection without bringing in a second picture.
const Json kMicOnly = Json::parse(R"({"audio": {"echoCancellation": true}, "video": false})");

// An ICE connection with a working path may rest in Connected or move on to Completed, so a wait
// for Connected alone could miss a side that has already gone past it.
bool isUp(IceConnectionState state) {
    return state == IceConnectionState::Connected || state == IceConnectionState::Completed;
}

/// One side of a call: its engine, its connection, and what the connection reported.
struct Side {
    // Builds the engine but no connection: pc stays null until open(). The gap is useful, since a
    // test can put another side's engine in place before open() and get a connection from that
    // one. Options are fixed here, so tests that need other timeouts or another codec build a Side
    // of their own.
    explicit Side(EngineOptions options = quiet()) : engine(createGstEngine(options)) {}

    // Tests with special options start from this value and change single fields, which keeps sound
    // output off for them too.
    static EngineOptions quiet() {
        EngineOptions options;
        options.audioOutput = false;
        return options;
    }

    // Must run before link(), send() or negotiate(), which go through pc. The handlers added here
    // hold the address of this Side, so it must stay where it is for as long as the connection
    // lives; that is why the tests keep sides as locals, fixture members or behind a unique_ptr.
    void open() {
        // The result has two layers: the outer one is empty when the wait timed out, the inner one
        // holds either a value or an error. Hence the double test before the double dereference,
        // here and wherever finish() is used.
        auto created = finish(engine->createPeerConnection(Json::object()));
        ASSERT_TRUE(created && *created) << (created ? created->error().message : "timed out");
        pc = **created;
        // States are appended in the order they are reported, from before negotiation on. Tests
        // rely on that to check that Checking came first and that Disconnected came before Failed.
        pc->onIceConnectionState.add([this](IceConnectionState state) { states.push_back(state); });
        pc->onTrack.add([this](const RtpReceiver& receiver) { received.push_back(receiver); });
    }

    // Returns null on failure. The ASSERT macros cannot be used in a function that returns a
    // value, so a failure is recorded here with EXPECT and it is left to the caller to stop on the
    // null stream.
    StreamPtr media(const Json& constraints) {
        auto stream = finish(engine->getUserMedia(constraints));
        EXPECT_TRUE(stream && *stream) << (stream ? stream->error().message : "timed out");
        return stream && *stream ? **stream : nullptr;
    }

    // Adds the tracks under one stream, which lets the far side see them as belonging together. It
    // has to run before the offer or answer that should carry them is created; tracks added later
    // need another negotiation, as the renegotiation test shows.
    void send(const StreamPtr& stream) {
        for (const auto& track : stream->tracks()) {
            auto sender = finish(pc->addTrack(track, stream));
            ASSERT_TRUE(sender && *sender) << (sender ? sender->error().message : "timed out");
            senders.push_back(**sender);
        }
    }

    /// Candidates for this side wait until its remote description is set, as the stations do.
    void deliver(const IceCandidate& candidate) {
        if (!remoteSet) {
            pending.push_back(candidate);
            return;
        }
        // No result is taken here, so a candidate that is refused fails nothing by itself; it
        // would show later as a side that does not come up.
        start(pc->addCandidate(candidate));
    }

    // negotiate() calls this right after setRemoteDescription succeeds. The flag goes up first, so
    // candidates that arrive from here on take the direct way through deliver(), then the waiting
    // ones are handed over.
    void remoteDescriptionSet() {
        remoteSet = true;
        // std::exchange moves the list out and leaves pending empty before the loop starts. A
        // second negotiation calls this again and must not add the same candidates twice.
        for (const auto& candidate : std::exchange(pending, {}))
            start(pc->addCandidate(candidate));
    }

    // Gives the first track of that kind in arrival order, or null while none has come. Tests poll
    // it until it is non-null, so null is an ordinary answer and not an error.
    TrackPtr receivedTrack(const std::string& kind) const {
        for (const auto& receiver : received)
            if (receiver.track->kind() == kind)
                return receiver.track;
        return nullptr;
    }

    // False before open() as well, so it can be polled at any stage.
    bool up() const { return pc && isUp(pc->iceConnectionState()); }

    // A failed request is recorded and gives an empty list. firstOf() then finds nothing, and the
    // calling test fails on its own assertion instead of dereferencing a missing result.
    std::vector<StatsReport> stats() {
        auto reports = finish(pc->getStats());
        EXPECT_TRUE(reports && *reports);
        return reports && *reports ? **reports : std::vector<StatsReport>{};
    }

    // Shared, so that two sides can run on one engine, as the test of shared camera streams does.
    // Being declared before pc, it is released after it when a Side is destroyed.
    std::shared_ptr<WebRtcEngine> engine;
    PeerConnectionPtr pc;
    std::vector<SenderPtr> senders;
    std::vector<IceConnectionState> states;
    // Entries come in the order the connection reports them, so audio may precede video or follow
    // it. Tests look a track up by its kind, or use the stream, which is the same for both.
    std::vector<RtpReceiver> received;
    std::vector<IceCandidate> pending;
    // Stays true once set: candidates of a later negotiation are added as they come instead of
    // being queued.
    bool remoteSet = false;
    SessionDescription answered;  // the last answer it made
};

// Stands in for the signaling between two stations. Both connections must be open already, and it
// has to come before negotiate(), because setting a local description is what starts the flow of
// candidates. The handlers keep references, so both sides must outlive the exchange.
void link(Side& a, Side& b) {
    a.pc->onIceCandidate.add([&b](const IceCandidate& candidate) { b.deliver(candidate); });
    b.pc->onIceCandidate.add([&a](const IceCandidate& candidate) { a.deliver(candidate); });
}

/// Offer from `offerer`, answer from `answerer`; `beforeAnswer` runs after the offer is applied.
void negotiate(Side& offerer, Side& answerer, const Json& offerConstraints = Json::object(),
               const std::function<void()>& beforeAnswer = {}) {
    // The ASSERTs below return from this function and not from the test that called it. A failed
    // step leaves the later ones undone, and a caller that must stop then has to wrap the call in
    // ASSERT_NO_FATAL_FAILURE, as the ICE restart test does.
    auto offer = finish(offerer.pc->createOffer(offerConstraints));
    ASSERT_TRUE(offer && *offer) << (offer ? offer->error().message : "timed out");
    // From here on the offerer may produce candidates although the answerer does not know the
    // offer yet. On a first negotiation deliver() keeps them in the answerer's queue until
    // remoteDescriptionSet() runs below.
    auto local = finish(offerer.pc->setLocalDescription(**offer));
    ASSERT_TRUE(local && *local) << (local ? local->error().message : "timed out");
    auto remote = finish(answerer.pc->setRemoteDescription(**offer));
    ASSERT_TRUE(remote && *remote) << (remote ? remote->error().message : "timed out");
    answerer.remoteDescriptionSet();
    // Tracks added at this point go into the answer itself, so one round trip is enough for both
    // directions. Added after createAnswer they would need a second offer.
    if (beforeAnswer)
        beforeAnswer();
    auto answer = finish(answerer.pc->createAnswer(Json::object()));
    ASSERT_TRUE(answer && *answer) << (answer ? answer->error().message : "timed out");
    // Kept so that a test can look into what the answerer accepted; the codec test reads the
    // payload types from it.
    answerer.answered = **answer;
    auto answerLocal = finish(answerer.pc->setLocalDescription(**answer));
    ASSERT_TRUE(answerLocal && *answerLocal) << (answerLocal ? answerLocal->error().message : "timed out");
    auto applied = finish(offerer.pc->setRemoteDescription(**answer));
    ASSERT_TRUE(applied && *applied) << (applied ? applied->error().message : "timed out");
    // The answer is the offerer's remote description, so this is the moment its queued candidates
    // can be added.
    offerer.remoteDescriptionSet();
}

/// Counts played blocks and remembers the loudest sample.
struct Listening {
    // Counts and measures in the track's audio callback, while the test polls the two counters.
    // The number of blocks tells that sound is flowing at all, the peak tells whether it is
    // silence: a muted track still delivers blocks, so neither number is enough alone.
    explicit Listening(const TrackPtr& track) : track(track) {
        id = track->addAudioRenderer([this](const AudioBlock& block) {
            ++blocks;
            int loudest = peak.load();
            // The samples of all channels are read as one run: a block of 480 frames in 2 channels
            // has 960 values to look at.
            for (int i = 0; i < block.frames * block.channels; ++i)
                loudest = std::max(loudest, std::abs(int(block.samples[i])));
            // The peak only grows as blocks arrive. A test that wants to prove silence after sound
            // has to set it back to 0 itself, once the sound already under way has drained.
            peak = loudest;
        });
    }
    // The callback writes to this object's counters, so it must be taken off the track before they
    // are gone.
    ~Listening() { track->removeAudioRenderer(id); }
    TrackPtr track;
    std::uint64_t id = 0;
    // Atomic because the callback may run on another thread than the test that polls the values.
    std::atomic<int> blocks{0}, peak{0};
};

// An empty kind accepts a report of that type whatever its kind, which suits candidate pairs. A
// report without a kind reads as an empty string and so cannot match a request for audio or video.
// The report is returned as a copy, so it stays valid when the list was a temporary, as in
// firstOf(parent.stats(), ...).
std::optional<StatsReport> firstOf(const std::vector<StatsReport>& reports, const std::string& type,
                                   const std::string& kind = {}) {
    for (const auto& report : reports)
        if (report.type == type && (kind.empty() || report.values.value("kind", std::string()) == kind))
            return report;
    return std::nullopt;
}

// Gives each test two open, linked sides with nothing negotiated yet. A test therefore first adds
// its tracks with send() and then calls negotiate(), in that order.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        baby.open();
        parent.open();
        link(baby, parent);
    }
    Side baby, parent;
};

// Follows one call from capture to statistics: media is sent one way, then the picture, the sound
// and the reports of both sides are compared with what was asked for. The waits at the start
// matter for the rest, since statistics and tracks are complete only once both sides are up.
TEST_F(EngineTest, CameraAndMicrophoneReachTheParentWithW3cStats) {
    auto camera = baby.media(kBabyMedia);
    ASSERT_TRUE(camera);
    ASSERT_EQ(camera->tracks().size(), 2u);
    // Fixes the order of tracks within a captured stream: audio first, then video.
    EXPECT_EQ(camera->tracks()[0]->kind(), "audio");
    baby.send(camera);
    negotiate(baby, parent);

    ASSERT_TRUE(runUntil([&] { return baby.up() && parent.up(); }, 10'000));
    ASSERT_TRUE(runUntil([&] { return parent.received.size() == 2; }, 10'000));
    // The states are recorded from open() on, so the first entry is truly the first one reported.
    EXPECT_EQ(parent.states.front(), IceConnectionState::Checking);
    // Both tracks belong to one stream, and the host's bridge can pair them.
    auto video = parent.receivedTrack("video");
    auto audio = parent.receivedTrack("audio");
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(parent.received[0].streams.at(0)->id(), parent.received[1].streams.at(0)->id());
    EXPECT_EQ(parent.engine->audioTrackForVideoTrack(video->id()), audio);
    EXPECT_EQ(parent.engine->findTrack(parent.pc->id(), video->id()), video);
    EXPECT_EQ(parent.engine->openPeerConnections().size(), 1u);

    // The capture is PNG data. Decoding it again with QImage shows that a whole picture came
    // through, and its size must equal the size asked of the camera.
    auto png = finish(video->captureFrame());
    ASSERT_TRUE(png && *png) << (png ? png->error().message : "timed out");
    QImage frame;
    ASSERT_TRUE(frame.loadFromData(**png, "PNG"));
    EXPECT_EQ(frame.size(), QSize(1280, 720));

    Listening listening(audio);
    // Waiting for more than 20 blocks gives the tone time to begin before the peak is judged.
    ASSERT_TRUE(runUntil([&] { return listening.blocks > 20; }, 5000));
    EXPECT_GT(listening.peak, 3000);  // the test tone, not silence

    auto babyStats = baby.stats();
    auto source = firstOf(babyStats, "media-source", "audio");
    ASSERT_TRUE(source);
    // The default of 0.0 lies outside 0.3 plus or minus 0.05, so a report that lacks the value
    // fails like one with a wrong level.
    EXPECT_NEAR(source->values.value("audioLevel", 0.0), 0.3, 0.05);
    auto pair = firstOf(babyStats, "candidate-pair");
    ASSERT_TRUE(pair);
    EXPECT_TRUE(pair->values.value("selected", false));
    EXPECT_EQ(pair->values.value("state", std::string()), "succeeded");
    // In W3C statistics a candidate pair names its candidates by report id. The loop follows that
    // id through the same list, which checks that the reference leads to an existing report of the
    // right type.
    const auto localId = pair->values.value("localCandidateId", std::string());
    bool localFound = false;
    for (const auto& report : babyStats)
        if (report.id == localId) {
            localFound = true;
            EXPECT_EQ(report.type, "local-candidate");
            // The connection was created from an empty configuration, without STUN or TURN
            // servers, so the selected path must start at an address of the machine itself.
            EXPECT_EQ(report.values.value("candidateType", std::string()), "host");
        }
    EXPECT_TRUE(localFound);
    EXPECT_TRUE(firstOf(babyStats, "outbound-rtp", "audio"));
    EXPECT_TRUE(firstOf(babyStats, "outbound-rtp", "video"));

    auto parentStats = parent.stats();
    auto inboundVideo = firstOf(parentStats, "inbound-rtp", "video");
    ASSERT_TRUE(inboundVideo);
    EXPECT_EQ(inboundVideo->values.value("frameWidth", 0), 1280);
    EXPECT_GT(inboundVideo->values.value("packetsReceived", 0), 0);
    EXPECT_TRUE(firstOf(parentStats, "inbound-rtp", "audio"));
}

// Compares the decoder's own counter while the picture is paused and after it is shown again. The
// renderer is the only consumer here, so pausing it should let the decoder rest although packets
// keep arriving.
TEST_F(EngineTest, APictureNobodyShowsIsNotDecodedAndComesBackAtOnceWhenShown) {
    auto camera = baby.media(kBabyMedia);
    ASSERT_TRUE(camera);
    baby.send(camera);
    negotiate(baby, parent);
    ASSERT_TRUE(runUntil([&] { return parent.received.size() == 2; }, 10'000));
    auto renderer = parent.engine->createVideoRenderer();
    int frames = 0;
    renderer->onFrame.add([&] { ++frames; });
    renderer->setStream(parent.received[0].streams.at(0));
    ASSERT_TRUE(runUntil([&] { return frames > 5; }, 10'000));
    // Gives -1 when there is no video report, which keeps a missing report apart from a decoder
    // that has done nothing yet.
    auto decoded = [&] {
        auto video = firstOf(parent.stats(), "inbound-rtp", "video");
        return video ? video->values.value("framesDecoded", 0) : -1;
    };

    renderer->setPaused(true);
    // The wait lets pictures already on their way be decoded before the count is read. Read
    // straight after the pause, the count could still rise by a few and the comparison one second
    // later would fail for no good reason.
    spin(2500);  // nobody takes the picture for a while
    const int asleep = decoded();
    spin(1000);
    EXPECT_EQ(decoded(), asleep);  // 24 pictures a second still arrive, none decoded
    EXPECT_EQ(renderer->currentFrame().size(), QSize(1280, 720));  // the last one is kept

    // Shown again: the sender is asked for a key frame (its own come every 2.5 s).
    frames = 0;
    // The counter was set to 0 while the renderer was paused, so a picture counted now was
    // delivered after it was shown again.
    renderer->setPaused(false);
    ASSERT_TRUE(runUntil([&] { return frames > 0; }, 5000));
    EXPECT_GT(decoded(), asleep);
    auto asked = firstOf(parent.stats(), "inbound-rtp", "video");
    ASSERT_TRUE(asked);
    // A receiver may ask for a key frame with either kind of RTCP message, FIR or PLI, so the two
    // counts are added and one request of either kind is enough.
    EXPECT_GT(asked->values.value("firCount", 0) + asked->values.value("pliCount", 0), 0)
        << asked->values.dump();
    renderer->dispose();
    camera->dispose();
}

/// A baby station that sends in each of its codecs: the parent accepts it and shows every picture.
class CodecTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CodecTest, PicturesReachTheParentAtTheCamerasRate) {
    // The codec is set for the baby's engine alone; the parent runs with default options and has
    // to accept what it is offered. Options are taken when the engine is created, which is why
    // this test makes its own sides instead of using the EngineTest fixture.
    EngineOptions options = Side::quiet();
    options.videoCodec = GetParam();
    Side baby(options), parent;
    baby.open();
    parent.open();
    link(baby, parent);
    auto camera = baby.media(kBabyMedia);
    ASSERT_TRUE(camera);
    baby.send(camera);
    negotiate(baby, parent);
    // Reads the answer rather than the offer, because the answer holds what the parent agreed to.
    const auto sections = sdp::parse(parent.answered.sdp);
    const auto video = std::find_if(sections.begin(), sections.end(),
                                    [](const auto& section) { return section.kind == "video"; });
    ASSERT_NE(video, sections.end());
    // The payload types are looked up by an upper-case encoding name while the parameter is
    // lower-case: vp8 becomes VP8 and h264 becomes H264.
    std::string encoding = GetParam();
    std::transform(encoding.begin(), encoding.end(), encoding.begin(), ::toupper);
    EXPECT_TRUE(video->payloadTypes.count(encoding)) << parent.answered.sdp;

    ASSERT_TRUE(runUntil([&] { return parent.received.size() == 2; }, 10'000));
    auto renderer = parent.engine->createVideoRenderer();
    std::atomic<int> frames{0};
    renderer->onFrame.add([&] { ++frames; });
    renderer->setStream(parent.received[0].streams.at(0));
    ASSERT_TRUE(runUntil([&] { return frames > 5; }, 10'000)) << "no picture in " << GetParam();
    EXPECT_EQ(renderer->currentFrame().size(), QSize(1280, 720));
    const auto decoded = [&] {
        auto inbound = firstOf(parent.stats(), "inbound-rtp", "video");
        return inbound ? inbound->values.value("framesDecoded", 0) : 0;
    };
    // Counting starts after the first pictures were shown, so start-up time does not lower the
    // result. In the 2 seconds that follow about 48 pictures are sent, and more than 30 must be
    // decoded.
    const int before = decoded();
    spin(2000);
    EXPECT_GT(decoded() - before, 30);  // 24 a second are sent
    renderer->dispose();
    camera->dispose();
}

// The generator puts the codec into the test's name, so a single codec can be picked with a
// filter. GoogleTest accepts only letters, digits and underscores in such names, which a new
// codec's string has to respect.
INSTANTIATE_TEST_SUITE_P(EveryCodec, CodecTest, ::testing::Values("vp8", "h264"),
                         [](const auto& info) { return std::string(info.param); });

// One negotiation sets up both directions, because the parent's microphone is added between the
// offer and the answer. Afterwards two ways of muting are tried on the same running track: the
// mute of that one track and the mute of the engine's microphone.
TEST_F(EngineTest, TalkBackInTheAnswerReachesTheOfferer) {
    baby.send(baby.media(kBabyMedia));
    auto mic = parent.media(kMicOnly);
    ASSERT_TRUE(mic);
    ASSERT_EQ(mic->tracks().size(), 1u);
    // The parent's microphone goes into its answer, muted; talking only unmutes it.
    ASSERT_TRUE(finish(parent.engine->setMicrophoneMuteMode("inputMixer"))->ok());
    // Muted before the track is sent, so the baby should hear silence from the first block on and
    // the peak measured below holds nothing from earlier.
    ASSERT_TRUE(finish(parent.engine->setTrackMicrophoneMuted(mic->tracks()[0], true))->ok());
    // send() runs as the beforeAnswer step: the offer has been applied by then, and the answer not
    // yet created.
    negotiate(baby, parent, Json::object(), [&] { parent.send(mic); });

    ASSERT_TRUE(runUntil([&] { return baby.receivedTrack("audio") != nullptr; }, 10'000));
    Listening listening(baby.receivedTrack("audio"));
    ASSERT_TRUE(runUntil([&] { return listening.blocks > 20; }, 5000));
    EXPECT_LT(listening.peak, 200);  // muted: silence flows

    ASSERT_TRUE(finish(parent.engine->setTrackMicrophoneMuted(mic->tracks()[0], false))->ok());
    // No reset is needed in this direction. The peak so far is below 200, so a value above 3000
    // can come only from sound that arrived after unmuting.
    EXPECT_TRUE(runUntil([&] { return listening.peak > 3000; }, 5000));
    ASSERT_TRUE(finish(parent.engine->setMicrophoneMuted(true))->ok());
    // The first half second lets sound that was already under way arrive; then the peak is cleared
    // and the second half second is measured. Cleared at once, the peak would pick up the tail of
    // the tone.
    spin(500);
    listening.peak = 0;
    spin(500);
    EXPECT_LT(listening.peak, 200);
}

// Here the microphone comes too late for the first answer, so the parent makes an offer of its
// own. The roles in negotiate() are swapped for it, and the connection that already carries the
// picture is kept.
TEST_F(EngineTest, RenegotiationAddsTheParentsMicrophone) {
    baby.send(baby.media(kBabyMedia));
    negotiate(baby, parent);
    ASSERT_TRUE(runUntil([&] { return parent.received.size() == 2 && baby.up(); }, 10'000));
    // The baby must have no audio track before the second negotiation, otherwise the wait that
    // follows would prove nothing.
    EXPECT_FALSE(baby.receivedTrack("audio"));

    auto mic = parent.media(kMicOnly);
    parent.send(mic);
    negotiate(parent, baby);
    ASSERT_TRUE(runUntil([&] { return baby.receivedTrack("audio") != nullptr; }, 10'000));
    Listening listening(baby.receivedTrack("audio"));
    EXPECT_TRUE(runUntil([&] { return listening.peak > 3000; }, 5000));
    // The picture kept coming.
    auto png = finish(parent.receivedTrack("video")->captureFrame());
    EXPECT_TRUE(png && *png);
}

// Two limits meet in this test: the sender's parameters scale and slow the stream for this
// connection, while the camera's constraints change the source for whoever uses it. The picture
// sizes show that both apply, one on top of the other.
TEST_F(EngineTest, SenderParametersAndCameraConstraintsReachTheReceiver) {
    auto camera = baby.media(kBabyMedia);
    baby.send(camera);
    negotiate(baby, parent);
    ASSERT_TRUE(runUntil([&] { return parent.receivedTrack("video") != nullptr; }, 10'000));
    // Shown, so that every picture is decoded.
    auto shown = parent.engine->createVideoRenderer();
    // Which receiver is taken does not matter, as audio and video share the stream.
    shown->setStream(parent.received.back().streams.at(0));
    // A failed capture leaves the QImage null and gives a size of 0x0. That equals none of the
    // expected sizes, so a polling caller simply tries again.
    auto frameSize = [&] {
        auto png = finish(parent.receivedTrack("video")->captureFrame());
        QImage image;
        if (png && *png)
            image.loadFromData(**png, "PNG");
        return image.size();
    };
    auto framesDecoded = [&] {
        auto inbound = firstOf(parent.stats(), "inbound-rtp", "video");
        return inbound ? inbound->values.value("framesDecoded", 0) : 0;
    };
    EXPECT_EQ(frameSize(), QSize(1280, 720));

    SenderPtr video;
    for (const auto& sender : baby.senders)
        if (sender->track()->kind() == "video")
            video = sender;
    ASSERT_TRUE(video);
    // The parameters are read from the sender, changed and written back, so that fields other than
    // the encodings keep what the sender reported.
    RtpParameters parameters = video->parameters();
    RtpEncoding low;
    low.maxBitrate = 350'000;
    low.maxFramerate = 10;
    low.scaleResolutionDownBy = 2.0;
    parameters.encodings = {low};
    ASSERT_TRUE(finish(video->setParameters(parameters))->ok());
    EXPECT_EQ(video->parameters().encodings.at(0).maxBitrate, 350'000);
    // 1280x720 scaled down by 2.0 is 640x360. Waiting for that size also makes sure the new
    // settings are in force before the rate is measured.
    ASSERT_TRUE(runUntil([&] { return frameSize() == QSize(640, 360); }, 5000));
    const int before = framesDecoded();
    spin(3000);
    // With 30 more pictures after 3 seconds this gives 10.0. The tolerance of 2.5 accepts from 23
    // to 37 pictures, far from the roughly 72 an unlimited stream would bring.
    const double fps = (framesDecoded() - before) / 3.0;
    EXPECT_NEAR(fps, 10.0, 2.5);

    // The camera itself changes size; the connection keeps its scale.
    ASSERT_TRUE(finish(camera->videoTracks()[0]->applyConstraints(960, 540, 20))->ok());
    // The camera now gives 960x540 and the sender still halves it, hence 480x270. A result of
    // 960x540 would mean that the scale was lost with the change of size.
    EXPECT_TRUE(runUntil([&] { return frameSize() == QSize(480, 270); }, 5000));
    // An encoding with a negative number must come back as an error.
    EXPECT_FALSE(finish(video->setParameters({{RtpEncoding{true, -5}}}))->ok());
    shown->dispose();
}

// Parents that ask for the same get one encoded stream; one that asks for less gets its own.
TEST_F(EngineTest, ConnectionsShareTheCamerasStreamUnlessOneAsksForLess) {
    auto camera = baby.media(kBabyMedia);
    Side toSecond, second;
    // Replaces the engine before open(), so the connection is created by the engine that owns the
    // camera. The streams can be shared only within one engine.
    toSecond.engine = baby.engine;
    toSecond.open();
    second.open();
    link(toSecond, second);
    // Usable before the track has arrived: it then gives the empty size of a null image and the
    // polling caller goes on.
    auto frameSize = [](Side& side) {
        TrackPtr track = side.receivedTrack("video");
        auto png = track ? finish(track->captureFrame()) : std::nullopt;
        QImage image;
        if (png && *png)
            image.loadFromData(**png, "PNG");
        return image.size();
    };
    auto videoSender = [](Side& side) {
        for (const auto& sender : side.senders)
            if (sender->track()->kind() == "video")
                return sender;
        return SenderPtr();
    };
    // Bitrate and frame rate are the same in each call, so the scale is the one thing in which two
    // connections differ. Equal scales therefore mean equal requests and one shared stream; 2.0
    // against 1.0 calls for a separate one. A video sender must exist, so send() comes first.
    auto ask = [&](Side& side, double scale) {
        RtpParameters parameters = videoSender(side)->parameters();
        RtpEncoding encoding;
        encoding.maxBitrate = 2'200'000;
        encoding.maxFramerate = 24;
        encoding.scaleResolutionDownBy = scale;
        parameters.encodings = {encoding};
        ASSERT_TRUE(finish(videoSender(side)->setParameters(parameters))->ok());
    };

    baby.send(camera);
    ask(baby, 1.0);
    negotiate(baby, parent);
    ASSERT_TRUE(runUntil([&] { return frameSize(parent) == QSize(1280, 720); }, 10'000));

    // The second connection joins a stream that runs: it starts at a key frame of its own.
    toSecond.send(camera);
    ask(toSecond, 1.0);
    negotiate(toSecond, second);
    ASSERT_TRUE(runUntil([&] { return frameSize(second) == QSize(1280, 720); }, 10'000));

    ask(toSecond, 2.0);
    ASSERT_TRUE(runUntil([&] { return frameSize(second) == QSize(640, 360); }, 5000));
    // The wait gives an unwanted change time to show: if the second connection's smaller request
    // reached the shared stream, the first parent would receive 640x360 by now.
    spin(1000);
    EXPECT_EQ(frameSize(parent), QSize(1280, 720));

    ask(toSecond, 1.0);
    ASSERT_TRUE(runUntil([&] { return frameSize(second) == QSize(1280, 720); }, 5000));
    const auto decoded = [](Side& side) {
        auto inbound = firstOf(side.stats(), "inbound-rtp", "video");
        return inbound ? inbound->values.value("framesDecoded", 0) : 0;
    };
    // Both counts are taken before the common wait, so the two connections are measured over the
    // same 2 seconds. Each must gain more than 30 of about 48 pictures, which shows that joining
    // the shared stream again stalled neither.
    const int before[2] = {decoded(parent), decoded(second)};
    spin(2000);
    EXPECT_GT(decoded(parent) - before[0], 30);
    EXPECT_GT(decoded(second) - before[1], 30);
}

// Uses sides of its own, because the time limits are set when the engine is created. They are
// short, 1.5 and 4 seconds, so that Failed falls well within the wait of 10 seconds.
TEST_F(EngineTest, VanishedPeerIsReportedDisconnectedThenFailed) {
    EngineOptions options = Side::quiet();
    options.disconnectedAfterMs = 1500;
    options.failedAfterMs = 4000;
    Side watcher(options);
    watcher.open();
    Side camera;
    camera.open();
    link(camera, watcher);
    camera.send(camera.media(kBabyMedia));
    negotiate(camera, watcher);
    ASSERT_TRUE(runUntil([&] { return watcher.up(); }, 10'000));

    // The camera side stops sending anything at all, as when its network vanishes.
    for (const auto& sender : camera.senders) {
        // The encodings are switched off before the connection is closed, so that the media ends
        // first and the watcher has nothing left to go by.
        RtpParameters off;
        off.encodings = {RtpEncoding{false}};
        finish(sender->setParameters(off));
    }
    finish(camera.pc->close());
    ASSERT_TRUE(
        runUntil([&] { return watcher.pc->iceConnectionState() == IceConnectionState::Failed; }, 10'000));
    // The order is checked on the recorded list, not by waiting for the passing state. With
    // Connected, Disconnected, Failed at the end, the first position lies before the second. Had
    // Disconnected never been reported, find() would give end(), which is not before Failed, and
    // the comparison would fail.
    auto disconnected =
        std::find(watcher.states.begin(), watcher.states.end(), IceConnectionState::Disconnected);
    auto failed = std::find(watcher.states.begin(), watcher.states.end(), IceConnectionState::Failed);
    EXPECT_LT(disconnected, failed);
}

// Rebuilds by hand the part of a pipeline that follows a sender, so the delay of each packet can
// be measured at a pad. The order of the steps counts: link the elements, add the probe, set clock
// and base time, play, distribute the latency, and only then start the sender.
TEST(SoundSenderTest, SoundLeavesAsSoonAsItIsEncodedStampedWithThatMoment) {
    // As webrtcbin takes a sender's output: through a clock sync that waits out the latency the
    // sender declares, into the session whose reports tie RTP time to buffer time.
    Side baby;
    auto microphone = baby.media(kMicOnly);
    ASSERT_TRUE(microphone);
    auto track = microphone->tracks().at(0);
    // The engine's clock and base time are reached through the concrete local track, since the
    // general track interface is not enough for source().
    auto* local = dynamic_cast<gst::LocalTrack*>(track.get());
    ASSERT_TRUE(local);
    auto made = gst::GstSender::create(track, "opus", 111);
    ASSERT_TRUE(made) << made.error().message;
    auto sender = *made;
    GstElement* pipeline = gst_pipeline_new("sound-sender");
    GstElement* sync = gst_element_factory_make("clocksync", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // The clocksync element alone may hold packets back. The sink runs unsynchronised, so a delay
    // seen at its pad does not come from the sink.
    g_object_set(sync, "sync", TRUE, nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    // The pipeline takes over the floating references of the new elements, so they are released
    // with it. Adding must come before linking, because elements can be linked only inside a
    // common parent.
    gst_bin_add_many(GST_BIN(pipeline), sender->m_bin, sync, sink, nullptr);
    ASSERT_TRUE(gst_element_link_many(sender->m_bin, sync, sink, nullptr));

    struct Seen {
        // The probe runs on a streaming thread while the test reads the list, hence the lock on
        // both sides.
        std::mutex mutex;
        std::vector<double> lateMs;  // arrival against the buffer's own time
    } seen;
    GstPad* in = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        in, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
            // The callback captures nothing, as it has to convert to a plain C function pointer;
            // its list comes in through the data argument. The element, clock and event fetched
            // here are references of our own and are released once the times are computed.
            GstElement* element = gst_pad_get_parent_element(pad);
            GstClock* clock = gst_element_get_clock(element);
            GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            // Both times are put on the pipeline's running time. If the clock shows 5.030 s and
            // the base time is 5.000 s, now is 30 ms; a buffer stamped with a running time of 25
            // ms is then 5 ms late.
            const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(element);
            const GstClockTime at = gst_segment_to_running_time(
                segment, GST_FORMAT_TIME, GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
            // The segment belongs to the event, so the event may be released only after the
            // conversion to running time above.
            gst_event_unref(event);
            gst_object_unref(clock);
            gst_object_unref(element);
            auto* seen = static_cast<Seen*>(data);
            std::lock_guard lock(seen->mutex);
            // The subtraction is unsigned and wraps when a buffer comes early; the cast to a
            // signed difference restores the sign. A buffer due at 31 ms and seen at 30 ms gives
            // -1 ms. Dividing by 1e6 turns nanoseconds into milliseconds.
            seen->lateMs.push_back(double(GstClockTimeDiff(now - at)) / 1e6);
            return GST_PAD_PROBE_OK;
        },
        &seen, nullptr);
    gst_object_unref(in);
    // The pipeline must share the clock and base time of the microphone's source. With a base time
    // of its own, the running times of buffer and clock would differ by the gap between the two
    // starts and the lateness would mean nothing.
    gst::useEngineClock(pipeline, local->source()->baseTime());
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    // Collects the latency the sender declares and hands it to the elements, clocksync included.
    // Without this step the test would not show whether that latency holds the packets up.
    gst_bin_recalculate_latency(GST_BIN(pipeline));
    sender->start();
    EXPECT_TRUE(runUntil(
        [&] {
            std::lock_guard lock(seen.mutex);
            return seen.lateMs.size() >= 25;
        },
        5000));

    {
        // The pipeline is still playing, so the probe may be adding values; the lock is held while
        // the list is sorted and read.
        std::lock_guard lock(seen.mutex);
        std::sort(seen.lateMs.begin(), seen.lateMs.end());
        ASSERT_FALSE(seen.lateMs.empty());
        // Encoded 20 ms packets are stamped with the moment they leave the sender, not with the
        // capture of their first sound, and nothing holds them after that (held, they come 20 ms
        // late).
        EXPECT_LT(seen.lateMs[seen.lateMs.size() / 2], 10.0);
        // After sorting, the front is the earliest packet. It may not arrive more than 1 ms ahead
        // of its own stamp, which would mean stamps lying in the future.
        EXPECT_GT(seen.lateMs.front(), -1.0);
    }
    // The sender stops first, then the pipeline goes to NULL, which ends the streaming threads.
    // Both must happen before seen leaves scope, because the probe writes into it.
    sender->stop();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

// Walks through the controls of a local track: those that must be refused with an error result,
// those that must succeed, and the effect of disabling the track on the picture.
TEST_F(EngineTest, LocalTrackControls) {
    EngineOptions options = Side::quiet();
    options.testTorch = false;
    Side noTorch(options);
    auto refusing = noTorch.media(kBabyMedia);
    EXPECT_FALSE(finish(refusing->videoTracks()[0]->setTorch(true))->ok());

    // A station with one camera cannot switch, and says so.
    EngineOptions single = Side::quiet();
    std::vector<std::string> discovered{"rear"};
    // The list is captured by reference, so the test can empty it later and have the same engine
    // find no camera at all.
    single.discoverCameras = [&discovered] { return discovered; };
    Side oneCamera(single);
    auto lone = oneCamera.media(kBabyMedia);
    auto switched = finish(lone->videoTracks()[0]->switchCamera());
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->error().message, "this station has only one camera");
    lone->dispose();
    discovered.clear();
    auto none = finish(oneCamera.engine->getUserMedia(kBabyMedia));
    // The outer result must be there and the inner one must be an error: a refusal is expected,
    // and a timeout does not pass for one.
    ASSERT_TRUE(none && !*none);
    EXPECT_EQ(none->error().message, "no camera found");

    // Of a webcam's nodes only the one that captures video is a camera.
    struct Node {
        std::uint32_t capabilities, deviceCaps;
        bool camera;
    };
    // When the general capabilities carry the DEVICE_CAPS flag, the node's own capabilities
    // decide. The second row is the telling one: the device as a whole captures video but this
    // node delivers metadata, so it is no camera. The third row has no such flag, so its general
    // capabilities count although the node's own are 0.
    for (const Node& node :
         {Node{V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE, V4L2_CAP_VIDEO_CAPTURE, true},
          Node{V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE, V4L2_CAP_META_CAPTURE, false},
          Node{V4L2_CAP_VIDEO_CAPTURE_MPLANE, 0, true}, Node{V4L2_CAP_VIDEO_OUTPUT, 0, false}})
        EXPECT_EQ(capturesVideo(node.capabilities, node.deviceCaps), node.camera) << node.deviceCaps;

    auto camera = baby.media(kBabyMedia);
    auto video = camera->videoTracks()[0];
    EXPECT_TRUE(finish(video->setTorch(true))->ok());
    EXPECT_TRUE(finish(video->switchCamera())->ok());
    // Switching cameras makes no sense for a sound track and must come back as an error result.
    EXPECT_FALSE(finish(camera->audioTracks()[0]->switchCamera())->ok());
    EXPECT_FALSE(finish(video->applyConstraints(0, 0, 0))->ok());

    // A disabled camera sends black frames.
    auto renderer = baby.engine->createVideoRenderer();
    int frames = 0;
    renderer->onFrame.add([&] { ++frames; });
    renderer->setStream(camera);
    ASSERT_TRUE(runUntil([&] { return frames > 2; }, 5000));
    EXPECT_EQ(renderer->currentFrame().size(), QSize(1280, 720));
    video->setEnabled(false);
    // Gives pictures that were already in the pipeline time to pass before the current one is
    // taken.
    spin(300);
    const QImage black = renderer->currentFrame();
    // Looks at the middle of a 1280x720 picture and allows a grey value of up to 29, so the black
    // need not be an exact zero.
    EXPECT_LT(qGray(black.pixel(640, 360)), 30);

    // The test sound changes under a playing source many times over without harm.
    for (int i = 0; i < 400; ++i) {
        // Cycles through the three sounds: i = 0 gives the cry, 1 silence, 2 the tone, 3 the cry
        // again. With a millisecond between changes, 400 rounds hit the running source at many
        // different moments.
        setTestSound(*baby.engine, i % 3 == 0 ? "cry" : i % 3 == 1 ? "silence" : "tone");
        spin(1);
    }
    renderer->dispose();
    camera->dispose();
}

}  // namespace

namespace {

/// Inside the test namespace: every packet between the two sides fails while the path is cut.
bool cutPath(bool cut) {
    // The rule matches by destination, and both sides have their address in that range, so one
    // rule stops both directions. The delete command must name exactly what the add command named,
    // or the rule stays in force.
    const char* command = cut ? "ip rule add pref 10 to 10.201.0.0/24 prohibit"
                              : "ip rule del pref 10 to 10.201.0.0/24 prohibit";
    return std::system(command) == 0;
}

// Cuts out the value between the attribute name, 12 characters long, and the carriage return that
// ends an SDP line. With the attribute at position 100 and the return at 116, the value starts at
// 112 and has 116 - 100 - 12 = 4 characters. A description without the attribute gives an empty
// string.
std::string ufragOf(const SessionDescription& description) {
    const auto at = description.sdp.find("a=ice-ufrag:");
    return at == std::string::npos
               ? ""
               : description.sdp.substr(at + 12, description.sdp.find('\r', at) - at - 12);
}

// Starts each test from a running call with a visible picture, on which the path can then be cut.
// The routing rule outlives a test process, so the fixture remembers whether it is in force and
// takes it away at the end.
class CutPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp leaves out the test body but not TearDown, which therefore has to cope
        // with a fixture where nothing was created.
        if (!std::getenv("CRIVANA_NETNS"))
            GTEST_SKIP() << "needs the private network namespace of tests/support/in_netns.sh";
        EngineOptions options = Side::quiet();
        // The 4.5 seconds between the two limits are what lets a test see Disconnected and restore
        // the path before the connection counts as Failed.
        options.disconnectedAfterMs = 1500;
        options.failedAfterMs = 6000;
        baby = std::make_unique<Side>(options);
        parent = std::make_unique<Side>(options);
        baby->open();
        parent->open();
        link(*baby, *parent);
        baby->send(baby->media(kBabyMedia));
        negotiate(*baby, *parent);
        // Also waits for the video track, because the search further down would otherwise find no
        // stream to show.
        ASSERT_TRUE(
            runUntil([&] { return baby->up() && parent->up() && parent->receivedTrack("video"); }, 10'000));
        // Shown, so that every picture is decoded.
        shown = parent->engine->createVideoRenderer();
        for (const auto& receiver : parent->received)
            if (receiver.track->kind() == "video")
                shown->setStream(receiver.streams.at(0));
    }
    void TearDown() override {
        if (shown)
            shown->dispose();
        // Covers tests that stopped at an assertion while the path was cut; a rule left behind
        // would make the next test fail at its start.
        if (cut)
            cutPath(false);
    }

    std::uint64_t framesAtParent() {
        auto inbound = firstOf(parent->stats(), "inbound-rtp", "video");
        return inbound ? inbound->values.value("framesDecoded", std::uint64_t(0)) : 0;
    }

    // Compares with a count taken now, so pictures decoded before the cut do not help. More than
    // 10 new ones within 5 seconds are needed, under half a second's worth at the full rate.
    bool framesFlow() {
        const auto before = framesAtParent();
        return runUntil([&] { return framesAtParent() > before + 10; }, 5000);
    }

    std::unique_ptr<Side> baby, parent;
    RendererPtr shown;
    bool cut = false;
};

TEST_F(CutPathTest, SilenceIsDisconnectedAndReturningTrafficConnectsAgain) {
    // The assignment inside the assertion is intended: it records that the rule is in force, so
    // that TearDown removes it if a later step fails.
    ASSERT_TRUE(cut = cutPath(true));
    ASSERT_TRUE(
        runUntil([&] { return parent->pc->iceConnectionState() == IceConnectionState::Disconnected; }, 5000));
    // Read without waiting, since both engines were given the same limits and lost the path at the
    // same moment.
    EXPECT_EQ(baby->pc->iceConnectionState(), IceConnectionState::Disconnected);
    ASSERT_TRUE(cutPath(false));
    // Cleared only after the removal was confirmed. If that assertion fails, the flag is still
    // true and TearDown tries once more.
    cut = false;
    EXPECT_TRUE(runUntil([&] { return parent->up() && baby->up(); }, 5000));
    EXPECT_TRUE(framesFlow());
}

// The connection is first allowed to fail completely, then a new offer with fresh ICE credentials
// revives it. The descriptions are passed in memory by negotiate(), so they get through while the
// network path is still cut.
TEST_F(CutPathTest, IceRestartOfferRecoversMediaOnTheSameSession) {
    ASSERT_TRUE(cut = cutPath(true));
    ASSERT_TRUE(
        runUntil([&] { return parent->pc->iceConnectionState() == IceConnectionState::Failed; }, 10'000));

    auto first = baby->pc->createOffer(Json::object());
    // This ordinary offer serves only as a measure: its ICE user fragment is compared with that of
    // the restart offer, and neither of these two offers is applied. A changed fragment is how ICE
    // announces a restart.
    auto plain = finish(std::move(first));
    ASSERT_TRUE(plain && *plain);
    auto restart = finish(baby->pc->createOffer(Json::parse(R"({"mandatory": {"IceRestart": true}})")));
    ASSERT_TRUE(restart && *restart);
    EXPECT_NE(ufragOf(**restart), ufragOf(**plain));

    // Marks the end of the states so far. The first connection went through Checking as well, so a
    // search from the beginning would succeed even without a restart.
    const std::size_t statesBefore = parent->states.size();
    ASSERT_NO_FATAL_FAILURE(negotiate(*baby, *parent, Json::parse(R"({"mandatory": {"IceRestart": true}})")));
    ASSERT_TRUE(cutPath(false));
    cut = false;
    ASSERT_TRUE(runUntil([&] { return parent->up() && baby->up(); }, 10'000));
    // The parent went through new checks, and the pictures come again over the same DTLS session.
    EXPECT_NE(std::find(parent->states.begin() + long(statesBefore), parent->states.end(),
                        IceConnectionState::Checking),
              parent->states.end());
    EXPECT_TRUE(framesFlow());
    // Still the two tracks of the first negotiation: a restart must renew the path without
    // announcing the media again.
    EXPECT_EQ(parent->received.size(), 2u);
}

}  // namespace
