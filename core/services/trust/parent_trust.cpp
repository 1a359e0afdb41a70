/*
 * Decides whether the baby station's offer is applied, held or refused, and signs this station's
 * answer. announced() starts each connection with fresh values; babyHello() and pairing() carry
 * the pairing of a new station, while offer() checks the key and passes on to judge(). An offer
 * that lacks its signature or the admission waits in m_held, and proof() or pairing() judges it
 * again when the missing piece arrives. Any mismatch ends in fail().
 */
#include "services/trust/parent_trust.h"

#include "platform/logging.h"
#include "services/trust/remembered_stations.h"
#include "services/trust/station_identity.h"
#include "services/trust/trust_wire.h"

namespace crivana {

ParentTrust::ParentTrust(Context context) : m_context(std::move(context)) {}

ParentTrust::~ParentTrust() = default;

void ParentTrust::set(State state) {
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void ParentTrust::announced(const std::string& babyPeerId) {
    m_babyPeerId = babyPeerId;
    // The last two nonces are kept. After announcements with A and then B, an offer signed over A
    // still verifies; a third announcement drops A.
    m_nonces.push_front(freshNonce());
    if (m_nonces.size() > 2)
        m_nonces.pop_back();
    m_secret = freshNonce();
    m_babyKey.reset();
    m_babyNonce.reset();
    m_code.reset();
    m_admitted = false;
    m_held.reset();
    m_provenFingerprint.reset();
    m_refusal.clear();
    // A station already shown as verified or not verified keeps that state through a reconnection,
    // until its new offer is judged.
    if (m_state != State::verified && m_state != State::notVerified)
        set(State::introducing);
    // The secret behind the code is only committed to here: it is shown after the baby station
    // has given its nonce, so nobody between the two can choose a nonce that makes the codes agree.
    send(PeerSignalType::hello, Json{{"v", trust::kVersion},
                                     {"key", m_context.identity.publicKey()},
                                     {"name", m_context.ownName},
                                     {"nonce", m_nonces.front()},
                                     {"commit", sha256Base64(m_secret)}});
}

// Comes from a baby station that does not know this key yet. Once a code exists further
// introductions are ignored, so the secret is revealed once for each announcement.
void ParentTrust::babyHello(const SignalingMessage& message) {
    if (!m_babyPeerId || message.fromPeerId != m_babyPeerId || m_code)
        return;
    auto key = message.payloadText("key");
    auto nonce = message.payloadText("nonce");
    if (!key || !StationIdentity::isPublicKey(*key) || !nonce || nonce->empty())
        return fail("its introduction has no usable key");
    // The offer may have come first and fixed the key; the introduction has to match it.
    if (m_babyKey && *m_babyKey != *key)
        return fail("its introduction carries another key than its offer");
    // A room whose PIN belongs to a remembered station must show that station's key, so a stranger
    // in it never gets as far as a code.
    const auto pin = m_context.pin();
    if (const RememberedStation* remembered = pin ? m_context.babies.byPin(*pin) : nullptr;
        remembered && remembered->key != *key)
        return fail("another key holds the room of the baby station this station knows");
    m_babyKey = *key;
    m_babyNonce = *nonce;
    m_babyName = trust::cleanName(message.payloadText("name").value_or(""));
    m_code = pairingCode(*key, m_context.identity.publicKey(), *nonce, m_secret);
    // The baby station's nonce is fixed by now, so revealing the secret no longer lets anyone
    // choose a nonce to fit it.
    send(PeerSignalType::reveal, Json{{"secret", m_secret}});
    logDebug("Pairing: check that the baby station shows " + *m_code);
    set(State::confirming);
}

// Takes the baby station's decision. Other states, such as "waiting", change nothing, as
// babyHello() has already moved to confirming.
void ParentTrust::pairing(const SignalingMessage& message) {
    if (!m_babyPeerId || message.fromPeerId != m_babyPeerId)
        return;
    const std::string state = message.payloadText("state").value_or("");
    if (state == "refused") {
        m_refusal = message.payloadText("reason").value_or("closed");
        m_held.reset();
        logDebug("Pairing: the baby station refused this station (" + m_refusal + ")");
        set(State::refused);
    } else if (state == "admitted") {
        m_admitted = true;
        if (m_held) {
            // Judged from a copy, because judge() may assign m_held or, through fail(), reset it
            // while it still reads the offer.
            const SignalingMessage held = *m_held;
            const Json* auth = held.payloadValue("auth");
            if (auto sig = auth ? textMember(*auth, "sig") : std::nullopt;
                sig && judge(held, sig) == Verdict::apply) {
                m_held.reset();
                m_context.apply(held);
            }
        }
    }
}

// Checks who offers before judge() checks the signature. An offer without auth is applied as not
// verified, unless the room belongs to a remembered station: accepting it there would let the
// proof be skipped by leaving it out.
ParentTrust::Verdict ParentTrust::offer(const SignalingMessage& message) {
    const auto pin = m_context.pin();
    const RememberedStation* remembered = pin ? m_context.babies.byPin(*pin) : nullptr;
    const Json* auth = message.payloadValue("auth");
    if (!auth || !auth->is_object()) {
        if (remembered) {
            fail("it offers without proving the key this station knows");
            return Verdict::refuse;
        }
        set(State::notVerified);
        return Verdict::apply;
    }
    auto key = textMember(*auth, "key");
    auto nonce = textMember(*auth, "nonce");
    if (!key || !StationIdentity::isPublicKey(*key) || !nonce) {
        fail("its offer has no usable key");
        return Verdict::refuse;
    }
    // The key must agree with both the remembered station and whatever this connection has already
    // shown.
    if ((remembered && remembered->key != *key) || (m_babyKey && *m_babyKey != *key)) {
        fail("its offer carries another key");
        return Verdict::refuse;
    }
    m_babyKey = *key;
    m_babyNonce = *nonce;
    if (auto name = textMember(*auth, "name"))
        m_babyName = trust::cleanName(*name);
    return judge(message, textMember(*auth, "sig"));
}

// Completes an offer that came without its signature. A held offer implies that m_babyKey is set,
// as offer() sets it before judge() can hold anything and announced() clears the two together.
void ParentTrust::proof(const SignalingMessage& message) {
    if (!m_held || message.fromPeerId != m_babyPeerId)
        return;
    SignalingMessage held = *m_held;
    auto sig = message.payloadText("sig");
    // Kept with the offer, so that an admission coming after it finds both.
    if (sig && held.payload)
        (*held.payload)["auth"]["sig"] = *sig;
    m_held = held;
    if (judge(held, sig) == Verdict::apply) {
        m_held.reset();
        m_context.apply(held);
    }
}

// Verifies the signature, then settles whether this key may be trusted in this room. The result is
// hold when the signature or the user's consent is still missing, and refuse when the signature is
// wrong. The caller applies the offer.
ParentTrust::Verdict ParentTrust::judge(const SignalingMessage& offer,
                                        const std::optional<std::string>& sig) {
    if (!sig) {
        m_held = offer;
        return Verdict::hold;
    }
    const auto fingerprint = trust::dtlsFingerprint(offer.payloadText("sdp").value_or(""));
    bool proven = false;
    // The signature may be over either kept nonce, and has to cover the fingerprint in this
    // offer's own description.
    for (const auto& nonce : m_nonces)
        proven = proven || (fingerprint && !fingerprint->empty() &&
                            StationIdentity::verify(
                                *m_babyKey, trust::proofData(DeviceRole::baby, nonce, *fingerprint), *sig));
    if (!proven) {
        fail("its proof does not hold");
        return Verdict::refuse;
    }
    m_provenFingerprint = *fingerprint;
    const auto pin = m_context.pin();
    const RememberedStation* remembered = pin ? m_context.babies.byPin(*pin) : nullptr;
    const RememberedStation* elsewhere = remembered ? nullptr : m_context.babies.byKey(*m_babyKey);
    if (remembered && remembered->key == *m_babyKey) {
        m_context.babies.seen(*m_babyKey);
    } else if (elsewhere && pin) {
        // The baby station this station knows, started again with another PIN: its key is what it
        // is known by, and it proved it; it is remembered in its new room.
        RememberedStation moved = *elsewhere;
        moved.pin = *pin;
        if (auto kept = m_context.babies.remember(moved); !kept)
            logDebug("Pairing: could not remember the baby station's new room: " + kept.error().message);
    } else if (m_admitted && pin && m_code) {  // paired only on the code both screens showed
        // The name the user gave the camera wins over the one the station gives itself.
        std::string name = m_context.cameraName().value_or("");
        if (name.empty())
            name = m_babyName;
        m_context.babies.remember({*m_babyKey, name, *pin, {}, {}});
    } else {
        // Put back so that pairing() can judge it again once "admitted" arrives.
        m_held = offer;
        return Verdict::hold;  // proven, but the baby station's user has not answered yet
    }
    set(State::verified);
    return Verdict::apply;
}

// Before any proof there is no certificate to hold the station to, so every description passes.
bool ParentTrust::sameConnection(const std::string& sdp) const {
    return !m_provenFingerprint || trust::dtlsFingerprint(sdp) == m_provenFingerprint;
}

// Uses the time the baby station reports, in milliseconds since the epoch, or the local clock when
// it is missing or unreadable.
void ParentTrust::strangerTry(const SignalingMessage& message) {
    const auto at = lenientInt(message.payloadValue("at"));
    m_lastStrangerTry = at ? QDateTime::fromMSecsSinceEpoch(*at, Qt::UTC) : m_context.clock.now();
    Q_EMIT strangerTried(*m_lastStrangerTry);
}

// Signs the baby station's nonce with the answer's fingerprint, the pair BabyTrust::checkAnswer
// verifies. Without a nonce the station offered no auth, and the result is an empty value. Call it
// after offer(), which sets the nonce.
Json ParentTrust::answerAuth(const std::string& sdp) const {
    if (!m_babyNonce)
        return Json();
    const std::string fingerprint = trust::dtlsFingerprint(sdp).value_or("");
    return Json{
        {"v", trust::kVersion},
        {"sig", m_context.identity.sign(trust::proofData(DeviceRole::parent, *m_babyNonce, fingerprint))}};
}

// The held offer is dropped first so that a later proof cannot revive it, and the state is already
// failed, with heard() false, when the context ends the connection.
void ParentTrust::fail(const std::string& why) {
    logDebug("Could not verify the baby station: " + why);
    m_held.reset();
    set(State::failed);
    m_context.fail();
}

// Does nothing before the first announcement, when there is no peer to address. The arguments are
// copied into the coroutine, which may outlive this call.
void ParentTrust::send(PeerSignalType type, Json payload) {
    if (!m_babyPeerId)
        return;
    m_context.detach([](auto send, PeerSignalType type, std::string peerId, Json payload) -> QCoro::Task<> {
        if (auto sent = co_await send(type, peerId, std::move(payload)); !sent)
            logDebug("Pairing message not sent: " + sent.error().message);
    }(m_context.send, type, *m_babyPeerId, std::move(payload)));
}

}  // namespace crivana
