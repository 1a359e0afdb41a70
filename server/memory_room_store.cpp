#include "server/memory_room_store.h"

#include "server/secrets.h"

#include <algorithm>

namespace crivana::server {

using SteadyClock = std::chrono::steady_clock;

namespace {

std::string departureKey(const std::string& roomId, const std::string& peerId) {
    return roomId + '\n' + peerId;
}

constexpr auto kDepartureMemory = std::chrono::seconds(60);
// A peer's key outlives its membership: a station whose network was gone comes back to its own id.
constexpr auto kKeyMemory = std::chrono::minutes(10);
constexpr unsigned kJoinRetryAfter = 60;
constexpr unsigned kMissRetryAfter = 10;
// What a queued message costs besides its text: the envelope, the shared count, the allocations.
constexpr std::size_t kEnvelopeOverhead = 96;
}  // namespace

struct MemoryRoomStore::Waiter {
    explicit Waiter(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
};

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
    asio::co_spawn(
        m_executor,
        [this]() -> awaitable<void> {
            for (;;) {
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

MemoryRoomStore::Member* MemoryRoomStore::find(const std::string& roomId, const std::string& peerId) {
    auto room = m_rooms.find(roomId);
    if (room == m_rooms.end())
        return nullptr;
    auto& members = room->second.members;
    auto it =
        std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.peerId == peerId; });
    return it == members.end() ? nullptr : &*it;
}

MemoryRoomStore::Member* MemoryRoomStore::baby(Room& room) {
    auto it = std::find_if(room.members.begin(), room.members.end(),
                           [](const Member& m) { return m.role == DeviceRole::baby; });
    return it == room.members.end() ? nullptr : &*it;
}

std::optional<Reply> MemoryRoomStore::checkKey(const SignalRequest& request) {
    const auto now = SteadyClock::now();
    if (auto bound = m_keys.find(request.peerId); bound != m_keys.end()) {
        if (!request.peerKey || !tokensEqual(*request.peerKey, bound->second.key))
            return Reply::error(403, "this peer id belongs to another station");
        bound->second.lastUsed = now;
        return std::nullopt;
    }
    // A peer known without a key is an older station: served as before, and nobody can claim its id.
    const bool knownWithoutKey = m_roomOfPeer.count(request.peerId) > 0 ||
                                 m_departed.count(departureKey(request.roomId, request.peerId)) > 0;
    if (request.peerKey && !knownWithoutKey)
        m_keys[request.peerId] = PeerKey{*request.peerKey, now};
    return std::nullopt;
}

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

MemoryRoomStore::Text MemoryRoomStore::keep(const Json& message) {
    auto* text = new std::string(message.dump());
    const std::size_t size = text->size() + kEnvelopeOverhead;
    *m_bytes += size;
    // The count follows the text, however many queues share it.
    return Text(text, [size, bytes = m_bytes](const std::string* gone) {
        *bytes -= size;
        delete gone;
    });
}

bool MemoryRoomStore::enqueue(const std::string& roomId, Member& member, const Text& text, bool kept) {
    auto full = [&] {
        return member.queue.size() >= m_limits.maxQueuedPerPeer ||
               member.queuedBytes + text->size() > m_limits.maxQueuedBytesPerPeer;
    };
    // A baby station's alerts and reports, and the server's own notices, make room for themselves.
    while (kept && full()) {
        auto other = std::find_if(member.queue.begin(), member.queue.end(), [](const Envelope& e) { return !e.kept; });
        if (other == member.queue.end())
            break;
        member.queuedBytes -= other->text->size();
        member.queue.erase(other);
    }
    if (full() && !(kept && member.queue.size() < 2 * m_limits.maxQueuedPerPeer)) {
        m_limitedLog("queue", "room " + roomTag(roomId) + ": a peer's queue is full, message dropped");
        return false;
    }
    member.lastSeq = ++m_lastSeq;
    member.queue.push_back({member.lastSeq, text, kept});
    member.queuedBytes += text->size();
    for (auto& waiter : member.waiters)
        waiter->timer.cancel();
    return true;
}

bool MemoryRoomStore::enqueue(const std::string& roomId, Member& member, Json message) {
    return enqueue(roomId, member, keep(message), true);
}

void MemoryRoomStore::removeMember(const std::string& roomId, const std::string& peerId, bool tellOthers) {
    auto roomIt = m_rooms.find(roomId);
    if (roomIt == m_rooms.end())
        return;
    auto& members = roomIt->second.members;
    auto it =
        std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.peerId == peerId; });
    if (it == members.end())
        return;

    Member gone = std::move(*it);
    members.erase(it);
    m_roomOfPeer.erase(peerId);
    for (auto& waiter : gone.waiters)
        waiter->timer.cancel();
    if (tellOthers) {
        for (Member& other : members)
            enqueue(roomId, other, serverMessage("hangup", roomId, gone));
    }
    if (members.empty())
        m_rooms.erase(roomIt);
}

Reply MemoryRoomStore::admit(const SignalRequest& request, const std::string& client) {
    // Every attempt counts, and a client over its limit learns nothing of what the room holds.
    if (!m_joins.admit(client))
        return Reply::error(429, "too many joins from this address, try again later", kJoinRetryAfter);
    const std::string& roomId = request.roomId;
    Member* member = find(roomId, request.peerId);
    if (member && member->role != request.role) {
        removeMember(roomId, request.peerId, true);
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
            if (request.role == DeviceRole::parent && std::size_t(parents) >= m_limits.maxParentsPerRoom) {
                return Reply::error(409, "room is full");
            }
        }
        const bool known = m_roomOfPeer.count(request.peerId) > 0 ||
                           m_departed.count(departureKey(roomId, request.peerId)) > 0;
        const bool miss = request.role == DeviceRole::parent && !(existing && baby(*existing));
        if (miss && !known && !m_misses.admit("")) {
            m_limitedLog("brake", "joins into rooms without a baby station are over " +
                                    std::to_string(m_limits.missesPerMinute) + " a minute; refusing them");
            return Reply::error(429, "the service is busy, try again later", kMissRetryAfter);
        }

        if (auto previous = m_roomOfPeer.find(request.peerId); previous != m_roomOfPeer.end()) {
            removeMember(std::string(previous->second), request.peerId, true);
        }
        Room& room = m_rooms[roomId];
        room.members.push_back(
            Member{request.peerId, request.role, ++m_incarnations, {}, 0, SteadyClock::now(), {}});
        m_roomOfPeer[request.peerId] = roomId;
        member = &room.members.back();
    }
    member->lastSeen = SteadyClock::now();

    // Whoever arrives, each parent-baby pair in the room hears of the other again.
    Room& room = m_rooms[roomId];
    Member* babyMember = baby(room);
    if (babyMember) {
        const std::string joinerId = request.peerId;
        for (Member& parent : room.members) {
            if (parent.role != DeviceRole::parent)
                continue;
            if (request.role == DeviceRole::parent && parent.peerId != joinerId)
                continue;
            enqueue(roomId, *babyMember,
                    serverMessage("ready", roomId, parent, Json{{"parentPeerId", parent.peerId}}));
            enqueue(roomId, parent,
                    serverMessage("ready", roomId, *babyMember, Json{{"babyPeerId", babyMember->peerId}}));
        }
    }
    return Reply::ok();
}

awaitable<Reply> MemoryRoomStore::join(const SignalRequest& request, const std::string& address) {
    if (auto denied = checkKey(request))
        co_return *denied;
    m_departed.erase(departureKey(request.roomId, request.peerId));
    co_return admit(request, address);
}

Reply MemoryRoomStore::pollReply(const std::string& roomId, const std::string& peerId, std::int64_t since) {
    Member* member = find(roomId, peerId);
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
        if (count >= m_limits.maxMessagesPerPoll)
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

awaitable<Reply> MemoryRoomStore::poll(const SignalRequest& request, const std::string& address,
                                       std::shared_ptr<ClientWatch> watch) {
    if (auto denied = checkKey(request))
        co_return *denied;
    // A peer dropped for silence (its network was gone) comes back with its next poll.
    Member* member = find(request.roomId, request.peerId);
    if (!member && m_departed.count(departureKey(request.roomId, request.peerId)))
        co_return Reply::error(410, "this peer left the room; join again");
    if (!member || member->role != request.role) {
        Reply admitted = admit(request, address);
        if (admitted.status != 200)
            co_return admitted;
        member = find(request.roomId, request.peerId);
    }
    member->lastSeen = SteadyClock::now();

    // "since" acknowledges everything the peer has; sequence numbers only grow, so an old cursor acknowledges
    // nothing new.
    const std::int64_t since = request.since;
    while (!member->queue.empty() && member->queue.front().seq <= std::uint64_t(since)) {
        member->queuedBytes -= member->queue.front().text->size();
        member->queue.pop_front();
    }

    if (member->queue.empty() && request.wait) {
        auto waiter = std::make_shared<Waiter>(m_executor);
        waiter->timer.expires_after(holdFor(m_limits.pollHold));
        member->waiters.push_back(waiter);
        const std::uint64_t incarnation = member->incarnation;
        ++m_heldPolls;
        // A client that went away frees its hold, and its descriptor, at once.
        if (watch)
            watch->onGone = [weak = std::weak_ptr<Waiter>(waiter)] {
                if (auto held = weak.lock())
                    held->timer.cancel();
            };
        boost::system::error_code ec;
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

awaitable<Reply> MemoryRoomStore::send(const SignalRequest& request) {
    if (auto denied = checkKey(request))
        co_return *denied;
    Member* sender = find(request.roomId, request.peerId);
    if (!sender)
        co_return Reply::error(403, "not joined to this room");
    const auto now = SteadyClock::now();
    sender->lastSeen = now;
    if (!sender->sends.take(now, m_limits.sendsPerSecond, m_limits.sendBurst))
        co_return Reply::error(429, "sending too fast, try again later", 1);
    // The message will not be larger than its request.
    if (*m_bytes + kMaxBodyBytes + kEnvelopeOverhead > m_limits.maxMemoryBytes) {
        m_limitedLog("memory", "queued messages reached the memory budget; sends are refused");
        co_return Reply::error(503, "the server is busy, try again later", 5);
    }

    const Json message = envelope(request, sender->role);
    const bool kept = isBabyReport(sender->role, message);
    const Text text = keep(message);

    int delivered = 0;
    Room& room = m_rooms[request.roomId];
    if (request.toPeerId) {
        Member* target = find(request.roomId, *request.toPeerId);
        if (target) {
            if (!enqueue(request.roomId, *target, text, kept)) {
                co_return Reply::error(429, "the peer's message queue is full");
            }
            delivered = 1;
        }
    } else {
        for (Member& other : room.members) {
            if (other.peerId != request.peerId && enqueue(request.roomId, other, text, kept))
                ++delivered;
        }
    }
    co_return Reply::ok(Json{{"ok", true}, {"delivered", delivered}});
}

awaitable<Reply> MemoryRoomStore::hangup(const SignalRequest& request) {
    if (auto denied = checkKey(request))
        co_return *denied;
    Member* member = find(request.roomId, request.peerId);
    if (!member)
        co_return Reply::ok();
    if (request.toPeerId) {
        if (Member* target = find(request.roomId, *request.toPeerId)) {
            enqueue(request.roomId, *target, serverMessage("hangup", request.roomId, *member));
        }
    } else {
        removeMember(request.roomId, request.peerId, true);
        m_departed[departureKey(request.roomId, request.peerId)] = SteadyClock::now();
    }
    co_return Reply::ok();
}

void MemoryRoomStore::expireIdle(SteadyClock::time_point now) {
    std::vector<std::pair<std::string, std::string>> silent;
    for (auto& [roomId, room] : m_rooms) {
        for (const Member& member : room.members) {
            if (member.waiters.empty() && now - member.lastSeen > m_limits.peerTimeout) {
                silent.emplace_back(roomId, member.peerId);
            }
        }
    }
    for (const auto& [roomId, peerId] : silent) {
        m_limitedLog("silent", "room " + roomTag(roomId) + ": a peer stopped polling, dropped");
        removeMember(roomId, peerId, true);
    }
    m_joins.prune(now);
    m_misses.prune(now);
    std::erase_if(m_keys, [&](const auto& entry) {
        return m_roomOfPeer.count(entry.first) == 0 && now - entry.second.lastUsed > kKeyMemory;
    });
    std::erase_if(m_departed, [now](const auto& entry) { return now - entry.second > kDepartureMemory; });
}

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
    stats.queuedBytes = *m_bytes;
    return stats;
}

}  // namespace crivana::server
