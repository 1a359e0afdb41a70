/*
 * Keeps rooms, their members and each member's queue of undelivered messages, and answers long
 * polls from those queues. join, or a poll from an unknown peer, goes through admit, which places
 * the peer and queues "ready" notices; send and hangup queue texts for others, and enqueue wakes
 * the target's held polls by cancelling their timers. A message stays queued until a later poll
 * acknowledges it through "since". m_rooms and m_roomOfPeer must change together: a peer sits in
 * one room at a time, and a room exists only while it has members. Nothing locks, so all calls
 * must run on one thread.
 */
#include "server/memory_room_store.h"

#include "server/secrets.h"

#include <algorithm>

namespace crivana::server {

using SteadyClock = std::chrono::steady_clock;

namespace {

// The newline keeps pairs apart that would otherwise join to the same text: "ab" with "c" gives
// "ab\nc", "a" with "bc" gives "a\nbc".
std::string departureKey(const std::string& roomId, const std::string& peerId) {
    return roomId + '\n' + peerId;
}

// How long a goodbye is remembered. Within it a poll gets 410 instead of being admitted again; a
// join clears it at once.
constexpr auto kDepartureMemory = std::chrono::seconds(60);
// A peer's key outlives its membership: a station whose network was gone comes back to its own id.
constexpr auto kKeyMemory = std::chrono::minutes(10);
// JoinLimiter counts over a minute, so after this wait the earlier attempts have left the window.
constexpr unsigned kJoinRetryAfter = 60;
constexpr unsigned kMissRetryAfter = 10;
// What a queued message costs besides its text: the envelope, the shared count, the allocations.
constexpr std::size_t kEnvelopeOverhead = 96;
}  // namespace

// One held poll. The timer running out and the timer being cancelled both resume the poll the same
// way; it then looks at the queue to see what happened.
struct MemoryRoomStore::Waiter {
    explicit Waiter(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
};

// An empty log becomes a function that does nothing, so later calls need no check.
MemoryRoomStore::MemoryRoomStore(asio::any_io_executor executor, StoreLimits limits, Log log)
    : m_executor(std::move(executor)),
      m_limits(limits),
      m_log(log ? std::move(log) : [](const std::string&) {}),
      m_joins(limits.joinsPerMinute),
      m_misses(limits.missesPerMinute),
      // Cursors of a peer's earlier life, even from before a restart, must fall below every new message.
      m_lastSeq(std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count())) {}

MemoryRoomStore::~MemoryRoomStore() {
    releaseAll();
}

void MemoryRoomStore::startExpiry() {
    m_expiryTimer = std::make_unique<asio::steady_timer>(m_executor);
    // The loop runs detached and uses this after each wait, so the store has to live as long as
    // the loop does. Cancelling the timer, as releaseAll does, sets ec and ends the loop for good.
    asio::co_spawn(
        m_executor,
        [this]() -> awaitable<void> {
            for (;;) {
                // A pass every five seconds means a silent peer can stay up to about five seconds
                // beyond the peer time-out.
                m_expiryTimer->expires_after(std::chrono::seconds(5));
                boost::system::error_code ec;
                co_await m_expiryTimer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
                if (ec)
                    co_return;
                expireIdle(SteadyClock::now());
            }
        },
        asio::detached);
}

// The pointer leads into a vector: it is good only until a member is added or removed, so look it
// up again after removeMember, admit or a co_await.
MemoryRoomStore::Member* MemoryRoomStore::find(const std::string& roomId, const std::string& peerId) {
    auto room = m_rooms.find(roomId);
    if (room == m_rooms.end())
        return nullptr;
    auto& members = room->second.members;
    auto it =
        std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.peerId == peerId; });
    return it == members.end() ? nullptr : &*it;
}

// admit refuses a second baby station, so the first match is the only one.
MemoryRoomStore::Member* MemoryRoomStore::baby(Room& room) {
    auto it = std::find_if(room.members.begin(), room.members.end(),
                           [](const Member& m) { return m.role == DeviceRole::baby; });
    return it == room.members.end() ? nullptr : &*it;
}

// An id without a bound key passes here; the binding itself happens in admit. Once bound, a
// request with no key is refused just like one with a wrong key, and each good request renews the
// key's lifetime.
std::optional<Reply> MemoryRoomStore::checkKey(const SignalRequest& request) {
    const auto now = SteadyClock::now();
    if (auto bound = m_keys.find(request.peerId); bound != m_keys.end()) {
        if (!request.peerKey || !tokensEqual(*request.peerKey, bound->second.key))
            return Reply::error(403, "this peer id belongs to another station");
        bound->second.lastUsed = now;
        return std::nullopt;
    }
    return std::nullopt;
}

bool MemoryRoomStore::knownWithoutKey(const SignalRequest& request) const {
    // A peer known without a key is an older station: served as before, and nobody can claim its id.
    return m_keys.count(request.peerId) == 0 &&
           (m_roomOfPeer.count(request.peerId) > 0 ||
            m_departed.count(departureKey(request.roomId, request.peerId)) > 0);
}

// Log lines carry this tag in place of the room id.
std::string MemoryRoomStore::roomTag(const std::string& roomId) const {
    return keyedTag(m_tagKey, roomId);
}

Json MemoryRoomStore::serverMessage(const char* type, const std::string& roomId, const Member& from,
                                    Json payload) {
    Json message{
        {"type", type}, {"roomId", roomId}, {"fromRole", name(from.role)}, {"fromPeerId", from.peerId}};
    if (!payload.is_null())
        message["payload"] = std::move(payload);
    return message;
}

// Charges the text once, when it is made, and gives the charge back when the last queue lets go. A
// text of 100 bytes costs 196, whether one queue holds it or five. The deleter owns both counters
// through shared pointers, so a text may outlive the store.
MemoryRoomStore::Text MemoryRoomStore::keep(std::string message, const std::string& client) {
    auto* text = new std::string(std::move(message));
    const std::size_t size = text->size() + kEnvelopeOverhead;
    *m_bytes += size;
    (*m_clientBytes)[client] += size;
    // The counts follow the text, however many queues share it.
    return Text(text, [size, client, bytes = m_bytes, clients = m_clientBytes](const std::string* gone) {
        *bytes -= size;
        // A client whose last text is gone loses its entry, so the map does not grow with every
        // address ever seen.
        if (auto it = clients->find(client); it != clients->end() && (it->second -= size) == 0)
            clients->erase(it);
        delete gone;
    });
}

// Call this before keep(), which charges without asking. With a budget of 1000 and 900 in use, a
// 10-byte message costs 106 and is refused. The whole server's budget gives 503, the client's own
// share 429. Server notices skip this check but still count.
std::optional<Reply> MemoryRoomStore::overBudget(std::size_t size, const std::string& client) {
    const std::size_t cost = size + kEnvelopeOverhead;
    if (*m_bytes + cost > m_limits.maxMemoryBytes) {
        m_limitedLog("memory", "queued messages reached the memory budget; sends are refused");
        return Reply::error(503, "the server is busy, try again later", 5);
    }
    const auto held = m_clientBytes->find(client);
    if ((held == m_clientBytes->end() ? 0 : held->second) + cost > m_limits.maxMemoryBytesPerClient) {
        m_limitedLog("client-memory",
                     "an address holds its whole share of the memory budget; its sends are refused");
        return Reply::error(429, "too many undelivered messages from this address, try again later", 5);
    }
    return std::nullopt;
}

std::shared_ptr<const void> MemoryRoomStore::charge(std::size_t bytes) {
    return holdBytes(m_bytes, bytes);
}

// Reads the same counter that keep() raises, so queued messages leave less room here. No envelope
// overhead is added to the bytes asked about.
bool MemoryRoomStore::fits(std::size_t bytes) const {
    return *m_bytes + bytes <= m_limits.maxMemoryBytes;
}

// Makes room by class, then appends and wakes the member. A plain message never pushes anything
// out; notices and reports may push out plain ones, and a report may also replace an older report
// with its key. Returns false when the queue is still full.
bool MemoryRoomStore::enqueue(const std::string& roomId, Member& member, const Text& text,
                              const QueueEntryKind& kind) {
    auto drop = [&](std::deque<Envelope>::iterator it) {
        // Subtract before erasing: the erase may free the text. queuedBytes counts text only,
        // without the envelope overhead the memory budget includes.
        member.queuedBytes -= it->text->size();
        member.queue.erase(it);
    };
    auto first = [&](auto predicate) {
        return std::find_if(member.queue.begin(), member.queue.end(), predicate);
    };
    // A newer notice with the same key replaces the older one even when there is room, so repeated
    // joins don't pile up. The new one goes to the back with a new number.
    if (kind.cls == QueueClass::notice) {
        if (auto older =
                first([&](const Envelope& e) { return e.cls == QueueClass::notice && e.key == kind.key; });
            older != member.queue.end())
            drop(older);
    }
    auto full = [&] {
        return member.queue.size() >= m_limits.maxQueuedPerPeer ||
               member.queuedBytes + text->size() > m_limits.maxQueuedBytesPerPeer;
    };
    // The oldest plain message goes first. With a limit of 3 and a queue of report a, plain p1,
    // plain p2, a new report a drops p1 and is queued; the older report a stays, since one free
    // place is enough.
    while (kind.cls != QueueClass::plain && full()) {
        auto victim = first([](const Envelope& e) { return e.cls == QueueClass::plain; });
        if (victim == member.queue.end() && kind.cls == QueueClass::report)
            victim =
                first([&](const Envelope& e) { return e.cls == QueueClass::report && e.key == kind.key; });
        if (victim == member.queue.end())
            break;
        drop(victim);
    }
    if (full()) {
        m_limitedLog("queue", "room " + roomTag(roomId) + ": a peer's queue is full, message dropped");
        return false;
    }
    // One counter serves all queues, so numbers within a queue have gaps but always rise, which is
    // what the "since" cursor needs.
    member.lastSeq = ++m_lastSeq;
    member.queue.push_back({member.lastSeq, text, kind.cls, kind.key});
    member.queuedBytes += text->size();
    // Cancelling only schedules the polls to resume; they run after the current call, so several
    // messages queued in one go can leave in one answer.
    for (auto& waiter : member.waiters)
        waiter->timer.cancel();
    return true;
}

bool MemoryRoomStore::enqueueNotice(const std::string& roomId, Member& member, const char* type,
                                    const Member& from, const std::string& client, Json payload) {
    return enqueue(roomId, member, keep(serverMessage(type, roomId, from, std::move(payload)).dump(), client),
                   noticeKind(type, from.peerId));
}

// Both names are references and are used after the erases below, so a caller must not pass strings
// that live inside m_rooms or m_roomOfPeer.
void MemoryRoomStore::removeMember(const std::string& roomId, const std::string& peerId, bool tellOthers,
                                   const std::string& client) {
    auto roomIt = m_rooms.find(roomId);
    if (roomIt == m_rooms.end())
        return;
    auto& members = roomIt->second.members;
    auto it =
        std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.peerId == peerId; });
    if (it == members.end())
        return;

    // Moved out before the erase because the hangup notices still need its id and role, and its
    // held polls still have to be woken. Those polls then find no member and answer with no
    // messages.
    Member gone = std::move(*it);
    members.erase(it);
    m_roomOfPeer.erase(peerId);
    for (auto& waiter : gone.waiters)
        waiter->timer.cancel();
    if (tellOthers) {
        for (Member& other : members)
            enqueueNotice(roomId, other, "hangup", gone, client);
    }
    // Comes last, since members belongs to this room. It keeps empty rooms from staying in the
    // map.
    if (members.empty())
        m_rooms.erase(roomIt);
}

Reply MemoryRoomStore::admit(const SignalRequest& request, const std::string& client, bool knownWithoutKey) {
    // Every attempt counts, and a client over its limit learns nothing of what the room holds.
    if (!m_joins.admit(client))
        return Reply::error(429, "too many joins from this address, try again later", kJoinRetryAfter);
    // A peer already here in the same role skips the placement checks and is only refreshed and
    // announced again. Any other peer must pass them all before it is added.
    const std::string& roomId = request.roomId;
    Member* member = find(roomId, request.peerId);
    // A changed role counts as leaving and arriving: the others get a hangup, and the peer goes
    // through the checks for its new role.
    if (member && member->role != request.role) {
        removeMember(roomId, request.peerId, true, client);
        member = nullptr;
    }

    if (!member) {
        auto roomIt = m_rooms.find(roomId);
        Room* existing = roomIt == m_rooms.end() ? nullptr : &roomIt->second;
        if (existing) {
            if (request.role == DeviceRole::baby && baby(*existing)) {
                return Reply::error(409, "room already has a baby station");
            }
            const auto parents = std::count_if(existing->members.begin(), existing->members.end(),
                                               [](const Member& m) { return m.role == DeviceRole::parent; });
            // Only parents new to the room get this far. With a limit of 2 and two parents inside,
            // the third gets 409.
            if (request.role == DeviceRole::parent && std::size_t(parents) >= m_limits.maxParentsPerRoom) {
                return Reply::error(409, "room is full");
            }
        }
        const bool known = m_roomOfPeer.count(request.peerId) > 0 ||
                           m_departed.count(departureKey(roomId, request.peerId)) > 0;
        const bool miss = request.role == DeviceRole::parent && !(existing && baby(*existing));
        // The order of the tests matters: m_misses.admit uses up a slot, so it may run only for an
        // unknown parent joining a room without a baby station. All such joins share one key and
        // therefore one limit.
        if (miss && !known && !m_misses.admit("")) {
            m_limitedLog("brake", "joins into rooms without a baby station are over " +
                                      std::to_string(m_limits.missesPerMinute) + " a minute; refusing them");
            return Reply::error(429, "the service is busy, try again later", kMissRetryAfter);
        }

        // Done only after every refusal above, so a peer refused by the new room keeps its place
        // in the old one. The room id is copied because removeMember erases the map entry it comes
        // from.
        if (auto previous = m_roomOfPeer.find(request.peerId); previous != m_roomOfPeer.end()) {
            removeMember(std::string(previous->second), request.peerId, true, client);
        }
        Room& room = m_rooms[roomId];
        // This may move the other members in memory. The new incarnation number lets a poll held
        // for an earlier membership see that this is a different one.
        room.members.push_back(
            Member{request.peerId, request.role, ++m_incarnations, {}, 0, SteadyClock::now(), {}});
        m_roomOfPeer[request.peerId] = roomId;
        member = &room.members.back();
    }
    member->lastSeen = SteadyClock::now();
    // Only an admitted peer binds its id to its key: refused requests leave nothing behind.
    if (request.peerKey && !knownWithoutKey && m_keys.count(request.peerId) == 0)
        m_keys[request.peerId] = PeerKey{*request.peerKey, SteadyClock::now()};

    // Whoever arrives, each parent-baby pair in the room hears of the other again.
    Room& room = m_rooms[roomId];
    Member* babyMember = baby(room);
    if (babyMember) {
        // A baby station that arrives is paired with every parent, a parent only with the baby
        // station. Next to two parents, a baby's join queues four notices, a parent's join two.
        const std::string joinerId = request.peerId;
        for (Member& parent : room.members) {
            if (parent.role != DeviceRole::parent)
                continue;
            if (request.role == DeviceRole::parent && parent.peerId != joinerId)
                continue;
            enqueueNotice(roomId, *babyMember, "ready", parent, client,
                          Json{{"parentPeerId", parent.peerId}});
            enqueueNotice(roomId, parent, "ready", *babyMember, client,
                          Json{{"babyPeerId", babyMember->peerId}});
        }
    }
    return Reply::ok();
}

awaitable<Reply> MemoryRoomStore::join(const SignalRequest& request, std::string address) {
    if (auto denied = checkKey(request))
        co_return *denied;
    // Must be read before the next line: the departure record may be the only sign that this peer
    // was known without a key.
    const bool keyless = knownWithoutKey(request);
    m_departed.erase(departureKey(request.roomId, request.peerId));
    co_return admit(request, address, keyless);
}

// Builds the answer without removing anything. If it gets lost, the peer polls again with its old
// cursor and receives the same messages; only the next poll's "since" frees them.
Reply MemoryRoomStore::pollReply(const std::string& roomId, const std::string& peerId, std::int64_t since) {
    Member* member = find(roomId, peerId);
    // Reached when the peer was removed while its poll was held. Its cursor goes back unchanged.
    if (!member)
        return Reply::ok(Json{{"ok", true}, {"messages", Json::array()}, {"since", since}});
    member->lastSeen = SteadyClock::now();
    // The messages were checked when they were sent; they go out as the text they are kept as.
    std::string text = R"({"ok":true,"messages":[)";
    std::uint64_t cursor = std::uint64_t(since);
    std::size_t count = 0;
    for (const Envelope& envelope : member->queue) {
        if (envelope.seq <= cursor)
            continue;
        // The first message goes out even if it alone exceeds maxAnswerBytes; otherwise it would
        // block the queue forever. What doesn't fit waits for the next poll, because the cursor
        // stops at the last message included.
        if (count >= m_limits.maxMessagesPerPoll ||
            (count > 0 && text.size() + envelope.text->size() > m_limits.maxAnswerBytes))
            break;
        if (count++ > 0)
            text += ',';
        text += *envelope.text;
        cursor = envelope.seq;
    }
    text += R"(],"since":)" + std::to_string(cursor) + "}";
    Reply reply;
    reply.text = std::move(text);
    return reply;
}

awaitable<Reply> MemoryRoomStore::poll(const SignalRequest& request, std::string address,
                                       std::shared_ptr<ClientWatch> watch) {
    if (auto denied = checkKey(request))
        co_return *denied;
    // A peer dropped for silence (its network was gone) comes back with its next poll.
    Member* member = find(request.roomId, request.peerId);
    if (!member && m_departed.count(departureKey(request.roomId, request.peerId)))
        co_return Reply::error(410, "this peer left the room; join again");
    if (!member || member->role != request.role) {
        Reply admitted = admit(request, address, knownWithoutKey(request));
        // A refusal goes back as it is. After a 200 the peer is in the room, so the find below
        // succeeds.
        if (admitted.status != 200)
            co_return admitted;
        member = find(request.roomId, request.peerId);
    }
    member->lastSeen = SteadyClock::now();

    // "since" acknowledges everything the peer has; sequence numbers only grow, so an old cursor acknowledges
    // nothing new.
    const std::int64_t since = request.since;
    // With since 11 and messages 10, 11 and 12 queued, 10 and 11 are freed and 12 is answered at
    // once, without a hold.
    while (!member->queue.empty() && member->queue.front().seq <= std::uint64_t(since)) {
        member->queuedBytes -= member->queue.front().text->size();
        member->queue.pop_front();
    }

    if (member->queue.empty() && request.wait) {
        auto waiter = std::make_shared<Waiter>(m_executor);
        waiter->timer.expires_after(holdFor(m_limits.pollHold));
        member->waiters.push_back(waiter);
        // Remembered because the peer may leave and rejoin during the wait; its new membership has
        // its own waiters.
        const std::uint64_t incarnation = member->incarnation;
        ++m_heldPolls;
        // A client that went away frees its hold, and its descriptor, at once.
        if (watch)
            watch->onGone = [weak = std::weak_ptr<Waiter>(waiter)] {
                // The weak pointer keeps the callback from prolonging the waiter's life; once the
                // poll is over it does nothing.
                if (auto held = weak.lock())
                    held->timer.cancel();
            };
        boost::system::error_code ec;
        // Other requests run during this wait, so member may dangle afterwards and is looked up
        // again. Cancellation arrives in ec instead of as an exception, so the count below is
        // always brought back down.
        co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        --m_heldPolls;
        if (watch)
            watch->onGone = nullptr;
        member = find(request.roomId, request.peerId);
        if (member && member->incarnation == incarnation)
            std::erase(member->waiters, waiter);
    }
    co_return pollReply(request.roomId, request.peerId, since);
}

// Nothing here suspends, so the sender and room found at the start stay valid to the end.
awaitable<Reply> MemoryRoomStore::send(const SignalRequest& request, std::string client) {
    if (auto denied = checkKey(request))
        co_return *denied;
    Member* sender = find(request.roomId, request.peerId);
    if (!sender)
        co_return Reply::error(403, "not joined to this room");
    const auto now = SteadyClock::now();
    sender->lastSeen = now;
    // The token is taken before the message is built, so a sender over its rate costs little. Its
    // lastSeen is already renewed, so it does not count as silent.
    if (!sender->sends.take(now, m_limits.sendsPerSecond, m_limits.sendBurst))
        co_return Reply::error(429, "sending too fast, try again later", 1);
    const Json message = envelope(request, sender->role);
    const QueueEntryKind kind = isBabyReport(sender->role, message) ? reportKind(message) : QueueEntryKind{};
    std::string dumped = message.dump();
    if (auto refused = overBudget(dumped.size(), client))
        co_return *refused;
    // All recipients share this one text. If no queue takes it, its charge is returned when this
    // function ends.
    const Text text = keep(std::move(dumped), client);

    int delivered = 0;
    Room& room = m_rooms[request.roomId];
    if (request.toPeerId) {
        // An absent target is not an error: the sender gets ok with delivered 0. A full queue
        // gives 429 here, while in a broadcast it only lowers the count.
        Member* target = find(request.roomId, *request.toPeerId);
        if (target) {
            if (!enqueue(request.roomId, *target, text, kind)) {
                co_return Reply::error(429, "the peer's message queue is full");
            }
            delivered = 1;
        }
    } else {
        for (Member& other : room.members) {
            if (other.peerId != request.peerId && enqueue(request.roomId, other, text, kind))
                ++delivered;
        }
    }
    co_return Reply::ok(Json{{"ok", true}, {"delivered", delivered}});
}

awaitable<Reply> MemoryRoomStore::hangup(const SignalRequest& request, std::string client) {
    if (auto denied = checkKey(request))
        co_return *denied;
    Member* member = find(request.roomId, request.peerId);
    // Repeating a hangup is harmless and answers ok.
    if (!member)
        co_return Reply::ok();
    if (request.toPeerId) {
        // A notice to one peer is a message like any other: it counts against the sender's rate.
        const auto now = SteadyClock::now();
        member->lastSeen = now;
        if (!member->sends.take(now, m_limits.sendsPerSecond, m_limits.sendBurst))
            co_return Reply::error(429, "sending too fast, try again later", 1);
        if (Member* target = find(request.roomId, *request.toPeerId))
            enqueueNotice(request.roomId, *target, "hangup", *member, client);
    } else {
        // Frees the member, so only the request's own strings are used from here on. The departure
        // is recorded for real members alone, so strangers cannot fill m_departed.
        removeMember(request.roomId, request.peerId, true, client);
        m_departed[departureKey(request.roomId, request.peerId)] = SteadyClock::now();
    }
    co_return Reply::ok();
}

void MemoryRoomStore::expireIdle(SteadyClock::time_point now) {
    // Collected first and removed afterwards: removeMember changes the very containers this loop
    // walks. The copied names also stay valid through the removal.
    std::vector<std::pair<std::string, std::string>> silent;
    for (auto& [roomId, room] : m_rooms) {
        for (const Member& member : room.members) {
            // A peer with a held poll is present however old its lastSeen is, as that is renewed
            // only when the poll is answered.
            if (member.waiters.empty() && now - member.lastSeen > m_limits.peerTimeout) {
                silent.emplace_back(roomId, member.peerId);
            }
        }
    }
    for (const auto& [roomId, peerId] : silent) {
        m_limitedLog("silent", "room " + roomTag(roomId) + ": a peer stopped polling, dropped");
        // No departure is recorded here, so a peer that lost its network is admitted again by its
        // next poll.
        removeMember(roomId, peerId, true, {});
    }
    m_joins.prune(now);
    m_misses.prune(now);
    // Runs after the removals, so peers dropped just now count as absent. The key of a peer still
    // in a room stays, whatever its age.
    std::erase_if(m_keys, [&](const auto& entry) {
        return m_roomOfPeer.count(entry.first) == 0 && now - entry.second.lastUsed > kKeyMemory;
    });
    std::erase_if(m_departed, [now](const auto& entry) { return now - entry.second > kDepartureMemory; });
}

// Wakes the held polls and ends the expiry loop, but keeps rooms and queues. A poll arriving later
// can be held again, so stop taking requests first.
void MemoryRoomStore::releaseAll() {
    if (m_expiryTimer)
        m_expiryTimer->cancel();
    for (auto& [roomId, room] : m_rooms) {
        for (Member& member : room.members) {
            for (auto& waiter : member.waiters)
                waiter->timer.cancel();
        }
    }
}

StoreStats MemoryRoomStore::stats() const {
    StoreStats stats;
    stats.rooms = m_rooms.size();
    stats.peers = m_roomOfPeer.size();
    stats.heldPolls = m_heldPolls;
    // Includes the envelope overhead, so it is larger than the sum of the queued texts.
    stats.queuedBytes = *m_bytes;
    return stats;
}

}  // namespace crivana::server
