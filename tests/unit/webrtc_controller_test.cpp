// The session controller on the fake engine and a manual clock, with the real signaling server.

#include "services/webrtc/webrtc_controller.h"
#include "fake/fake_engine.h"
#include "platform/completion.h"
#include "platform/manual_clock.h"
#include "platform/method_channel.h"
#include "providers/parent_pairing.h"
#include "providers/parent_session_flow.h"
#include "providers/session_provider.h"
#include "services/device/keep_alive_service.h"
#include "services/recording/local_recording_service.h"
#include "services/recording/parent_local_recording_service.h"
#include "services/recording/recording_slot.h"
#include "services/settings/settings_service.h"
#include "services/timeline/level_history.h"
#include "services/timeline/sleep_timeline_service.h"
#include "services/vad/vad_service.h"
#include "services/webrtc/connection_stats.h"
#include "services/webrtc/connection_watch.h"
#include "services/webrtc/link_supervision.h"
#include "services/webrtc/network_path.h"
#include "services/webrtc/peer_table.h"
#include "services/webrtc/reconnection_manager.h"
#include "services/webrtc/recording_state.h"
#include "services/webrtc/talk_back.h"
#include "support/scripted_http_server.h"
#include "support/signal_server_thread.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

using namespace crivana;
using namespace crivana::engine;
using namespace crivana::engine::fake;
using namespace std::chrono_literals;
using crivana::test::finish;
using crivana::test::LogCapture;
using crivana::test::runUntil;
using crivana::test::ScriptedHttpServer;
using crivana::test::spin;

namespace {

/// A call core for one feature at a time: what it is told goes to `onTell`.
struct TestPort : SessionPort {
    explicit TestPort(DeviceRole role) : stationRoleValue(role) {}
    DeviceRole stationRole() const override { return stationRoleValue; }
    QCoro::Task<Result<void>> tell(PeerSignalType type, std::optional<std::string> toPeerId,
                                   std::optional<Json> payload) override {
        co_return onTell ? onTell(type, std::move(toPeerId), std::move(payload)) : Result<void>{};
    }
    const std::optional<std::string>& room() const override { return roomValue; }
    bool live() const override { return true; }
    bool linkUp() const override { return linkUpFn && linkUpFn(); }
    const std::string& ownPeerId() const override { return ownPeerIdValue; }
    const std::optional<std::string>& babyPeerId() const override { return babyPeerIdValue; }
    PeerConnectionPtr babyConnection() const override { return nullptr; }
    bool canControlBabyStation() const override { return linkUp(); }
    TrackPtr camera() const override { return cameraTrack; }
    TrackPtr microphone() const override { return nullptr; }
    StreamPtr localStream() const override { return nullptr; }
    PeerConnectionPtr connectedConnection() const override { return nullptr; }
    void detach(QCoro::Task<> task) override { crivana::test::start(std::move(task)); }
    void changed() override {}
    void recordingChanged() override {}

    DeviceRole stationRoleValue;
    std::optional<std::string> roomValue;
    std::string ownPeerIdValue = "self";
    std::optional<std::string> babyPeerIdValue;
    TrackPtr cameraTrack;
    std::function<bool()> linkUpFn;
    std::function<Result<void>(PeerSignalType, std::optional<std::string>, std::optional<Json>)> onTell;
};

/// A host candidate of the peer's own network, one address each.
std::string hostCandidate(int n) {
    return "candidate:" + std::to_string(n) + " 1 udp 2122252543 10.0." + std::to_string(n / 250) + "." +
           std::to_string(n % 250 + 1) + " 50000 typ host";
}

// Returns the message as an optional so that a test can compare it directly with a string literal.
// With no error the optional is empty and equals no text, so a missing error fails the comparison
// instead of reading through null.
std::optional<std::string> errorText(const WebRtcController& camera) {
    const auto& error = camera.recordingError();
    return error ? std::optional(error->message) : std::nullopt;
}

/// A controller with everything it talks to: fake engine, manual clock, real server, temp stores,
/// and a second station in the room that records what the controller sends.
class ControllerTest : public ::testing::Test {
protected:
    // The settings service opens a fresh QSettings on the file whenever its factory is called,
    // while the timeline borrows the one store that the fixture owns. Both use prefs.ini in the
    // same temporary folder. The settings are loaded to the end here, so that a controller made in
    // a test body starts from settled values.
    ControllerTest()
        : settingsStore(dir.filePath("prefs.ini"), QSettings::IniFormat),
          settings(
              [this] { return std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat); },
              {}),
          timeline([this] { return &settingsStore; }, clock) {
        finish(settings.init());
    }

    // A session ends its loops before the clock, the engine and the server it uses go.
    ~ControllerTest() override {
        // The list holds weak pointers, so it never keeps a controller alive by itself. One that
        // the test already let go is skipped, and the others are disposed while the members they
        // point to still exist. The test body's own locals are gone by now.
        for (const auto& weak : made)
            if (auto controller = weak.lock())
                controller->dispose();
        // The hang-ups that dispose() posts finish while this test's server and clock still exist.
        runUntil(
            [&] {
                // A weak pointer expires only when the last owner lets go, and a coroutine still
                // running on the controller counts as one. The wait is bounded and its result
                // unused, so a controller held for longer delays the teardown but does not block
                // it.
                return std::all_of(made.begin(), made.end(), [](const auto& weak) { return weak.expired(); });
            },
            1000);
        // One more turn of the event loop for anything still queued, before the clock, the engine
        // and the server are destroyed.
        spin(100);
    }

    /// The fake engine, the manual clock, the real server and the temp stores.
    SessionServices services() {
        SessionServices services;
        services.engine = engine;
        services.clock = &clock;
        services.endpoint = endpoint();
        services.settings = &settings;
        services.timeline = &timeline;
        services.recorder = recorder;
        services.ownRecording = ownRecording;
        services.localNetworks = [] { return LocalNetworks{{{QHostAddress("10.0.0.2"), 8}}}; };
        return services;
    }

    std::shared_ptr<WebRtcController> make(DeviceRole role) {
        // The call needs "this->" because the local variable of the same name already hides the
        // method inside its own initializer.
        SessionServices services = this->services();
        // Notes each request and answers with systemTorchAnswer as it is at the time of the call,
        // so a test can change the answer later. With the default false the system torch refuses,
        // and the baby station has to fall back on the torch of the camera track.
        services.systemTorch = [this](bool on) -> QCoro::Task<bool> {
            systemTorchCalls.push_back(on);
            co_return systemTorchAnswer;
        };
        auto controller = WebRtcController::create(role, std::nullopt, services);
        // Registered for the destructor. A test that calls WebRtcController::create itself has to
        // add the controller here too, or end its session on its own.
        made.push_back(controller);
        return controller;
    }

    /// Level polls of the baby station, each a quarter second of the manual clock.
    void ticks(int count) {
        for (int tick = 0; tick < count; ++tick) {
            // Time moves in single quarter seconds with the event loop run after each, because a
            // poll reads its statistics in a coroutine. One big jump would not give each poll the
            // chance to finish before the next is due.
            clock.advance(250ms);
            spin(5);
        }
        // An advance of zero runs what the last poll scheduled for the present moment, and the
        // short spin lets that work end. Without them a check right after ticks() could come
        // before the result of the last poll.
        clock.advance(0ms);
        spin(5);
    }

    // Lists the alert states in the order of arrival since the last start(). Every alert must
    // carry a boolean "active": a missing one would be dereferenced empty, and another JSON type
    // makes get<bool>() throw.
    std::vector<bool> cryAlertsReceived() const {
        std::vector<bool> out;
        for (const auto& m : receivedOf(PeerSignalType::cryAlert))
            out.push_back(m.payloadValue("active")->get<bool>());
        return out;
    }

    // Replaces the whole statistics list by one report on the sound being sent, so anything a test
    // put there before is gone. The level is read at the next poll, not at once.
    static void setLevel(FakePeerConnection& pc, double level) {
        pc.stats = {{"M", "media-source", Json{{"kind", "audio"}, {"audioLevel", level}}}};
    }

    // The controller and the listening station get the same address and token, which is what lets
    // them meet in one room of the real server.
    SignalingEndpoint endpoint() const {
        return {QUrl(QString::fromStdString(server.endpoint())), QString::fromStdString(server.token())};
    }

    /// Starts the controller's session in room `room` and a listening station of `otherRole`. The
    /// server announces the two to each other with "ready", and the controller acts on it.
    void start(const std::shared_ptr<WebRtcController>& controller, DeviceRole otherRole,
               const std::string& room = "123456") {
        // The order matters. The controller joins first, then the old messages are dropped, and
        // only then does the listening station join, so what the controller sends in answer to
        // "ready" lands in a list that was just emptied. A second call replaces the listening
        // station and the room, so a test with two controllers talks to them one after the other.
        auto started = finish(controller->startSession(room));
        ASSERT_TRUE(started && started->ok()) << (started ? started->error().message : "timed out");
        received.clear();
        room_ = room;
        other = std::make_unique<SignalingService>(endpoint());
        // "ready" comes from the server, not from the controller, so it is left out. That way
        // every entry of the list can be taken as something the controller sent, and counts need
        // no allowance for the announcements.
        other->addListener([this](const SignalingMessage& m) {
            if (m.type != PeerSignalType::ready)
                received.push_back(m);
        });
        ASSERT_TRUE(finish(other->connect())->ok());
        ASSERT_TRUE(finish(other->joinRoom(otherRole, room))->ok());
        // How one knows that the controller has acted on "ready" depends on its role. A baby
        // station has sent its offer to the parent that joined; a parent station sends no offer,
        // so its stored baby peer id is compared instead.
        if (otherRole == DeviceRole::parent)
            ASSERT_TRUE(waitFor(PeerSignalType::offer));
        else
            ASSERT_TRUE(runUntil([&] { return controller->babyPeerId() == other->peerId(); }, 5000));
    }

    /// A message as a station in the room would send it to the controller; by default the listening one.
    SignalingMessage from(PeerSignalType type, std::optional<Json> payload = std::nullopt,
                          std::string role = "parent", std::optional<std::string> peerId = std::nullopt) {
        // The message is only built, not sent. It takes the room of the latest start() and by
        // default the listening station's identity, but role and peer id can be set to anything,
        // which lets a test speak for stations that never joined the server. The default role
        // suits a baby controller; a parent controller needs "baby".
        SignalingMessage m;
        m.type = type;
        m.roomId = room_;
        m.fromRole = role;
        m.fromPeerId = peerId ? *peerId : other->peerId();
        m.payload = std::move(payload);
        return m;
    }

    void deliver(const std::shared_ptr<WebRtcController>& controller, const SignalingMessage& message) {
        // Hands the message straight to the controller, without the server, and waits until its
        // handling has ended. State can be checked on the next line. What the controller sends in
        // reply still travels through the server and needs waitFor().
        ASSERT_TRUE(finish(controller->onSignal(message)));
    }

    // Returns copies, so a caller may keep and index the result while further messages arrive.
    std::vector<SignalingMessage> receivedOf(PeerSignalType type) const {
        std::vector<SignalingMessage> out;
        for (const auto& m : received)
            if (m.type == type)
                out.push_back(m);
        return out;
    }

    // The count is the total since the last start(), not the number still to come. A test that
    // expects one more message therefore takes the present size first and waits for that plus one.
    bool waitFor(PeerSignalType type, std::size_t count = 1) {
        return runUntil([&] { return receivedOf(type).size() >= count; }, 5000);
    }

    // Members are built in this order and destroyed in reverse. The folder comes first because the
    // stores write into it, and the clock stands before the timeline that reads it.
    QTemporaryDir dir;
    QSettings settingsStore;
    ManualClock clock;
    SettingsService settings;
    SleepTimelineService timeline;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    test::SignalServerThread server;
    std::unique_ptr<SignalingService> other;
    std::vector<SignalingMessage> received;
    // Follows the room passed to start(), so that from() stamps messages with the room the latest
    // controller is in.
    std::string room_ = "123456";
    std::vector<bool> systemTorchCalls;
    bool systemTorchAnswer = false;
    MethodChannel recorder{QString::fromLatin1(desktopRecorderChannel)};  // to a test's movie writer
    LocalRecordingService::Backend ownRecording;  // the recorder of baby stations made from now on
    std::vector<std::weak_ptr<WebRtcController>> made;
};

// ---- Dispatch and the peer table -------------------------------------------------------------

TEST_F(ControllerTest, BabyOffersToAParentOnReadyAndReusesTheConnection) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);  // the server's "ready" names the parent; the offer went out
    EXPECT_EQ(baby->status(), MonitorStatus::negotiating);
    ASSERT_EQ(engine->mediaRequests.size(), 1u);
    EXPECT_EQ(engine->mediaRequests[0]["video"]["width"]["ideal"], 1280);
    ASSERT_EQ(engine->connections.size(), 1u);
    auto pc = engine->connections[0];
    // The camera and the microphone go in the offer, which is in force here and sent.
    ASSERT_EQ(pc->senders.size(), 2u);
    EXPECT_EQ(pc->senders[0]->track()->kind(), "audio");
    EXPECT_EQ(pc->senders[1]->track()->kind(), "video");
    ASSERT_TRUE(pc->localDescription);
    EXPECT_EQ(pc->localDescription->type, "offer");
    // The new parent's video sender got the station's own quality.
    const auto& encoding = pc->senders[1]->current.encodings.at(0);
    EXPECT_EQ(encoding.maxBitrate, 2'200'000);
    EXPECT_EQ(encoding.maxFramerate, 24);
    EXPECT_EQ(encoding.scaleResolutionDownBy, 1.0);
    EXPECT_EQ(encoding.priority, "high");
    EXPECT_EQ(receivedOf(PeerSignalType::offer)[0].payloadText("type"), "offer");
    EXPECT_EQ(receivedOf(PeerSignalType::offer)[0].toPeerId, other->peerId());
    EXPECT_TRUE(baby->iceConnectTimerPending());

    // The same parent again: a new offer on the same connection, no tracks added twice.
    deliver(baby, from(PeerSignalType::ready, Json{{"parentPeerId", other->peerId()}}));
    EXPECT_EQ(engine->connections.size(), 1u);
    ASSERT_TRUE(waitFor(PeerSignalType::offer, 2));
    EXPECT_EQ(pc->senders.size(), 2u);
    EXPECT_EQ(engine->mediaRequests.size(), 1u);

    // Both offers were answered: the first answer settles the connection, the second is a late copy.
    LogCapture log;
    const Json answer{{"type", "answer"}, {"sdp", "v=0"}};
    deliver(baby, from(PeerSignalType::answer, answer, "parent"));
    deliver(baby, from(PeerSignalType::answer, answer, "parent"));
    EXPECT_EQ(std::count(pc->calls.begin(), pc->calls.end(), "setRemoteDescription:answer"), 1);
    EXPECT_TRUE(log.linesStartingWith("Signal handling failed: ").empty());
    EXPECT_EQ(log.linesStartingWith("Signal ignored: an answer from ").size(), 1u);
    EXPECT_EQ(baby->status(), MonitorStatus::negotiating);
}

// "ready" for a pair that had a link means the server admitted it anew (a station came back, perhaps
// after being dropped while its network was away): both sides start a new connection, and an offer
// with another certificate replaces the parent's connection even when a stale one came first.
TEST_F(ControllerTest, AfterALinkReadyStartsANewConnectionOnBothSides) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    auto first = engine->connections.at(0);
    first->setIceState(IceConnectionState::Connected);
    first->setIceState(IceConnectionState::Failed);
    deliver(baby, from(PeerSignalType::ready, Json{{"parentPeerId", other->peerId()}}));
    ASSERT_EQ(engine->connections.size(), 2u);
    EXPECT_TRUE(first->closed);
    ASSERT_TRUE(engine->connections[1]->localDescription);
    EXPECT_EQ(engine->connections[1]->localDescription->type, "offer");

    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby, "654321");
    auto offer = [&](const char* fingerprint) {
        const std::string sdp = std::string("v=0\r\na=fingerprint:sha-256 ") + fingerprint + "\r\n";
        deliver(parent, from(PeerSignalType::offer, Json{{"type", "offer"}, {"sdp", sdp}}, "baby"));
        return engine->connections.back();
    };
    auto answering = offer("AA:01");
    EXPECT_EQ(offer("AA:01"), answering);  // a new offer of the same connection: the same one here
    answering->setIceState(IceConnectionState::Connected);
    answering->setIceState(IceConnectionState::Disconnected);
    deliver(parent, from(PeerSignalType::ready, Json{{"babyPeerId", other->peerId()}}, "baby"));
    EXPECT_TRUE(answering->closed);
    // A stale offer of the old connection still on its way, then the new one: the new one wins.
    auto stale = offer("AA:01");
    EXPECT_NE(stale, answering);
    auto renewed = offer("BB:02");
    EXPECT_NE(renewed, stale);
    EXPECT_TRUE(stale->closed);
}

// A "ready" that names another peer than its sender was not made by the server: a member wanted the
// baby station to drop the link of the parent it names.
TEST_F(ControllerTest, AReadyNamingAnotherPeerThanItsSenderIsIgnored) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    auto link = engine->connections.at(0);
    link->setIceState(IceConnectionState::Connected);
    deliver(baby,
            from(PeerSignalType::ready, Json{{"parentPeerId", other->peerId()}}, "parent", "mallory01"));
    EXPECT_EQ(engine->connections.size(), 1u);
    EXPECT_FALSE(link->closed);
    spin(200);
    EXPECT_EQ(receivedOf(PeerSignalType::offer).size(), 1u);  // no new offer for the named parent

    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby, "654321");
    const auto baby0 = parent->babyPeerId();
    deliver(parent, from(PeerSignalType::ready, Json{{"babyPeerId", "strangerbaby"}}, "baby", "mallory01"));
    EXPECT_EQ(parent->babyPeerId(), baby0);
}

TEST_F(ControllerTest, MessagesForAnotherRoomOrFromItselfAreDropped) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    // The torch report serves as a probe: a parent starts with the torch shown as off and turns it
    // on only when a baby station's report gets through. The steps below change the room, the
    // sender and the role until the message is acceptable.
    auto torch = from(PeerSignalType::torch, Json{{"active", true}}, "baby");
    torch.roomId = "999999";
    deliver(parent, torch);
    EXPECT_FALSE(parent->torchOn());
    torch.roomId = "123456";
    torch.fromPeerId = parent->signaling().peerId();
    deliver(parent, torch);
    EXPECT_FALSE(parent->torchOn());
    // Same role, or a role text that is neither: ignored.
    torch.fromPeerId = other->peerId();
    torch.fromRole = "parent";
    deliver(parent, torch);
    EXPECT_FALSE(parent->torchOn());
    torch.fromRole = "baby";
    torch.roomId = "";  // no room: handled
    deliver(parent, torch);
    EXPECT_TRUE(parent->torchOn());

    // Here the named peer and the sender are the same, so the "ready" is taken and replaces the
    // earlier baby station.
    deliver(parent, from(PeerSignalType::ready, Json{{"babyPeerId", "babypeer01"}}, "baby", "babypeer01"));
    EXPECT_EQ(parent->babyPeerId(), "babypeer01");
    // Without a payload and without a sender there is no id to take, and the stored one is cleared
    // rather than kept.
    auto bare = from(PeerSignalType::ready, std::nullopt, "baby");
    bare.fromPeerId.reset();
    deliver(parent, bare);
    EXPECT_FALSE(parent->babyPeerId());
}

TEST_F(ControllerTest, AFailedMessageIsAnErrorOnlyWithoutAWorkingLink) {
    LogCapture log;
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    // With no payload the parent's id is taken from the sender. This parent never joined the
    // server; it exists only in the baby station's peer table, which is enough for a second
    // connection.
    deliver(baby, from(PeerSignalType::ready, std::nullopt, "parent", "parentpeer2"));
    ASSERT_EQ(baby->peers().size(), 2u);
    engine->connections[0]->setIceState(IceConnectionState::Connected);
    EXPECT_EQ(baby->connectedParents(), 1);

    // The second parent's answer is broken; the first parent's link carries on, and so does listening.
    deliver(baby, from(PeerSignalType::answer, std::nullopt, "parent", "parentpeer2"));
    EXPECT_EQ(log.linesStartingWith("Signal handling failed: ").size(), 1);
    EXPECT_EQ(baby->status(), MonitorStatus::connected);
    setLevel(*engine->connections[0], 0.5);
    // Seven polls cover more than the 1,400 ms a loud level must last, so the alert proves that
    // the failed message did not stop the listening.
    ticks(7);
    EXPECT_TRUE(baby->cryAlertActive());

    // The connected parent leaves: the other is still being connected.
    deliver(baby, from(PeerSignalType::hangup, std::nullopt));
    EXPECT_EQ(baby->peers().size(), 1u);
    EXPECT_TRUE(engine->connections[0]->closed);
    // The only connected parent is gone, so the status falls back to that of the remaining peer,
    // which is still negotiating.
    EXPECT_EQ(baby->status(), MonitorStatus::negotiating);
    // The same broken answer as before, but now no link works, so this time the failure becomes
    // the station's status.
    deliver(baby, from(PeerSignalType::answer, std::nullopt, "parent", "parentpeer2"));
    EXPECT_EQ(baby->status(), MonitorStatus::error);
    deliver(baby, from(PeerSignalType::hangup, std::nullopt, "parent", "parentpeer2"));
    // With the peer table empty the station waits for a parent again; the error does not stick.
    EXPECT_EQ(baby->status(), MonitorStatus::waitingPeer);
}

TEST_F(ControllerTest, AHangUpDuringTheOfferLeavesNoConnectionBehind) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    // Messages from the server are handled one by one: "ready" from a new parent starts an offer
    // (a connection, media, a post), and its hang-up right behind it waits for that to end.
    auto late = std::make_unique<SignalingService>(endpoint());
    ASSERT_TRUE(finish(late->connect())->ok());
    ASSERT_TRUE(finish(late->joinRoom(DeviceRole::parent, "123456"))->ok());
    ASSERT_TRUE(finish(late->disconnect()));
    // The second connection is awaited before the peer table is checked. The table already holds
    // one entry before the late parent's "ready" is handled, so the next condition alone could be
    // true too early.
    ASSERT_TRUE(runUntil([&] { return engine->connections.size() == 2; }, 5000));
    ASSERT_TRUE(runUntil([&] { return baby->peers().size() == 1; }, 5000));
    EXPECT_TRUE(engine->connections[1]->closed);
    EXPECT_EQ(baby->peers().front()->peerId, other->peerId());
}

TEST_F(ControllerTest, AMessageThatHangsHoldsTheOthersBackFifteenSecondsAtMost) {
    LogCapture log;
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    // The offer's connection never comes (a stuck media call); the baby station's report behind it
    // waits its turn, then goes ahead.
    engine->holdNewConnections = true;
    SignalingMessage offer = from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby");
    SignalingMessage torch = from(PeerSignalType::torch, Json{{"active", true}}, "baby");
    ASSERT_TRUE(finish(other->send(offer))->ok());
    ASSERT_TRUE(finish(other->send(torch))->ok());
    // Real time passes here while the manual clock stands still. Both messages can arrive, and the
    // torch report can only be waiting for its turn.
    spin(500);
    EXPECT_FALSE(parent->torchOn());
    // One millisecond short of the limit, the report is still held back. The next step makes it
    // 15,000 ms and lets it through.
    clock.advance(14'999ms);
    spin(50);
    EXPECT_FALSE(parent->torchOn());
    clock.advance(1ms);
    EXPECT_TRUE(runUntil([&] { return parent->torchOn(); }, 2000));
    EXPECT_EQ(log.linesStartingWith("Signal handling slow: \"offer\" still running after 15 s").size(), 1);
    // The stuck call returns at last: the offer is answered after all.
    engine->releaseConnections();
    // Going ahead does not cancel the slow handler: it only stops holding back the others, and it
    // still finishes its answer when the connection comes.
    EXPECT_TRUE(waitFor(PeerSignalType::answer));
}

// A cry alert never waits behind a message whose handling takes its time.
TEST_F(ControllerTest, ACryAlertAndAHangUpGoAheadOfAMessageThatHangs) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    engine->connections.at(0)->setIceState(IceConnectionState::Connected);
    // Another offer's connection never comes (a stuck media call); the alert behind it is taken at once.
    engine->holdNewConnections = true;
    auto stranger = std::make_unique<SignalingService>(endpoint());
    ASSERT_TRUE(finish(stranger->connect())->ok());
    ASSERT_TRUE(finish(stranger->joinRoom(DeviceRole::parent, room_))->ok());
    SignalingMessage offer = from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "parent");
    offer.toPeerId = parent->signaling().peerId();
    ASSERT_TRUE(finish(stranger->send(offer))->ok());
    // Gives the offer time to arrive and get stuck before the alert is sent. Otherwise the alert
    // might simply come first and show nothing about overtaking.
    spin(200);
    SignalingMessage alert = from(PeerSignalType::cryAlert, Json{{"active", true}}, "baby");
    ASSERT_TRUE(finish(other->send(alert))->ok());
    EXPECT_TRUE(runUntil([&] { return parent->cryAlertActive(); }, 2000));
    // So is the baby station's hang-up: its link closes at once.
    ASSERT_TRUE(finish(other->send(from(PeerSignalType::hangup, std::nullopt, "baby")))->ok());
    EXPECT_TRUE(runUntil([&] { return engine->connections.at(0)->closed; }, 2000));
    // Lets the waiting handler go on and end before the fixture is taken down.
    engine->releaseConnections();
}

// A repeated ready drops the parent's link for a new connection: until that comes the parent shows
// connecting, and one that never comes is a failure after the connect time-out.
TEST_F(ControllerTest, AReadyAfterALinkShowsConnectingUntilTheNewConnectionComes) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    engine->connections.at(0)->setIceState(IceConnectionState::Connected);
    ASSERT_EQ(parent->status(), MonitorStatus::connected);
    deliver(parent, from(PeerSignalType::ready, Json{{"babyPeerId", other->peerId()}}, "baby"));
    EXPECT_EQ(parent->status(), MonitorStatus::negotiating);
    // 27,999 ms and then one more make the connect time-out of 28 s. Only at the full time does
    // waiting turn into reconnecting.
    clock.advance(27'999ms);
    EXPECT_EQ(parent->status(), MonitorStatus::negotiating);
    clock.advance(1ms);
    EXPECT_EQ(parent->status(), MonitorStatus::reconnecting);
    EXPECT_TRUE(parent->reconnection().armed());
}

// Once a hang-up began, a link that fails meanwhile arms nothing and no attempt rejoins the room.
TEST_F(ControllerTest, NothingReconnectsOnceAHangUpBegan) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    auto pc = engine->connections.at(0);
    pc->setIceState(IceConnectionState::Connected);
    pc->setIceState(IceConnectionState::Disconnected);
    // The hang-up is started but not awaited, so the link can fail while it is under way. The full
    // name is needed because the fixture's own start() hides the free function inside a test.
    auto hanging = crivana::test::start(parent->hangUp());
    pc->setIceState(IceConnectionState::Failed);
    // Thirty seconds exceed both the 4 s debounce of the earlier disconnect and the 2 s before a
    // first attempt, so a timer left over from either would have fired. The same jump after the
    // hang-up catches one that was set late.
    clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(runUntil([&] { return hanging->done(); }, 5000));
    clock.advance(std::chrono::seconds(30));
    EXPECT_FALSE(parent->reconnection().armed());
    EXPECT_EQ(parent->reconnection().attempt(), 0);
}

TEST_F(ControllerTest, TwoHandlersWaitingForOneConnectionBothGoOn) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    engine->holdNewConnections = true;
    auto offer = crivana::test::start(
        parent->onSignal(from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby")));
    auto candidate = crivana::test::start(parent->onSignal(
        from(PeerSignalType::ice,
             Json{{"candidate", hostCandidate(1)}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}, "baby")));
    spin(50);
    engine->releaseConnections();
    EXPECT_TRUE(runUntil([&] { return offer->done() && candidate->done(); }, 2000));
    EXPECT_EQ(engine->connections.size(), 1u);
}

TEST_F(ControllerTest, CandidatesBeforeTheOfferAreBufferedThenFlushedInOrder) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    for (int i = 1; i <= 2; ++i)
        deliver(parent,
                from(PeerSignalType::ice,
                     Json{{"candidate", hostCandidate(i)}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}, "baby"));
    // Held back: no connection has a remote description to add them to yet.
    for (const auto& pc : engine->connections)
        EXPECT_TRUE(pc->addedCandidates.empty());
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    auto pc = engine->connections.at(0);
    ASSERT_EQ(pc->addedCandidates.size(), 2u);
    EXPECT_EQ(pc->addedCandidates[1].candidate, hostCandidate(2));
    // Flush, then the muted microphone, then the answer.
    EXPECT_EQ(pc->calls,
              (std::vector<std::string>{"setRemoteDescription:offer", "addCandidate", "addCandidate",
                                        "addTrack:audio", "createAnswer", "setLocalDescription:answer"}));
    EXPECT_EQ(parent->babyPeerId(), other->peerId());
    ASSERT_TRUE(waitFor(PeerSignalType::answer));
    // A local candidate goes out; an empty one does not.
    pc->gatherCandidate({"candidate:9 1 udp 1 10.0.0.1 9 typ host", "0", 0});
    pc->gatherCandidate({"", "0", 0});
    ASSERT_TRUE(waitFor(PeerSignalType::ice));
    spin(200);
    EXPECT_EQ(receivedOf(PeerSignalType::ice).size(), 1u);
}

// A peer that floods candidates before its description, or sends huge ones, costs a bounded amount.
TEST_F(ControllerTest, CandidatesWaitingForTheDescriptionAreBoundedInCountAndSize) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    const std::string huge = "candidate:1 1 udp 1 10.0.0.1 9 typ host " + std::string(60'000, 'x');
    deliver(parent, from(PeerSignalType::ice,
                         Json{{"candidate", huge}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}, "baby"));
    for (std::size_t i = 0; i < PeerLink::kMaxPendingCandidates + 200; ++i)
        deliver(parent,
                from(PeerSignalType::ice,
                     Json{{"candidate", hostCandidate(i)}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}, "baby"));
    ASSERT_TRUE(parent->peer(other->peerId()));
    EXPECT_EQ(parent->peer(other->peerId())->pendingIce.size(), PeerLink::kMaxPendingCandidates);
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    auto pc = engine->connections.at(0);
    // The first ones, in order, as many as one description may have; no huge one.
    const auto used = std::size_t(CandidateAllowance::kPerDescription);
    ASSERT_EQ(pc->addedCandidates.size(), used);
    EXPECT_EQ(pc->addedCandidates.front().candidate, hostCandidate(0));
    // Once the description is there, a huge candidate is still not used.
    deliver(parent, from(PeerSignalType::ice,
                         Json{{"candidate", huge}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}, "baby"));
    EXPECT_EQ(pc->addedCandidates.size(), used);
}

TEST_F(ControllerTest, LocalCandidatesFollowTheDescriptionTheyBelongTo) {
    // A browser drops a candidate that arrives before the description: ours wait for it to be out.
    engine->gatherOnSetLocal = {{"candidate:1 1 udp 1 10.0.0.1 9 typ host", "0", 0},
                                {"candidate:2 1 udp 1 10.0.0.1 10 typ host", "0", 0}};
    // Finds the earliest message that is either a candidate or the given description, and passes
    // over the rest, such as quality or state messages. With neither in the list it gives unknown,
    // which matches no expected type.
    const auto firstOf = [this](PeerSignalType description) {
        for (const auto& m : received)
            if (m.type == description || m.type == PeerSignalType::ice)
                return m.type;
        return PeerSignalType::unknown;
    };
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    ASSERT_TRUE(waitFor(PeerSignalType::ice, 2));
    EXPECT_EQ(firstOf(PeerSignalType::offer), PeerSignalType::offer);

    auto parent = make(DeviceRole::parent);
    // Starting the second controller empties the list of received messages, so the check for the
    // answer does not see the baby station's candidates from above.
    start(parent, DeviceRole::baby, "654321");
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    ASSERT_TRUE(waitFor(PeerSignalType::ice, 2));
    EXPECT_EQ(firstOf(PeerSignalType::answer), PeerSignalType::answer);
}

// ---- Supervision -----------------------------------------------------------------------------

// A lost link is restarted every second while the parent answers: a restart that met a dead network
// is not checked again, so the next one is what notices the network is back. Never two offers out at
// once (an answer applied to a later offer than its own fails the checks); a parent that does not
// answer gets a restart every few seconds, and restarts that cannot be sent back off to 20 s.
TEST_F(ControllerTest, ReconnectionRestartsOftenWhileAnsweredAndBacksOffWhenNot) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    auto pc = engine->connections.at(0);
    pc->setIceState(IceConnectionState::Connected);
    pc->setIceState(IceConnectionState::Failed);
    EXPECT_EQ(baby->status(), MonitorStatus::reconnecting);
    EXPECT_TRUE(baby->reconnection().armed());
    EXPECT_EQ(baby->reconnection().attempt(), 0);

    auto restarts = [&] { return int(std::count(pc->calls.begin(), pc->calls.end(), "createOffer")) - 1; };
    auto settle = [&] { return runUntil([&] { return !baby->reconnection().running(); }, 5000); };
    auto answer = [&] {
        deliver(baby, from(PeerSignalType::answer, Json{{"type", "answer"}, {"sdp", "v=0"}}));
    };
    clock.advance(1999ms);
    spin(50);
    EXPECT_EQ(restarts(), 0);
    clock.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return restarts() == 1; }, 5000));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(wantsIceRestart(pc->offerConstraints.back()));
    // Answered: the next one a second later, and so on.
    for (int expected = 2; expected <= 4; ++expected) {
        answer();
        clock.advance(999ms);
        spin(50);
        EXPECT_EQ(restarts(), expected - 1);
        clock.advance(1ms);
        ASSERT_TRUE(runUntil([&] { return restarts() == expected; }, 5000));
        ASSERT_TRUE(settle());
    }
    // Not answered: no second offer while the first may still be answered.
    for (int i = 0; i < 3; ++i) {
        clock.advance(1s);
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(restarts(), 4);
    clock.advance(4s);
    ASSERT_TRUE(runUntil([&] { return restarts() == 5; }, 5000));
    ASSERT_TRUE(settle());

    // Back: no more attempts, and the count starts over.
    pc->setIceState(IceConnectionState::Connected);
    EXPECT_FALSE(baby->reconnection().armed());
    EXPECT_EQ(baby->reconnection().attempt(), 0);
}

// A parent announced anew while its lost link is being restarted gets a new connection with one
// offer. The restarts go on, but leave the new connection alone while its offer waits for the
// answer and while the checks of that answer run (a second offer would cross the first one's
// answer and throw its checks away); a new connection that still does not meet is restarted as a
// lost link is.
TEST_F(ControllerTest, ANewConnectionIsNotRestartedWhileItsOfferAndChecksAreUnderWay) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    auto old = engine->connections.at(0);
    old->setIceState(IceConnectionState::Connected);
    old->setIceState(IceConnectionState::Failed);
    auto settle = [&] { return runUntil([&] { return !baby->reconnection().running(); }, 5000); };
    auto answer = [&] {
        deliver(baby, from(PeerSignalType::answer, Json{{"type", "answer"}, {"sdp", "v=0"}}));
    };
    auto offersOn = [](const FakePeerConnection& pc) {
        return std::count(pc.calls.begin(), pc.calls.end(), "createOffer");
    };
    clock.advance(2s);
    ASSERT_TRUE(runUntil([&] { return offersOn(*old) == 2; }, 5000));
    ASSERT_TRUE(settle());
    answer();

    deliver(baby, from(PeerSignalType::ready, Json{{"parentPeerId", other->peerId()}}));
    ASSERT_EQ(engine->connections.size(), 2u);
    auto fresh = engine->connections[1];
    EXPECT_TRUE(old->closed);
    ASSERT_TRUE(waitFor(PeerSignalType::offer, 3));
    // The restarts' next turns: the offer waits for its answer, then its checks run.
    clock.advance(1s);
    ASSERT_TRUE(settle());
    spin(50);
    EXPECT_EQ(offersOn(*fresh), 1);
    answer();
    fresh->setIceState(IceConnectionState::Checking);
    for (int turn = 0; turn < 2; ++turn) {
        clock.advance(999ms);
        ASSERT_TRUE(settle());
        spin(50);
    }
    EXPECT_EQ(offersOn(*fresh), 1);
    EXPECT_EQ(receivedOf(PeerSignalType::offer).size(), 3u);
    // Two seconds of checks that did not meet: restarted.
    clock.advance(1s);
    ASSERT_TRUE(runUntil([&] { return offersOn(*fresh) == 2; }, 5000));
    EXPECT_TRUE(wantsIceRestart(fresh->offerConstraints.back()));
    ASSERT_TRUE(settle());
    fresh->setIceState(IceConnectionState::Connected);
    EXPECT_FALSE(baby->reconnection().armed());
    EXPECT_EQ(baby->status(), MonitorStatus::connected);
}

// A restart goes to the connection that was lost: a parent announced anew while the restarts of
// the others are on their way has a new connection with an offer of its own, which no restart meant
// for the old one may follow.
TEST_F(ControllerTest, ARestartMeantForAReplacedConnectionLeavesTheNewOneAlone) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    SignalingService second(endpoint());
    ASSERT_TRUE(finish(second.connect())->ok());
    ASSERT_TRUE(finish(second.joinRoom(DeviceRole::parent, "123456"))->ok());
    ASSERT_TRUE(runUntil([&] { return engine->connections.size() == 2; }, 5000));
    auto first = engine->connections[0];
    auto secondOld = engine->connections[1];
    ASSERT_TRUE(runUntil([&] { return secondOld->localDescription.has_value(); }, 5000));
    for (const auto& pc : {first, secondOld}) {
        pc->setIceState(IceConnectionState::Connected);
        pc->setIceState(IceConnectionState::Failed);
    }
    auto offersOn = [](const FakePeerConnection& pc) {
        return std::count(pc.calls.begin(), pc.calls.end(), "createOffer");
    };
    // The first parent's restart is on its way to the server when the second one is announced anew.
    clock.advance(2s);
    ASSERT_EQ(offersOn(*first), 2);
    deliver(baby,
            from(PeerSignalType::ready, Json{{"parentPeerId", second.peerId()}}, "parent", second.peerId()));
    ASSERT_TRUE(runUntil([&] { return !baby->reconnection().running(); }, 5000));
    ASSERT_EQ(engine->connections.size(), 3u);
    auto secondNew = engine->connections[2];
    EXPECT_TRUE(secondOld->closed);
    EXPECT_EQ(offersOn(*secondOld), 1);
    EXPECT_EQ(offersOn(*secondNew), 1);
    EXPECT_FALSE(wantsIceRestart(secondNew->offerConstraints.back()));
    finish(second.disconnect());
}

// A parent announced anew starts over, with a new proof: a restart of its old connection still
// sent while that announcement waits its turn would cross it, and the parent could not verify it.
TEST_F(ControllerTest, NoRestartForAConnectionWhoseParentWasAnnouncedAnew) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    SignalingService second(endpoint());
    ASSERT_TRUE(finish(second.connect())->ok());
    ASSERT_TRUE(finish(second.joinRoom(DeviceRole::parent, "123456"))->ok());
    ASSERT_TRUE(runUntil([&] { return engine->connections.size() == 2; }, 5000));
    auto first = engine->connections[0];
    ASSERT_TRUE(runUntil([&] { return engine->connections[1]->localDescription.has_value(); }, 5000));
    for (const auto& pc : engine->connections) {
        pc->setIceState(IceConnectionState::Connected);
        pc->setIceState(IceConnectionState::Failed);
    }
    // Both are announced anew; the second one's new connection takes its time, and the first
    // one's announcement waits behind it.
    engine->holdNewConnections = true;
    ASSERT_TRUE(finish(second.joinRoom(DeviceRole::parent, "123456"))->ok());
    ASSERT_TRUE(finish(other->joinRoom(DeviceRole::parent, "123456"))->ok());
    ASSERT_TRUE(runUntil([&] { return baby->waitingSignals() == 1; }, 5000));
    clock.advance(2s);
    ASSERT_TRUE(runUntil([&] { return !baby->reconnection().running(); }, 5000));
    spin(50);
    EXPECT_EQ(std::count(first->calls.begin(), first->calls.end(), "createOffer"), 1);
    engine->releaseConnections();
    ASSERT_TRUE(runUntil([&] { return engine->connections.size() == 4; }, 5000));
    EXPECT_TRUE(first->closed);
    finish(second.disconnect());
}

TEST(ReconnectionManager, AttemptsThatFailWaitLongerEachTime) {
    ManualClock clock;
    int calls = 0;
    ReconnectionManager manager(
        [&]() -> QCoro::Task<Result<void>> {
            ++calls;
            co_return Error{"the server cannot be reached"};
        },
        clock, Millis(1000));
    manager.arm("failed");
    for (auto [pause, expected] :
         std::vector<std::pair<Millis, int>>{{2s, 1}, {4s, 2}, {8s, 3}, {16s, 4}, {20s, 5}, {20s, 6}}) {
        clock.advance(pause - 1ms);
        spin(10);
        EXPECT_EQ(calls, expected - 1) << "before " << pause.count() << " ms";
        clock.advance(1ms);
        ASSERT_TRUE(runUntil([&] { return calls == expected && !manager.running(); }, 2000));
    }
    // The network is back: the next attempt now, not at the end of its pause.
    manager.attemptNow("the server answers again");
    clock.advance(0ms);
    EXPECT_TRUE(runUntil([&] { return calls == 7; }, 2000));
}

// A member that sends faster than this station handles (here an offer waits for a media call that
// hangs) fills no more than its share of what waits; the station goes on once the call returns.
TEST_F(ControllerTest, WhatWaitsFromOneMemberIsBounded) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    engine->holdNewConnections = true;
    SignalingMessage offer;
    offer.type = PeerSignalType::offer;
    offer.payload = Json{{"sdp", "v=0"}, {"type", "offer"}};
    ASSERT_TRUE(finish(other->send(offer))->ok());
    SignalingMessage quality;
    quality.type = PeerSignalType::videoQuality;
    quality.payload = Json{{"quality", "high"}};
    for (int i = 0; i < 200; ++i)
        crivana::test::start(other->send(quality));
    EXPECT_TRUE(runUntil([&] { return parent->waitingSignals() >= 64; }, 10'000));
    spin(1000);
    EXPECT_EQ(parent->waitingSignals(), 64u);
    engine->releaseConnections();
    EXPECT_TRUE(runUntil([&] { return parent->waitingSignals() == 0; }, 10'000));
    EXPECT_EQ(engine->connections.size(), 1u);
}

TEST_F(ControllerTest, ConnectTimeoutAndDisconnectDebounce) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    auto pc = engine->connections.at(0);
    pc->setIceState(IceConnectionState::Checking);
    clock.advance(27'999ms);
    EXPECT_EQ(baby->status(), MonitorStatus::negotiating);
    clock.advance(1ms);
    EXPECT_EQ(baby->status(), MonitorStatus::reconnecting);
    EXPECT_TRUE(baby->reconnection().armed());

    // Connected, a short disconnect, back within 4 s: nothing happens.
    pc->setIceState(IceConnectionState::Connected);
    pc->setIceState(IceConnectionState::Disconnected);
    EXPECT_EQ(baby->status(), MonitorStatus::connected);
    EXPECT_EQ(baby->connectedParents(), 0);
    clock.advance(3s);
    pc->setIceState(IceConnectionState::Connected);
    clock.advance(2s);
    EXPECT_EQ(baby->status(), MonitorStatus::connected);
    EXPECT_FALSE(baby->reconnection().armed());
}

TEST_F(ControllerTest, PathLabelFromTheSelectedPair) {
    struct Case {
        const char* local;
        const char* remote;
        std::string label;
    };
    // Each row gives the types of the local and the remote end. A host end is "LAN", and srflx and
    // prflx ends are both "P2P". Two different names are joined by an arrow and two equal ones are
    // written once, but a relay at one end names the whole path.
    for (const Case& c : {Case{"host", "srflx", "LAN\u2192P2P"}, Case{"host", "relay", "relay"},
                          Case{"prflx", "prflx", "P2P"}, Case{"host", "host", "LAN"}}) {
        auto parent = make(DeviceRole::parent);
        // Each round adds one connection, so the engine's count gives every round a room of its
        // own: 654320, 654321 and so on. A station left over from an earlier round cannot disturb
        // the next.
        start(parent, DeviceRole::baby, "65432" + std::to_string(int(engine->connections.size())));
        auto offer = from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby");
        offer.roomId = *parent->pin();
        deliver(parent, offer);
        auto pc = engine->connections.back();
        pc->stats = {
            {"L0", "local-candidate", Json{{"candidateType", "relay"}}},  // not in the pair
            {"P1", "candidate-pair",
             Json{{"selected", true}, {"localCandidateId", "L1"}, {"remoteCandidateId", "R1"}}},
            {"L1", "local-candidate", Json{{"candidateType", c.local}}},
            {"R1", "remote-candidate", Json{{"candidateType", c.remote}}},
        };
        pc->setIceState(IceConnectionState::Connected);
        ASSERT_TRUE(runUntil([&] { return !parent->iceConnectionType().empty(); }, 2000));
        EXPECT_EQ(parent->iceConnectionType(), c.label) << c.local << "/" << c.remote;
        finish(parent->hangUp());
        EXPECT_EQ(parent->iceConnectionType(), "");
        parent->dispose();
        // The listening station is closed here, so that the next round starts without it.
        other.reset();
    }
}

TEST_F(ControllerTest, PathLabelRetriesTwelveTimesWithoutCandidates) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    auto pc = engine->connections.back();
    pc->setIceState(IceConnectionState::Connected);
    spin(20);
    EXPECT_EQ(pc->statsReads, 1);
    clock.advance(400ms);  // the first retry
    spin(20);
    EXPECT_EQ(pc->statsReads, 2);
    for (int step = 0; step < 400; ++step) {
        clock.advance(100ms);
        spin(1);
    }
    // Two chains (at connected, and 800 ms later), each of one read and twelve retries.
    EXPECT_EQ(pc->statsReads, 26);
    EXPECT_EQ(parent->iceConnectionType(), "");
    // Fired looks are not kept for the rest of the session.
    EXPECT_LE(parent->networkPath().timersKept(), 2u);
}

// ---- Quality ---------------------------------------------------------------------------------

TEST_F(ControllerTest, EachParentGetsTheLowerOfBothQualities) {
    LogCapture log;
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    deliver(baby, from(PeerSignalType::ready, std::nullopt, "parent", "parentpeer2"));
    deliver(baby, from(PeerSignalType::videoQuality, Json{{"quality", "low"}}));
    deliver(baby, from(PeerSignalType::videoQuality, Json{{"quality", "ultra"}}, "parent", "parentpeer2"));
    const auto& low = engine->connections[0]->senders[1]->current.encodings.at(0);
    EXPECT_EQ(low.maxBitrate, 350'000);
    EXPECT_EQ(low.maxFramerate, 15);
    EXPECT_EQ(low.scaleResolutionDownBy, 2.0);
    const auto& high = engine->connections[1]->senders[1]->current.encodings.at(0);
    EXPECT_EQ(high.maxBitrate, 2'200'000);
    EXPECT_EQ(high.scaleResolutionDownBy, 1.0);

    // Own setting medium: the parent that asked low gets 1.5; two encodings both change.
    engine->connections[0]->senders[1]->current.encodings.push_back(RtpEncoding{});
    finish(settings.setVideoQuality(VideoQuality::medium));
    ASSERT_TRUE(runUntil(
        [&] { return engine->connections[0]->senders[1]->current.encodings[1].maxBitrate.has_value(); },
        2000));
    for (const auto& encoding : engine->connections[0]->senders[1]->current.encodings) {
        EXPECT_EQ(encoding.maxBitrate, 350'000);
        EXPECT_EQ(encoding.scaleResolutionDownBy, 1.5);
    }
    EXPECT_EQ(engine->connections[1]->senders[1]->current.encodings[0].maxBitrate, 900'000);

    engine->connections[1]->senders[1]->failSetParameters = Error{"busy"};
    deliver(baby, from(PeerSignalType::videoQuality, Json{{"quality", "low"}}, "parent", "parentpeer2"));
    EXPECT_EQ(log.linesStartingWith("Failed to apply video quality: busy").size(), 1);
}

TEST_F(ControllerTest, ParentSendsItsPreferenceOnReadyAndConnected) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    // The preference changes after the first "ready", so the last message must carry the value in
    // force when it is sent and not one remembered from the start of the session.
    finish(settings.setVideoQuality(VideoQuality::low));
    deliver(parent,
            from(PeerSignalType::ready, Json{{"babyPeerId", other->peerId()}}, "baby", other->peerId()));
    ASSERT_TRUE(waitFor(PeerSignalType::videoQuality, 2));
    EXPECT_EQ(receivedOf(PeerSignalType::videoQuality).back().payloadText("quality"), "low");
}

// ---- Controls --------------------------------------------------------------------------------

TEST_F(ControllerTest, TheTorchStaysOnAtMostAMinute) {
    LogCapture log;
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    auto track = std::static_pointer_cast<FakeTrack>(engine->streams[0]->videoTracks()[0]);
    deliver(baby, from(PeerSignalType::torch, Json{{"active", true}}));
    EXPECT_TRUE(baby->torchOn());
    EXPECT_EQ(track->torchCalls, std::vector<bool>{true});  // the camera's own light: no torch of the system
    ASSERT_TRUE(waitFor(PeerSignalType::torch));
    EXPECT_EQ(receivedOf(PeerSignalType::torch)[0].payloadValue("active")->get<bool>(), true);
    clock.advance(60s);
    ASSERT_TRUE(waitFor(PeerSignalType::torch, 2));
    EXPECT_FALSE(baby->torchOn());
    EXPECT_EQ(receivedOf(PeerSignalType::torch)[1].payloadValue("active")->get<bool>(), false);

    // Both torches refuse: the torch stays off and the parents hear so.
    track->failTorch = Error{"no torch"};
    deliver(baby, from(PeerSignalType::torch, Json{{"active", true}}));
    EXPECT_FALSE(baby->torchOn());
    EXPECT_EQ(log.linesStartingWith("Track torch failed: no torch").size(), 1);

    // Switching the camera puts the torch out first and reports the new side.
    track->failTorch.reset();
    systemTorchAnswer = true;
    deliver(baby, from(PeerSignalType::torch, Json{{"active", true}}));
    deliver(baby, from(PeerSignalType::switchCamera));
    EXPECT_TRUE(baby->frontCamera());
    EXPECT_FALSE(baby->torchOn());
    EXPECT_EQ(track->cameraSwitches, 1);
    ASSERT_TRUE(waitFor(PeerSignalType::switchCamera));
    EXPECT_EQ(receivedOf(PeerSignalType::switchCamera)[0].payloadValue("front")->get<bool>(), true);
    deliver(baby, from(PeerSignalType::displayMode, Json{{"mode", "nightLight"}}));
    EXPECT_EQ(baby->displayMode(), BabyDisplayMode::nightLight);
    ASSERT_TRUE(waitFor(PeerSignalType::displayMode));
}

// Through the routing, for every row of the message table that names the controls: a control
// that nothing routes, or that the baby station does not carry out and report, fails here.
TEST_F(ControllerTest, EveryControlOfTheMessageTableIsCarriedOutAndReported) {
    const std::map<PeerSignalType, std::optional<Json>> requests{
        {PeerSignalType::torch, Json{{"active", true}}},
        {PeerSignalType::displayMode, Json{{"mode", "black"}}},
        {PeerSignalType::switchCamera, std::nullopt},
    };
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    int controls = 0;
    for (const PeerSignalRow& row : kPeerSignals) {
        if (row.feature != SignalFeature::controls)
            continue;
        SCOPED_TRACE(std::string(row.wireName));
        ++controls;
        ASSERT_TRUE(requests.contains(row.type)) << "a request to send for this control";
        const int before = int(receivedOf(row.type).size());
        deliver(baby, from(row.type, requests.at(row.type)));
        EXPECT_TRUE(waitFor(row.type, std::size_t(before) + 1));
    }
    EXPECT_EQ(controls, int(requests.size()));
}

TEST_F(ControllerTest, ParentControlsGoToTheBabyStationOnly) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    // A second parent in the room must not take the requests as its own.
    SignalingService second(endpoint());
    std::vector<SignalingMessage> secondGot;
    second.addListener([&](const SignalingMessage& m) {
        if (m.type != PeerSignalType::ready)
            secondGot.push_back(m);
    });
    ASSERT_TRUE(finish(second.connect())->ok());
    ASSERT_TRUE(finish(second.joinRoom(DeviceRole::parent, "123456"))->ok());
    ASSERT_TRUE(finish(parent->setTorch(true))->ok());
    ASSERT_TRUE(finish(parent->setDisplayMode(BabyDisplayMode::black))->ok());
    ASSERT_TRUE(finish(parent->switchCamera())->ok());
    for (auto type : {PeerSignalType::torch, PeerSignalType::displayMode, PeerSignalType::switchCamera})
        ASSERT_TRUE(waitFor(type)) << name(type);
    // That a message does not arrive can only be shown by waiting a while. The other station has
    // already received all three requests, so copies for this one would be on their way by now.
    spin(300);
    // The text after << is built only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(secondGot.empty()) << name(secondGot.front().type);
    // Ends the second station while the list that its listener fills still exists.
    finish(second.disconnect());
}

TEST_F(ControllerTest, AStationWithOneCameraReportsTheCameraInUse) {
    LogCapture log;
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    engine->connections.at(0)->setIceState(IceConnectionState::Connected);
    auto track = std::static_pointer_cast<FakeTrack>(engine->streams[0]->videoTracks()[0]);
    track->failSwitchCamera = Error{"this station has only one camera"};
    deliver(baby, from(PeerSignalType::switchCamera));
    EXPECT_EQ(baby->status(), MonitorStatus::connected);
    // The reply is the camera still in use, so a parent that asked learns that nothing changed.
    // The refusal counts neither as a failed message nor as a change of status.
    EXPECT_FALSE(baby->frontCamera());
    ASSERT_TRUE(waitFor(PeerSignalType::switchCamera));
    EXPECT_EQ(receivedOf(PeerSignalType::switchCamera)[0].payloadValue("front")->get<bool>(), false);
    EXPECT_EQ(log.linesStartingWith("Camera switch failed: this station has only one camera").size(), 1);
    EXPECT_TRUE(log.linesStartingWith("Signal handling failed: ").empty());
}

// ---- Talk-back -------------------------------------------------------------------------------

TEST_F(ControllerTest, TalkBackUnmutesTheMicrophoneFromTheAnswer) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    deliver(parent,
            from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby", other->peerId()));
    EXPECT_EQ(engine->muteMode, "inputMixer");
    EXPECT_EQ(engine->trackMutes.back().second, true);
    ASSERT_EQ(engine->connections.at(0)->senders.size(), 1u);  // in the answer, muted
    finish(parent->setPushToTalk(true));
    EXPECT_TRUE(parent->pushToTalkActive());
    EXPECT_EQ(engine->trackMutes.back().second, false);

    // The baby station offers again (an ICE restart): the parent keeps talking.
    deliver(parent,
            from(PeerSignalType::offer, Json{{"sdp", "v=1"}, {"type", "offer"}}, "baby", other->peerId()));
    EXPECT_TRUE(parent->pushToTalkActive());
    EXPECT_EQ(engine->trackMutes.back().second, false);

    // A second camera's talk button mutes its own track, never this one's.
    auto second = make(DeviceRole::parent);
    finish(second->warmDesktopParentMic());
    const std::string mine = engine->trackMutes.front().first;
    finish(second->setPushToTalk(false));
    auto lastFor = [&](const std::string& id) {
        std::optional<bool> muted;
        for (const auto& [track, value] : engine->trackMutes)
            if (track == id)
                muted = value;
        return muted;
    };
    EXPECT_EQ(lastFor(mine), false);
    EXPECT_FALSE(engine->microphoneMuted.has_value());  // the whole microphone is never muted

    finish(parent->setPushToTalk(false));
    EXPECT_EQ(lastFor(mine), true);
    EXPECT_FALSE(parent->pushToTalkActive());
    spin(200);
    EXPECT_TRUE(receivedOf(PeerSignalType::offer).empty());
}

TEST_F(ControllerTest, TalkBackOffersOnceWhenTheAnswerCouldNotCarryTheMicrophone) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    engine->failGetUserMedia = Error{"microphone busy"};
    deliver(parent,
            from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby", other->peerId()));
    EXPECT_TRUE(engine->connections.at(0)->senders.empty());
    EXPECT_TRUE(waitFor(PeerSignalType::answer));  // answered all the same
    engine->failGetUserMedia.reset();
    finish(parent->setPushToTalk(true));
    EXPECT_TRUE(parent->pushToTalkActive());
    ASSERT_TRUE(waitFor(PeerSignalType::offer));
    finish(parent->setPushToTalk(false));
    finish(parent->setPushToTalk(true));
    spin(200);
    EXPECT_EQ(receivedOf(PeerSignalType::offer).size(), 1u);
    EXPECT_EQ(engine->connections.at(0)->senders.size(), 1u);
}

// ---- Cry alerts ------------------------------------------------------------------------------

TEST_F(ControllerTest, EveryCryRaisesAnAlertForTheRoomAndItsReleaseToo) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    auto pc = engine->connections.at(0);
    pc->setIceState(IceConnectionState::Connected);
    pc->stats = {{"V", "media-source", Json{{"kind", "video"}, {"audioLevel", 0.9}}},
                 {"I", "inbound-rtp", Json{{"kind", "audio"}, {"audioLevel", 0.9}}},
                 {"M", "media-source", Json{{"kind", "audio"}, {"audioLevel", 0.5}}}};
    ticks(6);
    EXPECT_FALSE(baby->cryAlertActive());
    ticks(1);
    ASSERT_TRUE(runUntil([&] { return baby->cryAlertActive(); }, 2000));
    ASSERT_TRUE(waitFor(PeerSignalType::cryAlert));
    EXPECT_EQ(timeline.events().front().kind, TimelineKind::cryStart);

    // Quiet, then a second cry: the room hears the release and the new alert, in order.
    setLevel(*pc, 0.01);
    ticks(1);
    EXPECT_FALSE(baby->cryAlertActive());
    setLevel(*pc, 0.5);
    ticks(7);
    EXPECT_TRUE(baby->cryAlertActive());
    ASSERT_TRUE(waitFor(PeerSignalType::cryAlert, 3));
    EXPECT_EQ(cryAlertsReceived(), (std::vector<bool>{true, false, true}));
    // The room's alert goes to each parent the station admitted, by name.
    EXPECT_EQ(receivedOf(PeerSignalType::cryAlert)[0].toPeerId, other->peerId());

    // A parent whose link is made anew in the middle of the cry is told of it.
    pc->setIceState(IceConnectionState::Disconnected);
    pc->setIceState(IceConnectionState::Connected);
    ASSERT_TRUE(waitFor(PeerSignalType::cryAlert, 4));
    EXPECT_EQ(cryAlertsReceived().back(), true);

    // The connection drops: the alert is cleared at the next tick and no cryEnd is written.
    pc->setIceState(IceConnectionState::Failed);
    clock.advance(250ms);
    spin(5);
    clock.advance(0ms);
    EXPECT_FALSE(baby->cryAlertActive());
    EXPECT_EQ(timeline.events().front().kind, TimelineKind::cryStart);
}

TEST_F(ControllerTest, ACapturedLevelReachesTheDetectorAsItComesNotAtTheNextPoll) {
    // Has to be set before the station opens its microphone, so that its audio track offers
    // captured levels and the station registers a listener on it.
    engine->capturedLevels = true;
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    auto pc = engine->connections.at(0);
    pc->setIceState(IceConnectionState::Connected);
    auto audio = std::static_pointer_cast<FakeTrack>(engine->streams.at(0)->audioTracks().at(0));
    ASSERT_EQ(audio->levelListeners.size(), 1u);
    setLevel(*pc, 0.0);  // the statistics say nothing loud: only the captured level counts
    // Loud from 10 ms after a poll: the alert comes 1,400 ms later, whatever the poll's rhythm.
    clock.advance(10ms);
    // The moment of the first loud level, 10 ms after a poll. The time to the alert is measured
    // from here and not from the next quarter second.
    const Millis onset = clock.elapsed();
    // Each round gives a loud level first and then moves the clock by 50 ms. After 1,350 ms the
    // last level came at 1,300 ms, which is too soon. The next call gives levels at 1,350 and
    // 1,400 ms, and the second of these raises the alert, with the clock at 1,450 ms in the end.
    auto loudFor = [&](Millis duration) {
        for (Millis passed{0}; passed < duration; passed += 50ms) {
            audio->captureLevel(0.5);
            spin(2);
            clock.advance(50ms);
            spin(2);
        }
    };
    loudFor(1350ms);
    EXPECT_FALSE(baby->cryAlertActive());
    loudFor(100ms);
    ASSERT_TRUE(runUntil([&] { return baby->cryAlertActive(); }, 2000));
    EXPECT_LE(clock.elapsed() - onset, 1450ms);
    // Quiet: released at once.
    audio->captureLevel(0.01);
    clock.advance(0ms);
    ASSERT_TRUE(runUntil([&] { return !baby->cryAlertActive(); }, 2000));
    // Without a link the level is not listened to.
    pc->setIceState(IceConnectionState::Failed);
    // One poll lets the detector notice that the link is gone. The 2,000 ms of loud sound that
    // follow would otherwise be more than enough for an alert.
    ticks(1);
    loudFor(2000ms);
    EXPECT_FALSE(baby->cryAlertActive());
    finish(baby->hangUp());
    // The listener is removed at the hang-up, so a track that lives on does not call into a
    // session that has ended.
    EXPECT_TRUE(audio->levelListeners.empty());
}

TEST_F(ControllerTest, AParentTakesEachCryOnceAndOnlyOnALiveLink) {
    settingsStore.setValue(SettingsService::kCryJoinSeconds, 0);  // each cry its own diary entry
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    deliver(parent, from(PeerSignalType::cryAlert, Json{{"active", true}}, "baby"));
    EXPECT_FALSE(parent->cryAlertActive());
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    auto pc = engine->connections.at(0);
    pc->setIceState(IceConnectionState::Connected);
    auto cries = [&] {
        const auto events = timeline.events();
        return std::count_if(events.begin(), events.end(),
                             [](const auto& e) { return e.kind == TimelineKind::cryStart; });
    };
    // An alert, the same alert again (a post tried twice), its release, a new cry.
    for (auto [payload, active, recorded] : std::vector<std::tuple<Json, bool, int>>{
             {Json{{"active", true}}, true, 1},
             {Json{{"active", true}}, true, 1},
             {Json{{"active", "true"}}, false, 1},  // only a real true counts
             {Json{{"active", true}}, true, 2},
             {Json{{"active", false}}, false, 2},
             {Json{{"active", true}}, true, 3}}) {
        deliver(parent, from(PeerSignalType::cryAlert, payload, "baby"));
        EXPECT_EQ(parent->cryAlertActive(), active) << payload.dump();
        EXPECT_EQ(cries(), recorded) << payload.dump();
    }

    // The link goes silent: after the 4 s debounce it is lost, the alert with it, and the
    // reconnection runs; the link that comes back starts clear.
    pc->setIceState(IceConnectionState::Disconnected);
    EXPECT_EQ(parent->status(), MonitorStatus::connected);
    clock.advance(3'999ms);
    EXPECT_EQ(parent->status(), MonitorStatus::connected);
    clock.advance(1ms);
    EXPECT_EQ(parent->status(), MonitorStatus::reconnecting);
    EXPECT_TRUE(parent->reconnection().armed());
    EXPECT_FALSE(parent->cryAlertActive());
    pc->setIceState(IceConnectionState::Connected);
    EXPECT_FALSE(parent->cryAlertActive());
    deliver(parent, from(PeerSignalType::cryAlert, Json{{"active", true}}, "baby"));
    EXPECT_TRUE(parent->cryAlertActive());
    EXPECT_EQ(cries(), 4);
}

// Only this session's baby station raises or clears the alert; and a cry whose release never arrived
// is still a new cry when its alert says it began later.
TEST_F(ControllerTest, CryAlertsComeOnlyFromTheBabyStationAndANewOnsetIsANewCry) {
    settingsStore.setValue(SettingsService::kCryJoinSeconds, 0);  // each cry its own diary entry
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    engine->connections.at(0)->setIceState(IceConnectionState::Connected);
    auto cries = [&] {
        const auto events = timeline.events();
        return std::count_if(events.begin(), events.end(),
                             [](const auto& e) { return e.kind == TimelineKind::cryStart; });
    };
    struct Case {
        const char* what;
        const char* role;
        std::optional<std::string> peer;
        Json payload;
        bool active;
        long cries;
    };
    const Case cases[] = {
        {"another parent raises it", "parent", "parentpeer9", Json{{"active", true}}, false, 0},
        {"a stranger posing as a baby station", "baby", "strangerbaby", Json{{"active", true}}, false, 0},
        {"the baby station", "baby", std::nullopt, Json{{"active", true}, {"onset", 1000}}, true, 1},
        {"another parent clears it", "parent", "parentpeer9", Json{{"active", false}}, true, 1},
        {"the same cry again", "baby", std::nullopt, Json{{"active", true}, {"onset", 1000}}, true, 1},
        {"a new cry, its release lost", "baby", std::nullopt, Json{{"active", true}, {"onset", 9000}}, true,
         2},
        {"the release", "baby", std::nullopt, Json{{"active", false}}, false, 2},
    };
    for (const Case& c : cases) {
        deliver(parent, from(PeerSignalType::cryAlert, c.payload, c.role, c.peer));
        EXPECT_EQ(parent->cryAlertActive(), c.active) << c.what;
        EXPECT_EQ(cries(), c.cries) << c.what;
    }
}

// A pairing that fails leaves no camera behind: the same PIN pairs when tried again.
TEST_F(ControllerTest, AFailedPairingLeavesNoCameraBehind) {
    // Counts how often the provider asked for a controller, so that only the first gets an
    // endpoint without an address. Within this test the name hides the fixture's list.
    int made = 0;
    SessionProvider provider(services(), [&](DeviceRole role, std::optional<std::string> name) {
        SessionServices s = services();
        if (made++ == 0)
            s.endpoint->url = QUrl();  // no server to reach
        return WebRtcController::create(role, std::move(name), s);
    });
    auto failed = finish(provider.addParentCam("444444"));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);
    EXPECT_TRUE(provider.parentCams().empty());
    // The same PIN is used on purpose. Had the failed camera stayed in the list, this call would
    // be turned down as a duplicate.
    auto paired = finish(provider.addParentCam("444444"));
    ASSERT_TRUE(paired && *paired) << (paired ? paired->error().message : "timed out");
    EXPECT_EQ(provider.parentCams().size(), 1u);
    // These controllers come from the provider and are not in the fixture's list, so their
    // sessions are ended here.
    finish(provider.endSession());
}

TEST_F(ControllerTest, AParentNoticesWhenNothingComesFromTheBabyStation) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    auto pc = engine->connections.at(0);
    pc->setIceState(IceConnectionState::Connected);
    auto video = std::make_shared<FakeTrack>("v1", "video", true);
    auto sound = std::make_shared<FakeTrack>("a1", "audio", true);
    auto stream = std::make_shared<FakeStream>("s1");
    stream->addTrack(sound);
    stream->addTrack(video);
    pc->receiveTrack(video, {stream});
    // Reports one picture and then lets a second pass, so each call ends one second after its last
    // picture. The 20 s without media that follow are counted from that point.
    auto frames = [&](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            parent->remoteRenderer()->onFrame.notify();
            clock.advance(1s);
        }
    };
    auto lastKinds = [&] { return timeline.events().front().kind; };

    // Pictures keep coming, then stop while ICE still says connected (a frozen baby station).
    frames(30);
    EXPECT_FALSE(parent->connectionLost());
    // Nineteen seconds without media are still tolerated and the twentieth brings the loss. The
    // ICE state stays connected all the while, so only the missing media can have caused it.
    clock.advance(19s);
    EXPECT_FALSE(parent->connectionLost());
    clock.advance(1s);
    EXPECT_TRUE(parent->connectionLost());
    EXPECT_EQ(lastKinds(), TimelineKind::connectionLost);
    // Sound alone is enough to clear it.
    sound->play(AudioBlock{});
    clock.advance(1s);
    EXPECT_FALSE(parent->connectionLost());
    EXPECT_EQ(lastKinds(), TimelineKind::connectionRestored);

    // No connection for 20 s, even with media still arriving (it cannot be): lost.
    pc->setIceState(IceConnectionState::Failed);
    // Sound arrives every second for 19 s although the connection has failed. If media alone
    // decided, the loss at 20 s would never come.
    for (int i = 0; i < 19; ++i) {
        sound->play(AudioBlock{});
        clock.advance(1s);
    }
    EXPECT_FALSE(parent->connectionLost());
    clock.advance(1s);
    EXPECT_TRUE(parent->connectionLost());
    pc->setIceState(IceConnectionState::Connected);
    frames(1);
    clock.advance(1s);
    EXPECT_FALSE(parent->connectionLost());
    finish(parent->hangUp());
    // After a hang-up nothing is expected from the baby station any more, so silence is no longer
    // a loss.
    EXPECT_FALSE(parent->connectionLost());
}

TEST_F(ControllerTest, AParentHearsTheSoundLevelAsItArrivesAndNothingOnceItStops) {
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    auto pc = engine->connections.at(0);
    auto sound = std::make_shared<FakeTrack>("a1", "audio", true);
    auto stream = std::make_shared<FakeStream>("s1");
    stream->addTrack(sound);
    pc->receiveTrack(sound, {stream});
    // All samples of a block have the same value, so the level follows directly from the
    // amplitude. 480 frames at 48,000 per second are 10 ms, and 2,880 frames are 60 ms in one
    // piece.
    auto play = [&](std::int16_t amplitude, int blocks = 1, int frames = 480) {  // 10 ms blocks
        std::vector<std::int16_t> samples(std::size_t(frames), amplitude);
        for (int i = 0; i < blocks; ++i)
            sound->play(AudioBlock{samples.data(), frames, 1, 48000});
    };
    EXPECT_EQ(parent->sound().level(), 0.0);
    // Samples have 16 bits, so full scale is 32,768 and 8192 / 32768 = 0.25. A rise is taken over
    // at once, without smoothing.
    play(8192);  // a quarter of full scale
    EXPECT_NEAR(parent->sound().level(), 0.25, 0.001);
    play(0, 2);  // quiet after a loud moment: it falls back, a tenth each 20 ms
    EXPECT_NEAR(parent->sound().level(), 0.25 * 0.9, 0.001);
    // 60 ms are three steps of 20 ms, so the level falls by 0.9 three more times, to about 0.164.
    // Counting blocks instead of their length would make it fall only once.
    play(0, 1, 2880);  // however the sound comes in blocks
    EXPECT_NEAR(parent->sound().level(), 0.25 * 0.9 * 0.9 * 0.9 * 0.9, 0.001);
    // This is real time and not the manual clock. The level has to drop to zero by itself when no
    // more blocks come to lower it.
    spin(400);  // nothing comes: nothing is heard
    EXPECT_EQ(parent->sound().level(), 0.0);
    finish(parent->hangUp());
}

TEST(ReceivedSound, PlaysAsTheParentChoseWhileTheLevelFollowsTheSoundAsItCame) {
    ReceivedSound sound(0.12);
    auto track = std::make_shared<FakeTrack>("a1", "audio", true);
    auto stream = std::make_shared<FakeStream>("s1");
    stream->addTrack(track);
    sound.watch(stream);
    sound.watch(stream);  // once per track
    EXPECT_EQ(track->renderers.size(), 1u);
    auto play = [&](std::int16_t amplitude) {
        std::vector<std::int16_t> samples(480, amplitude);
        track->play(AudioBlock{samples.data(), 480, 1, 48000});
    };
    // The threshold given above is 0.12. 1000 / 32768 is about 0.03 and lies below it, 16000 /
    // 32768 is about 0.49 and lies above it.
    const std::int16_t quiet = 1000, loud = 16000;  // 0.03 and 0.49 of full scale

    sound.setVolume(0.5);
    play(quiet);
    EXPECT_EQ(track->volume, 0.5);
    sound.setMuted(true);
    EXPECT_EQ(track->volume, 0.0);
    // The level is measured on the sound as it arrives, before the volume is applied. A muted
    // parent still sees how loud the room is.
    play(loud);
    EXPECT_NEAR(sound.level(), 0.49, 0.01);  // heard while muted
    sound.setMuted(false);
    EXPECT_EQ(track->volume, 0.5);

    // Only when loud: quiet sound is held back, a loud onset plays at once and for 3 s after.
    sound.setOnlyWhenLoud(true);
    // The loud block played above would keep the sound open for 3 s of real time. That has to be
    // over before a quiet block can show that it is held back.
    spin(3100);
    play(quiet);
    EXPECT_EQ(track->volume, 0.0);
    EXPECT_TRUE(sound.heldBack());
    play(loud);
    EXPECT_EQ(track->volume, 0.5);
    EXPECT_FALSE(sound.heldBack());
    // Quiet again, but within the 3 s after the loud block, so the sound stays on. Without this
    // the end of a cry would be cut off at each short pause.
    play(quiet);
    EXPECT_EQ(track->volume, 0.5);
    spin(3100);
    play(quiet);
    EXPECT_EQ(track->volume, 0.0);
    // Exactly the six blocks played in this test. The second watch() did not make any of them
    // count twice.
    EXPECT_EQ(sound.blocks(), 6u);

    sound.forget();
    EXPECT_TRUE(track->renderers.empty());
}

TEST(ReceivedSound, ATrackOfANewConnectionIsHeardThoughItCarriesTheOldOnesId) {
    // A baby station started again names its sound track as before (the id is its transceiver's).
    ReceivedSound sound(0.12);
    auto first = std::make_shared<FakeTrack>("webrtctransceiver1", "audio", true);
    auto before = std::make_shared<FakeStream>("s1");
    before->addTrack(first);
    sound.watch(before);
    auto again = std::make_shared<FakeTrack>("webrtctransceiver1", "audio", true);
    auto after = std::make_shared<FakeStream>("s2");
    after->addTrack(again);
    sound.watch(after);
    ASSERT_EQ(again->renderers.size(), 1u);
    std::vector<std::int16_t> samples(480, 16000);
    again->play(AudioBlock{samples.data(), 480, 1, 48000});
    EXPECT_NEAR(sound.level(), 0.49, 0.01);
    EXPECT_EQ(sound.blocks(), 1u);
}

TEST_F(ControllerTest, CryAlertsAreTriedAgainUntilTheRoomHasThem) {
    // The server refuses the first two alert posts, then takes them.
    int alertPosts = 0, refuse = 2;
    ScriptedHttpServer scripted(
        [&](const ScriptedHttpServer::Request& request) -> std::optional<ScriptedHttpServer::Response> {
            if (request.method == "GET")
                return ScriptedHttpServer::Response{200, R"({"ok":true})"};
            const Json body = Json::parse(request.body.toStdString());
            if (body.value("action", "") == "poll")
                return std::nullopt;
            if (body.contains("message") && body["message"].value("type", "") == "cryAlert" &&
                ++alertPosts <= refuse)
                return ScriptedHttpServer::Response{503, R"({"error":"busy"})"};
            return ScriptedHttpServer::Response{200, R"({"ok":true})"};
        });
    LogCapture log;
    SessionServices services = this->services();
    services.endpoint = SignalingEndpoint{QUrl(scripted.endpoint()), QStringLiteral("tok")};
    auto baby = WebRtcController::create(DeviceRole::baby, std::nullopt, services);
    made.push_back(baby);
    ASSERT_TRUE(finish(baby->startSession(std::string("555555")))->ok());
    SignalingMessage ready;
    ready.type = PeerSignalType::ready;
    ready.roomId = "555555";
    ready.fromRole = "parent";
    ready.fromPeerId = "parentpeer1";
    deliver(baby, ready);
    auto pc = engine->connections.at(0);
    pc->setIceState(IceConnectionState::Connected);
    setLevel(*pc, 0.5);
    ticks(7);
    ASSERT_TRUE(baby->cryAlertActive());
    // Refused, then tried again a second later, until the room takes it; then nothing more.
    ASSERT_TRUE(runUntil([&] { return alertPosts == 1; }, 2000));
    spin(100);
    EXPECT_EQ(alertPosts, 1);  // no second try before its second
    clock.advance(1s);
    ASSERT_TRUE(runUntil([&] { return alertPosts == 2; }, 2000));
    spin(100);  // the refusal is back, and the next try waits its second
    clock.advance(1s);
    ASSERT_TRUE(runUntil([&] { return alertPosts == 3; }, 2000));
    clock.advance(1s);
    spin(100);
    EXPECT_EQ(alertPosts, 3);

    // A server that never takes it: given up after a few seconds, with a line in the log.
    refuse = 1000;
    setLevel(*pc, 0.01);
    ticks(1);
    for (int i = 0; i < 10; ++i) {
        spin(50);
        clock.advance(1s);
    }
    ASSERT_TRUE(runUntil([&] { return !log.linesStartingWith("Cry alert not delivered: ").empty(); }, 2000));
    EXPECT_LE(alertPosts, 3 + 8);
}

TEST_F(ControllerTest, HangUpClosesEverythingAndTellsTheRoom) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    finish(baby->hangUp());
    EXPECT_EQ(baby->status(), MonitorStatus::idle);
    EXPECT_FALSE(baby->pin());
    EXPECT_TRUE(engine->connections[0]->closed);
    // The camera and the microphone are released as well, not only the connection.
    EXPECT_TRUE(engine->streams[0]->disposed);
    ASSERT_TRUE(waitFor(PeerSignalType::hangup));
    EXPECT_EQ(timeline.events().front().kind, TimelineKind::disconnected);
}

// ---- Detector, reconnection manager, timeline --------------------------------------------------

TEST(VadService, LoudForFourteenHundredMillisecondsRaisesOnce) {
    ManualClock clock;
    VadService vad(clock);
    std::vector<bool> alerts;
    vad.addAlertListener([&](bool alert) { alerts.push_back(alert); });
    // Moves the clock first, so the second number is the time since the level before. The advance
    // of zero afterwards runs whatever the detector scheduled for the same instant.
    auto push = [&](double level, Millis after) {
        clock.advance(after);
        vad.pushLevel(level);
        clock.advance(0ms);
    };
    // 0.12 already counts as loud, since the limit itself is included. At 1,399 ms the alert is
    // still 1 ms away, and the quieter 0.10 that follows discards the whole count.
    push(0.12, 0ms);
    push(0.5, 1399ms);
    EXPECT_TRUE(alerts.empty());
    push(0.10, 1ms);  // quiet: the count starts again
    // The sum reaches 0.12 only by way of rounding and still has to start the count. The alert
    // comes exactly 1,400 ms after this level, which shows that it did.
    push(0.1199 + 0.0001, 1ms);
    push(0.5, 1399ms);
    EXPECT_TRUE(alerts.empty());
    push(0.5, 1ms);
    EXPECT_EQ(alerts, std::vector<bool>{true});
    push(0.9, 250ms);
    push(0.08, 250ms);  // between release and threshold: still up
    EXPECT_EQ(alerts, std::vector<bool>{true});
    // There are two limits: 0.08 keeps a running alert up and 0.07 ends it. The gap below the 0.12
    // needed for a start keeps a level near one limit from switching the alert on and off.
    push(0.07, 250ms);
    EXPECT_EQ(alerts, (std::vector<bool>{true, false}));
}

TEST(ReconnectionManager, ArmTwiceKeepsOnePendingAttempt) {
    ManualClock clock;
    int attempts = 0;
    ReconnectionManager manager(
        [&]() -> QCoro::Task<Result<void>> {
            ++attempts;
            co_return Result<void>{};
        },
        clock);
    manager.arm("one");
    manager.arm("two");
    EXPECT_TRUE(manager.armed());
    EXPECT_EQ(manager.attempt(), 0);
    clock.advance(2s);
    EXPECT_EQ(attempts, 1);
    clock.advance(3s);
    manager.disarm();  // connected during the 4 s pause
    clock.advance(20s);
    EXPECT_EQ(attempts, 1);
    manager.arm("again");
    clock.advance(2s);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(ReconnectionManager::pauseAfter(4), 20s);
}

TEST(SleepTimeline, QuietAwakePruneAndStoredForm) {
    QTemporaryDir dir;
    QSettings store(dir.filePath("t.ini"), QSettings::IniFormat);
    ManualClock clock(QDateTime(QDate(2026, 5, 1), QTime(22, 0), Qt::UTC));
    SleepTimelineService timeline([&] { return &store; }, clock);
    // Read on the same time scale as the clock, the first entry is one millisecond more than 36
    // hours old and is dropped. The second is two hours old and stays. Its stored kind "sleeping"
    // is read as awake.
    store.setValue(SleepTimelineService::kStoreKey,
                   R"([{"at":"2026-04-30T09:59:59.999","kind":"cryStart","roomPin":"1","label":null},)"
                   R"({"at":"2026-05-01T20:00:00.000123","kind":"sleeping","roomPin":null,"label":"kept"}])");
    finish(timeline.init());
    ASSERT_EQ(timeline.events().size(), 1u);  // the old one pruned at load
    EXPECT_EQ(timeline.events()[0].kind, TimelineKind::awake);
    EXPECT_EQ(timeline.events()[0].label, "kept");

    finish(timeline.noteAudioLevel(false, std::string("123456")));
    // Quiet is written down after 8 minutes without a break. At 7 min 59 s there is no entry yet,
    // one second later there is one, and the repeated call after that adds no second.
    clock.advance(7min + 59s);
    finish(timeline.noteAudioLevel(false, std::string("123456")));
    EXPECT_EQ(timeline.events().size(), 1u);
    clock.advance(1s);
    finish(timeline.noteAudioLevel(false, std::string("123456")));
    finish(timeline.noteAudioLevel(false, std::string("123456")));
    ASSERT_EQ(timeline.events().size(), 2u);
    EXPECT_EQ(timeline.events()[0].kind, TimelineKind::quietStart);
    finish(timeline.noteAudioLevel(true, std::string("123456")));
    EXPECT_EQ(timeline.events()[0].kind, TimelineKind::awake);

    const Json stored = Json::parse(store.value(SleepTimelineService::kStoreKey).toString().toStdString());
    ASSERT_EQ(stored.size(), 3u);
    // QDateTime keeps milliseconds only, yet all six decimals are still there. An old entry must
    // therefore not be written back from its parsed time alone.
    EXPECT_EQ(stored[0]["at"], "2026-05-01T20:00:00.000123");
    EXPECT_EQ(stored[0]["label"], "kept");
    // The store runs from the oldest entry to the newest, the opposite of events(), so the loaded
    // entry is at index 0 and the new ones follow it.
    EXPECT_EQ(stored[1].dump().find(R"({"at":)"), 0u);
    EXPECT_EQ(stored[1]["kind"], "quietStart");

    finish(timeline.clear());
    // Clearing writes an empty list instead of removing the key.
    EXPECT_EQ(store.value(SleepTimelineService::kStoreKey).toString(), "[]");

    // An entry without a time cannot be read. Loading then ends with a line in the log and an
    // empty timeline, and the service can still be used.
    store.setValue(SleepTimelineService::kStoreKey, R"([{"kind":"awake"}])");
    LogCapture log;
    SleepTimelineService broken([&] { return &store; }, clock);
    finish(broken.init());
    EXPECT_TRUE(broken.events().empty());
    EXPECT_EQ(log.linesStartingWith("Timeline load failed: ").size(), 1);
}

// Every kind of entry reads back as itself, so a night's diary survives a restart whole.
TEST(SleepTimeline, EveryKindRoundTrips) {
    // The list is written out by hand, so a new kind has to be added here to be covered. One that
    // toJson() writes but fromJson() does not know would otherwise show up only after a restart.
    for (auto kind : {TimelineKind::connected, TimelineKind::disconnected, TimelineKind::cryStart,
                      TimelineKind::cryEnd, TimelineKind::quietStart, TimelineKind::awake,
                      TimelineKind::connectionLost, TimelineKind::connectionRestored}) {
        TimelineEvent event;
        event.at = QDateTime(QDate(2026, 5, 1), QTime(22, 0));
        event.kind = kind;
        auto back = TimelineEvent::fromJson(event.toJson());
        ASSERT_TRUE(back.ok()) << name(kind);
        EXPECT_EQ(back->kind, kind) << name(kind);
    }
}

// A night's diary with every kind in it reads back whole after the program starts again.
TEST(SleepTimeline, ADiaryWithEveryKindSurvivesARestart) {
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.ini");
    ManualClock clock(QDateTime(QDate(2026, 5, 1), QTime(22, 0), Qt::UTC));
    // A release with no cry before it is an entry of its own; after one, it is that cry's end.
    const std::vector<TimelineKind> kinds{TimelineKind::connected,      TimelineKind::disconnected,
                                          TimelineKind::cryEnd,         TimelineKind::cryStart,
                                          TimelineKind::quietStart,     TimelineKind::awake,
                                          TimelineKind::connectionLost, TimelineKind::connectionRestored};
    {
        QSettings store(path, QSettings::IniFormat);
        SleepTimelineService timeline([&] { return &store; }, clock);
        finish(timeline.init());
        for (auto kind : kinds) {
            finish(timeline.add(kind, std::string("123456")));
            clock.advance(std::chrono::minutes(1));
        }
    }
    QSettings store(path, QSettings::IniFormat);
    SleepTimelineService restarted([&] { return &store; }, clock);
    finish(restarted.init());
    std::vector<TimelineKind> read;
    for (const auto& event : restarted.events())
        read.push_back(event.kind);
    std::reverse(read.begin(), read.end());  // newest first
    EXPECT_EQ(read, kinds);
}

}  // namespace

namespace {

// ---- Session provider ------------------------------------------------------------------------

class SessionProviderTest : public ControllerTest {
protected:
    // Belongs to the derived class, so it is built after the fixture's members that it borrows and
    // is destroyed before them.
    SessionProvider provider{services()};
};

TEST_F(SessionProviderTest, CamerasByPinWithLabelsAndOneCryFlag) {
    LogCapture log;
    finish(provider.selectRole(DeviceRole::baby));
    EXPECT_EQ(provider.role(), DeviceRole::parent);
    EXPECT_EQ(log.linesStartingWith("Desktop viewer supports parent role only").size(), 1);

    auto first = finish(provider.addParentCam("111111", std::string("  ")));
    auto second = finish(provider.addParentCam("222222", std::string(" Nursery ")));
    auto third = finish(provider.addParentCam("333333"));
    ASSERT_TRUE(first && *first && second && *second && third && *third);
    EXPECT_FALSE((**first)->displayName);
    auto label = [&](const auto& camera) {
        return provider.cameraLabel(camera, [](int n) { return "Camera " + std::to_string(n); });
    };
    EXPECT_EQ(label(**second), "Nursery");
    EXPECT_EQ(label(**third), "Camera 3");
    finish(provider.removeParentCam(**second));
    EXPECT_EQ(label(**third), "Camera 2");

    auto duplicate = finish(provider.addParentCam("111111"));
    ASSERT_TRUE(duplicate && !*duplicate);
    EXPECT_EQ(duplicate->error().code, int(SessionProvider::AddError::alreadyConnected));
    EXPECT_EQ(provider.parentCams().size(), 2u);

    // A cry counts only from a connected camera: a baby station offers, cries, then goes silent.
    int notified = 0;
    QObject screen;
    QObject::connect(provider.notifier(), &Notifier::changed, &screen, [&] { ++notified; });
    auto fromBaby = [](PeerSignalType type, Json payload) {
        SignalingMessage m;
        m.type = type;
        m.roomId = "111111";
        m.fromRole = "baby";
        m.fromPeerId = "babypeer01";
        m.payload = std::move(payload);
        return m;
    };
    const auto camera = **first;
    ASSERT_TRUE(
        finish(camera->onSignal(fromBaby(PeerSignalType::ready, Json{{"babyPeerId", "babypeer01"}}))));
    ASSERT_TRUE(
        finish(camera->onSignal(fromBaby(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}))));
    ASSERT_FALSE(engine->connections.empty());
    auto pc = engine->connections.back();
    pc->setIceState(IceConnectionState::Connected);
    ASSERT_TRUE(finish(camera->onSignal(fromBaby(PeerSignalType::cryAlert, Json{{"active", true}}))));
    EXPECT_TRUE(provider.anyCryAlert());
    EXPECT_GT(notified, 0);
    pc->setIceState(IceConnectionState::Disconnected);
    clock.advance(4s);
    EXPECT_EQ(camera->status(), MonitorStatus::reconnecting);
    EXPECT_FALSE(provider.anyCryAlert());

    // A closed screen hears no more.
    {
        QObject closing;
        int heard = 0;
        QObject::connect(provider.notifier(), &Notifier::changed, &closing, [&] { ++heard; });
        (**third)->setDisplayMode(BabyDisplayMode::black);
        EXPECT_EQ(heard, 1);
    }
    (**third)->setDisplayMode(BabyDisplayMode::normal);
    finish(provider.endSession());
    EXPECT_TRUE(provider.parentCams().empty());
}

// A PIN names a room: the camera counts once its baby station is there, and a PIN nobody is behind
// goes again without a line in the diary (no "connected", no lost link, no "disconnected").
TEST_F(SessionProviderTest, APinCountsOnlyWithItsBabyStationThereAndAWrongOneLeavesNoTrace) {
    SignalingService babyStation(endpoint());
    ASSERT_TRUE(finish(babyStation.connect())->ok());
    ASSERT_TRUE(finish(babyStation.joinRoom(DeviceRole::baby, "222222"))->ok());
    auto kinds = [&] {
        std::vector<TimelineKind> out;
        for (const auto& event : timeline.events())
            out.push_back(event.kind);
        return out;
    };

    auto wrong = crivana::test::start(provider.addParentCam("111111", std::nullopt, 8s));
    ASSERT_TRUE(runUntil(
        [&] { return !provider.parentCams().empty() && provider.parentCams()[0]->signaling().isPolling(); },
        5000));
    spin(200);  // the first poll has come back empty: nobody else in the room
    clock.advance(7999ms);
    spin(50);
    EXPECT_FALSE(wrong->done()) << "refused before its time";
    clock.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return wrong->done(); }, 5000));
    ASSERT_FALSE(*wrong->value);
    EXPECT_EQ(wrong->value->error().code, int(SessionProvider::AddError::noBabyStation));
    EXPECT_TRUE(provider.parentCams().empty());
    clock.advance(30s);  // well past the lost-link time
    spin(50);
    EXPECT_TRUE(kinds().empty());

    auto right = finish(provider.addParentCam("222222", std::nullopt, 8s));
    ASSERT_TRUE(right && *right) << (right ? right->error().message : "timed out");
    EXPECT_TRUE((**right)->babyStationHeard());
    ASSERT_TRUE(runUntil([&] { return kinds().size() == 1; }, 2000));
    EXPECT_EQ(kinds(), std::vector<TimelineKind>{TimelineKind::connected});
    finish(provider.removeParentCam(**right));
    EXPECT_EQ(kinds(), (std::vector<TimelineKind>{TimelineKind::disconnected, TimelineKind::connected}));
    finish(babyStation.disconnect());
}

// The parent station's flows without a window: the PIN checked before any network, each camera's
// sound following its setting as it changes, and the diary's levels noted and saved on the clock.
TEST_F(SessionProviderTest, TheParentFlowChecksThePinKeepsTheLevelsAndTheSoundFollowsItsSetting) {
    const std::shared_ptr<SessionProvider> session(std::shared_ptr<void>(), &provider);
    LevelHistory levels(dir.filePath("levels"));
    auto flow = std::make_unique<ParentSessionFlow>(session, &settings, nullptr, &levels);
    using AddError = SessionProvider::AddError;
    const std::pair<std::string, std::optional<AddError>> pins[]{
        {"12", AddError::invalidPin}, {"1234567", AddError::invalidPin}, {"12345a", AddError::invalidPin},
        {"", AddError::invalidPin},   {"111111", std::nullopt},
    };
    for (const auto& [pin, refusal] : pins)
        EXPECT_EQ(flow->refusal(pin), refusal) << pin;
    auto refused = finish(flow->pair(flow->newPairing(), "12", std::nullopt));
    ASSERT_TRUE(refused && !*refused);
    EXPECT_EQ(refused->error().code, int(AddError::invalidPin));
    EXPECT_TRUE(provider.parentCams().empty());  // nothing was tried

    auto added = finish(provider.addParentCam("111111"));
    ASSERT_TRUE(added && *added);
    const auto camera = **added;
    EXPECT_EQ(flow->refusal("111111"), AddError::alreadyConnected);

    finish(settings.setSoundOnlyWhenLoud(true));
    EXPECT_TRUE(camera->sound().onlyWhenLoud());
    finish(settings.setSoundOnlyWhenLoud(false));
    EXPECT_FALSE(camera->sound().onlyWhenLoud());

    // Levels count while the camera is connected; the minute's are written to its file.
    auto fromBaby = [](PeerSignalType type, Json payload) {
        SignalingMessage m;
        m.type = type;
        m.roomId = "111111";
        m.fromRole = "baby";
        m.fromPeerId = "babypeer01";
        m.payload = std::move(payload);
        return m;
    };
    clock.advance(2s);
    EXPECT_TRUE(levels.pins().empty());
    ASSERT_TRUE(
        finish(camera->onSignal(fromBaby(PeerSignalType::ready, Json{{"babyPeerId", "babypeer01"}}))));
    ASSERT_TRUE(
        finish(camera->onSignal(fromBaby(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}))));
    ASSERT_FALSE(engine->connections.empty());
    engine->connections.back()->setIceState(IceConnectionState::Connected);
    ASSERT_EQ(camera->status(), MonitorStatus::connected);
    const std::int64_t from = clock.now().toSecsSinceEpoch();
    clock.advance(3s);
    EXPECT_EQ(levels.pins(), std::vector<std::string>{"111111"});
    const auto heard = levels.levels("111111", from, from + 3);
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](const auto& level) { return level.has_value(); }));
    EXPECT_TRUE(QDir(dir.filePath("levels")).isEmpty());
    clock.advance(60s);
    EXPECT_FALSE(QDir(dir.filePath("levels")).isEmpty());
    flow.reset();
    finish(provider.endSession());
}

// Hanging up without a window: the baby station hears its recording stop before the hang-up, and
// a recording on its own device is none this computer finishes.
TEST_F(SessionProviderTest, TheParentFlowHangsUpWithTheRecordingsFirst) {
    const std::shared_ptr<SessionProvider> session(std::shared_ptr<void>(), &provider);
    ParentSessionFlow flow(session, &settings, nullptr, nullptr);
    SignalingService babyStation(endpoint());
    std::vector<std::string> heard;
    babyStation.addListener([&](const SignalingMessage& m) {
        if (m.type == PeerSignalType::recording || m.type == PeerSignalType::hangup)
            heard.push_back(std::string(name(m.type)) +
                            (m.payloadValue("active") ? " " + m.payloadValue("active")->dump() : ""));
    });
    ASSERT_TRUE(finish(babyStation.connect())->ok());
    ASSERT_TRUE(finish(babyStation.joinRoom(DeviceRole::baby, "616161"))->ok());
    auto added = finish(flow.pair(flow.newPairing(), "616161", std::nullopt));
    ASSERT_TRUE(added && *added) << (added ? added->error().message : "timed out");
    const auto camera = **added;
    ASSERT_TRUE(runUntil([&] { return camera->babyPeerId() == babyStation.peerId(); }, 5000));
    SignalingMessage report;
    report.type = PeerSignalType::recording;
    report.roomId = "616161";
    report.fromRole = "baby";
    report.fromPeerId = babyStation.peerId();
    report.payload = Json{{"active", true}, {"sink", "baby"}, {"quality", "high"}};
    ASSERT_TRUE(finish(camera->onSignal(report)));
    ASSERT_TRUE(camera->recording());
    EXPECT_EQ(flow.finishLocalRecordings(), 0);
    heard.clear();
    finish(flow.hangUpAll());
    EXPECT_TRUE(provider.parentCams().empty());
    ASSERT_TRUE(runUntil([&] { return heard.size() >= 2; }, 5000));
    EXPECT_EQ(heard[0], "recording false");
    EXPECT_EQ(heard[1], "hangup");
    finish(babyStation.disconnect());
}

// While the server gives no answer, the pairing tries again by itself, counting the pause down a
// second at a time; the parent can try at once, or leave.
TEST_F(ControllerTest, APairingThatCannotReachTheServerTriesAgainAfterACountdown) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();  // nobody listens there now
    int made = 0;
    int unreachable = 2;  // the first tries find nobody
    auto provider =
        std::make_shared<SessionProvider>(services(), [&](DeviceRole role, std::optional<std::string> name) {
            SessionServices s = services();
            if (made++ < unreachable)
                s.endpoint->url = QUrl(QStringLiteral("http://127.0.0.1:%1/signal.php").arg(port));
            auto controller = WebRtcController::create(role, std::move(name), s);
            this->made.push_back(controller);
            return controller;
        });
    auto pairing = std::make_shared<ParentPairing>(provider, clock, 8s);
    std::vector<int> shown;
    QObject screen;
    QObject::connect(pairing.get(), &ParentPairing::changed, &screen, [&] {
        if (auto seconds = pairing->secondsToRetry(); seconds && (shown.empty() || shown.back() != *seconds))
            shown.push_back(*seconds);
    });
    // The server's reachability check waits between its own attempts on the clock, too.
    auto until = [&](const std::function<bool()>& done) {
        for (int step = 0; step < 400 && !done(); ++step) {
            spin(5);
            if (!done())
                clock.advance(100ms);
        }
        return done();
    };
    auto paired = crivana::test::start(pairing->pair("333333", std::nullopt, false));
    ASSERT_TRUE(until([&] { return pairing->secondsToRetry() == 5; }));
    EXPECT_EQ(pairing->waitingAfter()->code, int(SessionProvider::AddError::serverUnreachable));
    EXPECT_TRUE(provider->parentCams().empty());
    for (int left = 4; left >= 1; --left) {
        clock.advance(1s);
        spin(5);
        EXPECT_EQ(pairing->secondsToRetry(), left);
        EXPECT_EQ(pairing->tries(), 1);
    }
    clock.advance(1s);
    spin(5);
    EXPECT_EQ(pairing->tries(), 2);
    ASSERT_TRUE(until([&] { return pairing->secondsToRetry() == 10; })) << "the second pause is longer";
    EXPECT_EQ(shown, (std::vector<int>{5, 4, 3, 2, 1, 10}));
    pairing->retryNow();
    ASSERT_TRUE(until([&] { return paired->done(); }));
    ASSERT_TRUE(*paired->value) << paired->value->error().message;
    EXPECT_EQ(pairing->tries(), 3);
    EXPECT_FALSE(pairing->secondsToRetry());
    EXPECT_EQ(provider->parentCams().size(), 1u);

    // Left during a countdown: no further try, and the error it waited after.
    unreachable = made + 1;
    auto left = std::make_shared<ParentPairing>(provider, clock, 8s);
    auto leaving = crivana::test::start(left->pair("444444", std::nullopt, false));
    ASSERT_TRUE(until([&] { return left->secondsToRetry().has_value(); }));
    left->cancel();
    ASSERT_TRUE(runUntil([&] { return leaving->done(); }, 1000));
    EXPECT_EQ(leaving->value->error().code, int(SessionProvider::AddError::serverUnreachable));
    clock.advance(60s);
    spin(20);
    EXPECT_EQ(left->tries(), 1);
    EXPECT_EQ(provider->parentCams().size(), 1u);
    finish(provider->endSession());
}

}  // namespace

// ---- Recording ----------------------------------------------------------------------------------

namespace {

/// The host's movie writer as a parent station sees it through the recorder channel.
struct FakeWriterChannel {
    // The handler keeps a pointer to this object, and the destructor takes it off the channel so
    // that no later call reaches a destroyed writer.
    explicit FakeWriterChannel(MethodChannel to) : channel(std::move(to)) {
        channel.setHandler([this](QString method, QVariantMap arguments) -> QCoro::Task<Result<QVariant>> {
            calls.push_back(method);
            // A successful start creates a real file of 4,096 bytes at the given path, so a test
            // can check whether the recording's file is kept or deleted. With startFailure set no
            // file is made and the caller gets a platform error.
            if (method == "start") {
                if (startFailure)
                    co_return MethodChannel::error("start_failed", *startFailure);
                QFile file(arguments.value("path").toString());
                file.open(QIODevice::WriteOnly);
                file.write(QByteArray(4096, '\0'));
                co_return QVariant(QVariantMap{{"hasAudioTrack", false}});
            }
            // Each accepted picture raises the count that is sent back. With acceptFrames off the
            // writer still answers without an error but reports 0 frames, as when no picture
            // reaches the file.
            if (method == "appendPng")
                co_return QVariant(QVariantMap{{"frames", acceptFrames ? ++frames : 0}, {"hasAudio", false}});
            // Every other method, stop among them, is answered with the number of pictures so far.
            co_return QVariant(QVariantMap{{"frames", frames}, {"hasAudio", false}});
        });
    }
    ~FakeWriterChannel() { channel.setHandler(nullptr); }
    bool acceptFrames = true;
    int count(const QString& method) const { return int(std::count(calls.begin(), calls.end(), method)); }
    MethodChannel channel;
    std::vector<QString> calls;
    std::optional<QString> startFailure;
    qlonglong frames = 0;
};

}  // namespace

TEST_F(ControllerTest, ABabyStationRecordingIsAskedForThenMirrored) {
    auto alone = make(DeviceRole::parent);
    EXPECT_FALSE(*finish(alone->setRecording(true, std::nullopt, RecordingQuality::high)));
    EXPECT_EQ(recordingErrorCode(alone->recordingError()), RecordingErrorCode::babyNotConnected);
    clock.advance(5s);
    EXPECT_FALSE(*finish(alone->setRecording(true, std::nullopt, RecordingQuality::high)));
    clock.advance(5s);  // 8 s after the first error, but it was set again since
    EXPECT_EQ(recordingErrorCode(alone->recordingError()), RecordingErrorCode::babyNotConnected);
    clock.advance(3s);
    EXPECT_FALSE(alone->recordingError());

    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    EXPECT_TRUE(
        *finish(parent->setRecording(true, std::nullopt, RecordingQuality::high, RecordingSink::baby)));
    ASSERT_TRUE(waitFor(PeerSignalType::recording));
    const auto asked = receivedOf(PeerSignalType::recording)[0];
    EXPECT_EQ(*asked.payload,
              (Json{{"active", true}, {"quality", "high"}, {"sink", "baby"}, {"clientKind", "desktop"}}));
    EXPECT_EQ(asked.toPeerId, other->peerId());
    EXPECT_FALSE(parent->recording());  // until the baby station says so
    deliver(parent, from(PeerSignalType::recording,
                         Json{{"active", true}, {"quality", "high"}, {"sink", "baby"}, {"elapsedMs", 65000}},
                         "baby"));
    EXPECT_TRUE(parent->recording());
    EXPECT_EQ(parent->recordingElapsed(), 65s);
    clock.advance(2s);
    EXPECT_EQ(parent->recordingElapsed(), 67s);
    EXPECT_TRUE(*finish(parent->setRecording(false)));
    EXPECT_FALSE(parent->recording());
    ASSERT_TRUE(waitFor(PeerSignalType::recording, 2));
    EXPECT_EQ(receivedOf(PeerSignalType::recording)[1].payloadValue("active")->get<bool>(), false);

    // Another parent records on its computer: shown as recording. Our own id as owner: taken over as is.
    deliver(parent,
            from(PeerSignalType::recording,
                 Json{{"active", true}, {"sink", "parentLocal"}, {"ownerPeerId", "someoneelse"}}, "baby"));
    EXPECT_TRUE(parent->recording());
    EXPECT_EQ(parent->recordingSink(), RecordingSink::parentLocal);
    EXPECT_TRUE(parent->recordingStartedAt());
    deliver(parent,
            from(PeerSignalType::recording, Json{{"active", false}, {"sink", "parentLocal"}}, "baby"));
    EXPECT_FALSE(parent->recording());
    // A slot kept in this station's name for a recording it does not write: given back, never shown.
    const std::size_t givenBack = receivedOf(PeerSignalType::recordingParentLocal).size();
    deliver(parent, from(PeerSignalType::recording,
                         Json{{"active", true},
                              {"sink", "parentLocal"},
                              {"quality", "low"},
                              {"segment", 3},
                              {"ownerPeerId", parent->signaling().peerId()}},
                         "baby"));
    EXPECT_FALSE(parent->recording());
    ASSERT_TRUE(waitFor(PeerSignalType::recordingParentLocal, givenBack + 1));
    EXPECT_FALSE(receivedOf(PeerSignalType::recordingParentLocal).back().payloadValue("active")->get<bool>());

    // What the baby station's error is goes by its code beside the text; a station that sends no
    // code is read by its text as before.
    const struct {
        Json report;
        RecordingErrorCode code;
    } errors[] = {
        {Json{{"active", false},
              {"sink", "baby"},
              {"error", "The camera went away"},
              {"errorCode", "interrupted"}},
         RecordingErrorCode::interrupted},
        {Json{{"active", false}, {"sink", "baby"}, {"error", "The camera went away"}},
         RecordingErrorCode::none},
        {Json{{"active", false}, {"sink", "baby"}, {"error", "Recording stopped: unplugged"}},
         RecordingErrorCode::interrupted},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.report.dump());
        deliver(parent, from(PeerSignalType::recording, e.report, "baby"));
        ASSERT_TRUE(parent->recordingError());
        EXPECT_EQ(recordingErrorCode(parent->recordingError()), e.code);
        EXPECT_EQ(parent->recordingError()->message, e.report.at("error").get<std::string>());
    }
}

TEST_F(ControllerTest, RecordingOnThisComputerRetriesOnlyWhatMayPass) {
    FakeWriterChannel writer{recorder};
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    // A folder of blanks: refused before anything is sent.
    EXPECT_FALSE(*finish(
        parent->setRecording(true, QString("   "), RecordingQuality::medium, RecordingSink::parentLocal)));
    EXPECT_EQ(errorText(*parent), "No save folder selected");
    EXPECT_TRUE(writer.calls.empty());
    // No picture from the baby station: three tries, 200 ms and 400 ms apart, then the reason.
    auto started = test::start(
        parent->setRecording(true, dir.path(), RecordingQuality::medium, RecordingSink::parentLocal));
    for (int i = 0; i < 100 && !started->done(); ++i) {
        spin(2);
        clock.advance(50ms);
    }
    ASSERT_TRUE(started->done());
    EXPECT_FALSE(*started->value);
    EXPECT_EQ(errorText(*parent), "No remote video");
    ASSERT_TRUE(waitFor(PeerSignalType::recordingParentLocal));
    EXPECT_EQ(receivedOf(PeerSignalType::recordingParentLocal)[0].payloadText("error"), "No remote video");

    // A picture is there but the writer cannot start: said once, not tried again.
    auto pc = engine->connections.at(0);
    auto video = std::make_shared<FakeTrack>("v1", "video", true);
    // The first four bytes are those of the PNG signature, so the captured picture passes for a
    // PNG image. The rest has no meaning.
    video->frame = QByteArray(64, 'x').replace(0, 4, "\x89PNG");
    auto stream = std::make_shared<FakeStream>("s1");
    stream->addTrack(video);
    pc->receiveTrack(video, {stream});
    writer.startFailure = "disk full";
    EXPECT_FALSE(*finish(
        parent->setRecording(true, dir.path(), RecordingQuality::medium, RecordingSink::parentLocal)));
    // One start only: a full disk will not pass by trying again in a moment. A missing picture
    // may, and that is why it was tried three times above.
    EXPECT_EQ(writer.count("start"), 1);
    EXPECT_EQ(errorText(*parent), "PlatformException(start_failed, disk full, null, null)");
    ASSERT_TRUE(waitFor(PeerSignalType::recordingParentLocal, 2));  // its failure reached the baby station

    // Pictures never reach the file: tried three times in all, since the stream may just be late.
    writer.startFailure.reset();
    writer.acceptFrames = false;
    auto late = test::start(
        parent->setRecording(true, dir.path(), RecordingQuality::low, RecordingSink::parentLocal));
    // Up to 2,000 rounds of 50 ms, 100 s of the manual clock in all, since every try has to wait
    // for pictures before it can give up.
    for (int i = 0; i < 2000 && !late->done(); ++i) {
        spin(1);
        clock.advance(50ms);
    }
    ASSERT_TRUE(late->done());
    EXPECT_FALSE(*late->value);
    // One start belongs to the failure above and three to the tries of this recording.
    EXPECT_EQ(writer.count("start"), 1 + 3);
    EXPECT_EQ(errorText(*parent), "No video frames captured - is the baby stream live?");
    ASSERT_TRUE(waitFor(PeerSignalType::recordingParentLocal, 3));  // its failure reached the baby station
    writer.acceptFrames = true;

    // It works: recording, the baby station told; a baby-local state meanwhile is refused.
    const std::size_t sentBefore = receivedOf(PeerSignalType::recordingParentLocal).size();
    EXPECT_TRUE(
        *finish(parent->setRecording(true, dir.path(), RecordingQuality::high, RecordingSink::parentLocal)));
    EXPECT_TRUE(parent->recording());
    EXPECT_EQ(parent->recordingSink(), RecordingSink::parentLocal);
    EXPECT_FALSE(parent->recordingError());
    ASSERT_TRUE(waitFor(PeerSignalType::recordingParentLocal, sentBefore + 1));
    EXPECT_EQ(*receivedOf(PeerSignalType::recordingParentLocal).back().payload,
              (Json{{"active", true},
                    {"quality", "high"},
                    {"sink", "parentLocal"},
                    {"recordOnBaby", false},
                    {"clientKind", "desktop"}}));
    // A state that does not know of this recording: nothing of the baby station's is stopped; the
    // recording is claimed again (at most every 5 s).
    const std::size_t stopsBefore = receivedOf(PeerSignalType::recording).size();
    // The claim was sent when the recording began and is repeated at most every 5 s. Without this
    // step the state below would be answered with nothing.
    clock.advance(5s);
    deliver(parent, from(PeerSignalType::recording, Json{{"active", true}, {"sink", "baby"}}, "baby"));
    ASSERT_TRUE(waitFor(PeerSignalType::recordingParentLocal, sentBefore + 2));
    EXPECT_TRUE(receivedOf(PeerSignalType::recordingParentLocal).back().payloadValue("active")->get<bool>());
    EXPECT_EQ(receivedOf(PeerSignalType::recording).size(), stopsBefore);
    EXPECT_EQ(parent->recordingSink(), RecordingSink::parentLocal);
    EXPECT_TRUE(parent->recordingHere());
    // Another parent's refusal does not touch this one's error line.
    deliver(parent,
            from(PeerSignalType::recording,
                 Json{{"active", true}, {"sink", "parentLocal"}, {"error", "recording_busy"}}, "baby"));
    EXPECT_FALSE(parent->recordingError());
    EXPECT_TRUE(*finish(parent->setRecording(false)));
    EXPECT_FALSE(parent->recording());
    EXPECT_FALSE(parent->recordingError());
    EXPECT_TRUE(parent->parentLocalRecording().lastSavedPath());

    // Refused: the baby station's slot belongs to another parent. This recording stops, its file goes.
    EXPECT_TRUE(
        *finish(parent->setRecording(true, dir.path(), RecordingQuality::high, RecordingSink::parentLocal)));
    // The refusal passed over above named no owner. This one names another parent as the holder
    // while this station is recording, so it is the station's own claim that was turned down.
    deliver(parent, from(PeerSignalType::recording,
                         Json{{"active", true},
                              {"sink", "parentLocal"},
                              {"ownerPeerId", "firstparent"},
                              {"error", "recording_busy"}},
                         "baby"));
    EXPECT_FALSE(parent->recording());
    EXPECT_FALSE(parent->parentLocalRecording().isActive());
    EXPECT_EQ(recordingErrorCode(parent->recordingError()), RecordingErrorCode::busy);
    // The path of the last file is still known although the file is gone, which lets the test look
    // for it by name.
    EXPECT_FALSE(QFile::exists(*parent->parentLocalRecording().lastSavedPath()));
}

TEST_F(ControllerTest, ABabyStationHoldsOneParentLocalSlotAndReportsItsOwnRecording) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    const std::string owner = other->peerId();
    deliver(baby, from(PeerSignalType::recordingParentLocal, Json{{"active", true}, {"quality", "high"}}));
    auto ownedState = [&] {
        for (const auto& m : receivedOf(PeerSignalType::recording))
            if (m.payloadText("ownerPeerId"))
                return std::optional<SignalingMessage>(m);
        return std::optional<SignalingMessage>();
    };
    ASSERT_TRUE(runUntil([&] { return ownedState().has_value(); }, 5000));
    auto state = *ownedState();
    EXPECT_EQ(state.toPeerId, owner);  // every admitted parent, each by name
    EXPECT_EQ(state.payloadText("ownerPeerId"), owner);
    EXPECT_EQ(state.payloadText("sink"), "parentLocal");
    // A second parent is refused, alone; the owner's recording goes on.
    const std::size_t seen = received.size();
    deliver(baby,
            from(PeerSignalType::recordingParentLocal, Json{{"active", true}}, "parent", "secondparent"));
    EXPECT_FALSE(baby->recordingError());  // not the baby station's failure: only the asker hears it
    EXPECT_TRUE(baby->recording());
    spin(200);
    // Not sent to the owner (who may still be hearing of its own start, late on a busy machine).
    for (std::size_t i = seen; i < received.size(); ++i)
        EXPECT_EQ(received[i].payload.value_or(Json()).dump().find("recording_busy"), std::string::npos);
    deliver(baby,
            from(PeerSignalType::recordingParentLocal, Json{{"active", false}}, "parent", "secondparent"));
    EXPECT_TRUE(baby->recording());  // not the owner's to stop
    // The owner hangs up: the slot is free and the room hears it.
    deliver(baby, from(PeerSignalType::hangup));
    EXPECT_FALSE(baby->recording());

    // Recording on the station itself, without a recorder of its own: refused with the reason.
    auto unsupported = test::start(baby->setRecording(true, std::nullopt, RecordingQuality::low));
    ASSERT_TRUE(runUntil([&] { return unsupported->done(); }));
    EXPECT_FALSE(baby->recording());
    EXPECT_EQ(errorText(*baby), "Unsupported operation: Local recording is only supported on Android/iOS");
}

TEST_F(ControllerTest, ABabyStationRecordingItselfReportsEveryFifteenSeconds) {
    int starts = 0;
    std::function<void(const std::string&, bool)> failed;
    ownRecording = {[&](engine::StreamPtr, RecordingQuality) -> QCoro::Task<Result<void>> {
                        ++starts;
                        co_return Result<void>{};
                    },
                    []() -> QCoro::Task<> { co_return; },
                    [&](auto listener) { failed = std::move(listener); },
                    [] { return std::string("~/Videos/Crivana"); }};
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);  // the offer opened the camera
    deliver(baby,
            from(PeerSignalType::recording, Json{{"active", true}, {"sink", "baby"}, {"quality", "high"}}));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(baby->recording());
    ASSERT_TRUE(waitFor(PeerSignalType::recording));
    spin(300);  // the state sent after the offer, and the one after the start
    const std::size_t first = receivedOf(PeerSignalType::recording).size();
    for (int second = 1; second <= 46; ++second) {
        clock.advance(1s);
        spin(5);
    }
    ASSERT_TRUE(waitFor(PeerSignalType::recording, first + 3));
    spin(100);
    EXPECT_EQ(receivedOf(PeerSignalType::recording).size(), first + 3);  // at 15, 30 and 45 s
    EXPECT_EQ(receivedOf(PeerSignalType::recording).back().payloadValue("elapsedMs")->get<int>(), 45000);
    // Its parents hear where the files go, to say so when the recording stops.
    EXPECT_EQ(receivedOf(PeerSignalType::recording).back().payloadText("folder"), "~/Videos/Crivana");
    // Its recorder fails and stops: the station and the room hear it at once.
    ASSERT_TRUE(failed);
    failed("Recording stopped: the disk is full", true);
    ASSERT_TRUE(runUntil([&] { return !baby->recording(); }, 2000));
    EXPECT_EQ(errorText(*baby), "Recording stopped: the disk is full");
    ASSERT_TRUE(runUntil(
        [&] {
            auto last = receivedOf(PeerSignalType::recording).back();
            return last.payloadText("error") == errorText(*baby) && !last.payloadValue("active")->get<bool>();
        },
        5000));
    EXPECT_EQ(receivedOf(PeerSignalType::recording).back().payloadText("errorCode"), "interrupted");
    // A station without a recorder: the failure goes to the room.
    ownRecording = {};
    auto bare = make(DeviceRole::baby);
    start(bare, DeviceRole::parent, "654321");
    deliver(bare, from(PeerSignalType::recording, Json{{"active", true}, {"sink", "baby"}}));
    EXPECT_EQ(errorText(*bare), "Unsupported operation: Local recording is only supported on Android/iOS");
    ASSERT_TRUE(runUntil(
        [&] {
            const auto reports = receivedOf(PeerSignalType::recording);
            return !reports.empty() && reports.back().payloadText("error") == errorText(*bare);
        },
        5000));
}

TEST(RecordingSlot, OneRecordingAtATimeWhoeverAsked) {
    using Answer = RecordingSlot::Answer;
    using Holder = RecordingSlot::Holder;
    struct Step {
        const char* what;
        std::function<Answer(RecordingSlot&)> ask;
        Answer answer;
        Holder holder;
        std::optional<std::string> owner;
    };
    auto parent = [](std::string id) { return [id](RecordingSlot& s) { return s.askForParent(id); }; };
    auto release = [](std::optional<std::string> id) {
        return [id](RecordingSlot& s) { return s.releaseParent(id); };
    };
    auto station = [](RecordingSlot& s) { return s.askForStation(); };
    auto stationStops = [](RecordingSlot& s) { return s.releaseStation(); };
    const Step steps[] = {
        {"a parent takes the free slot", parent("a"), Answer::granted, Holder::parent, "a"},
        {"the same parent again", parent("a"), Answer::granted, Holder::parent, "a"},
        {"another parent", parent("b"), Answer::refused, Holder::parent, "a"},
        {"the station itself", station, Answer::refused, Holder::parent, "a"},
        {"another parent's stop", release("b"), Answer::ignored, Holder::parent, "a"},
        {"the station's own stop", stationStops, Answer::ignored, Holder::parent, "a"},
        {"the holder's stop", release("a"), Answer::granted, Holder::none, std::nullopt},
        {"the station records itself", station, Answer::granted, Holder::station, std::nullopt},
        {"a parent while it does", parent("b"), Answer::refused, Holder::station, std::nullopt},
        {"a parent's stop while it does", release("b"), Answer::ignored, Holder::station, std::nullopt},
        {"the station stops", stationStops, Answer::granted, Holder::none, std::nullopt},
        {"a parent again", parent("b"), Answer::granted, Holder::parent, "b"},
        {"a stop without a sender", release(std::nullopt), Answer::granted, Holder::none, std::nullopt},
    };
    RecordingSlot slot;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.ask(slot), step.answer);
        EXPECT_EQ(slot.holder(), step.holder);
        EXPECT_EQ(slot.owner(), step.owner);
    }
}

TEST_F(ControllerTest, ABabyStationRecordingItselfRefusesAParentLocalRecordingAndSaysWhichRuns) {
    ownRecording = {
        [](engine::StreamPtr, RecordingQuality) -> QCoro::Task<Result<void>> { co_return Result<void>{}; },
        []() -> QCoro::Task<> { co_return; }};
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    ASSERT_TRUE(
        *finish(baby->setRecording(true, std::nullopt, RecordingQuality::medium)));  // from its own screen
    EXPECT_TRUE(baby->recording());
    spin(200);
    const std::size_t before = receivedOf(PeerSignalType::recording).size();
    deliver(baby, from(PeerSignalType::recordingParentLocal, Json{{"active", true}, {"quality", "high"}}));
    ASSERT_TRUE(waitFor(PeerSignalType::recording, before + 1));
    const auto answer = receivedOf(PeerSignalType::recording).back();
    EXPECT_EQ(answer.toPeerId, other->peerId());
    EXPECT_EQ(answer.payloadText("error"), "recording_busy");
    EXPECT_EQ(answer.payloadText("errorCode"), "busy");
    EXPECT_EQ(answer.payloadText("sink"), "baby");  // what runs is the station's own
    EXPECT_TRUE(answer.payloadValue("active")->get<bool>());
    EXPECT_FALSE(answer.payloadText("ownerPeerId"));
    EXPECT_TRUE(baby->recording());
    EXPECT_EQ(baby->recordingSink(), RecordingSink::baby);
    // Its stop for a recording it does not hold changes nothing either.
    deliver(baby, from(PeerSignalType::recordingParentLocal, Json{{"active", false}}));
    EXPECT_TRUE(baby->recording());
    EXPECT_EQ(baby->recordingSink(), RecordingSink::baby);
}

TEST_F(ControllerTest, AParentMirroringAnotherParentsRecordingKeepsItThroughALinkBlip) {
    FakeWriterChannel writer{recorder};
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    auto pc = engine->connections.at(0);
    pc->setIceState(IceConnectionState::Connected);
    deliver(parent,
            from(PeerSignalType::recording,
                 Json{{"active", true}, {"sink", "parentLocal"}, {"ownerPeerId", "firstparent"}}, "baby"));
    ASSERT_TRUE(parent->recording());
    // The flag for a recording in the room and the flag for one written on this computer are
    // separate. Here only the first is set, so this station must neither stop the recording nor
    // say that a file was saved.
    EXPECT_FALSE(parent->recordingHere());
    const std::size_t sent = received.size();
    pc->setIceState(IceConnectionState::Disconnected);
    // Six seconds are beyond the debounce of 4 s, so the link is really given up and this is not
    // just a short gap.
    clock.advance(6s);
    spin(100);
    EXPECT_TRUE(parent->recording());
    EXPECT_FALSE(parent->recordingError());
    // Not this station's to stop: nothing is written, nothing sent, nothing said as saved.
    EXPECT_TRUE(*finish(parent->setRecording(false)));
    spin(100);
    EXPECT_TRUE(parent->recording());
    // Looks only at messages sent after the disconnect. A message about the slot from this parent
    // could end a recording that belongs to another.
    for (std::size_t i = sent; i < received.size(); ++i)
        EXPECT_NE(received[i].type, PeerSignalType::recordingParentLocal);
    EXPECT_TRUE(writer.calls.empty());
    EXPECT_FALSE(parent->parentLocalRecording().lastSavedPath());
}

TEST_F(ControllerTest, ARefusalThatOvertakesItsOwnClaimLeavesNoRecordingShown) {
    FakeWriterChannel writer{recorder};
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby);
    deliver(parent, from(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, "baby"));
    auto pc = engine->connections.at(0);
    auto video = std::make_shared<FakeTrack>("v1", "video", true);
    video->frame = QByteArray(64, 'x').replace(0, 4, "\x89PNG");
    auto stream = std::make_shared<FakeStream>("s1");
    stream->addTrack(video);
    pc->receiveTrack(video, {stream});
    // The refusal arrives the moment the recording writes, before its claim has been sent.
    auto& service = parent->parentLocalRecording();
    // The callback already in place is kept and called first, so the controller still hears of
    // each change and the test only adds to it.
    auto told = service.onChanged;
    bool refused = false;
    service.onChanged = [&] {
        told();
        // Handling the refusal changes the recording again and calls this function a second time.
        // The flag makes sure that the refusal is delivered once.
        if (!refused && service.phase() == RecordingPhase::recording) {
            refused = true;
            // Started and not awaited, because this runs inside a callback of the recording that
            // is still starting. Waiting here would hold up the very start that the refusal is
            // meant to overtake.
            test::start(parent->onSignal(from(PeerSignalType::recording,
                                              Json{{"active", true},
                                                   {"sink", "parentLocal"},
                                                   {"ownerPeerId", "firstparent"},
                                                   {"error", "recording_busy"}},
                                              "baby")));
        }
    };
    auto started = test::start(
        parent->setRecording(true, dir.path(), RecordingQuality::medium, RecordingSink::parentLocal));
    // The request may return before the writer has stopped, so both are awaited before the checks.
    ASSERT_TRUE(runUntil([&] { return started->done() && !service.isActive(); }, 5000));
    EXPECT_TRUE(refused);
    EXPECT_FALSE(*started->value);
    EXPECT_FALSE(parent->recording());
    EXPECT_EQ(recordingErrorCode(parent->recordingError()), RecordingErrorCode::busy);
    // Every start of the writer has its stop, so no file stays open after the refusal.
    EXPECT_EQ(writer.count("start"), writer.count("stop"));
}

namespace {

// The screen saver on a bus of its own, as a service that takes calls and answers only when told.
struct SilentScreenSaver : QDBusVirtualObject {
    std::vector<QDBusMessage> calls;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        // The call is kept because a later reply has to be made from the message it answers.
        // Returning true tells Qt that the call was taken care of, so no error reply is sent and
        // the caller goes on waiting.
        calls.push_back(message);
        return true;
    }
};

// A screen saver that does not answer never holds the window's event loop: the inhibit is asked for
// and waited on while everything else goes on.
TEST(KeepAwake, AScreenSaverThatDoesNotAnswerNeverHoldsTheWindow) {
    QProcess daemon;
    // A private bus keeps the test away from the real screen saver of the desktop it runs on. The
    // daemon prints its address on standard output, which is the only way to learn it, so the
    // first line is awaited and read.
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    if (!daemon.waitForStarted(5000))
        GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    {
        // Two named connections to the same bus, one for the service and one for the window. The
        // call then really travels over the bus instead of staying within one connection.
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("screensaver"));
        ASSERT_TRUE(service.isConnected());
        SilentScreenSaver saver;
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver));
        QTemporaryDir dir;
        const QString prefs = dir.filePath("prefs.ini");
        SettingsService settings([prefs] { return std::make_unique<QSettings>(prefs, QSettings::IniFormat); },
                                 {});
        finish(settings.init());
        KeepAliveService keepAwake(settings,
                                   QDBusConnection::connectToBus(address, QStringLiteral("window")));
        int ticks = 0;
        // Fires every 10 ms as long as the event loop runs. A blocking call would stop it, so its
        // count tells waiting in the background from holding up the loop.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
        ticker.start(10);
        auto starting = crivana::test::start(keepAwake.start());
        spin(1000);
        // One second allows for about 100 ticks. Asking for more than 40 leaves room for a busy
        // machine and is still far from the few that a blocked loop would give.
        EXPECT_GT(ticks, 40);  // the loop went on while the answer was awaited
        EXPECT_FALSE(starting->done());
        ASSERT_EQ(saver.calls.size(), 1u);
        EXPECT_EQ(saver.calls[0].member(), QStringLiteral("Inhibit"));
        // The reply carries an unsigned 32-bit number as the screen saver interface defines it.
        // The caller needs it again to end the inhibit.
        service.send(saver.calls[0].createReply(QVariant::fromValue(std::uint32_t(42))));
        EXPECT_TRUE(runUntil([&] { return starting->done(); }, 3000));
        EXPECT_TRUE(keepAwake.held());
        finish(keepAwake.stop());
        EXPECT_TRUE(runUntil([&] { return saver.calls.size() == 2; }, 3000));
        ASSERT_EQ(saver.calls.size(), 2u);
        EXPECT_EQ(saver.calls[1].member(), QStringLiteral("UnInhibit"));
        // The object is taken off the connection while it still exists, because the registration
        // holds only a pointer to it.
        service.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    }
    // Named connections live on in Qt after the handles to them are gone, so they are closed by
    // name, after the block and before the daemon ends.
    QDBusConnection::disconnectFromBus(QStringLiteral("screensaver"));
    QDBusConnection::disconnectFromBus(QStringLiteral("window"));
    daemon.kill();
    daemon.waitForFinished(3000);
}

}  // namespace

// Through the session's routing, as the messages arrive: a control that nothing routes fails here.
TEST_F(ControllerTest, EachControlIsCarriedOutByTheBabyStationReportedAndMirroredByTheParent) {
    struct Row {
        PeerSignalType type;
        std::optional<Json> request;  // what a parent sends
        Json report;                  // what the baby station says is in force then
        std::function<bool(const WebRtcController&)> inForce;
    };
    const Row rows[]{
        {PeerSignalType::torch, Json{{"active", true}}, Json{{"active", true}},
         [](const WebRtcController& c) { return c.torchOn(); }},
        {PeerSignalType::displayMode, Json{{"mode", "black"}}, Json{{"mode", "black"}},
         [](const WebRtcController& c) { return c.displayMode() == BabyDisplayMode::black; }},
        {PeerSignalType::switchCamera, std::nullopt, Json{{"front", true}},
         [](const WebRtcController& c) { return c.frontCamera(); }},
    };
    // The baby station carries each out and reports it to every parent.
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(name(row.type)));
        EXPECT_TRUE(BabyControls::isControl(row.type));
        EXPECT_FALSE(row.inForce(*baby));
        deliver(baby, from(row.type, row.request));
        EXPECT_TRUE(row.inForce(*baby));
        ASSERT_TRUE(waitFor(row.type));
        EXPECT_EQ(receivedOf(row.type).back().payload, std::optional<Json>(row.report));
    }
    EXPECT_FALSE(BabyControls::isControl(PeerSignalType::cryAlert));

    // A parent takes on what its baby station reports, and nothing another parent says.
    auto parent = make(DeviceRole::parent);
    start(parent, DeviceRole::baby, "654321");
    int changes = 0;
    QObject guard;
    QObject::connect(&parent->babyControls(), &BabyControls::changed, &guard, [&] { ++changes; });
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(name(row.type)));
        changes = 0;
        deliver(parent, from(row.type, row.report, "parent", "another-parent"));
        EXPECT_FALSE(row.inForce(*parent));  // another parent's word is no report
        deliver(parent, from(row.type, row.report, "baby"));
        EXPECT_TRUE(row.inForce(*parent));
        EXPECT_EQ(changes, 1);
    }
    spin(100);
    EXPECT_TRUE(receivedOf(PeerSignalType::torch).empty());  // a mirror sends nothing back

    // The torch goes out by itself after a minute, and says so.
    auto alone = make(DeviceRole::baby);
    start(alone, DeviceRole::parent, "111222");
    auto camera = std::static_pointer_cast<FakeTrack>(engine->streams.back()->videoTracks()[0]);
    deliver(alone, from(PeerSignalType::torch, Json{{"active", true}}));
    clock.advance(Millis(59'000));
    EXPECT_TRUE(alone->torchOn());
    clock.advance(Millis(1'000));
    EXPECT_FALSE(alone->torchOn());
    EXPECT_EQ(camera->torchCalls.back(), false);
    ASSERT_TRUE(waitFor(PeerSignalType::torch, 2));
    EXPECT_EQ(receivedOf(PeerSignalType::torch).back().payload, std::optional<Json>(Json{{"active", false}}));
}

TEST(ConnectionStats, ThePathIsTheSelectedPairsOrElseAnyCandidatesAndTheLevelTheSentSounds) {
    using engine::StatsReport;
    const StatsReport pair{"P1", "candidate-pair",
                           Json{{"selected", true}, {"localCandidateId", "L1"}, {"remoteCandidateId", "R1"}}};
    // Each case gives a list of reports and the expected label. With a selected pair only its two
    // ends count, even when just one of them is in the list. A candidate type of null is read as
    // unknown and gives an empty label, the same as no reports at all.
    const struct {
        std::vector<StatsReport> reports;
        std::string label;
    } cases[] = {
        // The selected pair's ends, not another candidate's.
        {{{"L0", "local-candidate", Json{{"candidateType", "relay"}}},
          pair,
          {"L1", "local-candidate", Json{{"candidateType", "host"}}},
          {"R1", "remote-candidate", Json{{"candidateType", "srflx"}}}},
         "LAN\u2192P2P"},
        // No pair says it is selected: any candidate.
        {{{"L0", "local-candidate", Json{{"candidateType", "host"}}},
          {"R0", "remote-candidate", Json{{"candidateType", "prflx"}}}},
         "LAN\u2192P2P"},
        {{{"R0", "remote-candidate", Json{{"candidateType", "relay"}}}}, "relay"},
        {{pair, {"L1", "local-candidate", Json{{"candidateType", "host"}}}}, "LAN"},
        {{{"L0", "local-candidate", Json{{"candidateType", nullptr}}}}, ""},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connection_stats::pathLabel(connection_stats::pathEnds(c.reports)), c.label) << c.label;

    // The video source is passed over although it has a level. Levels go up to 1.0, so the
    // reported 1.7 is cut to that.
    EXPECT_EQ(connection_stats::sentAudioLevel(
                  {{"V", "media-source", Json{{"kind", "video"}, {"audioLevel", 1}}},
                   {"A", "media-source", Json{{"kind", "audio"}, {"audioLevel", 1.7}}}}),
              1.0);
    // Received sound is not what this station sends. The result is empty and not 0.0, so no level
    // can be told from silence.
    EXPECT_EQ(connection_stats::sentAudioLevel(
                  {{"I", "inbound-rtp", Json{{"kind", "audio"}, {"audioLevel", 0.5}}}}),
              std::nullopt);
}

TEST(ParentRecording, MirrorsTheBabyStationsReportsAndGivesBackASlotItDoesNotUse) {
    ManualClock clock(QDateTime(QDate(2026, 5, 1), QTime(22, 0), Qt::UTC));
    auto engine = std::make_shared<FakeEngine>();
    struct Case {
        const char* what;
        std::string fromRole;
        Json payload;
        bool active;
        RecordingSink sink;
        std::optional<std::string> folder;
        bool givesBack;
        Millis elapsed{0};
    };
    const Case cases[]{
        {"the baby station records itself",
         "baby",
         {{"active", true}, {"sink", "baby"}, {"elapsedMs", 5000}, {"folder", " /home/b/Videos "}},
         true,
         RecordingSink::baby,
         "/home/b/Videos",
         false,
         Millis(5000)},
        {"a folder that is more than one line of text",
         "baby",
         {{"active", false}, {"sink", "baby"}, {"folder", "/home/b\n/Videos"}},
         false,
         RecordingSink::baby,
         std::nullopt,
         false},
        {"another parent records on its computer",
         "baby",
         {{"active", true}, {"sink", "parentLocal"}, {"ownerPeerId", "other"}},
         true,
         RecordingSink::parentLocal,
         std::nullopt,
         false},
        {"a slot kept for this station, which writes nothing",
         "baby",
         {{"active", true}, {"sink", "parentLocal"}, {"ownerPeerId", "self"}},
         false,
         RecordingSink::parentLocal,
         std::nullopt,
         true},
        {"a parent's request, which only a baby station carries out",
         "parent",
         {{"active", true}, {"sink", "baby"}},
         false,
         RecordingSink::baby,
         std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPort port(DeviceRole::parent);
        port.roomValue = "123456";
        std::vector<std::pair<PeerSignalType, Json>> told;
        port.onTell = [&](PeerSignalType type, std::optional<std::string>, std::optional<Json> payload) {
            told.emplace_back(type, payload.value_or(Json()));
            return Result<void>{};
        };
        RecordingState state(clock, [] {});
        auto file = std::make_shared<ParentLocalRecordingService>(clock, nullptr,
                                                                  MethodChannel{QStringLiteral("nobody")});
        ParentRecording recording(port, clock, state, file, engine->createVideoRenderer());
        SignalingMessage report;
        report.type = PeerSignalType::recording;
        report.fromRole = c.fromRole;
        report.payload = c.payload;
        test::start(recording.handle(report));
        spin(5);
        EXPECT_EQ(state.active(), c.active);
        if (c.active) {
            EXPECT_EQ(recording.sink(), c.sink);
            EXPECT_EQ(recording.startedAt(), clock.now().addMSecs(-c.elapsed.count()));
        }
        EXPECT_EQ(recording.babyRecordingsFolder(), c.folder);
        EXPECT_FALSE(recording.here());
        if (c.givesBack) {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].first, PeerSignalType::recordingParentLocal);
            EXPECT_EQ(told[0].second.value("active", true), false);
        } else {
            EXPECT_TRUE(told.empty());
        }
    }
}

TEST(CryAlerts, TheBabyStationTellsEachCryUntilTheRoomHasItAndKeepsItForAParentThatComesBack) {
    ManualClock clock;
    bool link = false;
    int failuresLeft = 0;
    std::vector<std::pair<std::optional<std::string>, Json>> delivered;
    TestPort babyPort(DeviceRole::baby);
    babyPort.roomValue = "123456";
    babyPort.linkUpFn = [&] { return link; };
    babyPort.onTell = [&](PeerSignalType, std::optional<std::string> to,
                          std::optional<Json> payload) -> Result<void> {
        if (failuresLeft > 0) {
            --failuresLeft;
            return Error{"server unreachable"};
        }
        delivered.emplace_back(std::move(to), std::move(*payload));
        return Result<void>{};
    };
    CryAlerts baby(babyPort, clock);
    auto seconds = [&](int count) {
        for (int i = 0; i < count; ++i) {
            clock.advance(1s);
            spin(5);
        }
    };

    // A cry without any parent linked is kept, with its onset, for the parent that comes back;
    // a release of none changes nothing.
    EXPECT_FALSE(baby.detected(false));
    ASSERT_TRUE(baby.detected(true));
    const std::int64_t away = clock.now().toMSecsSinceEpoch();
    EXPECT_FALSE(baby.detected(true));
    baby.relinked("back-parent", away - 5000);
    spin(5);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], std::make_pair(std::optional<std::string>("back-parent"),
                                           Json{{"active", true}, {"onset", away}}));
    // One that came and went while a parent was away: told, with its release.
    ASSERT_TRUE(baby.detected(false));
    delivered.clear();
    baby.relinked("late-parent", away - 1000);
    baby.relinked("parent-away-since-after-it", away + 1000);
    baby.relinked("new-parent", std::nullopt);
    spin(5);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].second, (Json{{"active", true}, {"onset", away}}));
    EXPECT_EQ(delivered[1],
              std::make_pair(std::optional<std::string>("late-parent"), Json{{"active", false}}));
    delivered.clear();

    link = true;
    clock.advance(1s);
    ASSERT_TRUE(baby.detected(true));
    const std::int64_t onset = clock.now().toMSecsSinceEpoch();
    EXPECT_EQ(baby.onset(), onset);

    // The room cannot be reached for two seconds: the alert goes out once it can.
    failuresLeft = 2;
    baby.tell(true);
    spin(5);
    EXPECT_TRUE(delivered.empty());
    seconds(2);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].second, (Json{{"active", true}, {"onset", onset}}));

    // Unreachable for longer: a newer state for the room replaces one not yet out, but an alert for
    // one parent is kept; after six seconds of trying an alert is given up.
    delivered.clear();
    failuresLeft = 100;
    baby.tell(true);
    baby.tell(true, "late-parent");
    ASSERT_TRUE(baby.detected(false));
    baby.tell(false);
    spin(5);
    EXPECT_EQ(failuresLeft, 99);  // the room's first state was tried once, then replaced
    seconds(7);
    EXPECT_TRUE(delivered.empty());  // the parent's given up after six seconds; the room's goes on
    failuresLeft = 0;
    seconds(2);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], std::make_pair(std::optional<std::string>(), Json{{"active", false}}));

    // A parent: a repeat is no news, another onset is a new cry even without the release between,
    // a cry that comes without a link is not raised, and cries heard only once they were over (a
    // later alert of the same delivery follows) are news to note but raise no alarm.
    TestPort parentPort(DeviceRole::parent);  // in no room: it tells nothing
    parentPort.linkUpFn = [&] { return link; };
    CryAlerts parent(parentPort, clock);
    auto alert = [](std::optional<Json> payload, bool followed = false) {
        SignalingMessage message;
        message.type = PeerSignalType::cryAlert;
        message.fromRole = "baby";
        message.payload = std::move(payload);
        message.followedInDelivery = followed;
        return message;
    };
    struct Step {
        const char* what;
        bool link;
        Json payload;
        bool news;
        bool active;
        bool followed = false;
    };
    const Step steps[]{
        {"a cry", true, {{"active", true}, {"onset", 1000}}, true, true},
        {"its repeat", true, {{"active", true}, {"onset", 1000}}, false, true},
        {"a new cry, its release lost", true, {{"active", true}, {"onset", 9000}}, true, true},
        {"the release", true, {{"active", false}}, true, false},
        {"a second release", true, {{"active", false}}, false, false},
        {"a cry without a link", false, {{"active", true}, {"onset", 12000}}, false, false},
        {"a malformed alert", true, {{"active", "yes"}}, false, false},
        {"a cry over by the time it was heard",
         true,
         {{"active", true}, {"onset", 13000}},
         true,
         false,
         true},
        {"its release", true, {{"active", false}}, false, false, true},
        {"the same cry again", true, {{"active", true}, {"onset", 13000}}, false, false, true},
        {"another one", true, {{"active", true}, {"onset", 14000}}, true, false, true},
    };
    // A screen hears of a change of the state, not of each cry's news.
    std::vector<bool> told;
    QObject::connect(&parent, &CryAlerts::activeChanged, &parent,
                     [&](bool active) { told.push_back(active); });
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        link = step.link;
        const bool was = parent.active();
        told.clear();
        EXPECT_EQ(parent.received(alert(step.payload, step.followed)), step.news);
        EXPECT_EQ(parent.active(), step.active);
        EXPECT_EQ(told, was == step.active ? std::vector<bool>{} : std::vector<bool>{step.active});
    }
    link = true;
    ASSERT_TRUE(parent.received(alert(Json{{"active", true}, {"onset", 15000}})));
    told.clear();
    EXPECT_TRUE(parent.clear());  // its link went
    EXPECT_FALSE(parent.active());
    EXPECT_FALSE(parent.clear());
    EXPECT_EQ(told, std::vector<bool>{false});
}

TEST(ConnectionWatch, ALinkIsLostWithoutAConnectionOrWithoutPicturesAndSoundForTheTimeSet) {
    // Each case: what keeps coming each second for 30 s, then the second at which the link
    // counts as lost (0: never). The time set is 20 s.
    struct Case {
        const char* what;
        bool connected, pictures, sound;
        int lostAt;
    } cases[] = {
        {"pictures on a link", true, true, false, 0},
        {"sound alone on a link", true, false, true, 0},
        {"a frozen picture on a link", true, false, false, 20},
        {"sound without a link", false, false, true, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        std::uint64_t blocks = 0;
        ConnectionWatch watch(
            {clock, [&] { return c.connected; }, [&] { return blocks; }, [] { return 20s; }});
        std::vector<bool> told;
        QObject::connect(&watch, &ConnectionWatch::lostChanged, &watch,
                         [&](bool lost) { told.push_back(lost); });
        watch.start();
        int lostAt = 0;
        for (int second = 1; second <= 30; ++second) {
            if (c.pictures)
                watch.picture();
            if (c.sound)
                ++blocks;
            clock.advance(1s);
            if (watch.lost() && !lostAt)
                lostAt = second;
        }
        EXPECT_EQ(lostAt, c.lostAt);
        EXPECT_EQ(told, c.lostAt ? std::vector<bool>{true} : std::vector<bool>{});
        // A link made anew clears it at the next look; stopping clears it at once.
        watch.linked();
        watch.picture();
        clock.advance(1s);
        EXPECT_FALSE(watch.lost());
        watch.stop();
        EXPECT_FALSE(watch.lost());
        clock.advance(60s);
        EXPECT_FALSE(watch.lost());
    }
}

TEST(TalkBack, TheMicrophoneRidesMutedInTheAnswerAndIsOfferedOnceWhenItCouldNotBe) {
    // Each case: whether the microphone could go into the answer, and the offers talking then needs.
    struct Case {
        const char* what;
        bool inAnswer;
        std::size_t offers;
    } cases[] = {{"carried by the answer", true, 0}, {"not carried by the answer", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEngine engine;
        auto pc = std::make_shared<FakePeerConnection>("pc1", Json::object());
        bool linked = true;
        std::vector<engine::SessionDescription> offers;
        TalkBack talk({engine, [&]() -> engine::PeerConnectionPtr { return linked ? pc : nullptr; },
                       [&](engine::SessionDescription offer) -> QCoro::Task<Result<void>> {
                           offers.push_back(std::move(offer));
                           co_return Result<void>{};
                       }});
        std::vector<bool> told;
        QObject::connect(&talk, &TalkBack::activeChanged, &talk, [&](bool on) { told.push_back(on); });
        auto lastMute = [&] { return engine.trackMutes.back().second; };

        if (!c.inAnswer)
            engine.failGetUserMedia = Error{"microphone busy"};
        EXPECT_EQ(finish(talk.attach(pc)), c.inAnswer);
        engine.failGetUserMedia.reset();
        EXPECT_EQ(pc->senders.size(), c.inAnswer ? 1u : 0u);
        if (c.inAnswer) {
            EXPECT_TRUE(lastMute());
        }
        EXPECT_EQ(engine.muteMode, "inputMixer");

        // Talking, twice over: one offer at most, and the microphone open only while talking.
        for (int round = 0; round < 2; ++round) {
            finish(talk.set(true));
            EXPECT_TRUE(talk.active());
            EXPECT_FALSE(lastMute());
            finish(talk.set(false));
            EXPECT_FALSE(talk.active());
            EXPECT_TRUE(lastMute());
        }
        EXPECT_EQ(offers.size(), c.offers);
        EXPECT_EQ(pc->senders.size(), 1u);
        EXPECT_FALSE(engine.microphoneMuted.has_value());  // never the whole microphone
        EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));

        // Without a connection the button stays off; released, nothing is left open.
        linked = false;
        finish(talk.set(true));
        EXPECT_FALSE(talk.active());
        linked = true;
        finish(talk.set(true));
        talk.release();
        EXPECT_FALSE(talk.active());
        EXPECT_TRUE(engine.streams.back()->disposed);
    }
}

TEST(PeerTable, AConnectionIsMadeOnceForEveryoneWhoAsksAndTheBabyStationIsTheOneNamedOrFirstUp) {
    PeerTable table;
    Completion release;
    int made = 0;
    std::optional<Error> failure;
    auto connect = [&]() -> QCoro::Task<Result<engine::PeerConnectionPtr>> {
        ++made;
        co_await release.wait();
        if (failure)
            co_return *failure;
        engine::PeerConnectionPtr pc =
            std::make_shared<FakePeerConnection>("pc" + std::to_string(made), Json::object());
        co_return pc;
    };
    int told = 0;
    auto tell = [&](const PeerTable::Link&) { ++told; };

    // Two asking at once while the connection is made: one connection, the same link for both.
    auto first = table.ensure("a", connect, tell);
    auto second = table.ensure("a", connect, tell);
    release.finish();
    auto a1 = finish(std::move(first)), a2 = finish(std::move(second));
    ASSERT_TRUE(a1 && *a1 && a2 && *a2);
    EXPECT_EQ(a1->value(), a2->value());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(told, 1);

    // A connection that cannot be made fails whoever waited for it, and leaves no link.
    failure = Error{"no more connections"};
    auto b = finish(table.ensure("b", connect, tell));
    ASSERT_TRUE(b);
    EXPECT_FALSE(*b);
    EXPECT_EQ(table.links().size(), 1u);
    failure.reset();
    ASSERT_TRUE(finish(table.ensure("b", connect, tell)));
    ASSERT_TRUE(finish(table.ensure("c", connect, tell)));

    // Without a name, the first link that came up is the baby station, else the first link.
    EXPECT_EQ(table.connected(), 0);
    table.find("c")->connected = true;
    EXPECT_TRUE(table.linkUp());
    EXPECT_EQ(table.resolveBabyPeerId(), "c");
    table.setBabyPeerId("b");
    EXPECT_EQ(table.resolveBabyPeerId(), "b");
    EXPECT_EQ(table.remove("b")->peerId, "b");
    EXPECT_EQ(table.remove("b"), nullptr);
    EXPECT_EQ(table.removeAll().size(), 2u);
    EXPECT_TRUE(table.empty());
}

TEST(RecordingState, ARepeatedReportKeepsTheStartAndAnErrorShownForAWhileGoesByItself) {
    ManualClock clock;
    int cleared = 0;
    RecordingState state(clock, [&] { ++cleared; });
    const QDateTime t0 = clock.now();
    EXPECT_FALSE(state.startedAt());

    state.run(RecordingSink::baby, t0);
    clock.advance(5s);
    state.run(RecordingSink::baby, clock.now(), true);  // the same recording reported again
    EXPECT_EQ(state.startedAt(), t0);
    state.run(RecordingSink::parentLocal, clock.now());  // another one
    EXPECT_EQ(state.startedAt(), clock.now());
    EXPECT_TRUE(state.runsOn(RecordingSink::parentLocal));
    state.stop();
    EXPECT_FALSE(state.active());
    EXPECT_FALSE(state.startedAt());
    EXPECT_EQ(state.sink(), RecordingSink::parentLocal);
    state.run(RecordingSink::parentLocal, clock.now(), true);  // nothing ran: a start of its own
    EXPECT_EQ(state.startedAt(), clock.now());
    state.reset();
    EXPECT_EQ(state.sink(), RecordingSink::baby);

    // Shown for 8 s unless replaced; one that stays, stays.
    state.showError(Error{"Recording failed"});
    clock.advance(7s);
    state.showError(Error{"No save folder selected"});
    clock.advance(7s);
    EXPECT_EQ(state.error()->message, "No save folder selected");
    clock.advance(1s);
    EXPECT_FALSE(state.error());
    EXPECT_EQ(cleared, 1);
    state.showError(Error{"Recording failed"});
    state.setError(recordingError(RecordingErrorCode::busy, "recording_busy"));
    clock.advance(60s);
    EXPECT_EQ(recordingErrorCode(state.error()), RecordingErrorCode::busy);
    EXPECT_TRUE(state.clearError());
    EXPECT_FALSE(state.clearError());
    EXPECT_EQ(cleared, 1);
}

TEST(LinkSupervision, ALinkThatDoesNotMeetOrStaysSilentIsLostAndReconnectedUnlessTheSessionEnds) {
    // Each case: the link as the timer finds it (none, down, up), what was armed, whether the
    // session is ending; then whether the link was given up and reconnection armed.
    enum class Link { none, down, up };
    struct Case {
        const char* what;
        Link link;
        bool silent, awaitingNew, ending;
        bool lost;
    } cases[] = {
        {"a connection that never met", Link::down, false, false, false, true},
        {"a connection that met", Link::up, false, false, false, false},
        {"no connection, none awaited", Link::none, false, false, false, false},
        {"no connection, a new one awaited", Link::none, false, true, false, true},
        {"silent and still down", Link::down, true, false, false, true},
        {"silent, then up again", Link::up, true, false, false, false},
        {"silent, and the link is gone", Link::none, true, false, false, false},
        {"lost while the session ends", Link::down, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        int lost = 0, attempts = 0;
        LinkSupervision supervision({clock,
                                     [&](const std::string&) -> std::optional<bool> {
                                         if (c.link == Link::none)
                                             return std::nullopt;
                                         return c.link == Link::up;
                                     },
                                     [&] { ++lost; }, [&] { return c.ending; },
                                     [&]() -> QCoro::Task<Result<void>> {
                                         ++attempts;
                                         co_return Error{"still no way"};
                                     }});
        if (c.silent)
            supervision.silent("baby", "disconnected");
        else
            supervision.expectConnection("baby", c.awaitingNew);
        clock.advance(c.silent ? 3'999ms : 27'999ms);
        EXPECT_EQ(lost, 0);
        clock.advance(1ms);
        EXPECT_EQ(lost, c.lost ? 1 : 0);
        EXPECT_EQ(supervision.reconnection().armed(), c.lost && !c.ending);
        supervision.linked();
        EXPECT_FALSE(supervision.reconnection().armed());
        clock.advance(60s);
        spin(5);
        EXPECT_EQ(attempts, 0);
    }
    // Ended before it fires: nothing at all.
    ManualClock clock;
    int lost = 0;
    LinkSupervision supervision({clock, [](const std::string&) { return std::optional<bool>(false); },
                                 [&] { ++lost; }, [] { return false; },
                                 []() -> QCoro::Task<Result<void>> { co_return Result<void>{}; }});
    supervision.expectConnection("baby");
    supervision.silent("baby", "disconnected");
    EXPECT_TRUE(supervision.connectTimeoutPending());
    supervision.stop();
    EXPECT_FALSE(supervision.connectTimeoutPending());
    clock.advance(60s);
    EXPECT_EQ(lost, 0);
}

TEST(NetworkPath, ALabelComesFromTheSelectedPairAndNothingOfALinkThatWentOutlivesIt) {
    ManualClock clock;
    bool connected = true;
    NetworkPath path(
        {clock, [](QCoro::Task<> task) { test::start(std::move(task)); }, [&] { return connected; }});
    int told = 0;
    QObject::connect(&path, &NetworkPath::changed, &path, [&] { ++told; });
    auto pc = std::make_shared<FakePeerConnection>("pc1", Json::object());
    auto seconds = [&](int count) {
        for (int i = 0; i < count * 10; ++i) {
            clock.advance(100ms);
            spin(1);
        }
    };

    // Nothing to tell yet: it looks again, and stops looking once the link is gone.
    path.linked(pc);
    spin(5);
    seconds(2);
    const int reads = pc->statsReads;
    EXPECT_GT(reads, 2);
    path.clear();
    seconds(30);
    EXPECT_EQ(pc->statsReads, reads);
    EXPECT_EQ(path.label(), "");

    // Told by the selected pair, once.
    pc->stats = {{"P1", "candidate-pair",
                  Json{{"selected", true}, {"localCandidateId", "L1"}, {"remoteCandidateId", "R1"}}},
                 {"L1", "local-candidate", Json{{"candidateType", "host"}}},
                 {"R1", "remote-candidate", Json{{"candidateType", "host"}}}};
    path.linked(pc);
    spin(5);
    seconds(2);
    EXPECT_EQ(path.label(), "LAN");
    EXPECT_EQ(told, 1);
    path.clear();
    EXPECT_EQ(path.label(), "");
}

// ---- Control requests at a bounded rate ------------------------------------------------------

namespace {
struct Applied {
    int n;
    Millis at;
};

QCoro::Task<Result<void>> noteApplied(std::vector<Applied>* log, int n, Millis at) {
    log->push_back({n, at});
    co_return Result<void>{};
}

ControlRequestLimiter::Apply note(std::vector<Applied>& log, const ManualClock& clock, int n) {
    return [&log, &clock, n] { return noteApplied(&log, n, clock.elapsed()); };
}

ControlRequestLimiter::Context limiterContext(ManualClock& clock,
                                              std::vector<std::string>* failures = nullptr,
                                              ControlRequestLimiter::Limits limits = {3, 500ms, 15s}) {
    return ControlRequestLimiter::Context{clock,
                                          [](QCoro::Task<> task) { crivana::test::start(std::move(task)); },
                                          [failures](ControlKind, const Error& error) {
                                              if (failures)
                                                  failures->push_back(error.message);
                                          },
                                          limits};
}
}  // namespace

TEST(ControlRequestLimiter, AFloodIsCarriedOutAtTheLimitAndTheNewestRequestWins) {
    struct Row {
        const char* flood;
        int count;
        Millis every;
        std::size_t applied;
    };
    const Row rows[]{
        {"all at once", 100, 0ms, 4},  // the burst, then the newest an interval later
        {"45 a second for two seconds", 90, 22ms, 7},
        {"4 a second for ten seconds", 40, 250ms, 23},
        {"at the limit", 20, 500ms, 20},
        {"slower than the limit", 6, 600ms, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flood);
        ManualClock clock;
        ControlRequestLimiter limiter(limiterContext(clock));
        std::vector<Applied> applied;
        for (int n = 0; n < row.count; ++n) {
            ASSERT_TRUE(finish(limiter.request("parent", ControlKind::torch, note(applied, clock, n))));
            clock.advance(row.every);
        }
        clock.advance(5s);
        EXPECT_EQ(applied.size(), row.applied);
        ASSERT_FALSE(applied.empty());
        EXPECT_EQ(applied.back().n, row.count - 1);
        EXPECT_EQ(limiter.waiting(), 0u);
        // However they come: never more than the burst and one an interval after.
        for (std::size_t i = 0; i < applied.size(); ++i)
            for (std::size_t j = i; j < applied.size(); ++j)
                EXPECT_LE(int(j - i) + 1, 3 + int((applied[j].at - applied[i].at) / 500ms)) << i << ".." << j;
    }
}

TEST(ControlRequestLimiter, ARequestTakesOfItsParentsLimitWhatItCostsTheBabyStation) {
    struct Row {
        ControlKind kind;
        std::size_t applied;  // of 45 a second for two seconds
    };
    const Row rows[]{
        {ControlKind::torch, 9},
        {ControlKind::videoQuality, 5},
        {ControlKind::stationRecording, 2},  // more than a burst: it waits for the whole of it
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(controlCost(row.kind));
        ManualClock clock;
        ControlRequestLimiter limiter(limiterContext(clock, nullptr, {}));
        std::vector<Applied> applied;
        for (int n = 0; n < 90; ++n) {
            ASSERT_TRUE(finish(limiter.request("parent", row.kind, note(applied, clock, n))));
            clock.advance(22ms);
        }
        clock.advance(5s);
        EXPECT_EQ(applied.size(), row.applied);
        EXPECT_EQ(applied.back().n, 89);
    }
}

TEST(ControlRequestLimiter, ParentsHaveLimitsOfTheirOwnAndEachKindWaitsInItsPlace) {
    ManualClock clock;
    ControlRequestLimiter limiter(limiterContext(clock));
    std::vector<Applied> applied;
    auto ask = [&](const char* parent, ControlKind kind, int n) {
        ASSERT_TRUE(finish(limiter.request(parent, kind, note(applied, clock, n))));
    };
    for (int n = 0; n < 10; ++n)
        ask("a", ControlKind::displayMode, n);
    ask("a", ControlKind::torch, 100);
    ask("a", ControlKind::displayMode, 10);  // in place of 9, still before the torch
    EXPECT_EQ(limiter.waiting(), 2u);
    ask("b", ControlKind::displayMode, 200);  // another parent: at once
    auto order = [&] {
        std::vector<int> out;
        for (const auto& one : applied)
            out.push_back(one.n);
        return out;
    };
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 200}));
    clock.advance(500ms);
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 200, 10}));
    clock.advance(500ms);
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 200, 10, 100}));

    // A parent that left: what waits for it is dropped, its limit stays.
    ask("a", ControlKind::torch, 101);
    EXPECT_EQ(limiter.waiting(), 1u);
    limiter.forget("a");
    clock.advance(5s);
    EXPECT_EQ(applied.back().n, 100);
    for (int n = 201; n <= 204; ++n)
        ask("b", ControlKind::torch, n);
    EXPECT_EQ(limiter.waiting(), 1u);
    limiter.clear();
    clock.advance(5s);
    EXPECT_EQ(applied.back().n, 203);
}

TEST(ControlRequestLimiter, ARequestThatHangsHoldsTheOthersBackFifteenSecondsAtMost) {
    LogCapture log;
    ManualClock clock;
    std::vector<std::string> failures;
    ControlRequestLimiter limiter(limiterContext(clock, &failures));
    std::vector<Applied> applied;
    Completion release;
    ControlRequestLimiter::Apply hang = [&release] {
        return [](Completion* release) -> QCoro::Task<Result<void>> {
            co_await release->wait();
            co_return Error{"the camera did not answer"};
        }(&release);
    };
    auto hanging = crivana::test::start(limiter.request("a", ControlKind::camera, hang));
    // One at a time for the station: another parent's request waits, though its limit allows it.
    ASSERT_TRUE(finish(limiter.request("b", ControlKind::torch, note(applied, clock, 1))));
    clock.advance(14s);
    EXPECT_TRUE(applied.empty());
    clock.advance(1s);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(log.linesStartingWith("Control request slow: still running after 15 s").size(), 1u);

    // Its late end changes nothing for the ones after it, and the one who waited hears the error.
    release.finish();
    spin(5);
    ASSERT_TRUE(hanging->done());
    EXPECT_FALSE(hanging->value->ok());
    ASSERT_TRUE(finish(limiter.request("b", ControlKind::torch, note(applied, clock, 2))));
    EXPECT_EQ(applied.size(), 2u);

    // A request that waited and then failed is told, as nobody waits for its result.
    ASSERT_TRUE(finish(limiter.request("c", ControlKind::camera, note(applied, clock, 3))));
    Completion second;
    ControlRequestLimiter::Apply fails = [&second] {
        return [](Completion* second) -> QCoro::Task<Result<void>> {
            co_await second->wait();
            co_return Error{"no second camera"};
        }(&second);
    };
    auto running = crivana::test::start(limiter.request("c", ControlKind::torch, fails));
    ASSERT_TRUE(finish(limiter.request("c", ControlKind::camera, [] {
        return []() -> QCoro::Task<Result<void>> { co_return Error{"still no second camera"}; }();
    })));
    second.finish();
    clock.advance(1s);  // a camera takes more of the limit than a torch
    spin(5);
    EXPECT_EQ(failures, std::vector<std::string>{"still no second camera"});
}

/// A baby station with a parent that floods it; `settle` lets what waits have its turn.
class ControlFloodTest : public ControllerTest {
protected:
    void settle() {
        for (int i = 0; i < 30; ++i) {
            clock.advance(100ms);
            spin(10);
        }
    }
};

TEST_F(ControlFloodTest, AParentsFloodOfControlsIsCarriedOutAtItsLimitTheLastOneWinsAndTheRoomHearsIt) {
    struct Row {
        PeerSignalType type;
        std::function<Json(int)> request;  // the n-th of the flood
        std::function<std::size_t(WebRtcController&)> applied;
        std::function<bool(WebRtcController&)> lastInForce;  // the last of the flood is odd
        PeerSignalType report;                               // what the room hears, and last
        std::function<bool(const Json&)> heardLast;
    };
    auto is = [](Json expected) { return [expected](const Json& payload) { return payload == expected; }; };
    auto alternate = [](const char* key, Json odd, Json even) {
        return [=](int n) { return Json{{key, n % 2 ? odd : even}}; };
    };
    auto track = [this]() {
        return std::static_pointer_cast<FakeTrack>(engine->streams.back()->videoTracks()[0]);
    };
    auto video = [this]() { return engine->connections.back()->senders[1]; };
    std::size_t changes = 0;
    const Row rows[]{
        {PeerSignalType::videoQuality, alternate("quality", "low", "high"),
         [&](WebRtcController&) { return video()->history.size(); },
         [&](WebRtcController&) { return video()->current.encodings.at(0).maxBitrate == 350'000; },
         PeerSignalType::videoQuality, nullptr},  // a parent's own quality is told to nobody
        {PeerSignalType::torch, alternate("active", true, false),
         [&](WebRtcController&) { return track()->torchCalls.size(); },
         [](WebRtcController& baby) { return baby.torchOn(); }, PeerSignalType::torch,
         is({{"active", true}})},
        {PeerSignalType::displayMode, alternate("mode", "black", "nightLight"),
         [&](WebRtcController&) { return changes; },
         [](WebRtcController& baby) { return baby.displayMode() == BabyDisplayMode::black; },
         PeerSignalType::displayMode, is({{"mode", "black"}})},
        // A switch each: an odd number of them switch once in the end.
        {PeerSignalType::switchCamera, [](int) { return Json::object(); },
         [&](WebRtcController&) { return std::size_t(track()->cameraSwitches); },
         [](WebRtcController& baby) { return baby.frontCamera(); }, PeerSignalType::switchCamera,
         is({{"front", true}})},
        {PeerSignalType::recordingParentLocal,
         [](int n) {
             return Json{{"active", n % 2 == 1}, {"sink", "parentLocal"}, {"recordOnBaby", false}};
         },
         [&](WebRtcController&) { return receivedOf(PeerSignalType::recording).size(); },
         [](WebRtcController& baby) { return baby.recording(); }, PeerSignalType::recording,
         [](const Json& payload) { return payload.value("active", false); }},
    };
    int room = 200000;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(name(row.type)));
        auto baby = make(DeviceRole::baby);
        start(baby, DeviceRole::parent, std::to_string(++room));
        systemTorchAnswer = true;
        changes = 0;
        QObject::connect(&baby->babyControls(), &BabyControls::changed, baby->notifier(), [&] { ++changes; });
        const std::size_t before = row.applied(*baby);
        // 45 a second for two seconds.
        constexpr int kFlood = 89;
        for (int n = 1; n <= kFlood; ++n) {
            deliver(baby, from(row.type, row.request(n)));
            clock.advance(22ms);
        }
        settle();
        EXPECT_TRUE(row.lastInForce(*baby));
        if (row.heardLast) {
            ASSERT_TRUE(runUntil(
                [&] {
                    const auto heard = receivedOf(row.report);
                    return !heard.empty() && heard.back().payload && row.heardLast(*heard.back().payload);
                },
                3000));
        }
        spin(100);
        const auto& limits = baby->babyControls().requests().limits();
        const std::size_t most = std::size_t(limits.burst) + 5s / limits.interval;
        EXPECT_LE(row.applied(*baby) - before, most);
        EXPECT_GE(row.applied(*baby) - before, 2u);
        EXPECT_LE(receivedOf(row.report).size(), most);
        baby->dispose();
    }
}

TEST_F(ControlFloodTest, EachParentHasALimitOfItsOwnAndWhatWaitsGoesWithAParentThatLeaves) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    deliver(baby, from(PeerSignalType::ready, std::nullopt, "parent", "parentpeer2"));
    systemTorchAnswer = true;
    auto track = std::static_pointer_cast<FakeTrack>(engine->streams[0]->videoTracks()[0]);
    const auto burst = std::size_t(baby->babyControls().requests().limits().burst);
    for (int n = 1; n <= 20; ++n)
        deliver(baby, from(PeerSignalType::torch, Json{{"active", n % 2 == 1}}));
    EXPECT_EQ(track->torchCalls.size(), burst);
    EXPECT_EQ(baby->babyControls().requests().waiting(), 1u);

    // The other parent is carried out at once, whatever the first one asks.
    deliver(baby, from(PeerSignalType::displayMode, Json{{"mode", "black"}}, "parent", "parentpeer2"));
    EXPECT_EQ(baby->displayMode(), BabyDisplayMode::black);
    deliver(baby, from(PeerSignalType::torch, Json{{"active", true}}, "parent", "parentpeer2"));
    EXPECT_EQ(track->torchCalls.size(), burst + 1);

    // The first parent leaves: what it asked for and has not had yet is dropped.
    deliver(baby, from(PeerSignalType::hangup));
    EXPECT_EQ(baby->babyControls().requests().waiting(), 0u);
    settle();
    EXPECT_EQ(track->torchCalls.size(), burst + 1);
    EXPECT_TRUE(baby->torchOn());
}

TEST_F(ControlFloodTest, AQualityAlreadyInForceLeavesTheEncoderAlone) {
    auto baby = make(DeviceRole::baby);
    start(baby, DeviceRole::parent);
    auto video = engine->connections.at(0)->senders[1];
    const std::size_t set = video->history.size();
    // The station's own setting is high: a parent asking high or more gets what it has.
    for (const char* quality : {"high", "ultra", "high"}) {
        deliver(baby, from(PeerSignalType::videoQuality, Json{{"quality", quality}}));
        settle();
    }
    EXPECT_EQ(video->history.size(), set);
    deliver(baby, from(PeerSignalType::videoQuality, Json{{"quality", "low"}}));
    EXPECT_EQ(video->history.size(), set + 1);
    EXPECT_EQ(video->current.encodings.at(0).maxBitrate, 350'000);
}
