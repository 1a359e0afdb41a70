// Who the session admits and hears: the baby station's parents and a parent's baby station, each
// proving its key on every connection.

#include "platform/logging.h"
#include "services/timeline/sleep_timeline_service.h"
#include "services/trust/pairing_window.h"
#include "services/trust/remembered_stations.h"
#include "services/trust/station_identity.h"
#include "services/webrtc/webrtc_controller.h"

namespace crivana {

// Trust is set up here and then decides what the session hears. constructTrust fills in missing
// services and builds the trust object for the role, giving it callbacks to send, to offer or drop
// a link, and to report. dispatch asks heardFrom before it acts on a message. What the trust
// objects find comes back through trustNote on the baby station, which logs it and may write to
// the timeline, and through onParentTrust on a parent, which steers status, supervision and watch.
void WebRtcController::constructTrust() {
    if (!m_services.identity) {
        m_ownIdentity = std::make_unique<StationIdentity>(StationIdentity::ephemeral());
        m_services.identity = m_ownIdentity.get();
    }
    if (!m_services.remembered) {
        m_ownRemembered = std::make_unique<RememberedStations>(
            nullptr,
            role == DeviceRole::baby ? RememberedStations::kParentsKey : RememberedStations::kBabiesKey,
            m_clock);
        m_services.remembered = m_ownRemembered.get();
    }
    auto send = [this](PeerSignalType type, std::string toPeerId, Json payload) -> QCoro::Task<Result<void>> {
        SignalingMessage out = message(type, std::move(toPeerId), std::move(payload));
        co_return co_await this->send(out);
    };
    auto detach = [this](QCoro::Task<> task) { this->detach(std::move(task)); };
    // Just one of the two trust objects is built here, so code that uses either must check the
    // role first.
    if (role == DeviceRole::baby) {
        if (!m_services.pairingWindow) {
            m_ownWindow = std::make_unique<PairingWindow>(m_clock, m_services.pairingWindowLength);
            m_services.pairingWindow = m_ownWindow.get();
        }
        // The context is filled by position: the first callback after send makes an offer, the
        // next drops the link, the third takes notes. Two of them have the same signature, so
        // swapping those would still compile.
        m_babyTrust = std::make_unique<BabyTrust>(BabyTrust::Context{
            m_clock, *m_services.identity, *m_services.remembered, *m_services.pairingWindow,
            m_services.autoApprove, m_services.stationName, send,
            [this](std::string peerId) { this->detach(offerToAdmitted(std::move(peerId))); },
            [this](std::string peerId) {
                // The pointer and the id are passed as parameters, not captured: a coroutine does
                // not keep its lambda's captures alive once it is suspended. The shared pointer
                // keeps the controller until the link is gone.
                this->detach([](std::shared_ptr<WebRtcController> self, std::string peerId) -> QCoro::Task<> {
                    co_await self->disposePeer(peerId);
                    self->notify();
                }(shared_from_this(), std::move(peerId)));
            },
            [this](const std::string& what, const std::string& name) { trustNote(what, name); }, detach});
        QObject::connect(m_babyTrust.get(), &BabyTrust::watchersChanged, m_notifier.get(),
                         &Notifier::changed);
        QObject::connect(m_babyTrust.get(), &BabyTrust::requestsChanged, m_notifier.get(),
                         &Notifier::changed);
    } else {
        m_parentTrust = std::make_unique<ParentTrust>(ParentTrust::Context{
            m_clock, *m_services.identity, *m_services.remembered, m_services.stationName,
            [this] { return m_pin; }, [this] { return displayName; }, send,
            [this](SignalingMessage offer) {
                this->detach(
                    [](std::shared_ptr<WebRtcController> self, SignalingMessage offer) -> QCoro::Task<> {
                        // This offer does not come back through onSignal, so a failure is logged
                        // here and leaves the status as it was.
                        if (auto handled = co_await self->handleOffer(std::move(offer));
                            !handled && !self->m_disposed)
                            logDebug("Signal handling failed: " + handled.error().message +
                                     "\n    in the handler of \"offer\"");
                    }(shared_from_this(), std::move(offer)));
            },
            [this] {
                if (auto baby = babyPeerId())
                    this->detach(disposePeer(*baby));
            },
            detach});
        // With the notifier as context object, Qt ends this connection when the notifier is
        // destroyed.
        QObject::connect(m_parentTrust.get(), &ParentTrust::stateChanged, m_notifier.get(),
                         [this](ParentTrust::State state) { onParentTrust(state); });
    }
}

bool WebRtcController::heardFrom(const SignalingMessage& message) const {
    switch (message.type) {
        case PeerSignalType::ready:
        case PeerSignalType::hangup:
        case PeerSignalType::error:
        case PeerSignalType::join:
        case PeerSignalType::unknown:
            return true;  // the server's, or nothing
        case PeerSignalType::hello:
        case PeerSignalType::reveal:
            return true;  // an introduction is how a stranger becomes known
        default:
            break;
    }
    if (!message.fromPeerId)
        return false;
    // Until a baby station is known, babyPeerId() is empty and equals no sender, so everything
    // that reaches this check is dropped. Pairing messages pass before heard() is true; other
    // types wait for it.
    if (role == DeviceRole::parent)
        return message.fromPeerId == babyPeerId() && message.fromRole == "baby" &&
               (m_parentTrust->heard() || message.type == PeerSignalType::pairing);
    if (message.type == PeerSignalType::answer)
        return true;  // checked against the parent's proof where it is applied
    // Ice or a quality request from a parent not yet admitted stops here, and dispatch logs it as
    // ignored.
    return m_babyTrust->admitted(*message.fromPeerId);
}

QCoro::Task<> WebRtcController::offerToAdmitted(std::string peerId) {
    auto self = shared_from_this();
    // Admission can come after the room was left, and then there is nobody to offer to.
    if (m_disposed || !m_pin)
        co_return;
    if (auto offered = co_await createAndSendOffer(peerId); !offered && !m_disposed) {
        logDebug("Signal handling failed: " + offered.error().message +
                 "\n    in the offer to an admitted parent");
        co_return;
    }
    co_await m_babyRecording->tell(peerId);
}

void WebRtcController::trustNote(const std::string& what, const std::string& name) {
    if (m_disposed)
        return;
    logDebug("Pairing[" + what + "]: " + (name.empty() ? std::string("a station without a name") : name));
    // Notes other than these three are logged and shown but leave no timeline entry.
    std::optional<TimelineKind> kind;
    if (what == "watchStart")
        kind = TimelineKind::watchStart;
    else if (what == "watchEnd")
        kind = TimelineKind::watchEnd;
    else if (what == "refused")
        kind = TimelineKind::strangerTry;
    // The message carries the time in milliseconds since the epoch, not the name of the refused
    // station.
    if (what == "refused") {
        // Every admitted parent hears of it too.
        const Json payload{{"at", m_clock.now().toMSecsSinceEpoch()}};
        detach([](std::shared_ptr<WebRtcController> self, Json payload) -> QCoro::Task<> {
            SignalingMessage out =
                self->message(PeerSignalType::pairingTry, std::nullopt, std::move(payload));
            co_await self->send(out);
        }(shared_from_this(), payload));
    }
    if (kind)
        detach([](SleepTimelineService* timeline, TimelineKind kind, std::optional<std::string> room,
                  std::string label) -> QCoro::Task<> {
            // A named value: g++ 12 destroys temporaries made inside a co_await expression twice.
            std::optional<std::string> named = label.empty() ? std::nullopt : std::optional(label);
            // An empty name is passed as no label at all.
            co_await timeline->add(kind, room, named);
        }(m_services.timeline, *kind, m_pin, name));
    notify();
}

void WebRtcController::onParentTrust(ParentTrust::State state) {
    if (m_disposed)
        return;
    switch (state) {
        case ParentTrust::State::refused:
        case ParentTrust::State::failed:
            // Trying again on its own would only count against the family's pairing window, or meet
            // the same station in the middle: the user decides.
            m_supervision->stop();
            // Supervision and watch both stop, so neither a new attempt nor a reported loss
            // replaces the error set next.
            m_watch->stop();
            m_status.set(MonitorStatus::error);
            break;
        case ParentTrust::State::confirming:
            m_watch->stop();  // waiting for a person is no lost link
            break;
        case ParentTrust::State::verified:
        case ParentTrust::State::notVerified:
            // The watch runs in both states, and this also starts it again after confirming
            // stopped it.
            m_watch->start();
            break;
        default:
            break;
    }
    notify();
}

}  // namespace crivana
