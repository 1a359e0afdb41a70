/*
 * Runs one station's monitoring session, for either role, from setup to teardown. `construct`
 * builds the parts and joins them by callbacks: room messages pass through a bounded inbox that is
 * drained in order, and changes in the parts reach the screens through `notify`. `startSession`
 * connects, joins the room and then starts what the role needs. `hangUp` waits for its steps one
 * after another and returns the session to idle, while `dispose` is final and leaves its slow
 * steps to the background. Both set a flag first, `m_hangingUp` or `m_disposed`, which the
 * callbacks check so that late events start nothing new.
 */
#include "services/webrtc/webrtc_controller.h"

#include "services/recording/local_recording_service.h"
#include "services/recording/parent_local_recording_service.h"

#include "platform/completion.h"
#include "platform/logging.h"
#include "platform/secure_random.h"
#include "services/device/system_torch.h"
#include "services/recovery_timings.h"
#include "services/settings/settings_service.h"
#include "services/timeline/sleep_timeline_service.h"
#include "services/trust/pairing_window.h"
#include "services/trust/remembered_stations.h"
#include "services/trust/station_identity.h"
#include "services/webrtc/ice_config.h"
#include "services/webrtc/reconnection_manager.h"

#include <QSslCertificate>

#include <stdexcept>

namespace crivana {

// ---- Construction ----------------------------------------------------------------------------

std::shared_ptr<WebRtcController> WebRtcController::create(DeviceRole role,
                                                           std::optional<std::string> displayName,
                                                           SessionServices services) {
    // Setup takes two steps because `construct` hands out `weak_from_this()`, which stays empty
    // until a shared_ptr owns the object. Inside the constructor those weak pointers could not be
    // locked later, and the callbacks would do nothing. The constructor is private, so
    // `make_shared` cannot reach it.
    std::shared_ptr<WebRtcController> controller(
        new WebRtcController(role, std::move(displayName), std::move(services)));
    controller->construct();
    return controller;
}

// Checks the services and fills in defaults; the parts are built later. `m_clock` is read from the
// moved-in `m_services`, not from the parameter, so `m_services` must stay declared before
// `m_clock` in the class.
WebRtcController::WebRtcController(DeviceRole role, std::optional<std::string> displayName,
                                   SessionServices services)
    : role(role),
      displayName(std::move(displayName)),
      m_services(std::move(services)),
      m_clock(m_services.clock ? *m_services.clock : Clock::system()) {
    // Checked before the first use: the endpoint default below already reads the settings.
    if (!m_services.engine || !m_services.settings || !m_services.timeline)
        throw std::logic_error("a session needs the engine, the settings and the timeline of the program");
    if (!m_services.systemTorch)
        m_services.systemTorch = [](bool on) { return SystemTorch::setEnabled(on); };
    // An endpoint handed in wins as a whole; the station settings are read only without one.
    // `FixedString` takes the certificate path literally, so a `*` in a file name is no wildcard.
    if (!m_services.endpoint) {
        const auto& config = m_services.settings->stationConfig();
        m_services.endpoint =
            SignalingEndpoint{config.signalingEndpoint, config.signalingToken,
                              config.signalingCaFile.isEmpty()
                                  ? QList<QSslCertificate>{}
                                  : QSslCertificate::fromPath(config.signalingCaFile, QSsl::Pem,
                                                              QSslCertificate::PatternSyntax::FixedString)};
    }
}

// The order matters: each part is made after those it receives by reference. `m_controls` and
// `m_cries`, for example, must exist before the recording and cry parts that take them.
void WebRtcController::construct() {
    m_localRenderer = m_services.engine->createVideoRenderer();
    m_remoteRenderer = m_services.engine->createVideoRenderer();
    m_sound = std::make_unique<ReceivedSound>(VadService::kThreshold);
    // From the first sound on: the screen that follows the setting may come after it. A baby station
    // plays the parents' voices whole, however quiet.
    m_sound->setOnlyWhenLoud(role == DeviceRole::parent && m_services.settings->soundOnlyWhenLoud());
    // Made for both roles, although a parent uses it: `dispose` asks it whether it is active
    // without looking at the role.
    m_parentLocalRecording = std::make_shared<ParentLocalRecordingService>(
        m_clock, m_services.settings, m_services.recorder, m_services.reveal);
    // A baby station with a key of its own keeps its place in the room across runs: killed and started
    // again, it is the member the server knows, not a second baby station for 40 s.
    std::optional<SignalingService::Membership> membership;
    if (role == DeviceRole::baby && m_services.identity) {
        const std::string id = m_services.identity->secretFor("crivana signaling peer id v1");
        const std::string key = m_services.identity->secretFor("crivana signaling peer key v1");
        // Secrets that are too short give no membership at all, rather than a shorter id or key.
        // Of a 64-character secret the id takes the first 10 characters, the key the first 32.
        if (id.size() >= 10 && key.size() >= 32)
            membership =
                SignalingService::Membership{id.substr(0, 10), key.substr(0, 32)};  // hex: base 36 too
    }
    m_signaling = std::make_unique<SignalingService>(*m_services.endpoint, m_clock, membership);
    constructTrust();
    std::weak_ptr<WebRtcController> weak = weak_from_this();
    // `SessionPort` is a private base, so the conversion has to happen here, inside the class;
    // `make_unique` could not convert `*this` by itself.
    SessionPort& port = *this;
    m_controls = std::make_unique<BabyControls>(port, m_clock, m_services.systemTorch);
    QObject::connect(m_controls.get(), &BabyControls::changed, m_notifier.get(), &Notifier::changed);
    m_cries = std::make_unique<CryAlerts>(port, m_clock);
    // Exactly one of the two exists, by role, and the same holds for the recording pair below.
    // Code that serves both roles must test the pointer or the role first.
    if (role == DeviceRole::baby)
        m_cryDetection = std::make_unique<CryDetection>(port, m_clock, *m_services.timeline, *m_cries);
    else
        m_cryReports = std::make_unique<CryReports>(port, *m_services.timeline, *m_cries);
    if (role == DeviceRole::baby)
        m_babyRecording = std::make_unique<BabyRecording>(port, m_clock, m_recordingState, *m_controls,
                                                          m_services.ownRecording, *m_services.settings);
    else
        m_parentRecording = std::make_unique<ParentRecording>(port, m_clock, m_recordingState,
                                                              m_parentLocalRecording, m_remoteRenderer);
    // The parts this role lacks are null and skipped, so their places in `m_features` stay null.
    // The list type is spelled out because the pointers are of different classes.
    for (SessionFeature* feature : std::initializer_list<SessionFeature*>{
             m_controls.get(), m_cryReports.get(), m_babyRecording.get(), m_parentRecording.get()})
        if (feature)
            m_features[std::size_t(feature->feature())] = feature;
    m_supervision = std::make_unique<LinkSupervision>(LinkSupervision::Context{
        m_clock,
        [this](const std::string& peerId) -> std::optional<bool> {
            // Three answers: no value when the peer is gone from the table, otherwise whether its
            // link works. A removed peer is thus not mistaken for one that is down.
            auto record = peer(peerId);
            return record ? std::optional<bool>(record->connected) : std::nullopt;
        },
        [this] { statusFromLinks(); }, [this] { return m_hangingUp || m_disposed; },
        [weak]() -> QCoro::Task<Result<void>> {
            // `self` lives in the coroutine's frame, so the controller stays alive until the
            // repair has finished, even if its last outside owner lets go meanwhile.
            auto self = weak.lock();
            if (!self)
                co_return Result<void>{};
            if (self->role == DeviceRole::parent)
                co_return co_await self->rejoinRoom();
            co_return co_await self->restartLostLinks();
        },
        role == DeviceRole::baby ? std::optional(kRecoveryTimings.restartEvery) : std::nullopt});
    // The network that was away is back, at least as far as the server: a lost link is repaired now,
    // not after the pause its attempts are at.
    m_signaling->addBackListener([weak] {
        if (auto self = weak.lock(); self && !self->m_disposed)
            self->m_supervision->reconnection().attemptNow("the server answers again");
    });
    // Sorts each incoming message: a cry alert is handled at once and not queued, a hang-up is
    // handled at once and queued too, and the rest is only queued.
    m_signalListener = m_signaling->addListener([weak](const SignalingMessage& message) {
        auto self = weak.lock();
        if (!self || self->m_disposed)
            return;
        // A cry alert is state, not a step of negotiation: it never waits behind an offer or a
        // recording that takes its time. Nor does a hang-up; it goes in line as well, so that it also
        // closes whatever a handler still running for that peer makes after it.
        if (message.type == PeerSignalType::cryAlert) {
            self->detach(self->onSignal(message));
            return;
        }
        if (message.type == PeerSignalType::hangup)
            self->detach(self->onSignal(message));
        // A member decides how fast it sends: what waits here for one member is bounded.
        const auto waiting =
            std::count_if(self->m_inbox.begin(), self->m_inbox.end(),
                          [&](const auto& queued) { return queued.fromPeerId == message.fromPeerId; });
        // With 64 messages of one member waiting, its 65th is dropped, while other members still
        // get theirs in. Messages without a sender id are counted together as one member. A
        // hang-up dropped here has already had its immediate handling above.
        if (std::size_t(waiting) >= kInboxPerMember) {
            if (!std::exchange(self->m_inboxFullTold, true))
                logDebug("Signal dropped: " + std::to_string(kInboxPerMember) + " messages from " +
                         message.fromPeerId.value_or("the server") +
                         " wait already; more are dropped unlogged");
            return;
        }
        // Queued before the drain is started, so the drain finds it. While one is running, a new
        // message just waits its turn; a second drain would break the arrival order.
        self->m_inbox.push_back(message);
        if (!self->m_draining)
            self->detach(self->drainSignals());
    });
    m_talkBack = std::make_unique<TalkBack>(TalkBack::Context{
        *m_services.engine,
        [this]() -> engine::PeerConnectionPtr {
            // Without a PIN there is no session, and so no connection for the microphone, whatever
            // the peer table still holds.
            auto record = m_pin ? talkBackRecord() : nullptr;
            return record ? record->pc : nullptr;
        },
        [this](engine::SessionDescription offer) { return offerMicrophone(std::move(offer)); }});
    // `m_live` is the context here and below, not the controller, which is no QObject. Resetting
    // it in `dispose` cuts these connections at one stroke.
    QObject::connect(m_talkBack.get(), &TalkBack::activeChanged, m_live.get(), [this] { notify(); });
    m_path = std::make_unique<NetworkPath>(
        NetworkPath::Context{m_clock, [this](QCoro::Task<> task) { detach(std::move(task)); },
                             [this] { return m_status.status() == MonitorStatus::connected; }});
    QObject::connect(m_path.get(), &NetworkPath::changed, m_live.get(), [this] { notify(); });
    m_watch = std::make_unique<ConnectionWatch>(ConnectionWatch::Context{
        m_clock, [this] { return m_status.status() == MonitorStatus::connected; },
        [this] { return m_sound->blocks(); },
        [this] {
            // Asked for on each call, so the watch gets the value now in the settings. The seconds
            // are widened to 64 bits before the multiplication: 30 becomes 30,000 ms.
            return Millis{std::int64_t(m_services.settings->stationConfig().connectionLostAfterSeconds) *
                          1000};
        }});
    QObject::connect(m_watch.get(), &ConnectionWatch::lostChanged, m_live.get(),
                     [this](bool lost) { onConnectionLost(lost); });
    // The renderer is shared and can outlive the controller, hence the weak pointer: a frame that
    // comes later finds nobody to tell.
    m_remoteRenderer->onFrame.add([weak] {
        if (auto self = weak.lock())
            self->m_watch->picture();
    });
    QObject::connect(m_services.settings->notifier(), &Notifier::changed, m_live.get(), [weak] {
        if (auto self = weak.lock())
            self->detach(self->handleQualitySettingChanged());
    });
}

// For an owner that never called `dispose`; after an explicit call this one returns at once.
WebRtcController::~WebRtcController() {
    dispose();
}

namespace {
// Both parameters are moved into the coroutine's frame, so the controller passed in lives as long
// as the task runs, although callers discard the returned task. The pointer needs no name, as
// holding it is its whole purpose.
QCoro::Task<> keepAlive(std::shared_ptr<WebRtcController>, QCoro::Task<> task) {
    co_await std::move(task);
}
}  // namespace

// Runs a task without waiting for it and keeps the controller alive meanwhile. In the destructor
// no shared_ptr can be had any more, so the task then runs without that hold.
void WebRtcController::detach(QCoro::Task<> task) {
    if (auto self = weak_from_this().lock())
        keepAlive(std::move(self), std::move(task));
    else
        keepAlive(nullptr, std::move(task));
}

std::string WebRtcController::generatePin() {
    return secureRandomDigits(6, 10);
}

// ---- Session ---------------------------------------------------------------------------------

QCoro::Task<Result<void>> WebRtcController::startSession(std::optional<std::string> existingPin) {
    // Undoes what an earlier `hangUp` left set; otherwise link supervision would go on believing
    // that the session is ending.
    m_hangingUp = false;
    m_babyHeard = false;
    m_pin = existingPin ? *existingPin : generatePin();
    m_status.set(MonitorStatus::waitingPeer);
    notify();
    if (auto connected = co_await m_signaling->connect(); !connected)
        co_return connected;
    const std::string room = *m_pin;
    if (auto joined = co_await m_signaling->joinRoom(role, room); !joined)
        co_return joined;
    // The baby station notes "connected" in the timeline as soon as it is in the room with its
    // camera open. A parent notes it only in `babyStationAnnounced`, since joining a room does not
    // show that anyone is there.
    if (role == DeviceRole::baby) {
        if (m_ownWindow)
            m_ownWindow->open();
        if (auto media = co_await ensureLocalMedia(); !media)
            co_return media;
        m_localRenderer->setStream(m_localStream);
        m_cryDetection->start();
        co_await m_services.timeline->add(TimelineKind::connected, m_pin);
    } else {
        m_watch->start();
    }
    notify();
    co_return Result<void>{};
}

void WebRtcController::babyStationAnnounced() {
    // Only the first announcement of a session counts: a baby station that rejoins adds no second
    // timeline entry.
    if (std::exchange(m_babyHeard, true))
        return;
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine's frame. Captures would live in the temporary lambda, which is gone while the task
    // may still be waiting.
    detach([](SleepTimelineService* timeline, std::optional<std::string> room) -> QCoro::Task<> {
        co_await timeline->add(TimelineKind::connected, room);
    }(m_services.timeline, m_pin));
    notify();
}

void WebRtcController::stopWaitingForBabyStation() {
    // The flag stays set, so a wait that begins later returns at once; `notify` wakes one that is
    // already under way.
    m_stopWaiting = true;
    notify();
}

// Waits on one `Completion` that either a change of state or the timeout finishes. With `within`
// at 5,000 ms and an announcement after 2,000 ms, the `notify` there ends the wait and the result
// is true; with no announcement the timeout ends it and the result is false.
QCoro::Task<bool> WebRtcController::babyStationAnswers(Millis within) {
    auto self = shared_from_this();
    if (m_babyHeard || m_stopWaiting)
        co_return m_babyHeard;
    auto done = std::make_shared<Completion>();
    // The context of the connection below. It ends with this coroutine and takes the connection
    // with it, so the notifier does not call into a finished wait.
    QObject waiting;
    QObject::connect(m_notifier.get(), &Notifier::changed, &waiting, [this, done] {
        if ((m_babyHeard || m_disposed || m_stopWaiting) && !done->done())
            done->finish();
    });
    auto timeout = m_clock.singleShot(within, [done] {
        if (!done->done())
            done->finish();
    });
    co_await done->wait();
    co_return m_babyHeard;
}

// Without a PIN the room id is empty, so a message for the room must be built before `hangUp`
// resets `m_pin`.
SignalingMessage WebRtcController::message(PeerSignalType type, std::optional<std::string> toPeerId,
                                           std::optional<Json> payload) const {
    SignalingMessage out;
    out.type = type;
    out.roomId = m_pin.value_or("");
    out.fromRole = std::string(name(role));
    out.fromPeerId = m_signaling->peerId();
    out.toPeerId = std::move(toPeerId);
    out.payload = std::move(payload);
    return out;
}

QCoro::Task<Result<void>> WebRtcController::send(SignalingMessage message) {
    // Goes out as it is: whatever a parent sends, a message with an addressee, and a hang-up,
    // which the whole room may hear, admitted or not.
    if (role != DeviceRole::baby || message.toPeerId || message.type == PeerSignalType::hangup)
        co_return co_await m_signaling->send(message);
    // What a baby station tells "the room" goes to the parents it admitted, and to nobody else.
    Result<void> all;
    for (const auto& peerId : m_babyTrust->admittedPeers()) {
        SignalingMessage one = message;
        one.toPeerId = peerId;
        // One failure does not stop the rest, and the first one is what the caller gets. If the
        // second of three parents cannot be reached, the third is still told and the second's
        // error is returned. With nobody admitted the result is success.
        if (auto sent = co_await m_signaling->send(one); !sent && all)
            all = sent;
    }
    co_return all;
}

QCoro::Task<> WebRtcController::hangUp() {
    auto self = shared_from_this();
    // Every timer ends first: a link failing while the hang-up waits must not rejoin the room and
    // leave a ghost there.
    m_hangingUp = true;
    m_supervision->stop();
    if (m_babyRecording) {
        co_await m_babyRecording->stop(false);
        m_babyRecording->endSession();
    } else {
        co_await m_parentRecording->endSession();
    }
    m_supervision->reconnection().disarm();
    if (m_cryDetection)
        m_cryDetection->stop();
    m_watch->stop();
    {
        // Said while the server connection and the PIN are still there; both are gone a few steps
        // further down.
        SignalingMessage bye = message(PeerSignalType::hangup);
        co_await send(bye);  // the server may be gone: hanging up goes on regardless
    }
    co_await closeAllPeers();
    co_await m_signaling->disconnect();
    // A parent writes "disconnected" only if it wrote "connected", and the exchange clears the
    // flag, so a second hang-up adds no entry. A baby station writes it on every hang-up.
    if (role == DeviceRole::baby || std::exchange(m_babyHeard, false))
        co_await m_services.timeline->add(TimelineKind::disconnected, m_pin);
    m_pin.reset();
    m_status.set(MonitorStatus::idle);
    m_cries->reset();
    co_await m_controls->reset();
    notifyRecording();
}

void WebRtcController::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    // Gone before the teardown below, so that signals the parts send while stopping no longer
    // reach the handlers tied to it.
    m_live.reset();
    if (m_parentRecording)
        m_parentRecording->dispose();
    // A file still being written is finished in the background.
    if (m_parentLocalRecording->isActive())
        keepAlive(nullptr, m_parentLocalRecording->dispose());
    // Null instead of a pointer to this session: `dispose` also runs from the destructor, where
    // none can be made. The same goes for the other background steps here.
    if (m_babyRecording)
        keepAlive(nullptr, m_babyRecording->dispose());
    m_controls->dispose();
    m_watch->stop();
    m_inbox.clear();
    m_cries->reset();
    m_sound->forget();
    if (m_cryDetection)
        m_cryDetection->dispose();
    m_supervision->stop();
    m_path->clear();
    m_signaling->removeListener(m_signalListener);
    // Without waiting: the connections close and the server hears of it in the background.
    for (const auto& record : m_peers.removeAll())
        if (record->pc)
            keepAlive(nullptr, record->pc->close());
    if (m_localStream)
        m_localStream->dispose();
    m_talkBack->release();
    m_localStream.reset();
    m_localRenderer->dispose();
    m_remoteRenderer->dispose();
    keepAlive(nullptr, m_signaling->disconnect());
    // Drops every listener, those of the screens included. It comes last because the steps above
    // may still report changes.
    m_notifier->disconnect();
}

// ---- Queries ---------------------------------------------------------------------------------

int WebRtcController::connectedParents() const {
    return m_peers.connected();
}

bool WebRtcController::canControlBabyStation() const {
    // A baby station can always control itself. For a parent, being connected or having a remote
    // stream is enough.
    if (role != DeviceRole::parent || m_status.status() == MonitorStatus::connected ||
        m_remoteRenderer->stream())
        return true;
    // A link still being set up counts as well: having a connection object suffices, even before
    // it is connected. A parent gets false only with no such link, no stream and no connected
    // status.
    return std::any_of(m_peers.links().begin(), m_peers.links().end(),
                       [](const auto& record) { return record->connected || record->pc; });
}

// ---- Peer table ------------------------------------------------------------------------------

QCoro::Task<Result<std::shared_ptr<PeerLink>>> WebRtcController::ensurePeer(std::string peerId) {
    std::weak_ptr<WebRtcController> weak = weak_from_this();
    // Passed to the peer table as the way to make a connection. The ICE servers are read when it
    // is called, so a new connection gets the settings of that moment.
    PeerTable::Connect connect = [this] {
        return m_services.engine->createPeerConnection(
            IceConfig::configuration(m_services.settings->iceServers()));
    };
    auto made = [weak](const std::shared_ptr<PeerLink>& record) {
        // The handlers take the id and a weak controller, not the record. The record owns the
        // connection and the connection owns its handlers, so capturing the record would form a
        // cycle that keeps both alive forever.
        const std::string peerId = record->peerId;
        record->pc->onIceCandidate.add([weak, peerId](const engine::IceCandidate& candidate) {
            if (auto self = weak.lock())
                self->onLocalCandidate(peerId, candidate);
        });
        record->pc->onIceConnectionState.add([weak, peerId](engine::IceConnectionState state) {
            if (auto self = weak.lock())
                self->onIceState(peerId, state);
        });
        record->pc->onTrack.add([weak](const engine::RtpReceiver& receiver) {
            if (auto self = weak.lock())
                self->onTrack(receiver);
        });
    };
    // Made outside the co_await: GCC 12 may destroy a temporary of a co_await expression twice (a
    // freed weak count under AddressSanitizer).
    auto ensured = m_peers.ensure(std::move(peerId), std::move(connect), std::move(made));
    co_return co_await std::move(ensured);
}

}  // namespace crivana
