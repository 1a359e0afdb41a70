/*
 * Decides, peer by peer, whether a parent gets an offer and whether its answer may be applied. The
 * state of each peer sits in one m_parents entry, which moves from announced to admitted or
 * refused. A new key passes through hello() and reveal(), then waits in ask() for decide(), or
 * goes straight to admit() under autoApprove; a remembered key goes from hello() to admit().
 * Proofs run beside that: offerAuth() or sendProof() carries ours, checkAnswer() tests theirs, and
 * until it holds a parent with a key does not count in admitted().
 */
#include "services/trust/baby_trust.h"

#include "platform/logging.h"
#include "services/trust/pairing_window.h"
#include "services/trust/remembered_stations.h"
#include "services/trust/station_identity.h"
#include "services/trust/trust_wire.h"

#include <algorithm>

namespace crivana {

BabyTrust::BabyTrust(Context context) : m_context(std::move(context)) {
    QObject::connect(&m_context.parents, &RememberedStations::forgotten, this,
                     [this](const std::string& key) { forgotten(key); });
}

BabyTrust::~BabyTrust() = default;

// Finds or makes the peer's entry. The nonce is drawn once, when the entry is made, so the one
// sent in hello() or offerAuth() is the one checkAnswer() verifies against; a new nonce takes a
// new entry.
BabyTrust::Parent& BabyTrust::entry(const std::string& peerId) {
    auto [it, made] = m_parents.try_emplace(peerId);
    if (made)
        it->second.nonce = freshNonce();
    return it->second;
}

bool BabyTrust::announced(const std::string& peerId) {
    // Announced again: a new connection, which proves itself anew. A parent admitted without a key
    // (inside the window) may come back while its membership lasts; a new visit is a new try.
    const bool admittedBare =
        m_parents.count(peerId) && m_parents[peerId].stage == Stage::admitted && !m_parents[peerId].key;
    // The up flag outlives the entry, so a link still counted as up is not noted as a second
    // watchStart when linked() reports it up again after the new admission.
    const bool wasUp = m_parents.count(peerId) && m_parents[peerId].up;
    // Erasing drops the old key, nonces, fingerprints and stage together, so no proof from the
    // earlier connection carries over. Even a refused peer starts afresh here.
    m_parents.erase(peerId);
    Parent& parent = entry(peerId);
    parent.up = wasUp;
    if ((m_context.window.isOpen() && m_context.autoApprove) || admittedBare) {
        parent.stage = Stage::admitted;
        return true;
    }
    // Nothing is offered yet: within 3000 ms hello() moves the entry on, or noHello() settles it
    // without a key.
    parent.helloTimer = m_context.clock.singleShot(kHelloWait, [this, peerId] { noHello(peerId); });
    return false;
}

// Treats silence as a parent that has no key: the user is asked about it while the window is open,
// otherwise it is refused. A parent that did introduce itself has left the announced stage by now,
// so a late timer changes nothing.
void BabyTrust::noHello(const std::string& peerId) {
    auto it = m_parents.find(peerId);
    if (it == m_parents.end() || it->second.stage != Stage::announced)
        return;
    it->second.helloTimer.reset();
    if (m_context.window.isOpen())
        ask(peerId);
    else
        refuse(peerId, "closed");
}

// Takes the parent's key, nonce and commitment, then picks one of three ways: a remembered key is
// admitted, an unknown one is refused while the window is closed, and otherwise the exchange of
// codes begins. A parent already admitted without a key also goes through this, and an unknown key
// sets it back to confirming.
void BabyTrust::hello(const SignalingMessage& message) {
    if (!message.fromPeerId)
        return;
    const std::string peerId = *message.fromPeerId;
    // Read before entry(), which would make the peer known. A peer whose introduction comes ahead
    // of its announcement gets its entry here.
    const bool known = m_parents.count(peerId) > 0;
    Parent& parent = entry(peerId);
    if (known && (parent.stage == Stage::refused || parent.key))
        return;  // one introduction a connection
    parent.helloTimer.reset();
    auto key = message.payloadText("key");
    auto nonce = message.payloadText("nonce");
    if (!key || !StationIdentity::isPublicKey(*key) || !nonce || nonce->empty()) {
        logDebug("Pairing: an introduction from " + peerId + " without a usable key");
        refuse(peerId, "proof");
        return;
    }
    parent.key = *key;
    parent.theirNonce = *nonce;
    parent.commit = message.payloadText("commit");
    parent.name = trust::cleanName(message.payloadText("name").value_or(""));
    // The key is merely claimed at this point. That is enough for an offer, but heard() stays
    // false until checkAnswer() has verified a signature by this key.
    if (const RememberedStation* remembered = m_context.parents.byKey(*key)) {
        parent.verified = true;
        if (parent.name->empty())
            parent.name = remembered->name;
        admit(peerId, false);
        return;
    }
    if (!m_context.window.isOpen()) {
        refuse(peerId, "closed");
        return;
    }
    // A new parent: both sides show a code made from both keys and fresh values of both, which a
    // server in the middle cannot make come out the same on the two screens.
    parent.stage = Stage::confirming;
    send(PeerSignalType::hello, peerId,
         Json{{"v", trust::kVersion},
              {"key", m_context.identity.publicKey()},
              {"name", m_context.ownName},
              {"nonce", parent.nonce}});
}

// Second half of the exchange: the parent opens the commitment it made in its hello. The
// confirming stage is reached in hello() after key and name are set, which is why both can be
// dereferenced here without a check.
void BabyTrust::reveal(const SignalingMessage& message) {
    if (!message.fromPeerId)
        return;
    auto it = m_parents.find(*message.fromPeerId);
    if (it == m_parents.end() || it->second.stage != Stage::confirming)
        return;
    const std::string peerId = it->first;
    Parent& parent = it->second;
    auto secret = message.payloadText("secret");
    // The secret must hash to the commitment sent before the parent saw our nonce. Without this
    // check a parent could pick its secret afterwards to steer the code.
    if (!secret || !parent.commit || sha256Base64(*secret) != *parent.commit) {
        logDebug("Pairing: the secret of " + peerId + " is not the one it committed to");
        refuse(peerId, "proof");
        return;
    }
    // The order of arguments is baby key, parent key, baby nonce, parent secret.
    // ParentTrust::babyHello passes the same order; changing one side alone makes the two screens
    // disagree.
    parent.code = pairingCode(m_context.identity.publicKey(), *parent.key, parent.nonce, *secret);
    if (!m_context.window.isOpen()) {
        refuse(peerId, "closed");  // it closed (or closed early) since the introduction
        return;
    }
    if (m_context.autoApprove) {
        logDebug("Pairing: admitted \"" + *parent.name + "\" with code " + *parent.code);
        admit(peerId, true);
        return;
    }
    ask(peerId);
}

// Puts the parent before the user. It is reached from reveal() with a key and a code, or from
// noHello() with neither; in the second case the request has no code and no "waiting" message is
// sent, as the parent did not introduce itself.
void BabyTrust::ask(const std::string& peerId) {
    Parent& parent = m_parents.at(peerId);
    parent.stage = Stage::asking;
    // Asking again replaces the earlier request, so a peer has at most one in the list.
    dropRequest(peerId);
    m_requests.push_back({peerId, displayName(parent), parent.code});
    if (parent.key)
        send(PeerSignalType::pairing, peerId, Json{{"state", "waiting"}});
    Q_EMIT requestsChanged();
}

// Works in the asking stage alone, so a second tap, or an answer for a parent that has left or was
// refused meanwhile, does nothing.
void BabyTrust::decide(const std::string& peerId, bool allow) {
    auto it = m_parents.find(peerId);
    if (it == m_parents.end() || it->second.stage != Stage::asking)
        return;
    dropRequest(peerId);
    Q_EMIT requestsChanged();
    // Only a parent with a key can be remembered; one without is admitted for this membership of
    // the room.
    if (allow)
        admit(peerId, it->second.key.has_value());
    else
        refuse(peerId, "denied");
}

// Pass remember as true for a key that has just paired, which stores it; with false a key is
// merely marked as seen. A parent without a key touches no store and keeps verified as false.
void BabyTrust::admit(const std::string& peerId, bool remember) {
    Parent& parent = m_parents.at(peerId);
    parent.stage = Stage::admitted;
    if (parent.key) {
        if (remember)
            m_context.parents.remember({*parent.key, displayName(parent), {}, {}, {}});
        else
            m_context.parents.seen(*parent.key);
        parent.verified = true;
        send(PeerSignalType::pairing, peerId, Json{{"state", "admitted"}});
    }
    m_lastAdmitted = Watcher{peerId, displayName(parent), parent.verified};
    // A remembered parent that returns showed no code, so the code of an earlier pairing is
    // cleared rather than left beside the wrong name.
    m_lastAdmittedCode = remember ? parent.code : std::nullopt;
    ++m_admissions;
    m_context.note("admitted", displayName(parent));
    // An offer may already be out, sent unsigned because the parent was admitted before its
    // introduction. It then needs just the missing signature; a second offer would start the
    // negotiation over.
    if (parent.offered)
        sendProof(peerId);
    else
        m_context.offer(peerId);
}

// Ends a parent's try once: a peer that is unknown or already refused is left alone. The entry
// stays in the map as refused, so further introductions are ignored until the peer leaves or is
// announced again.
void BabyTrust::refuse(const std::string& peerId, const char* reason) {
    auto it = m_parents.find(peerId);
    if (it == m_parents.end() || it->second.stage == Stage::refused)
        return;
    Parent& parent = it->second;
    const bool removed = std::string_view(reason) == "removed";
    const bool wasUp = parent.up;
    // Set before the signals and callbacks below, so that a call coming back into refuse() for
    // this peer stops at the check above.
    parent.stage = Stage::refused;
    parent.helloTimer.reset();
    parent.up = false;
    dropRequest(peerId);
    Q_EMIT requestsChanged();
    send(PeerSignalType::pairing, peerId, Json{{"state", "refused"}, {"reason", reason}});
    m_context.cutOff(peerId);
    const std::string who = displayName(parent);
    logDebug("Pairing: refused " + peerId + " (" + reason + ")");
    if (wasUp)
        Q_EMIT watchersChanged();
    // A parent the user removed is no stranger's try: it neither counts towards closing the window
    // nor raises the refused signal.
    if (removed)
        return;
    m_context.window.failedTry();
    ++m_refused;
    m_lastRefused = m_context.clock.now();
    m_context.note("refused", who);
    Q_EMIT refused(who, std::string_view(reason) == "proof");
}

// Builds the auth part of an offer and keeps the fingerprint of its certificate, because
// sendProof() may have to sign that same fingerprint later.
Json BabyTrust::offerAuth(const std::string& peerId, const std::string& sdp) {
    Parent& parent = entry(peerId);
    parent.offered = true;
    parent.offerFingerprint = trust::dtlsFingerprint(sdp).value_or("");
    Json auth{{"v", trust::kVersion},
              {"key", m_context.identity.publicKey()},
              {"name", m_context.ownName},
              {"nonce", parent.nonce}};
    // A signature needs the parent's nonce and an admission. If either is missing the offer goes
    // out with key and nonce alone, and admit() sends the proof afterwards.
    if (parent.stage == Stage::admitted && parent.theirNonce) {
        auth["sig"] = m_context.identity.sign(
            trust::proofData(DeviceRole::baby, *parent.theirNonce, parent.offerFingerprint));
        parent.proofSent = true;
    }
    return auth;
}

// Sends the signature an earlier offer lacked. It does nothing for a parent that gave no nonce, or
// when the offer already carried the proof.
void BabyTrust::sendProof(const std::string& peerId) {
    Parent& parent = m_parents.at(peerId);
    if (!parent.theirNonce || parent.proofSent)
        return;
    parent.proofSent = true;
    send(PeerSignalType::proof, peerId,
         Json{{"sig", m_context.identity.sign(
                          trust::proofData(DeviceRole::baby, *parent.theirNonce, parent.offerFingerprint))}});
}

// Must pass before the answer is applied. Success stores the answer's fingerprint, which makes
// heard() true for a parent with a key and gives sameConnection() its reference.
Result<void> BabyTrust::checkAnswer(const SignalingMessage& answer) {
    const std::string peerId = answer.fromPeerId.value_or("");
    auto it = m_parents.find(peerId);
    if (it == m_parents.end() || it->second.stage != Stage::admitted)
        return Error{"an answer from a parent that is not admitted"};
    Parent& parent = it->second;
    if (!parent.key)
        return Result<void>{};  // admitted inside the window as one that proves nothing
    const Json* auth = answer.payloadValue("auth");
    const auto sig = auth ? textMember(*auth, "sig") : std::nullopt;
    const auto fingerprint = trust::dtlsFingerprint(answer.payloadText("sdp").value_or(""));
    // The signature covers our nonce and the fingerprint in this very answer, so one made for
    // another connection or another certificate does not verify. A missing or empty fingerprint is
    // refused as well.
    if (!sig || !fingerprint || fingerprint->empty() ||
        !StationIdentity::verify(*parent.key,
                                 trust::proofData(DeviceRole::parent, parent.nonce, *fingerprint), *sig)) {
        refuse(peerId, "proof");
        return Error{"the parent's proof does not hold"};
    }
    parent.answerFingerprint = *fingerprint;
    return Result<void>{};
}

// A peer without an entry or a key has nothing to compare and passes. One with a key but no proven
// answer yet does not.
bool BabyTrust::sameConnection(const std::string& peerId, const std::string& sdp) const {
    auto it = m_parents.find(peerId);
    if (it == m_parents.end() || !it->second.key)
        return true;
    return it->second.answerFingerprint && trust::dtlsFingerprint(sdp) == it->second.answerFingerprint;
}

// Acts on a change alone, so repeated reports of the same link state give one note and one signal.
void BabyTrust::linked(const std::string& peerId, bool up) {
    auto it = m_parents.find(peerId);
    if (it == m_parents.end() || it->second.stage != Stage::admitted || it->second.up == up)
        return;
    it->second.up = up;
    m_context.note(up ? "watchStart" : "watchEnd", displayName(it->second));
    Q_EMIT watchersChanged();
}

// Forgets the peer altogether, a refusal included. A parent refused while watching had its up flag
// cleared in refuse(), so no watchEnd is noted for it here.
void BabyTrust::left(const std::string& peerId) {
    auto it = m_parents.find(peerId);
    if (it == m_parents.end())
        return;
    if (it->second.up && it->second.stage == Stage::admitted)
        m_context.note("watchEnd", displayName(it->second));
    const bool wasUp = it->second.up;
    m_parents.erase(it);
    dropRequest(peerId);
    Q_EMIT requestsChanged();
    if (wasUp)
        Q_EMIT watchersChanged();
}

bool BabyTrust::admitted(const std::string& peerId) const {
    auto it = m_parents.find(peerId);
    return it != m_parents.end() && heard(it->second);
}

bool BabyTrust::heard(const Parent& parent) {
    // A public key is no secret: one that is claimed counts only once its proof on the answer held.
    return parent.stage == Stage::admitted && (!parent.key || parent.answerFingerprint);
}

std::vector<std::string> BabyTrust::admittedPeers() const {
    std::vector<std::string> out;
    for (const auto& [peerId, parent] : m_parents)
        if (heard(parent))
            out.push_back(peerId);
    return out;
}

// Lists parents by stage and link, without asking for the answer's proof as admittedPeers() does.
std::vector<Watcher> BabyTrust::watchers() const {
    std::vector<Watcher> out;
    for (const auto& [peerId, parent] : m_parents)
        if (parent.stage == Stage::admitted && parent.up)
            out.push_back({peerId, displayName(parent), parent.verified});
    return out;
}

void BabyTrust::dropRequest(const std::string& peerId) {
    std::erase_if(m_requests, [&](const PairingRequest& r) { return r.peerId == peerId; });
}

void BabyTrust::forgotten(const std::string& key) {
    // Collected first, because refuse() runs signals and callbacks that could change m_parents
    // during the loop. Several peers may hold the same key.
    std::vector<std::string> cut;
    for (const auto& [peerId, parent] : m_parents)
        if (parent.key == key)
            cut.push_back(peerId);
    for (const auto& peerId : cut)
        refuse(peerId, "removed");
}

// Sends without waiting; a failure is logged and not retried. The lambda captures nothing and
// takes everything by value, since the coroutine may resume after the lambda object and the
// caller's arguments are gone.
void BabyTrust::send(PeerSignalType type, const std::string& peerId, Json payload) {
    m_context.detach([](auto send, PeerSignalType type, std::string peerId, Json payload) -> QCoro::Task<> {
        if (auto sent = co_await send(type, peerId, std::move(payload)); !sent)
            logDebug("Pairing message not sent: " + sent.error().message);
    }(m_context.send, type, peerId, std::move(payload)));
}

// Prefers the name from the introduction, then the remembered one. The result is empty when the
// parent gave neither a name nor a known key.
std::string BabyTrust::displayName(const Parent& parent) const {
    if (parent.name && !parent.name->empty())
        return *parent.name;
    if (parent.key)
        if (const RememberedStation* remembered = m_context.parents.byKey(*parent.key))
            return remembered->name;
    return {};
}

}  // namespace crivana
