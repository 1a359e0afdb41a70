#include "services/webrtc/webrtc_controller.h"

#include "services/recording/local_recording_service.h"
#include "services/recording/parent_local_recording_service.h"

#include "platform/completion.h"
#include "platform/logging.h"
#include "platform/secure_random.h"
#include "services/device/system_torch.h"
#include "services/settings/settings_service.h"
#include "services/timeline/sleep_timeline_service.h"
#include "services/trust/pairing_window.h"
#include "services/trust/remembered_stations.h"
#include "services/trust/station_identity.h"
#include "services/vad/vad_service.h"
#include "services/webrtc/ice_config.h"
#include "services/webrtc/reconnection_manager.h"
#include "services/webrtc/supervision_timings.h"

#include <QSslCertificate>

#include <stdexcept>

namespace crivana {

// ---- Construction ----------------------------------------------------------------------------

std::shared_ptr<WebRtcController> WebRtcController::create(DeviceRole role,
                                                           std::optional<std::string> displayName,
                                                           SessionServices services) {
    std::shared_ptr<WebRtcController> controller(
        new WebRtcController(role, std::move(displayName), std::move(services)));
    controller->construct();
    return controller;
}

WebRtcController::WebRtcController(DeviceRole role, std::optional<std::string> displayName,
                                   SessionServices services)
    : role(role),
      displayName(std::move(displayName)),
      m_services(std::move(services)),
      m_clock(m_services.clock ? *m_services.clock : Clock::system()) {
    if (!m_services.engine || !m_services.settings || !m_services.timeline)
        throw std::logic_error("a session needs the engine, the settings and the timeline of the program");
    if (!m_services.systemTorch)
        m_services.systemTorch = [](bool on) { return SystemTorch::setEnabled(on); };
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

void WebRtcController::construct() {
    m_localRenderer = m_services.engine->createVideoRenderer();
    m_remoteRenderer = m_services.engine->createVideoRenderer();
    m_vad = std::make_unique<VadService>(m_clock);
    m_sound = std::make_unique<ReceivedSound>(VadService::kThreshold);
    // From the first sound on: the screen that follows the setting may come after it. A baby station
    // plays the parents' voices whole, however quiet.
    m_sound->setOnlyWhenLoud(role == DeviceRole::parent && m_services.settings->soundOnlyWhenLoud());
    m_localRecording = std::make_unique<LocalRecordingService>(m_services.ownRecording);
    m_parentLocalRecording = std::make_shared<ParentLocalRecordingService>(
        m_clock, m_services.settings, m_services.recorder, m_services.reveal);
    // A baby station with a key of its own keeps its place in the room across runs: killed and started
    // again, it is the member the server knows, not a second baby station for 40 s.
    std::optional<SignalingService::Membership> membership;
    if (role == DeviceRole::baby && m_services.identity) {
        const std::string id = m_services.identity->secretFor("crivana signaling peer id v1");
        const std::string key = m_services.identity->secretFor("crivana signaling peer key v1");
        if (id.size() >= 10 && key.size() >= 32)
            membership =
                SignalingService::Membership{id.substr(0, 10), key.substr(0, 32)};  // hex: base 36 too
    }
    m_signaling = std::make_unique<SignalingService>(*m_services.endpoint, m_clock, membership);
    constructTrust();
    std::weak_ptr<WebRtcController> weak = weak_from_this();
    m_controls = std::make_unique<BabyControls>(
        BabyControls::Context{role, m_clock, m_services.systemTorch,
                              [this]() -> engine::TrackPtr {
                                  if (!m_localStream || m_localStream->videoTracks().empty())
                                      return nullptr;
                                  return m_localStream->videoTracks().front();
                              },
                              [this](PeerSignalType type, std::optional<Json> payload) {
                                  return sendControl(type, std::move(payload));
                              },
                              [this](QCoro::Task<> task) { detach(std::move(task)); }});
    QObject::connect(m_controls.get(), &BabyControls::changed, m_notifier.get(), &Notifier::changed);
    m_cries = std::make_unique<CryAlerts>(CryAlerts::Context{
        m_clock, [this] { return linkUp(); }, [this] { return m_pin.has_value() && !m_disposed; },
        [this](std::optional<std::string> toPeerId, Json payload) {
            return sendCryAlert(std::move(toPeerId), std::move(payload));
        },
        [this](QCoro::Task<> task) { detach(std::move(task)); }});
    m_parentLocalRecording->onChanged = [weak] {
        if (auto self = weak.lock(); self && !self->m_disposed)
            self->notifyRecording();
    };
    m_parentLocalRecording->onFailure = [weak](const Error& error, bool ended) {
        if (auto self = weak.lock(); self && !self->m_disposed)
            self->onOwnRecordingFailure(error, ended);
    };
    m_supervision = std::make_unique<LinkSupervision>(LinkSupervision::Context{
        m_clock,
        [this](const std::string& peerId) -> std::optional<bool> {
            auto record = peer(peerId);
            return record ? std::optional<bool>(record->connected) : std::nullopt;
        },
        [this] { statusFromLinks(); }, [this] { return m_hangingUp || m_disposed; },
        [weak]() -> QCoro::Task<Result<void>> {
            auto self = weak.lock();
            if (!self)
                co_return Result<void>{};
            co_return co_await self->performIceRestart();
        },
        role == DeviceRole::baby ? std::optional(kSupervisionTimings.restartEvery) : std::nullopt});
    // The network that was away is back, at least as far as the server: a lost link is repaired now,
    // not after the pause its attempts are at.
    m_signaling->addBackListener([weak] {
        if (auto self = weak.lock(); self && !self->m_disposed)
            self->m_supervision->reconnection().attemptNow("the server answers again");
    });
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
        if (std::size_t(waiting) >= kInboxPerMember) {
            if (!std::exchange(self->m_inboxFullTold, true))
                logDebug("Signal dropped: " + std::to_string(kInboxPerMember) + " messages from " +
                         message.fromPeerId.value_or("the server") +
                         " wait already; more are dropped unlogged");
            return;
        }
        self->m_inbox.push_back(message);
        if (!self->m_draining)
            self->detach(self->drainSignals());
    });
    m_talkBack = std::make_unique<TalkBack>(TalkBack::Context{
        *m_services.engine,
        [this]() -> engine::PeerConnectionPtr {
            auto record = m_pin ? talkBackRecord() : nullptr;
            return record ? record->pc : nullptr;
        },
        [this](engine::SessionDescription offer) { return offerMicrophone(std::move(offer)); }});
    QObject::connect(m_talkBack.get(), &TalkBack::activeChanged, m_notifier.get(), [this] {
        if (!m_disposed)
            notify();
    });
    m_path = std::make_unique<NetworkPath>(
        NetworkPath::Context{m_clock, [this](QCoro::Task<> task) { detach(std::move(task)); },
                             [this] { return m_status.status() == MonitorStatus::connected; }});
    QObject::connect(m_path.get(), &NetworkPath::changed, m_notifier.get(), [this] {
        if (!m_disposed)
            notify();
    });
    m_watch = std::make_unique<ConnectionWatch>(ConnectionWatch::Context{
        m_clock, [this] { return m_status.status() == MonitorStatus::connected; },
        [this] { return m_sound->blocks(); },
        [this] {
            return Millis{std::int64_t(m_services.settings->stationConfig().connectionLostAfterSeconds) *
                          1000};
        }});
    QObject::connect(m_watch.get(), &ConnectionWatch::lostChanged, m_notifier.get(),
                     [this](bool lost) { onConnectionLost(lost); });
    m_remoteRenderer->onFrame.add([weak] {
        if (auto self = weak.lock())
            self->m_watch->picture();
    });
    QObject::connect(m_services.settings->notifier(), &Notifier::changed, m_notifier.get(), [weak] {
        if (auto self = weak.lock())
            self->detach(self->handleQualitySettingChanged());
    });
    m_vadSubscription = m_vad->addAlertListener([weak](bool alert) {
        if (auto self = weak.lock())
            self->detach(self->onVadAlert(alert));
    });
}

WebRtcController::~WebRtcController() {
    dispose();
}

namespace {
QCoro::Task<> keepAlive(std::shared_ptr<WebRtcController>, QCoro::Task<> task) {
    co_await std::move(task);
}
}  // namespace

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
    if (role == DeviceRole::baby) {
        if (m_ownWindow)
            m_ownWindow->open();
        if (auto media = co_await ensureLocalMedia(); !media)
            co_return media;
        m_localRenderer->setStream(m_localStream);
        startLevelPolling();
        co_await m_services.timeline->add(TimelineKind::connected, m_pin);
    } else {
        m_watch->start();
    }
    notify();
    co_return Result<void>{};
}

void WebRtcController::babyStationAnnounced() {
    if (std::exchange(m_babyHeard, true))
        return;
    detach([](SleepTimelineService* timeline, std::optional<std::string> room) -> QCoro::Task<> {
        co_await timeline->add(TimelineKind::connected, room);
    }(m_services.timeline, m_pin));
    notify();
}

void WebRtcController::stopWaitingForBabyStation() {
    m_stopWaiting = true;
    notify();
}

QCoro::Task<bool> WebRtcController::babyStationAnswers(Millis within) {
    auto self = shared_from_this();
    if (m_babyHeard || m_stopWaiting)
        co_return m_babyHeard;
    auto done = std::make_shared<Completion>();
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
    if (role != DeviceRole::baby || message.toPeerId || message.type == PeerSignalType::hangup)
        co_return co_await m_signaling->send(message);
    // What a baby station tells "the room" goes to the parents it admitted, and to nobody else.
    Result<void> all;
    for (const auto& peerId : m_babyTrust->admittedPeers()) {
        SignalingMessage one = message;
        one.toPeerId = peerId;
        if (auto sent = co_await m_signaling->send(one); !sent && all)
            all = sent;
    }
    co_return all;
}

bool WebRtcController::announcedAnew(const std::string& peerId) const {
    // Only the server's own kind counts: a "ready" from the peer it is about, naming nobody else.
    return std::any_of(m_inbox.begin(), m_inbox.end(), [&](const SignalingMessage& waiting) {
        if (waiting.type != PeerSignalType::ready || waiting.fromPeerId != peerId)
            return false;
        const auto named = waiting.payloadText(role == DeviceRole::baby ? "parentPeerId" : "babyPeerId");
        return !named || *named == peerId;
    });
}

QCoro::Task<> WebRtcController::drainSignals() {
    // One message at a time: a hang-up that arrives while that peer's offer is being made is
    // handled after it, so it closes the connection the offer made. A message whose handling
    // hangs (a dead server, a stuck media call) holds the others back for a while only: a cry
    // alert behind it must still get through.
    m_draining = true;
    while (!m_inbox.empty() && !m_disposed) {
        SignalingMessage next = std::move(m_inbox.front());
        m_inbox.pop_front();
        const std::string type(name(next.type));
        auto handled = std::make_shared<Completion>();
        detach(handleThenFinish(std::move(next), handled));
        if (handled->done())
            continue;
        auto limit = m_clock.singleShot(kSupervisionTimings.signalHandlingLimit, [handled, type] {
            if (handled->done())
                return;
            logDebug("Signal handling slow: \"" + type + "\" still running after " +
                     std::to_string(kSupervisionTimings.signalHandlingLimit.count() / 1000) +
                     " s; the next messages go ahead");
            handled->finish();
        });
        co_await handled->wait();
    }
    m_draining = false;
    m_inboxFullTold = false;
}

QCoro::Task<> WebRtcController::handleThenFinish(SignalingMessage message,
                                                 std::shared_ptr<Completion> handled) {
    co_await onSignal(std::move(message));
    handled->finish();
}

QCoro::Task<> WebRtcController::onSignal(SignalingMessage message) {
    if (m_pin && !message.roomId.empty() && message.roomId != *m_pin)
        co_return;
    if (message.fromPeerId && *message.fromPeerId == m_signaling->peerId())
        co_return;
    auto handled = co_await dispatch(message);
    if (!handled && !m_disposed) {
        logDebug("Signal handling failed: " + handled.error().message + "\n    in the handler of \"" +
                 std::string(name(message.type)) + "\"");
        // The links that work carry on (and with them cry alerts): only without one is it an error.
        m_status.set(linkUp() ? MonitorStatus::connected : MonitorStatus::error);
        notify();
    }
}

QCoro::Task<Result<void>> WebRtcController::sendControl(PeerSignalType type, std::optional<Json> payload) {
    if (role == DeviceRole::parent) {
        SignalingMessage out = message(type, resolveBabyPeerId(), std::move(payload));
        co_return co_await send(out);
    }
    if (!m_pin)
        co_return Result<void>{};  // no room: nobody to tell
    SignalingMessage out = message(type, std::nullopt, std::move(payload));
    co_return co_await send(out);
}

namespace {
/// A parent's recording request asks for the baby station's own recording or for the slot of a
/// recording on a parent's computer: two things, each with its newest request.
ControlKind recordingKind(const SignalingMessage& message) {
    const Json* onBaby = message.payloadValue("recordOnBaby");
    const bool notOnBaby = onBaby && onBaby->is_boolean() && !onBaby->get<bool>();
    if (message.type == PeerSignalType::recordingParentLocal || notOnBaby ||
        recordingSinkFromName(message.payloadText("sink")) == RecordingSink::parentLocal)
        return ControlKind::parentRecording;
    return ControlKind::stationRecording;
}
}  // namespace

QCoro::Task<Result<void>> WebRtcController::dispatch(const SignalingMessage& message) {
    const bool baby = role == DeviceRole::baby;
    const std::optional<std::string> from = message.fromPeerId;
    if (!heardFrom(message)) {
        logDebug("Signal ignored: \"" + std::string(name(message.type)) + "\" from " +
                 from.value_or("nobody") +
                 (baby ? ", a parent this station has not admitted"
                       : ", which is not this session's baby station"));
        co_return Result<void>{};
    }
    switch (message.type) {
        case PeerSignalType::ready:
            // The server announces a peer as the sender of its own ready; one that names somebody else
            // was made by another member, to take a working link from the peer it names.
            if (auto named = message.payloadText(baby ? "parentPeerId" : "babyPeerId");
                named && from && *named != *from) {
                logDebug("Signal ignored: a \"ready\" that names another peer than its sender");
                co_return Result<void>{};
            }
            if (baby) {
                auto target = message.payloadText("parentPeerId");
                if (!target)
                    target = from;
                if (target) {
                    const std::string peerId = *target;
                    // Announced again after a link was made: the server admitted the pair anew (either
                    // side came back, perhaps after being dropped while its network was away), and both
                    // sides start a new connection; an ICE restart on the old one could meet nobody.
                    if (auto existing = peer(peerId); existing && existing->everConnected)
                        co_await disposePeer(peerId);
                    // Only a parent it admits gets an offer: at once inside an open window that admits
                    // by itself, else once the parent has introduced itself.
                    if (!m_babyTrust->announced(peerId))
                        co_return Result<void>{};
                    if (auto offered = co_await createAndSendOffer(peerId); !offered)
                        co_return offered;
                    detach(broadcastRecordingState(peerId));
                }
            } else {
                if (message.fromRole != "baby")
                    co_return Result<void>{};
                m_peers.setBabyPeerId(message.payloadText("babyPeerId"));
                if (!m_peers.babyPeerId())
                    m_peers.setBabyPeerId(from);
                // Announced again: the baby station starts a new connection, as this side does. Until its
                // offer comes this side is connecting, with the usual time-out, not "connected".
                if (auto existing = babyPeerId() ? peer(*babyPeerId()) : nullptr;
                    existing && existing->everConnected) {
                    const std::string babyPeer = *babyPeerId();
                    co_await disposePeer(babyPeer);
                    if (!linkUp()) {
                        m_status.set(MonitorStatus::negotiating);
                        notify();
                        m_supervision->expectConnection(babyPeer, true);
                    }
                }
                if (babyPeerId()) {
                    m_parentTrust->announced(*babyPeerId());
                    babyStationAnnounced();
                }
                detach([](std::shared_ptr<WebRtcController> self) -> QCoro::Task<> {
                    co_await self->sendQualityPreference();
                }(shared_from_this()));
            }
            co_return Result<void>{};
        case PeerSignalType::offer:
            if (baby) {
                // A parent's own offer (talk-back) belongs to the connection it proved.
                if (!m_babyTrust->sameConnection(*from, message.payloadText("sdp").value_or(""))) {
                    logDebug("Signal ignored: an offer from " + *from +
                             " with another certificate than its proof");
                    co_return Result<void>{};
                }
                co_return co_await handleOffer(message);
            }
            if (m_parentTrust->offer(message) != ParentTrust::Verdict::apply)
                co_return Result<void>{};
            co_return co_await handleOffer(message);
        case PeerSignalType::hello:
            if (baby)
                m_babyTrust->hello(message);
            else if (from == babyPeerId() && message.fromRole == "baby")
                m_parentTrust->babyHello(message);
            co_return Result<void>{};
        case PeerSignalType::reveal:
            if (baby)
                m_babyTrust->reveal(message);
            co_return Result<void>{};
        case PeerSignalType::pairing:
            if (!baby)
                m_parentTrust->pairing(message);
            co_return Result<void>{};
        case PeerSignalType::proof:
            if (!baby)
                m_parentTrust->proof(message);
            co_return Result<void>{};
        case PeerSignalType::pairingTry:
            if (!baby)
                m_parentTrust->strangerTry(message);
            co_return Result<void>{};
        case PeerSignalType::answer:
            co_return co_await handleAnswer(message);
        case PeerSignalType::ice:
            co_return co_await handleRemoteIce(message);
        case PeerSignalType::cryAlert:
            // Only this session's baby station raises or clears the alert; another parent in the room
            // could otherwise fake or silence it.
            if (baby || message.fromRole != "baby" || !from || from != babyPeerId())
                co_return Result<void>{};
            co_return co_await handleCryAlert(message);
        case PeerSignalType::videoQuality:
            if (!baby || !from)
                co_return Result<void>{};
            {
                const VideoQuality asked = videoQualityFromName(message.payloadText("quality"));
                ControlRequestLimiter::Apply apply = [weak = weak_from_this(), peerId = *from, asked] {
                    return [](std::shared_ptr<WebRtcController> self, std::string peerId,
                              VideoQuality asked) -> QCoro::Task<Result<void>> {
                        if (!self || self->m_disposed)
                            co_return Result<void>{};
                        auto record = self->peer(peerId);
                        if (!record) {
                            auto created = co_await self->ensurePeer(peerId);
                            if (!created)
                                co_return created.error();
                            record = *created;
                        }
                        const VideoQuality before = self->effectiveQualityForPeer(*record);
                        record->quality = asked;
                        // In force already: the encoder is not set up again for nothing.
                        if (self->effectiveQualityForPeer(*record) != before)
                            co_await self->applyVideoEncoding(peerId);
                        co_return Result<void>{};
                    }(weak.lock(), peerId, asked);
                };
                co_return co_await m_controls->request(message, ControlKind::videoQuality, std::move(apply));
            }
        case PeerSignalType::torch:
        case PeerSignalType::displayMode:
        case PeerSignalType::switchCamera:
            co_return co_await m_controls->handle(message);
        case PeerSignalType::recording:
        case PeerSignalType::recordingParentLocal:
            if (baby && message.fromRole == "parent") {
                ControlRequestLimiter::Apply apply = [weak = weak_from_this(), message] {
                    return [](std::shared_ptr<WebRtcController> self,
                              SignalingMessage message) -> QCoro::Task<Result<void>> {
                        if (!self || self->m_disposed)
                            co_return Result<void>{};
                        co_return co_await self->handleRecordingRequest(message);
                    }(weak.lock(), message);
                };
                co_return co_await m_controls->request(message, recordingKind(message), std::move(apply));
            }
            if (!baby && message.fromRole == "baby")
                co_await applyRemoteRecordingState(message);
            co_return Result<void>{};
        case PeerSignalType::hangup:
            if (from) {
                const std::string peerId = *from;
                if (baby) {
                    m_babyTrust->left(peerId);
                    m_controls->forget(peerId);
                }
                co_await disposePeer(peerId);
                // The parent that recorded this station on its computer is gone: the slot is free.
                if (baby && m_recordingSlot.owner() == peerId) {
                    const std::optional<std::string> owner = peerId;
                    co_await handleParentLocalRecordingRequest(false, owner, m_recordingState.quality());
                }
            }
            if (m_peers.empty())
                m_status.set(MonitorStatus::waitingPeer);
            else if (!linkUp() && m_status.status() == MonitorStatus::connected)
                m_status.set(MonitorStatus::negotiating);  // the ones left are still being connected
            notify();
            co_return Result<void>{};
        case PeerSignalType::error:
            m_status.set(MonitorStatus::error);
            notify();
            co_return Result<void>{};
        case PeerSignalType::join:
        case PeerSignalType::unknown:
            co_return Result<void>{};
    }
    co_return Result<void>{};
}

QCoro::Task<> WebRtcController::hangUp() {
    auto self = shared_from_this();
    // Every timer ends first: a link failing while the hang-up waits must not rejoin the room and
    // leave a ghost there.
    m_hangingUp = true;
    m_supervision->stop();
    co_await stopLocalRecording(false);
    if (role == DeviceRole::parent && m_parentLocalRecording->isActive())
        co_await stopParentLocalRecording(false);
    m_recordingState.stop();
    m_recordingSlot.clear();
    m_supervision->reconnection().disarm();
    m_levelTimer.reset();
    m_watch->stop();
    {
        SignalingMessage bye = message(PeerSignalType::hangup);
        co_await send(bye);  // the server may be gone: hanging up goes on regardless
    }
    co_await closeAllPeers();
    co_await m_signaling->disconnect();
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
    m_recordingTickTimer.reset();
    // A file still being written is finished in the background.
    if (m_parentLocalRecording->isActive())
        keepAlive(nullptr, m_parentLocalRecording->dispose());
    keepAlive(nullptr, m_localRecording->dispose());
    m_controls->dispose();
    m_levelTimer.reset();
    m_watch->stop();
    m_inbox.clear();
    m_cries->reset();
    m_sound->forget();
    unwatchCapturedLevel();
    m_supervision->stop();
    m_path->clear();
    if (m_vadSubscription)
        m_vad->removeAlertListener(*m_vadSubscription);
    m_vad->dispose();
    QObject::disconnect(m_services.settings->notifier(), nullptr, m_notifier.get(), nullptr);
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
    m_notifier->disconnect();
}

// ---- Queries ---------------------------------------------------------------------------------

int WebRtcController::connectedParents() const {
    return m_peers.connected();
}

bool WebRtcController::canControlBabyStation() const {
    if (role != DeviceRole::parent || m_status.status() == MonitorStatus::connected ||
        m_remoteRenderer->stream())
        return true;
    return std::any_of(m_peers.links().begin(), m_peers.links().end(),
                       [](const auto& record) { return record->connected || record->pc; });
}

// ---- Peer table ------------------------------------------------------------------------------

QCoro::Task<Result<std::shared_ptr<PeerLink>>> WebRtcController::ensurePeer(std::string peerId) {
    std::weak_ptr<WebRtcController> weak = weak_from_this();
    PeerTable::Connect connect = [this] {
        return m_services.engine->createPeerConnection(
            IceConfig::configuration(m_services.settings->iceServers()));
    };
    auto made = [weak](const std::shared_ptr<PeerLink>& record) {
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
