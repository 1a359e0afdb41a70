// Who a station admits and hears: a baby station and a parent that pair, prove their keys and refuse
// whoever cannot, on the fake engine and a manual clock with the real signaling server, beside a raw
// member of the room that says only what a test makes it say.

#include "fake/fake_engine.h"
#include "platform/manual_clock.h"
#include "services/settings/settings_service.h"
#include "services/timeline/sleep_timeline_service.h"
#include "services/trust/pairing_window.h"
#include "services/trust/remembered_stations.h"
#include "services/trust/station_identity.h"
#include "services/trust/trust_wire.h"
#include "services/webrtc/webrtc_controller.h"
#include "support/signal_server_thread.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <set>

using namespace crivana;
using namespace crivana::engine;
using namespace crivana::engine::fake;
using namespace std::chrono_literals;
using crivana::test::finish;
using crivana::test::runUntil;
using crivana::test::spin;

namespace {

constexpr const char* kRoom = "246810";
constexpr const char* kBabyName = "Nursery";
constexpr const char* kParentName = "Mum's phone";

// Written the way an SDP writes them; signed the way both stations read them.
const std::string kSdpA = "v=0 raw\r\na=fingerprint:sha-256 ab:cd:01\r\n";
const std::string kSdpB = "v=0 raw\r\na=fingerprint:sha-256 ab:cd:02\r\n";
const std::string kSdpAB = kSdpA + "a=fingerprint:sha-256 ab:cd:02\r\n";
const std::string kFingerprintA = "SHA-256 AB:CD:01";
const std::string kSdpWithout = "v=0 raw\r\n";  // no certificate: nothing a proof could stand on

const char* stateName(ParentTrust::State state) {
    return QMetaEnum::fromType<ParentTrust::State>().valueToKey(int(state));
}

std::string signature(const StationIdentity& by, DeviceRole as, const std::string& otherNonce,
                      const std::string& fingerprint) {
    return by.sign(trust::proofData(as, otherNonce, fingerprint));
}

Json description(const char* type, const std::string& sdp, std::optional<Json> auth = std::nullopt) {
    Json payload{{"type", type}, {"sdp", sdp}};
    if (auth)
        payload["auth"] = *auth;
    return payload;
}

bool ok(QCoro::Task<Result<void>>&& task) {
    auto result = finish(std::move(task));
    return result && result->ok();
}

int count(const std::shared_ptr<FakePeerConnection>& pc, const std::string& call) {
    return pc ? int(std::count(pc->calls.begin(), pc->calls.end(), call)) : 0;
}

/// A member of the room that says only what the test makes it say, and keeps all it hears.
class RawStation {
public:
    RawStation(const SignalingEndpoint& endpoint, DeviceRole role)
        : role(role), m_signaling(std::make_unique<SignalingService>(endpoint)) {
        m_signaling->addListener([this](const SignalingMessage& m) { heard.push_back(m); });
    }
    ~RawStation() { finish(m_signaling->disconnect()); }

    bool join() {
        auto connected = finish(m_signaling->connect());
        return connected && connected->ok() && rejoin();
    }
    /// Joined again: the server announces it to the other side anew, a new connection.
    bool rejoin() {
        auto joined = finish(m_signaling->joinRoom(role, kRoom));
        return joined && joined->ok();
    }
    bool leave() { return finish(m_signaling->disconnect()); }
    bool send(PeerSignalType type, std::optional<std::string> toPeerId, Json payload) {
        SignalingMessage m;
        m.type = type;
        m.toPeerId = std::move(toPeerId);
        m.payload = std::move(payload);
        auto sent = finish(m_signaling->send(m));
        return sent && sent->ok();
    }

    std::vector<SignalingMessage> of(PeerSignalType type) const {
        std::vector<SignalingMessage> out;
        std::copy_if(heard.begin(), heard.end(), std::back_inserter(out),
                     [&](const auto& m) { return m.type == type; });
        return out;
    }
    /// What the other stations said to it (the server's announcements left out).
    std::vector<SignalingMessage> said() const {
        std::vector<SignalingMessage> out;
        std::copy_if(heard.begin(), heard.end(), std::back_inserter(out),
                     [](const auto& m) { return m.type != PeerSignalType::ready; });
        return out;
    }
    std::vector<Json> refusals() const {
        std::vector<Json> out;
        for (const auto& m : of(PeerSignalType::pairing))
            if (m.payloadText("state") == "refused")
                out.push_back(*m.payload);
        return out;
    }
    bool waitFor(PeerSignalType type, std::size_t count = 1) const {
        return runUntil([&] { return of(type).size() >= count; }, 5000);
    }
    const std::string& peerId() const { return m_signaling->peerId(); }

    const DeviceRole role;
    std::vector<SignalingMessage> heard;

private:
    std::unique_ptr<SignalingService> m_signaling;
};

/// A baby station and a parent, each with its own key and its own list of paired stations kept in a
/// file, on one fake engine, one manual clock and one server; the baby station's pairing window is
/// the test's to open and close.
class TrustFlowTest : public ::testing::Test {
protected:
    TrustFlowTest()
        : settingsStore(dir.filePath("prefs.ini"), QSettings::IniFormat),
          settings(
              [this] { return std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat); },
              {}),
          timeline([this] { return &settingsStore; }, clock) {
        finish(settings.init());
    }

    ~TrustFlowTest() override {
        raws.clear();
        for (const auto& weak : made)
            if (auto controller = weak.lock())
                controller->dispose();
        baby.reset();
        parent.reset();
        runUntil(
            [&] {
                return std::all_of(made.begin(), made.end(), [](const auto& weak) { return weak.expired(); });
            },
            1000);
        spin(100);
    }

    std::unique_ptr<RememberedStations> rememberedIn(QSettings* store, const char* key) {
        auto remembered = std::make_unique<RememberedStations>(
            store ? std::function<QSettings*()>([store] { return store; }) : nullptr, key, clock);
        remembered->load();
        return remembered;
    }

    SignalingEndpoint endpoint() const {
        return {QUrl(QString::fromStdString(server.endpoint())), QString::fromStdString(server.token())};
    }

    std::shared_ptr<WebRtcController> makeStation(DeviceRole role, const StationIdentity& identity,
                                                  RememberedStations& remembered, bool autoApprove) {
        SessionServices services;
        services.engine = engine;
        services.clock = &clock;
        services.endpoint = endpoint();
        services.settings = &settings;
        services.timeline = &timeline;
        services.systemTorch = [this](bool on) -> QCoro::Task<bool> {
            systemTorchCalls.push_back(on);
            co_return false;
        };
        services.identity = &identity;
        services.remembered = &remembered;
        if (role == DeviceRole::baby)
            services.pairingWindow = &window;
        services.autoApprove = autoApprove;
        services.stationName = role == DeviceRole::baby ? kBabyName : kParentName;
        auto controller = WebRtcController::create(role, std::nullopt, services);
        made.push_back(controller);
        return controller;
    }
    std::shared_ptr<WebRtcController> makeBaby(bool autoApprove = true) {
        return makeStation(DeviceRole::baby, babyKey, *babyRemembers, autoApprove);
    }
    std::shared_ptr<WebRtcController> makeParent() {
        return makeStation(DeviceRole::parent, parentKey, *parentRemembers, true);
    }

    static bool started(const std::shared_ptr<WebRtcController>& controller) {
        auto result = finish(controller->startSession(kRoom));
        return result && result->ok();
    }

    RawStation& joinRaw(DeviceRole role) {
        raws.push_back(std::make_unique<RawStation>(endpoint(), role));
        EXPECT_TRUE(raws.back()->join());
        return *raws.back();
    }

    /// A message from a member of the room, handed to `controller` as its server would.
    static void deliver(const std::shared_ptr<WebRtcController>& controller, PeerSignalType type,
                        Json payload, const std::string& fromPeerId, const char* fromRole = "parent") {
        SignalingMessage m;
        m.type = type;
        m.roomId = kRoom;
        m.fromRole = fromRole;
        m.fromPeerId = fromPeerId;
        m.payload = std::move(payload);
        ASSERT_TRUE(finish(controller->onSignal(m)));
    }

    std::shared_ptr<FakePeerConnection> pcOf(const WebRtcController& controller,
                                             const std::string& peerId) const {
        auto link = controller.peer(peerId);
        return link ? std::dynamic_pointer_cast<FakePeerConnection>(link->pc) : nullptr;
    }
    std::string babyId() const { return baby->signaling().peerId(); }
    std::string parentId() const { return parent->signaling().peerId(); }
    std::shared_ptr<FakePeerConnection> babyPc() const { return pcOf(*baby, parentId()); }
    std::shared_ptr<FakePeerConnection> parentPc() const { return pcOf(*parent, babyId()); }
    ParentTrust& parentTrust() const { return *parent->parentTrust(); }
    BabyTrust& babyTrust() const { return *baby->babyTrust(); }

    std::shared_ptr<FakeTrack> babyCamera() const {
        for (const auto& stream : engine->streams)
            if (!stream->videoTracks().empty())
                return std::static_pointer_cast<FakeTrack>(stream->videoTracks().front());
        return nullptr;
    }

    /// Each side applied the other's description: the parent the offer, the baby station the answer.
    bool paired() const {
        return parentTrust().state() == ParentTrust::State::verified &&
               count(babyPc(), "setRemoteDescription:answer") == 1;
    }
    std::string describe() const {
        return std::string("parent ") + stateName(parentTrust().state()) + ", baby station applied " +
               std::to_string(count(babyPc(), "setRemoteDescription:answer")) + " answer(s)";
    }

    /// The two stations pair inside the open window, each admitting the other by itself.
    void pairBoth() {
        window.open();
        baby = makeBaby();
        ASSERT_TRUE(started(baby));
        parent = makeParent();
        ASSERT_TRUE(started(parent));
        ASSERT_TRUE(runUntil([&] { return paired(); }, 5000)) << describe();
    }
    void linkUp() {
        babyPc()->setIceState(IceConnectionState::Connected);
        parentPc()->setIceState(IceConnectionState::Connected);
    }

    /// Both stations start again: new sessions, the same keys, their lists read back from their files.
    void restartBoth() {
        ASSERT_TRUE(finish(parent->hangUp()));
        ASSERT_TRUE(finish(baby->hangUp()));
        parent->dispose();
        baby->dispose();
        parent.reset();
        baby.reset();
        // The old sessions may still hold theirs while they wind down.
        retired.push_back(std::move(babyRemembers));
        retired.push_back(std::move(parentRemembers));
        babyRemembers = rememberedIn(&babyStore, RememberedStations::kParentsKey);
        parentRemembers = rememberedIn(&parentStore, RememberedStations::kBabiesKey);
    }

    void ticks(int count) {
        for (int tick = 0; tick < count; ++tick) {
            clock.advance(250ms);
            spin(5);
        }
    }

    static void setLevel(FakePeerConnection& pc, double level) {
        pc.stats = {{"M", "media-source", Json{{"kind", "audio"}, {"audioLevel", level}}}};
    }

    QTemporaryDir dir;
    QSettings settingsStore;
    ManualClock clock;
    SettingsService settings;
    SleepTimelineService timeline;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    test::SignalServerThread server;

    StationIdentity babyKey = StationIdentity::ephemeral();
    StationIdentity parentKey = StationIdentity::ephemeral();
    StationIdentity strangerKey = StationIdentity::ephemeral();
    QSettings babyStore{dir.filePath("baby.ini"), QSettings::IniFormat};
    QSettings parentStore{dir.filePath("parent.ini"), QSettings::IniFormat};
    std::unique_ptr<RememberedStations> babyRemembers =
        rememberedIn(&babyStore, RememberedStations::kParentsKey);
    std::unique_ptr<RememberedStations> parentRemembers =
        rememberedIn(&parentStore, RememberedStations::kBabiesKey);
    std::vector<std::unique_ptr<RememberedStations>> retired;
    PairingWindow window{clock, 180s};
    std::vector<bool> systemTorchCalls;

    std::shared_ptr<WebRtcController> baby, parent;
    std::vector<std::weak_ptr<WebRtcController>> made;
    std::vector<std::unique_ptr<RawStation>> raws;
};

// ---- Pairing inside the window ----------------------------------------------------------------

struct Approval {
    const char* name;
    bool autoApprove;
    std::optional<bool> tap;  // the user's answer on the baby station, when it asks
};

class TrustApprovalTest : public TrustFlowTest, public ::testing::WithParamInterface<Approval> {};

TEST_P(TrustApprovalTest, ANewParentInsideTheWindowPairsWithOneCodeOnBothScreens) {
    const Approval& row = GetParam();
    window.open();
    baby = makeBaby(row.autoApprove);
    ASSERT_TRUE(started(baby));
    parent = makeParent();
    ASSERT_TRUE(started(parent));

    if (row.tap) {
        ASSERT_TRUE(runUntil(
            [&] {
                return babyTrust().requests().size() == 1 &&
                       parentTrust().state() == ParentTrust::State::confirming;
            },
            5000));
        const PairingRequest request = babyTrust().requests().front();
        EXPECT_EQ(request.peerId, parentId());
        EXPECT_EQ(request.name, kParentName);
        EXPECT_EQ(request.code, parentTrust().code());
        EXPECT_FALSE(baby->peer(parentId()));  // no offer while the user has not answered
        babyTrust().decide(parentId(), *row.tap);
    }

    if (row.tap == false) {
        ASSERT_TRUE(runUntil([&] { return parentTrust().state() == ParentTrust::State::refused; }, 5000));
        EXPECT_EQ(parentTrust().refusal(), "denied");
        EXPECT_FALSE(baby->peer(parentId()));
        EXPECT_TRUE(engine->connections.empty());
        EXPECT_TRUE(babyRemembers->all().empty());
        EXPECT_TRUE(parentRemembers->all().empty());
        EXPECT_EQ(babyTrust().refusedTries(), 1);
        return;
    }

    ASSERT_TRUE(runUntil([&] { return paired(); }, 5000)) << describe();
    const auto code = parentTrust().code();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), 6u);
    EXPECT_TRUE(std::all_of(code->begin(), code->end(), [](char c) { return c >= '0' && c <= '9'; }));
    EXPECT_EQ(babyTrust().lastAdmittedCode(), code);
    ASSERT_TRUE(babyTrust().lastAdmitted());
    EXPECT_EQ(babyTrust().lastAdmitted()->peerId, parentId());
    EXPECT_TRUE(babyTrust().lastAdmitted()->verified);

    const RememberedStation* parentKnown = babyRemembers->byKey(parentKey.publicKey());
    ASSERT_TRUE(parentKnown);
    EXPECT_EQ(parentKnown->name, kParentName);
    const RememberedStation* babyKnown = parentRemembers->byPin(kRoom);
    ASSERT_TRUE(babyKnown);
    EXPECT_EQ(babyKnown->key, babyKey.publicKey());
    EXPECT_EQ(babyKnown->name, kBabyName);

    EXPECT_EQ(count(parentPc(), "setRemoteDescription:offer"), 1);
    EXPECT_TRUE(babyTrust().requests().empty());
}

INSTANTIATE_TEST_SUITE_P(, TrustApprovalTest,
                         ::testing::Values(Approval{"ByItself", true, std::nullopt},
                                           Approval{"WithATap", false, true},
                                           Approval{"RefusedWithATap", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrustFlowTest, ARememberedParentIsAdmittedWithoutATapInALaterSession) {
    ASSERT_NO_FATAL_FAILURE(pairBoth());
    window.close();
    ASSERT_NO_FATAL_FAILURE(restartBoth());
    ASSERT_TRUE(babyRemembers->byKey(parentKey.publicKey()));
    ASSERT_TRUE(parentRemembers->byPin(kRoom));

    baby = makeBaby(/*autoApprove=*/false);
    ASSERT_TRUE(started(baby));
    parent = makeParent();
    ASSERT_TRUE(started(parent));
    ASSERT_TRUE(runUntil([&] { return paired(); }, 5000)) << describe();
    EXPECT_EQ(count(parentPc(), "setRemoteDescription:offer"), 1);
    EXPECT_FALSE(parentTrust().code());  // nothing to compare: both keys are known
    EXPECT_TRUE(babyTrust().requests().empty());
    ASSERT_TRUE(babyTrust().lastAdmitted());
    EXPECT_TRUE(babyTrust().lastAdmitted()->verified);
    EXPECT_FALSE(babyTrust().lastAdmittedCode());
    EXPECT_EQ(babyTrust().refusedTries(), 0);
    EXPECT_FALSE(window.isOpen());
}

TEST_F(TrustFlowTest, ARememberedBabyStationStartedWithAnotherPinIsKnownThereByItsKey) {
    ASSERT_NO_FATAL_FAILURE(pairBoth());
    window.close();
    ASSERT_NO_FATAL_FAILURE(restartBoth());
    constexpr const char* kOtherRoom = "135790";

    baby = makeBaby(/*autoApprove=*/false);
    auto babyStarted = finish(baby->startSession(kOtherRoom));
    ASSERT_TRUE(babyStarted && babyStarted->ok());
    parent = makeParent();
    auto parentStarted = finish(parent->startSession(kOtherRoom));
    ASSERT_TRUE(parentStarted && parentStarted->ok());
    // Both keys are known: no code to compare, no tap, and the parent does not wait for one.
    ASSERT_TRUE(runUntil([&] { return paired(); }, 5000)) << describe();
    EXPECT_FALSE(parentTrust().code());
    EXPECT_TRUE(babyTrust().requests().empty());
    const RememberedStation* known = parentRemembers->byPin(kOtherRoom);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->key, babyKey.publicKey());
    EXPECT_EQ(known->name, kBabyName);
    EXPECT_FALSE(parentRemembers->byPin(kRoom));
    EXPECT_EQ(parentRemembers->all().size(), 1u);
}

TEST_F(TrustFlowTest, AStationThatSpeaksNoneOfThisIsAdmittedOnlyInsideTheWindow) {
    window.open();
    baby = makeBaby();
    ASSERT_TRUE(started(baby));
    RawStation& legacy = joinRaw(DeviceRole::parent);
    ASSERT_TRUE(legacy.waitFor(PeerSignalType::offer));
    const SignalingMessage offer = legacy.of(PeerSignalType::offer)[0];
    const Json* auth = offer.payloadValue("auth");
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->value("key", ""), babyKey.publicKey());
    EXPECT_FALSE(auth->contains("sig"));  // it gave no nonce to sign
    ASSERT_TRUE(legacy.send(PeerSignalType::answer, babyId(), description("answer", kSdpA)));
    auto link = pcOf(*baby, legacy.peerId());
    ASSERT_TRUE(runUntil([&] { return count(link, "setRemoteDescription:answer") == 1; }, 5000));
    link->setIceState(IceConnectionState::Connected);
    ASSERT_EQ(babyTrust().watchers().size(), 1u);
    EXPECT_FALSE(babyTrust().watchers()[0].verified);

    window.close();
    // Announced again, it keeps its place while its membership lasts.
    ASSERT_TRUE(legacy.rejoin());
    ASSERT_TRUE(legacy.waitFor(PeerSignalType::offer, 2));
    // A membership of its own after the window is a newcomer's, and so is another station's.
    ASSERT_TRUE(legacy.leave());
    ASSERT_TRUE(legacy.join());
    RawStation& newcomer = joinRaw(DeviceRole::parent);
    // One that introduces itself without a key is refused at once: the ones before it were handled.
    RawStation& marker = joinRaw(DeviceRole::parent);
    ASSERT_TRUE(marker.send(PeerSignalType::hello, babyId(), Json{{"v", 1}, {"nonce", freshNonce()}}));
    ASSERT_TRUE(marker.waitFor(PeerSignalType::pairing));
    EXPECT_EQ(babyTrust().refusedTries(), 1);
    clock.advance(BabyTrust::kHelloWait - 1ms);
    EXPECT_EQ(babyTrust().refusedTries(), 1);
    clock.advance(1ms);
    EXPECT_EQ(babyTrust().refusedTries(), 3);
    for (RawStation* late : {&legacy, &newcomer}) {
        ASSERT_TRUE(late->waitFor(PeerSignalType::pairing));
        EXPECT_EQ(late->refusals(), std::vector<Json>{Json({{"state", "refused"}, {"reason", "closed"}})});
        EXPECT_FALSE(baby->peer(late->peerId()));
    }
    EXPECT_EQ(legacy.of(PeerSignalType::offer).size(), 2u);
    EXPECT_TRUE(newcomer.of(PeerSignalType::offer).empty());
}

TEST(TrustPairingWindow, OpensForItsLengthAndClosesEarlyAfterTwentyFailedTries) {
    ManualClock clock;
    PairingWindow window(clock, 60s);
    std::vector<bool> changes;
    QObject::connect(&window, &PairingWindow::openChanged, &window,
                     [&](bool open) { changes.push_back(open); });
    window.failedTry();  // closed: nothing to count
    EXPECT_FALSE(window.isOpen());
    EXPECT_EQ(window.remaining(), 0ms);

    window.open();
    clock.advance(59s);
    EXPECT_EQ(window.remaining(), 1s);
    for (int i = 1; i < PairingWindow::kTriesBeforeClosing; ++i)
        window.failedTry();
    EXPECT_TRUE(window.isOpen());
    window.failedTry();
    EXPECT_FALSE(window.isOpen());
    EXPECT_EQ(window.remaining(), 0ms);

    // Opened again with a count of its own, it stays for its whole length.
    window.open();
    for (int i = 1; i < PairingWindow::kTriesBeforeClosing; ++i)
        window.failedTry();
    clock.advance(59'999ms);
    EXPECT_TRUE(window.isOpen());
    clock.advance(1ms);
    EXPECT_FALSE(window.isOpen());
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}

TEST_F(TrustFlowTest, TwentyFailedTriesCloseTheWindowEarly) {
    window.open();
    baby = makeBaby();
    ASSERT_TRUE(started(baby));
    for (int i = 0; i < PairingWindow::kTriesBeforeClosing; ++i) {
        ASSERT_TRUE(window.isOpen()) << i;
        const std::string peerId = SignalingService::newPeerId();
        if (i % 2 == 0) {
            deliver(baby, PeerSignalType::hello, Json{{"v", 1}, {"nonce", freshNonce()}}, peerId);
        } else {
            deliver(baby, PeerSignalType::hello,
                    Json{{"v", 1},
                         {"key", strangerKey.publicKey()},
                         {"nonce", freshNonce()},
                         {"commit", sha256Base64("committed")}},
                    peerId);
            deliver(baby, PeerSignalType::reveal, Json{{"secret", "another"}}, peerId);
        }
    }
    EXPECT_FALSE(window.isOpen());
    EXPECT_EQ(babyTrust().refusedTries(), PairingWindow::kTriesBeforeClosing);

    parent = makeParent();
    ASSERT_TRUE(started(parent));
    ASSERT_TRUE(runUntil([&] { return parentTrust().state() == ParentTrust::State::refused; }, 5000))
        << stateName(parentTrust().state());
    EXPECT_EQ(parentTrust().refusal(), "closed");
    EXPECT_TRUE(engine->connections.empty());
}

// The window that closes (or closed early) between a newcomer's introduction and its secret lets
// nobody in on the strength of the time before.
TEST_F(TrustFlowTest, ASecretThatComesAfterTheWindowClosedAdmitsNobody) {
    window.open();
    baby = makeBaby();
    ASSERT_TRUE(started(baby));
    const std::string peerId = SignalingService::newPeerId();
    const std::string secret = freshNonce();
    deliver(baby, PeerSignalType::hello,
            Json{{"v", 1},
                 {"key", strangerKey.publicKey()},
                 {"nonce", freshNonce()},
                 {"commit", sha256Base64(secret)}},
            peerId);
    window.close();
    deliver(baby, PeerSignalType::reveal, Json{{"secret", secret}}, peerId);
    EXPECT_FALSE(babyTrust().admitted(peerId));
    EXPECT_EQ(babyTrust().admissions(), 0);
    EXPECT_EQ(babyTrust().refusedTries(), 1);
    EXPECT_TRUE(engine->connections.empty());
}

// ---- Strangers after the window ----------------------------------------------------------------

TEST_F(TrustFlowTest, AStrangerAfterTheWindowGetsOneRefusalAndNothingElse) {
    ASSERT_NO_FATAL_FAILURE(pairBoth());
    linkUp();
    window.close();
    QObject guard;
    std::vector<std::pair<bool, BabyDisplayMode>> controls;
    QObject::connect(&baby->babyControls(), &BabyControls::changed, &guard,
                     [&] { controls.emplace_back(baby->torchOn(), baby->displayMode()); });

    const Millis announced = clock.elapsed();
    RawStation& stranger = joinRaw(DeviceRole::parent);
    ASSERT_TRUE(stranger.waitFor(PeerSignalType::ready));
    ASSERT_TRUE(stranger.send(PeerSignalType::torch, babyId(), Json{{"active", true}}));
    ASSERT_TRUE(stranger.send(PeerSignalType::displayMode, babyId(), Json{{"mode", "black"}}));
    ASSERT_TRUE(stranger.send(PeerSignalType::recordingParentLocal, babyId(), Json{{"active", true}}));
    // The admitted parent's request behind them: once it is carried out, theirs were handled too.
    ASSERT_TRUE(ok(parent->switchCamera()));
    ASSERT_TRUE(runUntil([&] { return baby->frontCamera(); }, 5000));
    EXPECT_FALSE(baby->torchOn());
    EXPECT_EQ(baby->displayMode(), BabyDisplayMode::normal);
    EXPECT_FALSE(baby->recording());
    EXPECT_TRUE(std::none_of(controls.begin(), controls.end(),
                             [](const auto& c) { return c.first || c.second == BabyDisplayMode::black; }));
    EXPECT_EQ(std::count(babyCamera()->torchCalls.begin(), babyCamera()->torchCalls.end(), true), 0);
    EXPECT_TRUE(systemTorchCalls.empty());

    // The baby station's reports and alerts go to the admitted parent only.
    ASSERT_TRUE(ok(baby->setTorch(true)));
    ASSERT_TRUE(runUntil([&] { return parent->torchOn(); }, 5000));
    setLevel(*babyPc(), 0.5);
    ticks(7);
    ASSERT_TRUE(runUntil([&] { return parent->cryAlertActive(); }, 5000));

    // Refused when its time to introduce itself is up, and no sooner. The clock stops there: requests
    // still out would look stalled past it, and go again.
    clock.advance(BabyTrust::kHelloWait - (clock.elapsed() - announced) - 1ms);
    EXPECT_EQ(babyTrust().refusedTries(), 0);
    clock.advance(1ms);
    EXPECT_EQ(babyTrust().refusedTries(), 1);
    EXPECT_EQ(babyTrust().lastRefusedTry(), clock.now());
    ASSERT_TRUE(stranger.waitFor(PeerSignalType::pairing));
    spin(200);
    ASSERT_EQ(stranger.said().size(), 1u) << name(stranger.said().back().type);
    EXPECT_EQ(*stranger.said()[0].payload, (Json{{"state", "refused"}, {"reason", "closed"}}));
    // The parent hears of the try.
    ASSERT_TRUE(runUntil([&] { return parentTrust().lastStrangerTry().has_value(); }, 5000));
    EXPECT_EQ(*parentTrust().lastStrangerTry(), clock.now());
    EXPECT_EQ(parentTrust().state(), ParentTrust::State::verified);
}

TEST_F(TrustFlowTest, AParentHearsNoMemberOfTheRoomButItsBabyStation) {
    ASSERT_NO_FATAL_FAILURE(pairBoth());
    linkUp();
    window.close();
    auto picture = std::make_shared<FakeStream>("picture");
    auto video = std::make_shared<FakeTrack>("picture-video", "video", true);
    picture->addTrack(video);
    parentPc()->receiveTrack(video, {picture});
    ASSERT_EQ(parent->remoteRenderer()->stream(), picture);
    const std::size_t connections = engine->connections.size();

    RawStation& stranger = joinRaw(DeviceRole::parent);
    ASSERT_TRUE(stranger.waitFor(PeerSignalType::ready));
    const Json auth{{"v", 1}, {"key", strangerKey.publicKey()}, {"nonce", freshNonce()}};
    ASSERT_TRUE(stranger.send(PeerSignalType::offer, std::nullopt, description("offer", kSdpB, auth)));
    ASSERT_TRUE(stranger.send(PeerSignalType::cryAlert, std::nullopt, Json{{"active", true}}));
    ASSERT_TRUE(stranger.send(PeerSignalType::torch, std::nullopt, Json{{"active", true}}));
    ASSERT_TRUE(stranger.send(PeerSignalType::pairing, parentId(),
                              Json{{"state", "refused"}, {"reason", "removed"}}));
    ASSERT_TRUE(stranger.send(PeerSignalType::hello, parentId(), auth));
    // The baby station's report behind them: once it is shown, theirs were handled too.
    ASSERT_TRUE(ok(baby->setDisplayMode(BabyDisplayMode::nightLight)));
    ASSERT_TRUE(runUntil([&] { return parent->displayMode() == BabyDisplayMode::nightLight; }, 5000));

    EXPECT_EQ(engine->connections.size(), connections);
    EXPECT_FALSE(parent->peer(stranger.peerId()));
    EXPECT_FALSE(baby->peer(stranger.peerId()));
    EXPECT_EQ(parent->remoteRenderer()->stream(), picture);
    EXPECT_EQ(parent->babyPeerId(), babyId());
    EXPECT_FALSE(parent->cryAlertActive());
    EXPECT_FALSE(parent->torchOn());
    EXPECT_EQ(parentTrust().state(), ParentTrust::State::verified);
    EXPECT_EQ(count(parentPc(), "setRemoteDescription:offer"), 1);
}

TEST_F(TrustFlowTest, ARemovedParentIsCutOffAtOnceAndRefusedFromThenOn) {
    ASSERT_NO_FATAL_FAILURE(pairBoth());
    linkUp();
    window.close();
    ASSERT_EQ(babyTrust().watchers().size(), 1u);
    auto link = babyPc();
    const std::string removedPeer = parentId();

    ASSERT_TRUE(babyRemembers->forget(parentKey.publicKey()).ok());
    ASSERT_TRUE(runUntil([&] { return link->closed; }, 5000));
    EXPECT_FALSE(baby->peer(removedPeer));
    EXPECT_FALSE(babyTrust().admitted(removedPeer));
    EXPECT_TRUE(babyTrust().watchers().empty());
    ASSERT_TRUE(runUntil([&] { return parentTrust().state() == ParentTrust::State::refused; }, 5000))
        << stateName(parentTrust().state());
    EXPECT_EQ(parentTrust().refusal(), "removed");
    EXPECT_EQ(parent->status(), MonitorStatus::error);
    EXPECT_EQ(babyTrust().refusedTries(), 0);  // the family's own doing, not a stranger's try
    // The list on disk forgot it too.
    EXPECT_FALSE(rememberedIn(&babyStore, RememberedStations::kParentsKey)->byKey(parentKey.publicKey()));

    ASSERT_TRUE(finish(parent->hangUp()));
    const std::size_t connections = engine->connections.size();
    parent = makeParent();
    ASSERT_TRUE(started(parent));
    ASSERT_TRUE(runUntil([&] { return parentTrust().state() == ParentTrust::State::refused; }, 5000))
        << stateName(parentTrust().state());
    EXPECT_EQ(parentTrust().refusal(), "closed");
    EXPECT_EQ(engine->connections.size(), connections);
    EXPECT_FALSE(baby->peer(parentId()));
}

// ---- Proofs --------------------------------------------------------------------------------------

/// What the member playing a baby station heard from the parent, and what it has to sign with.
struct ParentSaid {
    const StationIdentity& baby;      // the key the station claims
    const StationIdentity& other;     // a key that is not the station's
    std::vector<std::string> nonces;  // the parent's, one a connection, oldest first
    std::string ownNonce = freshNonce();
    const std::string& latest() const { return nonces.back(); }
    Json auth(const StationIdentity& key, std::optional<std::string> sig) const {
        Json auth{{"v", 1}, {"key", key.publicKey()}, {"name", kBabyName}, {"nonce", ownNonce}};
        if (sig)
            auth["sig"] = *sig;
        return auth;
    }
};

struct OfferCase {
    const char* name;
    bool remembered;  // the parent knows the baby station's key and room
    std::function<Json(const ParentSaid&)> offer;
    std::function<Json(const ParentSaid&)> proofAfter;  // a proof of its own after the offer, if any
    ParentTrust::State expected;
};

class TrustOfferProofTest : public TrustFlowTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(TrustOfferProofTest, TheParentAppliesAnOfferOnlyOnAProofThatHolds) {
    const OfferCase& row = GetParam();
    if (row.remembered) {
        ASSERT_TRUE(parentRemembers->remember({babyKey.publicKey(), kBabyName, kRoom, {}, {}}).ok());
    }
    RawStation& station = joinRaw(DeviceRole::baby);
    parent = makeParent();
    ASSERT_TRUE(started(parent));
    ASSERT_TRUE(station.waitFor(PeerSignalType::hello));
    for (std::size_t connection = 2; connection <= 3; ++connection) {
        ASSERT_TRUE(station.rejoin());
        ASSERT_TRUE(station.waitFor(PeerSignalType::hello, connection));
    }
    ParentSaid said{babyKey, strangerKey, {}};
    for (const auto& hello : station.of(PeerSignalType::hello)) {
        EXPECT_EQ(hello.payloadText("key"), parentKey.publicKey());
        EXPECT_TRUE(hello.payloadText("commit"));
        said.nonces.push_back(hello.payloadText("nonce").value_or(""));
    }
    EXPECT_EQ(std::set<std::string>(said.nonces.begin(), said.nonces.end()).size(), 3u);

    const Json offer = row.offer(said);
    ASSERT_TRUE(station.send(PeerSignalType::offer, parentId(), offer));
    if (row.proofAfter) {
        ASSERT_TRUE(station.send(PeerSignalType::proof, parentId(), row.proofAfter(said)));
    }
    const bool applied = row.expected != ParentTrust::State::failed;
    ASSERT_TRUE(runUntil(
        [&] {
            return parentTrust().state() == row.expected &&
                   (!applied || !station.of(PeerSignalType::answer).empty());
        },
        5000))
        << stateName(parentTrust().state());

    if (applied) {
        ASSERT_EQ(engine->connections.size(), 1u);
        const auto pc = engine->connections[0];
        EXPECT_EQ(count(pc, "setRemoteDescription:offer"), 1);
        EXPECT_EQ(pc->remoteDescription->sdp, offer["sdp"].get<std::string>());
        const SignalingMessage answer = station.of(PeerSignalType::answer)[0];
        const Json* auth = answer.payloadValue("auth");
        if (row.expected == ParentTrust::State::verified) {
            // The parent proves its own key on its answer, over the nonce the station gave.
            ASSERT_TRUE(auth);
            const auto fingerprint = trust::dtlsFingerprint(answer.payloadText("sdp").value_or(""));
            ASSERT_TRUE(fingerprint && !fingerprint->empty());
            EXPECT_TRUE(StationIdentity::verify(
                parentKey.publicKey(), trust::proofData(DeviceRole::parent, said.ownNonce, *fingerprint),
                auth->value("sig", "")));
        } else {
            EXPECT_FALSE(auth);
        }
    } else {
        EXPECT_TRUE(engine->connections.empty());
        EXPECT_TRUE(station.of(PeerSignalType::answer).empty());
        EXPECT_EQ(parent->status(), MonitorStatus::error);
    }

    // Whether the parent hears the station's reports: a new connection behind one shows it was handled.
    ASSERT_TRUE(station.send(PeerSignalType::torch, parentId(), Json{{"active", true}}));
    ASSERT_TRUE(station.rejoin());
    ASSERT_TRUE(station.waitFor(PeerSignalType::hello, 4));
    EXPECT_EQ(parent->torchOn(), applied);
}

using State = ParentTrust::State;
const OfferCase kOfferCases[] = {
    {"ProvenOnThisConnection", true,
     [](const ParentSaid& s) {
         return description("offer", kSdpA,
                            s.auth(s.baby, signature(s.baby, DeviceRole::baby, s.latest(), kFingerprintA)));
     },
     nullptr, State::verified},
    // A late offer of the connection before: what the parent keeps for it.
    {"ProvenOnTheConnectionBefore", true,
     [](const ParentSaid& s) {
         return description("offer", kSdpA,
                            s.auth(s.baby, signature(s.baby, DeviceRole::baby, s.nonces[1], kFingerprintA)));
     },
     nullptr, State::verified},
    {"ProvenAfterTheOffer", true,
     [](const ParentSaid& s) { return description("offer", kSdpA, s.auth(s.baby, std::nullopt)); },
     [](const ParentSaid& s) {
         return Json{{"sig", signature(s.baby, DeviceRole::baby, s.latest(), kFingerprintA)}};
     },
     State::verified},
    {"SignedByAnotherKey", true,
     [](const ParentSaid& s) {
         return description("offer", kSdpA,
                            s.auth(s.baby, signature(s.other, DeviceRole::baby, s.latest(), kFingerprintA)));
     },
     nullptr, State::failed},
    {"ForgedAfterTheOffer", true,
     [](const ParentSaid& s) { return description("offer", kSdpA, s.auth(s.baby, std::nullopt)); },
     [](const ParentSaid& s) {
         return Json{{"sig", signature(s.other, DeviceRole::baby, s.latest(), kFingerprintA)}};
     },
     State::failed},
    {"ReplayedFromTwoConnectionsBack", true,
     [](const ParentSaid& s) {
         return description("offer", kSdpA,
                            s.auth(s.baby, signature(s.baby, DeviceRole::baby, s.nonces[0], kFingerprintA)));
     },
     nullptr, State::failed},
    {"OverANonceTheParentNeverGave", true,
     [](const ParentSaid& s) {
         return description("offer", kSdpA,
                            s.auth(s.baby, signature(s.baby, DeviceRole::baby, freshNonce(), kFingerprintA)));
     },
     nullptr, State::failed},
    {"OverAnotherCertificateThanTheOffers", true,
     [](const ParentSaid& s) {
         return description("offer", kSdpB,
                            s.auth(s.baby, signature(s.baby, DeviceRole::baby, s.latest(), kFingerprintA)));
     },
     nullptr, State::failed},
    {"WithTwoCertificates", true,
     [](const ParentSaid& s) {
         return description("offer", kSdpAB,
                            s.auth(s.baby, signature(s.baby, DeviceRole::baby, s.latest(), kFingerprintA)));
     },
     nullptr, State::failed},
    {"OverADescriptionWithoutACertificate", true,
     [](const ParentSaid& s) {
         return description("offer", kSdpWithout,
                            s.auth(s.baby, signature(s.baby, DeviceRole::baby, s.latest(), "")));
     },
     nullptr, State::failed},
    {"SignedAsAParent", true,
     [](const ParentSaid& s) {
         return description("offer", kSdpA,
                            s.auth(s.baby, signature(s.baby, DeviceRole::parent, s.latest(), kFingerprintA)));
     },
     nullptr, State::failed},
    {"WithoutAuthFromTheRememberedStation", true,
     [](const ParentSaid&) { return description("offer", kSdpA); }, nullptr, State::failed},
    {"WithAnotherKeyThanTheRemembered", true,
     [](const ParentSaid& s) {
         return description("offer", kSdpA,
                            s.auth(s.other, signature(s.other, DeviceRole::baby, s.latest(), kFingerprintA)));
     },
     nullptr, State::failed},
    // A station it never paired with that proves nothing (a browser): shown as such.
    {"WithoutAuthFromAStationItDoesNotKnow", false,
     [](const ParentSaid&) { return description("offer", kSdpA); }, nullptr, State::notVerified},
};

INSTANTIATE_TEST_SUITE_P(, TrustOfferProofTest, ::testing::ValuesIn(kOfferCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrustFlowTest, ANewBabyStationsProvenOfferWaitsForItsAdmission) {
    RawStation& station = joinRaw(DeviceRole::baby);
    parent = makeParent();
    ASSERT_TRUE(started(parent));
    ASSERT_TRUE(station.waitFor(PeerSignalType::hello));
    const SignalingMessage hello = station.of(PeerSignalType::hello)[0];
    ParentSaid said{babyKey, strangerKey, {hello.payloadText("nonce").value_or("")}};
    const Json offer =
        description("offer", kSdpA,
                    said.auth(babyKey, signature(babyKey, DeviceRole::baby, said.latest(), kFingerprintA)));
    ASSERT_TRUE(station.send(PeerSignalType::offer, parentId(), offer));
    ASSERT_TRUE(station.send(
        PeerSignalType::hello, parentId(),
        Json{{"v", 1}, {"key", babyKey.publicKey()}, {"name", kBabyName}, {"nonce", said.ownNonce}}));
    ASSERT_TRUE(station.waitFor(PeerSignalType::reveal));
    // The secret is the one committed to, and gives the code the parent shows.
    const std::string secret = station.of(PeerSignalType::reveal)[0].payloadText("secret").value_or("");
    EXPECT_EQ(sha256Base64(secret), hello.payloadText("commit"));
    EXPECT_EQ(parentTrust().state(), ParentTrust::State::confirming);
    EXPECT_EQ(parentTrust().code(),
              pairingCode(babyKey.publicKey(), parentKey.publicKey(), said.ownNonce, secret));
    EXPECT_TRUE(engine->connections.empty());  // proven, but the baby station's user has not answered
    EXPECT_FALSE(parentRemembers->byPin(kRoom));

    ASSERT_TRUE(station.send(PeerSignalType::pairing, parentId(), Json{{"state", "admitted"}}));
    ASSERT_TRUE(station.waitFor(PeerSignalType::answer));
    EXPECT_EQ(parentTrust().state(), ParentTrust::State::verified);
    ASSERT_EQ(engine->connections.size(), 1u);
    EXPECT_EQ(count(engine->connections[0], "setRemoteDescription:offer"), 1);
    const RememberedStation* known = parentRemembers->byPin(kRoom);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->key, babyKey.publicKey());
    EXPECT_EQ(known->name, kBabyName);
}

// A code both screens showed is what makes a new baby station trusted: one that skips its
// introduction and only says it admitted this station is not remembered.
TEST_F(TrustFlowTest, ANewBabyStationThatShowedNoCodeIsNotRemembered) {
    RawStation& station = joinRaw(DeviceRole::baby);
    parent = makeParent();
    ASSERT_TRUE(started(parent));
    ASSERT_TRUE(station.waitFor(PeerSignalType::hello));
    ParentSaid said{
        babyKey, strangerKey, {station.of(PeerSignalType::hello)[0].payloadText("nonce").value_or("")}};
    ASSERT_TRUE(station.send(
        PeerSignalType::offer, parentId(),
        description("offer", kSdpA,
                    said.auth(babyKey, signature(babyKey, DeviceRole::baby, said.latest(), kFingerprintA)))));
    ASSERT_TRUE(station.send(PeerSignalType::pairing, parentId(), Json{{"state", "admitted"}}));
    // A new connection behind them: once it is introduced, they were handled.
    ASSERT_TRUE(station.rejoin());
    ASSERT_TRUE(station.waitFor(PeerSignalType::hello, 2));
    EXPECT_FALSE(parentTrust().code());
    EXPECT_FALSE(parentRemembers->byPin(kRoom));
    EXPECT_NE(parentTrust().state(), ParentTrust::State::verified);
    EXPECT_TRUE(engine->connections.empty());
}

// Anybody can claim a remembered parent's key (it is public): until the parent proved it on its
// answer, nothing it asks for is done.
TEST_F(TrustFlowTest, AParentIsNotHeardBeforeItProvesTheKeyItClaims) {
    ASSERT_TRUE(babyRemembers->remember({parentKey.publicKey(), kParentName, "", {}, {}}).ok());
    baby = makeBaby();
    ASSERT_TRUE(started(baby));
    RawStation& impostor = joinRaw(DeviceRole::parent);
    ASSERT_TRUE(impostor.send(PeerSignalType::hello, babyId(),
                              Json{{"v", 1},
                                   {"key", parentKey.publicKey()},
                                   {"name", kParentName},
                                   {"nonce", freshNonce()},
                                   {"commit", sha256Base64(freshNonce())}}));
    ASSERT_TRUE(impostor.waitFor(PeerSignalType::offer));
    ASSERT_TRUE(impostor.send(PeerSignalType::torch, babyId(), Json{{"active", true}}));
    ASSERT_TRUE(impostor.send(PeerSignalType::recordingParentLocal, babyId(), Json{{"active", true}}));
    RawStation& marker = joinRaw(DeviceRole::parent);
    ASSERT_TRUE(marker.send(PeerSignalType::hello, babyId(), Json{{"v", 1}, {"nonce", freshNonce()}}));
    ASSERT_TRUE(marker.waitFor(PeerSignalType::pairing));
    EXPECT_FALSE(baby->torchOn());
    EXPECT_FALSE(baby->recording());
}

TEST_F(TrustFlowTest, AnAnswerFromAStationNotAdmittedMakesNoConnection) {
    baby = makeBaby();
    ASSERT_TRUE(started(baby));
    RawStation& stranger = joinRaw(DeviceRole::parent);
    ASSERT_TRUE(stranger.send(PeerSignalType::answer, babyId(), description("answer", kSdpA)));
    RawStation& marker = joinRaw(DeviceRole::parent);
    ASSERT_TRUE(marker.send(PeerSignalType::hello, babyId(), Json{{"v", 1}, {"nonce", freshNonce()}}));
    ASSERT_TRUE(marker.waitFor(PeerSignalType::pairing));
    EXPECT_FALSE(baby->peer(stranger.peerId()));
    EXPECT_TRUE(engine->connections.empty());
}

/// What the member playing a remembered parent heard from the baby station: its nonces, one a connection.
struct BabySaid {
    const StationIdentity& parent;
    const StationIdentity& other;
    std::vector<std::string> nonces;
    const std::string& latest() const { return nonces.back(); }
    static Json answer(const std::string& sdp, const std::string& sig) {
        return description("answer", sdp, Json{{"v", 1}, {"sig", sig}});
    }
};

struct AnswerCase {
    const char* name;
    std::function<Json(const BabySaid&)> answer;
    bool applied;
};

class TrustAnswerProofTest : public TrustFlowTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(TrustAnswerProofTest, TheBabyStationAppliesAnAnswerOnlyOnAProofThatHolds) {
    const AnswerCase& row = GetParam();
    ASSERT_TRUE(babyRemembers->remember({parentKey.publicKey(), kParentName, "", {}, {}}).ok());
    baby = makeBaby();
    ASSERT_TRUE(started(baby));
    RawStation& station = joinRaw(DeviceRole::parent);
    BabySaid said{parentKey, strangerKey, {}};
    for (std::size_t connection = 1; connection <= 2; ++connection) {
        if (connection > 1) {
            ASSERT_TRUE(station.rejoin());
        }
        const std::string nonce = freshNonce();
        ASSERT_TRUE(station.send(PeerSignalType::hello, babyId(),
                                 Json{{"v", 1},
                                      {"key", parentKey.publicKey()},
                                      {"name", kParentName},
                                      {"nonce", nonce},
                                      {"commit", sha256Base64(freshNonce())}}));
        ASSERT_TRUE(station.waitFor(PeerSignalType::offer, connection));
        // The remembered parent's offer comes proven at once, over its nonce and the offer's certificate.
        const SignalingMessage offer = station.of(PeerSignalType::offer).back();
        const Json* auth = offer.payloadValue("auth");
        ASSERT_TRUE(auth);
        const auto fingerprint = trust::dtlsFingerprint(offer.payloadText("sdp").value_or(""));
        ASSERT_TRUE(fingerprint && !fingerprint->empty());
        EXPECT_TRUE(StationIdentity::verify(babyKey.publicKey(),
                                            trust::proofData(DeviceRole::baby, nonce, *fingerprint),
                                            auth->value("sig", "")));
        said.nonces.push_back(auth->value("nonce", ""));
    }
    ASSERT_NE(said.nonces[0], said.nonces[1]);
    auto link = pcOf(*baby, station.peerId());
    ASSERT_TRUE(link);

    ASSERT_TRUE(station.send(PeerSignalType::answer, babyId(), row.answer(said)));
    if (row.applied) {
        ASSERT_TRUE(runUntil([&] { return count(link, "setRemoteDescription:answer") == 1; }, 5000));
        EXPECT_TRUE(babyTrust().admitted(station.peerId()));
        EXPECT_FALSE(link->closed);
        EXPECT_TRUE(station.refusals().empty());
    } else {
        ASSERT_TRUE(runUntil([&] { return !station.refusals().empty(); }, 5000));
        EXPECT_EQ(station.refusals(), (std::vector<Json>{Json({{"state", "refused"}, {"reason", "proof"}})}));
        EXPECT_EQ(count(link, "setRemoteDescription:answer"), 0);
        EXPECT_TRUE(link->closed);
        EXPECT_FALSE(babyTrust().admitted(station.peerId()));
        EXPECT_EQ(babyTrust().refusedTries(), 1);
    }
}

const AnswerCase kAnswerCases[] = {
    {"ProvenOnThisConnection",
     [](const BabySaid& s) {
         return BabySaid::answer(kSdpA, signature(s.parent, DeviceRole::parent, s.latest(), kFingerprintA));
     },
     true},
    {"SignedByAnotherKey",
     [](const BabySaid& s) {
         return BabySaid::answer(kSdpA, signature(s.other, DeviceRole::parent, s.latest(), kFingerprintA));
     },
     false},
    {"OverTheNonceOfTheConnectionBefore",
     [](const BabySaid& s) {
         return BabySaid::answer(kSdpA, signature(s.parent, DeviceRole::parent, s.nonces[0], kFingerprintA));
     },
     false},
    {"OverAnotherCertificateThanTheAnswers",
     [](const BabySaid& s) {
         return BabySaid::answer(kSdpB, signature(s.parent, DeviceRole::parent, s.latest(), kFingerprintA));
     },
     false},
    {"WithTwoCertificates",
     [](const BabySaid& s) {
         return BabySaid::answer(kSdpAB, signature(s.parent, DeviceRole::parent, s.latest(), kFingerprintA));
     },
     false},
    {"OverADescriptionWithoutACertificate",
     [](const BabySaid& s) {
         return BabySaid::answer(kSdpWithout, signature(s.parent, DeviceRole::parent, s.latest(), ""));
     },
     false},
    {"SignedAsABabyStation",
     [](const BabySaid& s) {
         return BabySaid::answer(kSdpA, signature(s.parent, DeviceRole::baby, s.latest(), kFingerprintA));
     },
     false},
    {"WithoutAProof", [](const BabySaid&) { return description("answer", kSdpA); }, false},
};

INSTANTIATE_TEST_SUITE_P(, TrustAnswerProofTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
