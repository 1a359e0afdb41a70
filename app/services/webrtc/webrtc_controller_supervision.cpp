// Connection supervision: the connect time-out, the disconnect debounce, reconnection attempts
// and the label of the network path.

#include "platform/logging.h"
#include "services/webrtc/reconnection_manager.h"
#include "services/webrtc/webrtc_controller.h"

namespace crivana {

namespace {
void debug(const std::string& line) {
    qCDebug(lcCrivana).noquote() << QString::fromStdString(line);
}

constexpr Millis kIceConnectTimeout{28'000};
constexpr Millis kDisconnectDebounce{4'000};

// Missing and null both read as empty, so callers test one case; a value that is not text comes
// back as its JSON form, the number 7 as "7".
std::string text(const Json& values, const char* key) {
    const Json* value = member(values, key);
    if (!value || value->is_null())
        return {};
    return value->is_string() ? value->get<std::string>() : value->dump();
}

}  // namespace

// One timer serves all peers: arming it for another peer drops the wait for the previous one. The
// callback looks the peer up again by id, because the record may be gone or connected by then.
void WebRtcController::armIceConnectTimeout(const std::string& peerId) {
    cancelIceConnectTimeout();
    std::weak_ptr<WebRtcController> weak = weak_from_this();
    m_iceConnectTimer = m_clock.singleShot(kIceConnectTimeout, [weak, peerId] {
        auto self = weak.lock();
        if (!self)
            return;
        // This callback runs inside the timer being moved. Emptying the member first means a
        // cancel or a new arm reached from the calls below cannot destroy it midway.
        auto fired = std::move(self->m_iceConnectTimer);
        self->m_laterTimers.push_back(std::move(fired));  // released later, not from inside itself
        auto record = self->peer(peerId);
        if (!record || record->connected || self->status == MonitorStatus::connected)
            return;
        debug("ICE[" + peerId + "]: connect timeout - restarting");
        self->status = MonitorStatus::reconnecting;
        self->notify();
        self->m_reconnect->arm("ice-connect-timeout");
    });
}

void WebRtcController::cancelIceConnectTimeout() {
    m_iceConnectTimer.reset();
}

// A new call starts the 4 s wait afresh with the newest reason. If the status is back to connected
// when the timer fires, say after a 3 s drop, no reconnect is armed.
void WebRtcController::scheduleDisconnectReconnect(const std::string& reason) {
    cancelDisconnectDebounce();
    std::weak_ptr<WebRtcController> weak = weak_from_this();
    m_disconnectDebounceTimer = m_clock.singleShot(kDisconnectDebounce, [weak, reason] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_laterTimers.push_back(std::move(self->m_disconnectDebounceTimer));
        if (self->status == MonitorStatus::connected)
            return;
        self->status = MonitorStatus::reconnecting;
        self->notify();
        self->m_reconnect->arm(reason);
    });
}

void WebRtcController::cancelDisconnectDebounce() {
    m_disconnectDebounceTimer.reset();
}

// A parent joins its room again, and without a pin reports success with nothing done; the other
// role sends offers to its peers one after another.
QCoro::Task<Result<void>> WebRtcController::performIceRestart() {
    if (role == DeviceRole::parent) {
        if (!pin)
            co_return Result<void>{};
        const std::string room = *pin;
        co_return co_await m_signaling->joinRoom(role, room);
    }
    // The ids are copied first because m_peers may change while an offer is awaited, which could
    // invalidate an iterator over it.
    std::vector<std::string> ids;
    for (const auto& record : m_peers)
        ids.push_back(record->peerId);
    for (const auto& id : ids) {
        // The first failure ends the round and is returned, so peers later in the list get no
        // offer from this call.
        if (auto offered = co_await createAndSendOffer(id, true); !offered)
            co_return offered;
    }
    co_return Result<void>{};
}

std::string WebRtcController::friendlyIceType(const std::string& type) {
    if (type == "relay")
        return "relay";
    if (type == "host")
        return "LAN";
    if (type == "srflx" || type == "prflx")
        return "P2P";
    return type;
}

// Finds the chosen candidate pair, reads the types of its two candidates and turns them into a
// label. While no label is known it reschedules itself with a higher attempt number, until the
// attempts run out.
QCoro::Task<> WebRtcController::refreshSelectedCandidate(engine::PeerConnectionPtr pc, int attempt) {
    auto reports = co_await pc->getStats();
    if (m_disposed)
        co_return;
    std::weak_ptr<WebRtcController> weak = weak_from_this();
    auto retry = [&](Millis delay) {
        // The handle must be kept: dropping a Timer cancels it, and the retry would never run.
        m_laterTimers.push_back(m_clock.singleShot(delay, [weak, pc, attempt] {
            if (auto self = weak.lock())
                self->detach(self->refreshSelectedCandidate(pc, attempt + 1));
        }));
    };
    if (!reports) {
        debug("ICE path refresh failed: " + reports.error().message);
        if (attempt < 5)
            retry(Millis(500));
        co_return;
    }
    auto typeOf = [](const engine::StatsReport& report) {
        return report.type.empty() ? text(report.values, "type") : report.type;
    };
    auto candidateType = [](const engine::StatsReport& report) {
        const Json* value = member(report.values, "candidateType");
        return value ? text(report.values, "candidateType") : text(report.values, "candidate_type");
    };
    std::optional<std::string> localId, remoteId;
    for (const auto& report : *reports) {
        if (typeOf(report) != "candidate-pair")
            continue;
        const Json* selected = member(report.values, "selected");
        const Json* nominated = member(report.values, "nominated");
        const bool chosen = (selected && selected->is_boolean() && selected->get<bool>()) ||
                            (nominated && nominated->is_boolean() && nominated->get<bool>()) ||
                            text(report.values, "state") == "succeeded";
        // The loop goes on after a match, so among several matching pairs the last one reported
        // decides.
        if (chosen) {
            localId = text(report.values, "localCandidateId");
            remoteId = text(report.values, "remoteCandidateId");
        }
    }
    std::string localType, remoteType;
    for (const auto& report : *reports) {
        const std::string type = typeOf(report);
        const std::string kind = candidateType(report);
        if (kind.empty())
            continue;
        // Without a chosen pair any candidate of that side is accepted; with one, the id must
        // match.
        if (type == "local-candidate" && (!localId || report.id == *localId))
            localType = kind;
        else if (type == "remote-candidate" && (!remoteId || report.id == *remoteId))
            remoteType = kind;
    }
    // Still empty when the pair's ids match no candidate, for instance because the pair report
    // lacks them; the first candidate with a type then stands in for its side.
    if (localType.empty() && remoteType.empty()) {
        for (const auto& report : *reports) {
            const std::string type = typeOf(report);
            const std::string kind = candidateType(report);
            if (type == "local-candidate" && localType.empty() && !kind.empty())
                localType = kind;
            if (type == "remote-candidate" && remoteType.empty() && !kind.empty())
                remoteType = kind;
        }
    }
    std::string label = iceConnectionType;
    if (localType == "relay" || remoteType == "relay") {
        label = "relay";
    } else if (!localType.empty() || !remoteType.empty()) {
        // Local comes before remote and equal names merge: host with srflx gives "LAN→P2P", host
        // with host just "LAN".
        std::vector<std::string> parts;
        for (const auto& type : {localType, remoteType}) {
            if (type.empty())
                continue;
            const std::string friendly = friendlyIceType(type);
            if (friendly.empty() || friendly == "-" ||
                std::find(parts.begin(), parts.end(), friendly) != parts.end())
                continue;
            parts.push_back(friendly);
        }
        if (!parts.empty()) {
            label.clear();
            for (std::size_t i = 0; i < parts.size(); ++i)
                label += (i ? "\u2192" : "") + parts[i];
        }
    }
    const std::string bare = trimmed(label);
    if (bare.empty() || bare == "-" || bare == "\u2192")
        label = iceConnectionType;
    // Listeners are notified of a changed label, not of a repeated one. While none is known, the
    // wait grows from 400 ms at attempt 0 to 4800 ms at attempt 11, the last to retry.
    if (!label.empty() && label != iceConnectionType) {
        iceConnectionType = label;
        debug("ICE path: " + label);
        notify();
    } else if (iceConnectionType.empty() && attempt <= 11) {
        retry(Millis((attempt + 1) * 400));
    }
}

}  // namespace crivana
