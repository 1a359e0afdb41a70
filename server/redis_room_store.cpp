/*
 * Serves join, poll, send and hangup requests from room state kept in Redis, where named scripts
 * do the work on a room and return a status that is turned here into a Reply. A supervising
 * coroutine keeps two connections, one for commands and one for wake messages, and m_up tells the
 * rest whether they can be used. start() has to run before requests can succeed, because it
 * launches that coroutine and the expiry sweep. A poll that finds nothing parks on a timer listed
 * in m_waiters until a wake message, the end of its hold or a lost connection releases it.
 * Exceptions inside a request end as a 503.
 */
#include "server/redis_room_store.h"

#include "server/redis_keys.h"
#include "server/secrets.h"

#include <set>

namespace crivana::server {

using namespace redis;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Passed to the leave script as ms for a hangup; the expiry sweep passes the peer timeout there
// instead.
constexpr long long kDepartureMs = 60'000;
constexpr unsigned kJoinRetryAfter = 60;
constexpr unsigned kMissRetryAfter = 10;
// Much shorter than the two above, since reconnect attempts are at most five seconds apart and the
// store may be back soon.
constexpr unsigned kUnavailableRetryAfter = 2;
// What a queued message costs in Redis besides its text: its entries in the room's hashes and lists.
constexpr std::size_t kEntryOverhead = 96;
constexpr auto kReplyTimeout = std::chrono::milliseconds(2000);
// Scripts get this name as wakeChannel and connectOnce subscribes to it, so a message queued
// through one instance can end a poll held by another.
constexpr const char* kWakeChannel = "crv:wake";
constexpr const char* kQueuedBytes = "crv:bytes";
constexpr const char* kRoomBytes = "crv:rb";
// The index outlives every peer in it; an idle service leaves nothing behind for long.
constexpr long long kSeenIndexLifetimeMs = 60 * 60 * 1000;
constexpr const char* kSeenIndex = "crv:seen";  // "room\npeer" by the time it was last heard of

}  // namespace

// For bookkeeping whose result nobody waits for. With no reply to look at, there is no fallback to
// EVAL as in script(), and while Redis is down the call is dropped silently instead of throwing.
void RedisRoomStore::fireScript(const std::string& name, const std::string& key,
                                const std::vector<std::string>& args) {
    if (!m_up || !m_commands)
        return;
    // The digest is there whenever m_up is true, because connectOnce loads the scripts before
    // supervise sets the flag. The "1" tells Redis that one key follows; the rest are plain
    // arguments.
    std::vector<std::string> command{"EVALSHA", m_sha[name], "1", key};
    command.insert(command.end(), args.begin(), args.end());
    m_commands->fire(command);
}

namespace {

// How far `at` lies from now: the expiry of tests looks ahead in time; Redis's clock is the one used.
long long shiftMs(SteadyClock::time_point at) {
    // Positive for a time ahead: a test that passes now plus 90 seconds gets about 90000, while
    // the regular sweep gets about 0. The scripts receive it as skew.
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - SteadyClock::now()).count();
}

// The first element of a script's array reply is its status. A reply without elements gives no
// status, which compares unequal to ok, so callers that require ok treat it as a failure.
std::optional<ScriptStatus> status(const RedisValue& reply) {
    if (reply.elements.empty())
        return std::nullopt;
    return ScriptStatus(integerOf(reply.elements[0]));
}

std::string describe(const RedisValue& reply) {
    return reply.elements.empty() ? "nothing" : std::to_string(integerOf(reply.elements[0]));
}

// An index past the end gives an empty string instead of undefined behavior, so replies of
// different lengths can be read without a size check.
std::string text(const RedisValue& reply, std::size_t index) {
    return index < reply.elements.size() ? reply.elements[index].text : std::string();
}

}  // namespace

// One held poll. The poll coroutine owns it through a shared_ptr while m_waiters and the client
// watch keep weak ones, so a late wake finds nothing to lock instead of a dead timer.
struct RedisRoomStore::Waiter {
    explicit Waiter(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
    // Wakes a wait in progress, or makes the next one return at once.
    void wake() { timer.expires_at(SteadyClock::time_point::min()); }
};

// Opens no connection; that waits for start(). An empty log function is replaced by one that does
// nothing, so m_log can be called without a check.
RedisRoomStore::RedisRoomStore(asio::any_io_executor executor, StoreLimits limits, RedisAddress address,
                               Log log)
    : m_executor(std::move(executor)),
      m_limits(limits),
      m_address(std::move(address)),
      m_log(log ? std::move(log) : [](const std::string&) {}),
      m_tagKey(newTagKey()) {}

// The flag goes down first: coroutines and callbacks hold their own reference to it and test it
// before they touch members, which are gone by the time they resume.
RedisRoomStore::~RedisRoomStore() {
    *m_alive = false;
    releaseAll();
}

// Each timer is created before its coroutine is spawned, because supervise, the connection
// callback and the sweep use them without a null check.
void RedisRoomStore::start() {
    m_retry = std::make_unique<asio::steady_timer>(m_executor);
    asio::co_spawn(m_executor, supervise(), asio::detached);
    m_expiryTimer = std::make_unique<asio::steady_timer>(m_executor);
    asio::co_spawn(
        m_executor,
        [this, alive = m_alive]() -> awaitable<void> {
            // The flag is tested before m_stopping here and after the wait, since reading a member
            // of a destroyed store would be invalid. Ticks are a second apart, and the sweep runs
            // on every fifth one if Redis is up then.
            for (int tick = 1; *alive && !m_stopping; ++tick) {
                m_expiryTimer->expires_after(std::chrono::seconds(1));
                boost::system::error_code ec;
                co_await m_expiryTimer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
                if (ec || !*alive || m_stopping)
                    co_return;
                if (!m_up)
                    continue;
                // A failed sweep is logged and the loop goes on; an exception that left this
                // coroutine would end expiry for the life of the store.
                try {
                    if (tick % 5 == 0)
                        co_await expire(SteadyClock::now());
                } catch (const std::exception& e) {
                    m_limitedLog("redis", std::string("redis: ") + e.what());
                }
            }
        },
        asio::detached);
}

// Cycles through connecting, sleeping until the connection drops, tearing down and pausing. It is
// the one place that sets m_up to true, and a failed attempt takes the same teardown path as a
// lost connection.
awaitable<void> RedisRoomStore::supervise() {
    auto alive = m_alive;
    int attempt = 0;
    bool wasUp = false;
    while (*alive && !m_stopping) {
        try {
            co_await connectOnce();
            // From here to the wait below there is no suspension point, so the coroutine reaches
            // its sleep before it yields. The closed callback cancels that sleep, and a cancel
            // with nobody waiting would have no effect.
            m_up = true;
            // A successful connection resets the backoff, so the first retry after a later drop
            // comes after 100 ms.
            attempt = 0;
            m_log(std::string(wasUp ? "redis: connected again to " : "redis: connected to ") +
                  m_address.describe());
            wasUp = true;
            wakeAll();  // a held poll may have missed its wake while the channel was away
            // Until a connection drops.
            m_retry->expires_at(SteadyClock::time_point::max());
            boost::system::error_code ec;
            co_await m_retry->async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (!*alive || m_stopping)
                co_return;
        } catch (const std::exception& e) {
            m_limitedLog("connect",
                         "redis: cannot reach " + m_address.describe() + ": " + e.what() + "; trying again");
        }
        if (!*alive)
            co_return;
        // Cleared before the connections are closed, so that a closed callback set off by close()
        // returns early instead of reporting a loss and cancelling the retry timer.
        m_up = false;
        if (m_commands)
            m_commands->close();
        if (m_messages)
            m_messages->close();
        // Polls still held see m_up false when they resume and answer with an empty message list,
        // instead of waiting out their hold on a channel that is gone.
        wakeAll();
        // Doubles from 100 ms: 100, 200, 400, 800, 1600, 3200, then 6400 cut to 5000. Limiting the
        // shift to 6 keeps it from overflowing however long Redis stays away.
        const auto pause = std::chrono::milliseconds(std::min(5000, 100 << std::min(attempt++, 6)));
        m_retry->expires_after(pause);
        boost::system::error_code ec;
        co_await m_retry->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

// Builds both connections afresh and throws if a step fails. The caller raises m_up only after
// this returns, so requests never run with half the scripts loaded.
awaitable<void> RedisRoomStore::connectOnce() {
    // Shared by both connections: the first to drop clears m_up, and a second report then does
    // nothing. Drops while still connecting are ignored here too, as m_up is not yet set.
    auto closed = [this, alive = m_alive](const std::string& why) {
        if (!*alive || !m_up)
            return;
        m_up = false;
        m_log("redis: connection lost (" + why + "); reconnecting");
        m_retry->cancel();
    };
    m_commands = RedisConnection::create(m_executor, m_address, kReplyTimeout, closed);
    // Waking needs a connection of its own, because a subscribed Redis connection does not take
    // ordinary commands in the classic protocol.
    m_messages = RedisConnection::create(m_executor, m_address, kReplyTimeout, closed);
    co_await m_commands->connect();
    co_await m_messages->connect();
    for (const std::string& name : scriptNames()) {
        const std::vector<std::string> load{"SCRIPT", "LOAD", scriptSource(name)};
        const RedisValue sha = co_await m_commands->command(load);
        if (sha.isError())
            throw RedisUnavailable("script " + name + ": " + sha.text);
        // SCRIPT LOAD answers with the script's SHA1, which EVALSHA takes in place of the source.
        // Loading again on each connect also covers a Redis that restarted with an empty script
        // cache.
        m_sha[name] = sha.text;
    }
    m_messages->subscribe(kWakeChannel, [this](const std::string& payload) {
        // The payload is the room, a newline and the peer. It is cut at the first newline, so a
        // room id must not contain one; a payload without a newline is ignored.
        const auto cut = payload.find('\n');
        if (cut != std::string::npos)
            wake(payload.substr(0, cut), payload.substr(cut + 1));
    });
}

// Returns at once if the store is already up, otherwise looks every 20 ms and throws when the
// timeout has passed. It only observes m_up; the connecting is done by supervise, so start() must
// have been called.
awaitable<void> RedisRoomStore::waitConnected(std::chrono::milliseconds timeout) {
    const auto until = SteadyClock::now() + timeout;
    asio::steady_timer pause(m_executor);
    while (!m_up) {
        if (SteadyClock::now() > until)
            throw RedisUnavailable("cannot reach " + m_address.describe());
        pause.expires_after(std::chrono::milliseconds(20));
        co_await pause.async_wait(asio::use_awaitable);
    }
}

// Several polls of the same peer can be held under one key, and each of them is woken. A peer with
// no poll held in this process is ignored, which is usual when the message concerns a poll on
// another instance.
void RedisRoomStore::wake(const std::string& roomId, const std::string& peerId) {
    auto found = m_waiters.find(roomId + '\n' + peerId);
    if (found == m_waiters.end())
        return;
    for (auto& weak : found->second)
        if (auto waiter = weak.lock())
            waiter->wake();
}

void RedisRoomStore::wakeAll() {
    for (auto& [key, waiters] : m_waiters)
        for (auto& weak : waiters)
            if (auto waiter = weak.lock())
                waiter->wake();
}

// Runs a script by its digest and gives back its reply, throwing on an error, so callers only have
// to interpret statuses.
awaitable<RedisValue> RedisRoomStore::script(const std::string& name, const std::string& key,
                                             const std::vector<std::string>& args) {
    if (!m_up || !m_commands)
        throw RedisUnavailable("not connected");
    std::vector<std::string> command{"EVALSHA", m_sha[name], "1", key};
    command.insert(command.end(), args.begin(), args.end());
    RedisValue reply = co_await m_commands->command(command);
    // NOSCRIPT means that nothing was executed, so sending the call again cannot apply it twice.
    // EVAL also puts the script back in Redis's cache, and later calls by digest work again.
    if (reply.isError() && reply.text.rfind("NOSCRIPT", 0) == 0) {
        // Redis restarted behind a connection that stayed: the script goes along this once.
        command[0] = "EVAL";
        command[1] = scriptSource(name);
        reply = co_await m_commands->command(command);
    }
    if (reply.isError())
        throw std::runtime_error("script " + name + ": " + reply.text);
    co_return reply;
}

// Arguments common to the scripts that work on a room. With a peer timeout of 60000 ms the
// lifetime is the floor of 300000, as 4 times 60000 is only 240000; with 120000 it becomes 480000.
ScriptArgs RedisRoomStore::roomArgs(std::string_view script, const std::string& roomId,
                                    const std::string& client, long long shift) const {
    // A room's keys outlive its last activity long enough for every peer to be noticed silent first.
    const auto ttl = std::max<long long>(5 * 60 * 1000, 4 * m_limits.peerTimeout.count());
    ScriptArgs args(script);
    args.set("room", roomId)
        .set("ttl", std::to_string(ttl))
        .set("maxCount", std::to_string(m_limits.maxQueuedPerPeer))
        .set("maxBytes", std::to_string(m_limits.maxQueuedBytesPerPeer))
        .set("overhead", std::to_string(kEntryOverhead))
        .set("wakeChannel", kWakeChannel)
        .set("client", client)
        .set("skew", std::to_string(shift));
    return args;
}

// Adds the caller's key to the room arguments, as a digest, so the key itself is not handed to the
// script. A request without a key sends an empty string.
ScriptArgs RedisRoomStore::requestArgs(std::string_view script, const SignalRequest& request,
                                       const std::string& roomId, const std::string& client) const {
    ScriptArgs args = roomArgs(script, roomId, client);
    args.set("key", request.peerKey ? peerKeyDigest(*request.peerKey) : std::string());
    return args;
}

// Turns the two ownership statuses into a reply and leaves the others to the caller. A reply
// without a status also passes as no refusal, so callers must still check for the status they
// expect.
std::optional<Reply> RedisRoomStore::refusal(const RedisValue& answer, const std::string& roomId) {
    switch (status(answer).value_or(ScriptStatus::ok)) {
        case ScriptStatus::otherStation:
            return Reply::error(403, "this peer id belongs to another station");
        case ScriptStatus::retired:
            // A second element of 1 decides whether the retirement is logged; the client gets the
            // same 410 either way.
            if (answer.elements.size() > 1 && integerOf(answer.elements[1]) == 1)
                m_limitedLog("retired", "room " + keyedTag(m_tagKey, roomId) +
                                            ": a member's key binding was gone; it left the room and its "
                                            "peer id was retired");
            return Reply::error(410, "this peer id is no longer valid here; join again with a new peer id");
        default:
            return std::nullopt;
    }
}

std::shared_ptr<const void> RedisRoomStore::charge(std::size_t bytes) {
    return holdBytes(m_answerBytes, bytes);
}

bool RedisRoomStore::fits(std::size_t bytes) const {
    // The queued messages live in Redis's memory; this process holds its answers and connections.
    return *m_answerBytes + bytes <= m_limits.maxMemoryBytes;
}

// Notes the peer in the index that the expiry sweep reads. Sent without waiting, so it adds no
// round trip to a request.
void RedisRoomStore::heard(const std::string& roomId, const std::string& peerId) {
    ScriptArgs args("seen");
    args.set("mode", "heard")
        .set("entry", roomId + '\n' + peerId)
        .set("lifetime", std::to_string(kSeenIndexLifetimeMs));
    fireScript("seen", kSeenIndex, args.values());
}

// Asks the window script whether one more event fits under the limit for this key. It serves both
// the joins of one client and the misses of the whole service.
awaitable<bool> RedisRoomStore::admitWindow(const std::string& key, std::size_t limit) {
    static std::uint64_t unique = 0;
    // The counter separates events of this process, and the start of the store's tag key separates
    // them from those of other instances that count under the same Redis key.
    const std::string member = m_tagKey.substr(0, 8) + ":" + std::to_string(++unique);
    ScriptArgs args("window");
    args.set("limit", std::to_string(limit)).set("member", member);
    const RedisValue admitted = co_await script("window", key, args.values());
    co_return integerOf(admitted) == 1;
}

// Admits a peer in an order that matters: count the attempt, check ownership in the old room, join
// the new one, and only then leave the old one. Poll uses it too, for a peer that was dropped for
// silence. It uses m_commands directly, so callers check m_up first.
awaitable<Reply> RedisRoomStore::admit(const SignalRequest& request, const std::string& client) {
    // Every attempt counts, and a client over its limit learns nothing of what the room holds.
    const std::string joins = "crv:j:" + client;
    if (!co_await admitWindow(joins, m_limits.joinsPerMinute))
        co_return Reply::error(429, "too many joins from this address, try again later", kJoinRetryAfter);
    const std::string& roomId = request.roomId;
    const std::vector<std::string> whereIs{"GET", "crv:peer:" + request.peerId};
    const RedisValue previous = co_await m_commands->command(whereIs);
    const bool elsewhere = previous.type == RedisValue::Type::string && previous.text != roomId;
    bool known = previous.type == RedisValue::Type::string;
    if (elsewhere) {
        // Moving a peer id out of its room is its owner's to do: the key is checked there first.
        auto owned = requestArgs("owner", request, previous.text, client);
        owned.set("peer", request.peerId);
        const std::string there = roomKey(previous.text);
        const RedisValue checked = co_await script("owner", there, owned.values());
        if (auto refused = refusal(checked, previous.text))
            co_return *refused;
    }
    // A peer with a placement, or with a recent departure from this room on record, is known and
    // may join without being counted as a miss.
    if (!known) {
        const std::vector<std::string> hungUp{"EXISTS", "crv:{" + roomId + "}:gone:" + request.peerId};
        const RedisValue departed = co_await m_commands->command(hungUp);
        known = integerOf(departed) == 1;
    }
    auto args = requestArgs("join", request, roomId, client);
    args.set("peer", request.peerId)
        .set("role", std::string(name(request.role)))
        .set("maxParents", std::to_string(m_limits.maxParentsPerRoom))
        .set("missAllowed", known ? "1" : "0");
    const std::string room = roomKey(roomId);
    RedisValue joined = co_await script("join", room, args.values());
    if (auto refused = refusal(joined, roomId))
        co_return *refused;
    // The first try of an unknown peer carries missAllowed 0, so a miss comes back here to be
    // counted. If the service-wide window has space, the same join is repeated with missAllowed 1;
    // ordinary joins never touch that window.
    if (status(joined) == ScriptStatus::miss) {
        const std::string misses = "crv:miss";
        if (!co_await admitWindow(misses, m_limits.missesPerMinute)) {
            m_limitedLog("brake", "joins into rooms without a baby station are over " +
                                      std::to_string(m_limits.missesPerMinute) + " a minute; refusing them");
            co_return Reply::error(429, "the service is busy, try again later", kMissRetryAfter);
        }
        args.set("missAllowed", "1");
        joined = co_await script("join", room, args.values());
        if (auto refused = refusal(joined, roomId))
            co_return *refused;
    }
    if (status(joined) == ScriptStatus::conflict)
        co_return Reply::error(409, text(joined, 1));
    if (status(joined) != ScriptStatus::ok)
        throw std::runtime_error("join answered " + describe(joined));
    // Leaving comes after the join has succeeded, so a refused join keeps the peer where it was. A
    // peer going from room A to room B loses A's index entry here and gets B's from heard() below.
    if (elsewhere) {
        auto leaving = requestArgs("leave", request, previous.text, client);
        leaving.set("peer", request.peerId).set("how", "move");
        const std::string before = roomKey(previous.text);
        co_await script("leave", before, leaving.values());
        const std::vector<std::string> unseen{"ZREM", kSeenIndex, previous.text + '\n' + request.peerId};
        m_commands->fire(unseen);
    }
    // Records the new room for the next admission. The entry expires after kKeyMemory unless polls
    // extend it.
    const std::vector<std::string> placed{"SET", "crv:peer:" + request.peerId, roomId, "PX", memoryMs()};
    m_commands->fire(placed);
    heard(roomId, request.peerId);
    co_return Reply::ok();
}

// Clears what is kept about a peer outside its room. The placement is deleted only if it still
// names this room, because the peer may have joined another one since; the index entry names the
// room, so it can go in either case.
awaitable<void> RedisRoomStore::forget(const std::string& roomId, const std::string& peerId) {
    const std::vector<std::string> whereIs{"GET", "crv:peer:" + peerId};
    const RedisValue room = co_await m_commands->command(whereIs);
    if (room.type == RedisValue::Type::string && room.text == roomId) {
        const std::vector<std::string> unplaced{"DEL", "crv:peer:" + peerId};
        m_commands->fire(unplaced);
    }
    const std::vector<std::string> unseen{"ZREM", kSeenIndex, roomId + '\n' + peerId};
    m_commands->fire(unseen);
}

Reply RedisRoomStore::unavailable(const std::string& why) {
    m_limitedLog("redis", "redis: " + why + "; answering 503");
    return Reply::error(503, "the signaling store is unavailable, try again later", kUnavailableRetryAfter);
}

// The check up front fails fast while Redis is away. Ordinary refusals are returned by admit as
// replies; only exceptions turn into a 503.
awaitable<Reply> RedisRoomStore::join(const SignalRequest& request, std::string client) {
    try {
        if (!m_up)
            throw RedisUnavailable("not connected");
        co_return co_await admit(request, client);
    } catch (const std::exception& e) {
        co_return unavailable(e.what());
    }
}

// Looks once, and if there is nothing to deliver and the request allows waiting, parks and looks a
// second time. The client's since is echoed back unchanged when the wait ends without a second
// look, so nothing is skipped.
awaitable<Reply> RedisRoomStore::poll(const SignalRequest& request, std::string client,
                                      std::shared_ptr<ClientWatch> watch) {
    std::shared_ptr<Waiter> waiter;
    const std::string waitKey = request.roomId + '\n' + request.peerId;
    // Has to run on each way out once a waiter is registered. It also sweeps out entries whose
    // poll is gone and drops the map key with the last one; a second call does nothing because the
    // waiter has been reset.
    auto unregister = [&] {
        if (!waiter)
            return;
        auto found = m_waiters.find(waitKey);
        if (found != m_waiters.end()) {
            std::erase_if(found->second, [&](const std::weak_ptr<Waiter>& w) {
                auto held = w.lock();
                return !held || held == waiter;
            });
            if (found->second.empty())
                m_waiters.erase(found);
        }
        waiter.reset();
    };
    try {
        if (!m_up)
            throw RedisUnavailable("not connected");
        // Listening before looking: a message that arrives in between wakes the wait.
        if (request.wait) {
            waiter = std::make_shared<Waiter>(m_executor);
            // The hold is counted from here, so time spent on the first look or on a new admission
            // is part of it. A wake during those steps sets the expiry to the past, and the later
            // wait returns at once.
            waiter->timer.expires_after(holdFor(m_limits.pollHold));
            m_waiters[waitKey].push_back(waiter);
        }
        auto args = requestArgs("poll", request, request.roomId, client);
        args.set("peer", request.peerId)
            .set("role", std::string(name(request.role)))
            .set("since", std::to_string(request.since))
            .set("most", std::to_string(m_limits.maxMessagesPerPoll))
            .set("look", "first")
            .set("mostBytes", std::to_string(m_limits.maxAnswerBytes));
        const std::string room = roomKey(request.roomId);
        RedisValue looked = co_await script("poll", room, args.values());
        if (auto refused = refusal(looked, request.roomId)) {
            unregister();
            co_return *refused;
        }
        // Unlike a peer dropped for silence, which is admitted again below, one that left has to
        // join anew.
        if (status(looked) == ScriptStatus::gone) {
            unregister();
            co_return Reply::error(410, "this peer left the room; join again");
        }
        if (status(looked) == ScriptStatus::admit) {
            // A peer dropped for silence (its network was gone) comes back with its next poll.
            Reply admitted = co_await admit(request, client);
            if (admitted.status != 200) {
                unregister();
                co_return admitted;
            }
            // The same arguments are used again, now that the peer is a member. A refused
            // admission has already been returned as the answer to the poll.
            looked = co_await script("poll", room, args.values());
            if (auto refused = refusal(looked, request.roomId)) {
                unregister();
                co_return *refused;
            }
        }
        if (status(looked) != ScriptStatus::ok)
            throw std::runtime_error("poll answered " + describe(looked));
        heard(request.roomId, request.peerId);
        // Only extends an existing placement; PEXPIRE does not create a key that has expired.
        const std::vector<std::string> keepPlace{"PEXPIRE", "crv:peer:" + request.peerId, memoryMs()};
        m_commands->fire(keepPlace);
        // The first two elements are the status and the new since, and messages start at the
        // third. Two or fewer therefore means nothing to deliver yet.
        if (waiter && looked.elements.size() <= 2) {
            ++m_heldPolls;
            // A client that went away frees its hold, and its descriptor, at once.
            if (watch)
                watch->onGone = [weak = std::weak_ptr<Waiter>(waiter)] {
                    if (auto held = weak.lock())
                        held->wake();
                };
            boost::system::error_code ec;
            // A wake or cancellation arrives in ec instead of being thrown, so the held count
            // below is lowered again on these paths.
            co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            --m_heldPolls;
            if (watch)
                watch->onGone = nullptr;
            unregister();
            // With Redis away or the client gone a second look is pointless, so the answer is an
            // empty list and the client's own since.
            if (!m_up || (watch && watch->gone))
                co_return Reply::ok(
                    Json{{"ok", true}, {"messages", Json::array()}, {"since", request.since}});
            // The second look keeps the original since, so messages that came during the hold are
            // found. It also runs when the hold simply ran out.
            args.set("look", "after");
            looked = co_await script("poll", room, args.values());
            if (auto refused = refusal(looked, request.roomId)) {
                unregister();
                co_return *refused;
            }
        }
        unregister();
        Reply reply;
        reply.text = R"({"ok":true,"messages":[)";
        // The messages are already JSON text and are joined with commas without parsing. Two
        // messages with since 7 give {"ok":true,"messages":[m1,m2],"since":7}.
        for (std::size_t i = 2; i < looked.elements.size(); ++i) {
            if (i > 2)
                reply.text += ',';
            reply.text += looked.elements[i].text;
        }
        reply.text += R"(],"since":)" + text(looked, 1) + "}";
        co_return reply;
    } catch (const std::exception& e) {
        unregister();
        co_return unavailable(e.what());
    }
}

awaitable<Reply> RedisRoomStore::send(const SignalRequest& request, std::string client) {
    try {
        if (!m_up)
            throw RedisUnavailable("not connected");
        const Json asBaby = envelope(request, DeviceRole::baby);
        // Both envelopes are sent, one for each role the sender may have. The report type stays
        // empty unless the baby version is a report, and answering adds this process's own answer
        // bytes to what the script is told about memory use.
        auto args = requestArgs("send", request, request.roomId, client);
        args.set("peer", request.peerId)
            .set("to", request.toPeerId.value_or(""))
            .set("asBaby", asBaby.dump())
            .set("asParent", envelope(request, DeviceRole::parent).dump())
            .set("reportType",
                 isBabyReport(DeviceRole::baby, asBaby) ? reportKind(asBaby).key : std::string())
            .set("rate", std::to_string(m_limits.sendsPerSecond))
            .set("burst", std::to_string(m_limits.sendBurst))
            .set("budget", std::to_string(m_limits.maxMemoryBytes))
            .set("clientBudget", std::to_string(m_limits.maxMemoryBytesPerClient))
            .set("answering", std::to_string(*m_answerBytes));
        const std::string room = roomKey(request.roomId);
        const RedisValue sent = co_await script("send", room, args.values());
        if (auto refused = refusal(sent, request.roomId))
            co_return *refused;
        // A reply without a status is mapped to notMember, which has no case here, so it ends in
        // the throw and becomes a 503 instead of a false success.
        switch (status(sent).value_or(ScriptStatus::notMember)) {
            case ScriptStatus::ok:
                break;
            case ScriptStatus::notJoined:
                co_return Reply::error(403, "not joined to this room");
            case ScriptStatus::tooFast:
                co_return Reply::error(429, "sending too fast, try again later", 1);
            case ScriptStatus::queueFull:
                m_limitedLog("queue", "room " + keyedTag(m_tagKey, request.roomId) +
                                          ": a peer's queue is full, message dropped");
                co_return Reply::error(429, "the peer's message queue is full");
            case ScriptStatus::clientShare:
                m_limitedLog("client-memory",
                             "an address holds its whole share of the memory budget; its sends are refused");
                co_return Reply::error(429,
                                       "too many undelivered messages from this address, try again later", 5);
            case ScriptStatus::busy:
                m_limitedLog("memory", "queued messages reached the memory budget; sends are refused");
                co_return Reply::error(503, "the server is busy, try again later", 5);
            default:
                throw std::runtime_error("send answered " + describe(sent));
        }
        co_return Reply::ok(Json{{"ok", true}, {"delivered", integerOf(sent.elements.at(1))}});
    } catch (const std::exception& e) {
        co_return unavailable(e.what());
    }
}

awaitable<Reply> RedisRoomStore::hangup(const SignalRequest& request, std::string client) {
    try {
        if (!m_up)
            throw RedisUnavailable("not connected");
        auto args = requestArgs("leave", request, request.roomId, client);
        args.set("peer", request.peerId);
        // With a recipient this is only a notice to that peer, limited by the same rate and burst
        // as a send. Without one the peer itself leaves the room.
        if (request.toPeerId)
            args.set("how", "notice")
                .set("to", *request.toPeerId)
                .set("rate", std::to_string(m_limits.sendsPerSecond))
                .set("burst", std::to_string(m_limits.sendBurst));
        else
            args.set("how", "hangup").set("ms", std::to_string(kDepartureMs));
        const std::string room = roomKey(request.roomId);
        const RedisValue left = co_await script("leave", room, args.values());
        if (auto refused = refusal(left, request.roomId))
            co_return *refused;
        if (status(left) == ScriptStatus::tooFast)
            co_return Reply::error(429, "sending too fast, try again later", 1);
        // Only an actual departure clears the placement; a notice leaves the sender in the room.
        // Other statuses still answer ok, so repeating a hangup does no harm.
        if (!request.toPeerId && status(left) == ScriptStatus::left)
            co_await forget(request.roomId, request.peerId);
        co_return Reply::ok();
    } catch (const std::exception& e) {
        co_return unavailable(e.what());
    }
}

// Takes up to 1000 silent entries from the index and has the leave script decide on each, as the
// room may have heard from a peer more recently than the index shows. An exception ends the sweep,
// and entries not yet handled stay in the index for the next one.
awaitable<void> RedisRoomStore::expire(SteadyClock::time_point now) {
    const long long shift = shiftMs(now);
    ScriptArgs silentArgs("seen");
    silentArgs.set("mode", "silent")
        .set("skew", std::to_string(shift))
        .set("timeout", std::to_string(m_limits.peerTimeout.count()))
        .set("most", "1000");
    const RedisValue silent = co_await script("seen", kSeenIndex, silentArgs.values());
    for (const RedisValue& entry : silent.elements) {
        const auto cut = entry.text.find('\n');
        // An entry without a newline names no peer. It is removed, or it would come back in each
        // sweep and take up one of the 1000 places.
        if (cut == std::string::npos) {
            const std::vector<std::string> unseen{"ZREM", kSeenIndex, entry.text};
            m_commands->fire(unseen);
            continue;
        }
        const std::string roomId = entry.text.substr(0, cut), peerId = entry.text.substr(cut + 1);
        auto args = roomArgs("leave", roomId, {}, shift);
        args.set("peer", peerId).set("how", "expire").set("ms", std::to_string(m_limits.peerTimeout.count()));
        // Whichever instance gets here first drops the peer; the others find it gone.
        const std::string room = roomKey(roomId);
        const RedisValue left = co_await script("leave", room, args.values());
        if (status(left) == ScriptStatus::left)
            m_limitedLog("silent",
                         "room " + keyedTag(m_tagKey, roomId) + ": a peer stopped polling, dropped");
        // XX updates an existing entry only, so a peer that was removed from the index in the
        // meantime is not put back.
        if (status(left) == ScriptStatus::heard) {
            // Heard of in its room (it sends but does not poll): the index moves on past it, so the
            // sweep never sticks at the same head.
            const std::vector<std::string> moveOn{"ZADD", kSeenIndex, "XX", text(left, 1), entry.text};
            m_commands->fire(moveOn);
        } else {
            co_await forget(roomId, peerId);
        }
    }
    // What rooms that expired whole still had on the counts comes off, a stretch at a time.
    for (int page = 0; page < 8; ++page) {
        ScriptArgs reconcileArgs("reconcile");
        reconcileArgs.set("cursor", m_reconcileCursor).set("count", "500");
        const RedisValue next = co_await script("reconcile", kRoomBytes, reconcileArgs.values());
        m_reconcileCursor = next.text.empty() ? "0" : next.text;
        if (m_reconcileCursor == "0")
            break;
    }
}

// Reads the whole index, so its cost grows with the number of peers. While Redis is down only the
// held polls are filled in and the other counts keep their defaults. The result is kept for
// stats(), which cannot wait for Redis.
awaitable<StoreStats> RedisRoomStore::measure() {
    StoreStats stats;
    stats.heldPolls = m_heldPolls;
    if (m_up) {
        const std::vector<std::string> everyone{"ZRANGE", kSeenIndex, "0", "-1"};
        const RedisValue peers = co_await m_commands->command(everyone);
        std::set<std::string> rooms;
        // The part before the newline is the room, and the set removes duplicates: entries for
        // peers 1 and 2 in room A and peer 3 in room B give three peers and two rooms.
        for (const RedisValue& entry : peers.elements)
            rooms.insert(entry.text.substr(0, entry.text.find('\n')));
        stats.peers = peers.elements.size();
        stats.rooms = rooms.size();
        const std::vector<std::string> queuedBytes{"GET", kQueuedBytes};
        const RedisValue queued = co_await m_commands->command(queuedBytes);
        // A missing counter reads as 0. A negative one is raised to 0 before the conversion, which
        // would otherwise wrap it to a huge unsigned number.
        stats.queuedBytes = std::size_t(std::max(0LL, integerOf(queued)));
    }
    m_measured = stats;
    co_return stats;
}

// The flag is set before the timers are cancelled, so the background loops see it when they resume
// and end instead of starting another round. Calling it again, as the destructor does, is
// harmless.
void RedisRoomStore::releaseAll() {
    m_stopping = true;
    if (m_retry)
        m_retry->cancel();
    if (m_expiryTimer)
        m_expiryTimer->cancel();
    wakeAll();
}

// Combines the counts of the last measure() with the current number of held polls, so the Redis
// figures are as old as that measurement.
StoreStats RedisRoomStore::stats() const {
    StoreStats stats = m_measured;
    stats.heldPolls = m_heldPolls;
    return stats;
}

}  // namespace crivana::server
