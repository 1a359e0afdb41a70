/*
 * Runs a station's session with the signaling server as coroutines of a shared Impl, to which
 * SignalingService forwards. connect() drops any earlier session, probes the server and sets
 * m_connected; joinRoom() records room and role and starts the poll loop; send() needs all three.
 * The loop posts one poll after another with the cursor m_since and hands what arrives to
 * deliver(), which tells the listeners. m_pollGeneration ties a loop to the join that started it,
 * so stopPolling() can end it while it is suspended. Each Impl coroutine here holds a shared_ptr
 * to Impl, which keeps it alive across its waits.
 */
#include "services/signaling/signaling_client_state.h"

#include <QCoroTask>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace crivana {

// Leaves the old session before anything is checked, so even a connect that fails on a bad
// endpoint ends with polling stopped and the room forgotten. Only an HTTP 200 whose JSON has "ok":
// true counts as success; everything else is kept as lastError and tried again.
QCoro::Task<Result<void>> SignalingService::Impl::connect() {
    auto self = shared_from_this();
    co_await disconnect();
    if (auto error = endpointError()) {
        qCDebug(lcCrivana).noquote() << "Signaling connect failed: " + QString::fromStdString(error->message);
        co_return *error;
    }

    std::optional<Error> lastError;
    // Cleared here so that a refusal from an earlier connect does not keep the loop from starting.
    // When it gets set during an attempt, the loop ends early, since the same certificate would be
    // refused again.
    m_certificateRefused = false;
    const auto& timings = kRecoveryTimings;
    for (int attempt = 1; attempt <= timings.signalingCheckAttempts && !m_certificateRefused; ++attempt) {
        if (attempt > 1) {
            resetClient();
            // Both the pause and the time-out grow by attempt: the second attempt waits one
            // signalingCheckPause and gets one extra signalingCheckTimeoutStep, the third waits
            // two and gets two.
            co_await m_clock.sleep(timings.signalingCheckPause * (attempt - 1));
        }
        auto answer = co_await request(
            nullptr, timings.signalingCheckTimeout + timings.signalingCheckTimeoutStep * (attempt - 1));
        std::optional<Error> error;
        if (!answer) {
            error = answer.error();
        } else if (answer->status != 200) {
            // These three codes come from a gateway that could not get an answer from the server
            // behind it, so the caller sees them as unreachable, which is worth a later try. A 404
            // or 500, for example, becomes other.
            const bool gateway = answer->status == 502 || answer->status == 503 || answer->status == 504;
            error = Error::of(gateway ? SignalingError::unreachable : SignalingError::other,
                              "Signaling HTTP " + std::to_string(answer->status));
        } else {
            // The last argument turns exceptions off: a body that is not JSON gives a discarded
            // value instead of a throw out of the coroutine.
            const Json json = Json::parse(answer->body.constData(),
                                          answer->body.constData() + answer->body.size(), nullptr, false);
            const Json* ok = member(json, "ok");
            // The type is tested before get<bool>(), which throws on any other type; "ok": 1 is
            // therefore a failure, not a success.
            if (ok && ok->is_boolean() && ok->get<bool>()) {
                m_connected = true;
                // A new session reads its room from the start. disconnect() leaves the cursor
                // alone, so this is where it goes back.
                m_since = 0;
                co_return Result<void>{};
            }
            error = Error{"Signaling not OK: " + str(scrub(answer->text()))};
        }
        qCDebug(lcCrivana).noquote() << QStringLiteral("Signaling connect attempt %1 failed: %2")
                                            .arg(attempt)
                                            .arg(QString::fromStdString(error->message));
        lastError = std::move(error);
    }
    // The fallback text is only reached when the loop body never ran, that is, with an attempt
    // count below one.
    co_return lastError.value_or(Error{"Signaling connect failed"});
}

// The fields that every posted action shares. Room and role are parameters because send() may name
// others than the joined ones, while the peer id is read from m_peerId at each call, so a replaced
// id is used from the next request on.
Json SignalingService::Impl::baseBody(const char* action, const std::string& room,
                                      const std::string& fromRole) const {
    Json body = Json::object();
    body["action"] = action;
    body["roomId"] = room;
    body["fromRole"] = fromRole;
    body["fromPeerId"] = m_peerId;
    return body;
}

QCoro::Task<Result<void>> SignalingService::Impl::joinRoom(DeviceRole role, std::string roomId) {
    auto self = shared_from_this();
    // Set before the request goes out. If a loop is already running, it reads room and role anew
    // on each round and so moves to this room without being restarted.
    m_roomId = roomId;
    m_role = role;
    auto answer = co_await post(baseBody("join", roomId, std::string(name(role))));
    if (!answer)
        co_return answer.error();
    if (!m_polling) {
        m_polling = true;
        // The task is not awaited: the loop goes on after joinRoom() has returned. Raising the
        // generation first makes this loop the only one whose number matches, and m_polling keeps
        // a second join from starting another.
        pollForever(++m_pollGeneration);  // runs on its own
    }
    co_return Result<void>{};
}

// One round is a poll, a check of its answer, and then either a pause after an error or a
// delivery. The loop condition is tested again after each wait, as a disconnect or a new join may
// have happened meanwhile.
QCoro::Task<> SignalingService::Impl::pollForever(std::uint64_t generation) {
    auto self = shared_from_this();
    // A loop from an earlier join that outlived a disconnect must not run beside the current one.
    while (m_polling && m_connected && m_roomId && generation == m_pollGeneration) {
        Json body = baseBody("poll", *m_roomId, std::string(name(*m_role)));
        body["since"] = m_since;
        body["wait"] = 1;
        auto answer = co_await post(std::move(body));

        std::optional<std::string> error;
        const Json* messages = nullptr;
        if (!answer) {
            error = answer.error().message;
        } else {
            // Points into answer, so the messages have to be delivered within this round, before
            // answer goes away.
            messages = member(*answer, "messages");
            const Json* since = member(*answer, "since");
            // The list is checked before the cursor is moved. An answer with a malformed list
            // leaves m_since as it was, and the next poll asks from the same place again. A
            // missing or null field is no error.
            if (messages && !messages->is_null() && !messages->is_array()) {
                error = "\"messages\" is not a list";
            } else if (since && !since->is_null() && !since->is_number()) {
                error = "\"since\" is not a number";
            } else if (since && since->is_number()) {
                if (auto cursor = lenientInt(since))
                    m_since = *cursor;
            }
        }
        if (error) {
            // stopPolling() aborts the request, which comes back here as an error. It must be
            // neither logged as a poll failure nor followed by the pause.
            if (!m_polling || generation != m_pollGeneration)
                break;  // stopped while the poll was out
            m_pollErrors.log("Poll error: " + *error);
            m_pollFailing = true;
            co_await m_clock.sleep(kPollErrorPause);
            continue;
        }
        m_pollErrors.settle();
        // The exchange reads and clears the flag in one step, so the listeners hear of the
        // recovery once, at the first good poll after a row of failures.
        if (std::exchange(m_pollFailing, false))
            m_backListeners.notify();
        if (messages && messages->is_array())
            deliver(*messages);
    }
}

// Works in three passes: read every element, mark the messages that a later one follows, then
// notify in the order received. An element that cannot be read is logged and left out, so it does
// not cost the rest of the batch.
void SignalingService::Impl::deliver(const Json& messages) {
    std::vector<SignalingMessage> read;
    for (const Json& element : messages) {
        if (!element.is_object())
            continue;
        try {
            auto message = SignalingMessage::fromJson(element);
            if (!message)
                throw std::runtime_error(message.error().message);
            read.push_back(std::move(*message));
        } catch (const std::exception& e) {
            qCDebug(lcCrivana).noquote() << "Bad signal msg: " + QString::fromUtf8(e.what());
        }
    }
    std::set<std::pair<PeerSignalType, std::optional<std::string>>> later;
    // Going backwards, the first message met of a type and sender is the last one in the batch.
    // With two offers from one peer, the second is inserted and gets false; the first finds the
    // pair already there and gets true. This must be complete before any listener is called, since
    // listeners may act on the flag.
    for (auto it = read.rbegin(); it != read.rend(); ++it)
        it->followedInDelivery = !later.emplace(it->type, it->fromPeerId).second;
    for (const SignalingMessage& message : read) {
        // Caught for each message, so a listener that throws does not keep the later messages from
        // being delivered.
        try {
            m_listeners.notify(message);
        } catch (const std::exception& e) {
            qCDebug(lcCrivana).noquote() << "Bad signal msg: " + QString::fromUtf8(e.what());
        }
    }
}

// Fills the gaps in the message from the current session, then posts it under one of three
// actions: a join goes through joinRoom(), a hangup is sent without content, and the rest travel
// as "send" with the message inside.
QCoro::Task<Result<void>> SignalingService::Impl::send(SignalingMessage message) {
    auto self = shared_from_this();
    if (!m_connected || !m_roomId || !m_role)
        co_return Error{"Signaling not connected"};

    const std::string room = message.roomId.empty() ? *m_roomId : message.roomId;
    message.roomId = room;
    if (!message.fromRole)
        message.fromRole = std::string(name(*m_role));
    if (!message.fromPeerId)
        message.fromPeerId = m_peerId;

    // Posting a join directly would skip recording the room and starting the poll loop. The role
    // comes from the message, so its name has to be a known one.
    if (message.type == PeerSignalType::join) {
        auto role = deviceRoleFromName(*message.fromRole);
        if (!role)
            co_return Error{"Unknown role: " + *message.fromRole};
        co_return co_await joinRoom(*role, room);
    }

    const bool hangup = message.type == PeerSignalType::hangup;
    Json body = baseBody(hangup ? "hangup" : "send", room, *message.fromRole);
    if (message.toPeerId)
        body["toPeerId"] = *message.toPeerId;
    if (!hangup)
        body["message"] = message.toJson();
    auto answer = co_await post(std::move(body));
    if (!answer)
        co_return answer.error();
    co_return Result<void>{};
}

void SignalingService::Impl::stopPolling() {
    // The loop ends now, not when its long poll comes back: whatever it uses may be gone by then.
    m_polling = false;
    // Clearing m_polling is not enough: a loop asleep in its error pause could wake after a new
    // join had set it again. The changed number still tells it to stop.
    ++m_pollGeneration;
    // The member is emptied before the abort because abort() emits finished() at once, and code
    // running from that signal must not find the old reply here.
    if (QNetworkReply* poll = std::exchange(m_pollReply, nullptr))
        poll->abort();
}

QCoro::Task<> SignalingService::Impl::disconnect() {
    auto self = shared_from_this();
    // Comes before the hangup, so no poll is under way while the server is told that the station
    // leaves. Connection, room and role are cleared only afterwards, because the hangup is built
    // from them.
    stopPolling();
    if (m_connected && m_roomId && m_role) {
        co_await post(
            baseBody("hangup", *m_roomId, std::string(name(*m_role))));  // failures do not matter here
    }
    m_connected = false;
    m_roomId.reset();
    m_role.reset();
}

SignalingService::SignalingService(SignalingEndpoint endpoint, Clock& clock,
                                   std::optional<Membership> membership)
    : d(std::make_shared<Impl>(std::move(endpoint), clock)) {
    // Without a membership, the id and key that Impl holds after its construction stay in use.
    if (membership) {
        d->m_peerId = std::move(membership->peerId);
        d->m_peerKey = std::move(membership->peerKey);
    }
}

SignalingService::~SignalingService() {
    // Releasing d need not destroy Impl, as a suspended coroutine may hold it too, so the shutdown
    // is asked for explicitly.
    d->shutdown();
}

const std::string& SignalingService::peerId() const {
    return d->m_peerId;
}
QCoro::Task<Result<void>> SignalingService::connect() {
    return d->connect();
}
QCoro::Task<Result<void>> SignalingService::joinRoom(DeviceRole role, std::string roomId) {
    return d->joinRoom(role, std::move(roomId));
}
QCoro::Task<Result<void>> SignalingService::send(SignalingMessage message) {
    return d->send(std::move(message));
}
QCoro::Task<> SignalingService::disconnect() {
    return d->disconnect();
}

SignalingService::Listener::Id SignalingService::addListener(Listener::Function listener) {
    return d->m_listeners.add(std::move(listener));
}
void SignalingService::removeListener(Listener::Id id) {
    d->m_listeners.remove(id);
}
Listeners<>::Id SignalingService::addBackListener(std::function<void()> listener) {
    return d->m_backListeners.add(std::move(listener));
}

bool SignalingService::isConnected() const {
    return d->m_connected;
}
bool SignalingService::isPolling() const {
    return d->m_polling;
}
std::int64_t SignalingService::since() const {
    return d->m_since;
}
std::optional<std::string> SignalingService::roomId() const {
    return d->m_roomId;
}

std::string SignalingService::newPeerId() {
    return secureRandomDigits(10, 36);
}

}  // namespace crivana
