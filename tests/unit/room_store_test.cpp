#include "server/memory_room_store.h"
#include "server/redis_room_store.h"
#include "support/redis_server.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace crivana;
using namespace crivana::server;
using namespace std::chrono_literals;

namespace {

// Every case runs against the store in this process's memory and against the one in Redis.
class RoomStoreTest : public ::testing::TestWithParam<const char*> {
protected:
    static void TearDownTestSuite() { redis.reset(); }
    void SetUp() override { makeStore(); }

    // `flush`: a new Redis as well; without, another instance on the same Redis.
    void makeStore(bool flush = true) {
        limits.pollHold = 200ms;
        store.reset();
        auto log = [this](const std::string& line) { logged.push_back(line); };
        if (std::string(GetParam()) == "redis") {
            if (!redis)
                redis = std::make_unique<test::RedisServer>();
            if (flush)
                redis->cli("FLUSHALL");
            auto shared = std::make_unique<RedisRoomStore>(io.get_executor(), limits,
                                                           *parseRedisAddress(redis->uri()), log);
            shared->start();
            RedisRoomStore* raw = shared.get();
            store = std::move(shared);
            run(raw->waitConnected(5s));
        } else {
            store = std::make_unique<MemoryRoomStore>(io.get_executor(), limits, log);
        }
        logged.clear();
    }

    template <class T>
    T run(awaitable<T> op) {
        auto out = std::make_shared<std::optional<T>>();
        asio::co_spawn(io, std::move(op), [out](std::exception_ptr failed, T value) {
            if (failed)
                std::rethrow_exception(failed);
            *out = std::move(value);
        });
        io.restart();
        while (!*out)
            io.run_one();
        return std::move(**out);
    }
    void run(awaitable<void> op) {
        auto done = std::make_shared<bool>(false);
        asio::co_spawn(io, std::move(op), [done](std::exception_ptr failed) {
            if (failed)
                std::rethrow_exception(failed);
            *done = true;
        });
        io.restart();
        while (!*done)
            io.run_one();
    }
    void expire(std::chrono::steady_clock::time_point at) { run(store->expire(at)); }
    StoreStats stats() { return run(store->measure()); }
    template <class Predicate>
    void runUntil(Predicate done) {
        io.restart();
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < until)
            io.run_one_for(10ms);
    }

    template <class Op>
    std::shared_ptr<std::optional<Reply>> spawn(Op op) {
        auto out = std::make_shared<std::optional<Reply>>();
        asio::co_spawn(io, std::move(op),
                       [out](std::exception_ptr, Reply reply) { *out = std::move(reply); });
        return out;
    }

    Reply wait(const std::shared_ptr<std::optional<Reply>>& out) {
        io.restart();
        while (!*out)
            io.run_one();
        Reply reply = **out;
        if (!reply.text.empty())
            reply.body = Json::parse(reply.text);
        return reply;
    }

    static SignalRequest request(Action action, const std::string& peer, DeviceRole role,
                                 const std::string& room, std::optional<std::string> key = {}) {
        SignalRequest r;
        r.peerKey = std::move(key);
        r.action = action;
        r.peerId = peer;
        r.role = role;
        r.roomId = room;
        return r;
    }

    Reply join(const std::string& peer, DeviceRole role, const std::string& room = "123456",
               const std::string& address = "192.0.2.1") {
        return wait(spawn(store->join(request(Action::join, peer, role, room), address)));
    }

    // Polls without holding and acknowledges what was returned, like a station's poll loop.
    Json poll(const std::string& peer, DeviceRole role, const std::string& room = "123456") {
        auto r = request(Action::poll, peer, role, room);
        r.since = cursors[peer];
        Reply reply = wait(spawn(store->poll(r, "192.0.2.1")));
        EXPECT_EQ(reply.status, 200u) << reply.body.dump();
        cursors[peer] = reply.body.value("since", std::int64_t(0));
        return reply.body["messages"];
    }

    Reply send(const std::string& peer, DeviceRole role, Json message, std::optional<std::string> to = {},
               const std::string& room = "123456", const std::string& client = "192.0.2.1") {
        auto r = request(Action::send, peer, role, room);
        r.message = std::move(message);
        r.toPeerId = std::move(to);
        return wait(spawn(store->send(r, client)));
    }

    Reply hangup(const std::string& peer, DeviceRole role, const std::string& room = "123456",
                 std::optional<std::string> to = {}) {
        auto r = request(Action::hangup, peer, role, room);
        r.toPeerId = std::move(to);
        return wait(spawn(store->hangup(r, "192.0.2.1")));
    }

    static std::vector<std::string> summary(const Json& messages) {
        std::vector<std::string> out;
        for (const Json& m : messages) {
            std::string line = m["type"].get<std::string>() + " from " + m.value("fromPeerId", "?");
            if (m.contains("payload"))
                line += " " + m["payload"].dump();
            out.push_back(line);
        }
        return out;
    }

    asio::io_context io;
    StoreLimits limits;
    std::unique_ptr<RoomStore> store;
    static inline std::unique_ptr<test::RedisServer> redis;
    std::map<std::string, std::int64_t> cursors;
    std::vector<std::string> logged;
};

using Lines = std::vector<std::string>;
constexpr auto baby = DeviceRole::baby;
constexpr auto parent = DeviceRole::parent;

}  // namespace

TEST_P(RoomStoreTest, ReadyGoesBothWaysWhicheverArrivesFirst) {
    join("p1", parent);
    join("p2", parent);
    EXPECT_TRUE(poll("p1", parent).empty());
    join("b", baby);
    EXPECT_EQ(summary(poll("b", baby)),
              (Lines{R"(ready from p1 {"parentPeerId":"p1"})", R"(ready from p2 {"parentPeerId":"p2"})"}));
    EXPECT_EQ(summary(poll("p1", parent)), (Lines{R"(ready from b {"babyPeerId":"b"})"}));

    join("p3", parent);
    EXPECT_EQ(summary(poll("b", baby)), (Lines{R"(ready from p3 {"parentPeerId":"p3"})"}));
    EXPECT_EQ(summary(poll("p3", parent)), (Lines{R"(ready from b {"babyPeerId":"b"})"}));

    // A parent joining again is announced again, to the baby station only.
    join("p1", parent);
    EXPECT_EQ(summary(poll("b", baby)), (Lines{R"(ready from p1 {"parentPeerId":"p1"})"}));
    EXPECT_EQ(summary(poll("p2", parent)), (Lines{R"(ready from b {"babyPeerId":"b"})"}));
}

TEST_P(RoomStoreTest, MessagesReachTheirAddresseesOnceWithTheSenderVouchedFor) {
    join("b", baby);
    join("p1", parent);
    join("p2", parent);
    for (auto peer : {"b", "p1", "p2"})
        poll(peer, peer == std::string("b") ? baby : parent);

    Json offer{{"type", "offer"}, {"fromPeerId", "p2"}, {"fromRole", "parent"}, {"payload", {{"sdp", "x"}}}};
    EXPECT_EQ(send("b", baby, offer, "p1").body["delivered"], 1);
    EXPECT_EQ(send("b", baby, Json{{"type", "cryAlert"}, {"toPeerId", "p9"}}).body["delivered"], 2);
    EXPECT_EQ(send("b", baby, Json{{"type", "torch"}}, "nobody").body["delivered"], 0);

    const Json atP1 = poll("p1", parent);
    EXPECT_EQ(summary(atP1), (Lines{R"(offer from b {"sdp":"x"})", "cryAlert from b"}));
    EXPECT_EQ(
        atP1[0].dump(),
        R"({"type":"offer","roomId":"123456","fromRole":"baby","fromPeerId":"b","toPeerId":"p1","payload":{"sdp":"x"}})");
    EXPECT_FALSE(atP1[1].contains("toPeerId"));
    EXPECT_EQ(summary(poll("p2", parent)), (Lines{"cryAlert from b"}));
    EXPECT_TRUE(poll("b", baby).empty());
    EXPECT_TRUE(poll("p1", parent).empty());

    EXPECT_EQ(send("stranger", parent, Json{{"type", "torch"}}).status, 403u);
}

TEST_P(RoomStoreTest, TheCursorAcknowledgesAndNothingIsLostBetweenPolls) {
    join("b", baby);
    join("p", parent);
    send("b", baby, Json{{"type", "torch"}}, "p");

    auto r = request(Action::poll, "p", parent, "123456");
    Reply first = wait(spawn(store->poll(r, "x")));
    ASSERT_EQ(first.body["messages"].size(), 2u);
    const auto since = first.body["since"].get<std::int64_t>();

    // The answer was lost: polling with the old cursor gets the same messages again.
    Reply again = wait(spawn(store->poll(r, "x")));
    EXPECT_EQ(again.body["messages"], first.body["messages"]);

    r.since = since;
    Reply acked = wait(spawn(store->poll(r, "x")));
    EXPECT_TRUE(acked.body["messages"].empty());
    EXPECT_EQ(acked.body["since"], since);

    // The cursor of the peer's earlier life acknowledges nothing of its new one.
    hangup("p", parent);
    join("p", parent);
    Reply fresh = wait(spawn(store->poll(r, "x")));
    EXPECT_EQ(summary(fresh.body["messages"]), (Lines{R"(ready from b {"babyPeerId":"b"})"}));
}

TEST_P(RoomStoreTest, AHeldPollReturnsWhenAMessageArrivesOrTheHoldEnds) {
    join("b", baby);
    join("p", parent);
    poll("p", parent);

    auto r = request(Action::poll, "p", parent, "123456");
    r.since = cursors["p"];
    r.wait = true;
    auto held = spawn(store->poll(r, "x"));
    runUntil([&] { return store->stats().heldPolls == 1; });
    EXPECT_FALSE(*held);
    EXPECT_EQ(store->stats().heldPolls, 1u);
    send("b", baby, Json{{"type", "displayMode"}});
    const Reply released = wait(held);
    EXPECT_EQ(summary(released.body["messages"]), (Lines{"displayMode from b"}));

    const auto started = std::chrono::steady_clock::now();
    r.since = released.body["since"];
    auto empty = wait(spawn(store->poll(r, "x")));
    // Holds end a little early at random (up to a fifth), never late.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 155ms);
    EXPECT_EQ(empty.status, 200u);
    EXPECT_EQ(store->stats().heldPolls, 0u);
}

TEST_P(RoomStoreTest, LeavingAndFallingSilentTellTheOthers) {
    join("b", baby);
    join("p1", parent);
    join("p2", parent);
    for (auto peer : {"b", "p1", "p2"})
        poll(peer, peer == std::string("b") ? baby : parent);

    hangup("p1", parent);
    EXPECT_EQ(summary(poll("b", baby)), (Lines{"hangup from p1"}));
    EXPECT_EQ(summary(poll("p2", parent)), (Lines{"hangup from p1"}));
    EXPECT_EQ(hangup("p1", parent).status, 200u);  // a second hang-up changes nothing

    // The baby station polls on; p2 stops polling and is dropped after the peer time-out.
    expire(std::chrono::steady_clock::now() + limits.peerTimeout - 1s);
    EXPECT_EQ(stats().peers, 2u);
    poll("b", baby);
    expire(std::chrono::steady_clock::now() + limits.peerTimeout + 1s);
    EXPECT_EQ(stats().peers, 0u);
    EXPECT_EQ(stats().rooms, 0u);
}

TEST_P(RoomStoreTest, ASilentPeerThatPollsAgainIsBackAndAnnounced) {
    join("b", baby);
    join("p", parent);
    poll("p", parent);
    poll("b", baby);
    // Both fall silent and are dropped; each comes back with its next poll, and they meet again.
    expire(std::chrono::steady_clock::now() + limits.peerTimeout + 1s);
    EXPECT_EQ(stats().peers, 0u);
    EXPECT_EQ(summary(poll("b", baby)), Lines{});
    EXPECT_EQ(summary(poll("p", parent)), (Lines{R"(ready from b {"babyPeerId":"b"})"}));
    EXPECT_EQ(summary(poll("b", baby)), (Lines{R"(ready from p {"parentPeerId":"p"})"}));
}

TEST_P(RoomStoreTest, APeerThatHungUpIsNotBroughtBackByALatePoll) {
    join("b", baby);
    join("p", parent);
    poll("p", parent);
    poll("b", baby);
    hangup("p", parent);
    auto late = request(Action::poll, "p", parent, "123456");
    late.wait = false;
    EXPECT_EQ(wait(spawn(store->poll(late, "192.0.2.1"))).status, 410u);
    EXPECT_EQ(summary(poll("b", baby)), (Lines{"hangup from p"}));
    // Joining again is a new start.
    EXPECT_EQ(join("p", parent).status, 200u);
    EXPECT_EQ(summary(poll("b", baby)), (Lines{R"(ready from p {"parentPeerId":"p"})"}));
}

TEST_P(RoomStoreTest, RoomRulesAndLimits) {
    limits.maxParentsPerRoom = 2;
    limits.maxQueuedPerPeer = 3;
    makeStore();

    EXPECT_EQ(join("b1", baby).status, 200u);
    EXPECT_EQ(join("b2", baby).status, 409u);
    EXPECT_EQ(join("p1", parent).status, 200u);
    EXPECT_EQ(join("p2", parent).status, 200u);
    EXPECT_EQ(join("p3", parent).status, 409u);
    EXPECT_EQ(join("b1", baby).status, 200u);  // joining again is no new membership

    // Queue of p1: one ready (the baby station's second join replaced the first); two more fit, then a
    // directed send is refused.
    EXPECT_EQ(send("b1", baby, Json{{"type", "ice"}}, "p1").status, 200u);
    EXPECT_EQ(send("b1", baby, Json{{"type", "ice"}}, "p1").status, 200u);
    EXPECT_EQ(send("b1", baby, Json{{"type", "ice"}}, "p1").status, 429u);
    EXPECT_EQ(poll("p1", parent).size(), 3u);
    poll("p1", parent);
    EXPECT_EQ(send("b1", baby, Json{{"type", "ice"}}, "p1").status, 200u);

    // Moving to another room leaves the first, and frees the parent's place there.
    poll("b1", baby);
    poll("b1", baby);
    EXPECT_EQ(join("p2", parent, "777777", "192.0.2.78").status, 200u);
    EXPECT_EQ(summary(poll("b1", baby)).back(), "hangup from p2");
    EXPECT_EQ(join("p4", parent, "123456", "192.0.2.79").status, 200u);
}

TEST_P(RoomStoreTest, AnAddressOverItsJoinLimitLearnsNothingOfTheRoom) {
    limits.joinsPerMinute = 4;
    limits.maxParentsPerRoom = 1;
    makeStore();
    const std::string home = "192.0.2.50";
    join("b", baby, "111111", home);
    join("b2", baby, "222222", home);
    join("p2", parent, "222222", home);  // 222222 is full: a baby station and its one parent
    join("p3", parent, "333333", home);  // 333333 holds a parent only
    // Refused joins count as well: a live room, a full room and an empty one, from the attacker.
    const std::string attacker = "198.51.100.9";
    EXPECT_EQ(join("x1", baby, "111111", attacker).status, 409u);
    EXPECT_EQ(join("x2", parent, "222222", attacker).status, 409u);
    EXPECT_EQ(join("x3", baby, "444444", attacker).status, 200u);
    EXPECT_EQ(join("x4", parent, "555555", attacker).status, 200u);

    struct Case {
        const char* room;
        DeviceRole role;
        Action action;
    };
    const Case cases[] = {
        {"111111", baby, Action::join},   {"111111", parent, Action::join}, {"222222", parent, Action::join},
        {"333333", baby, Action::join},   {"666666", baby, Action::join},   {"666666", parent, Action::join},
        {"111111", parent, Action::poll}, {"666666", baby, Action::poll},
    };
    std::set<std::string> answers;
    for (const auto& c : cases) {
        auto r = request(c.action, "y", c.role, c.room);
        const Reply reply =
            wait(spawn(c.action == Action::join ? store->join(r, attacker) : store->poll(r, attacker)));
        EXPECT_EQ(reply.status, 429u) << c.room;
        EXPECT_EQ(reply.retryAfterSeconds, 60u);
        answers.insert(reply.body.dump());
    }
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(join("z", parent, "111111", "192.0.2.51").status, 200u);  // others join on
}

TEST_P(RoomStoreTest, MissedJoinsBrakeForEveryoneButLiveRoomsAndKnownPeers) {
    limits.missesPerMinute = 3;
    makeStore();
    join("b", baby, "111111", "192.0.2.1");
    join("early", parent, "222222", "192.0.2.2");  // waits for its baby station: a miss
    poll("early", parent, "222222");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(join("m" + std::to_string(i), parent, "30000" + std::to_string(i),
                       "203.0.113." + std::to_string(i))
                      .status,
                  200u);
    const Reply braked = join("m9", parent, "300009", "203.0.113.9");
    EXPECT_EQ(braked.status, 429u);
    EXPECT_GT(braked.retryAfterSeconds, 0u);
    EXPECT_EQ(join("p", parent, "111111", "203.0.113.10").status, 200u);   // a live room
    EXPECT_EQ(join("early", parent, "222222", "192.0.2.2").status, 200u);  // a known peer
    EXPECT_EQ(join("b2", baby, "444444", "203.0.113.11").status, 200u);    // a new baby station
    EXPECT_EQ(join("m9", parent, "300009", "203.0.113.9").status, 429u);
    EXPECT_EQ(logged.size(), 1u);  // the brake says so once, not once a join
}

TEST_P(RoomStoreTest, APeerKeyOwnsItsPeerId) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::string other = "ffffffffffffffffffffffffffffffff";
    auto act = [&](Action action, const std::string& peer, DeviceRole role, std::optional<std::string> k) {
        auto r = request(action, peer, role, "123456", std::move(k));
        if (action == Action::send)
            r.message = Json{{"type", "cryAlert"}};
        switch (action) {
            case Action::join:
                return wait(spawn(store->join(r, "192.0.2.1"))).status;
            case Action::poll:
                return wait(spawn(store->poll(r, "192.0.2.1"))).status;
            case Action::send:
                return wait(spawn(store->send(r, "192.0.2.1"))).status;
            case Action::hangup:
                return wait(spawn(store->hangup(r, "192.0.2.1"))).status;
        }
        return 0u;
    };
    ASSERT_EQ(act(Action::join, "b", baby, key), 200u);
    ASSERT_EQ(act(Action::join, "legacy", parent, std::nullopt), 200u);
    struct Case {
        const char* what;
        Action action;
        const char* peer;
        DeviceRole role;
        std::optional<std::string> key;
        unsigned status;
    };
    const Case cases[] = {
        {"poll without the key", Action::poll, "b", baby, std::nullopt, 403},
        {"poll with another key", Action::poll, "b", baby, other, 403},
        {"send as the baby", Action::send, "b", baby, other, 403},
        {"join as the baby", Action::join, "b", baby, std::nullopt, 403},
        {"join its id into another room's place", Action::join, "b", parent, other, 403},
        {"hang the baby up", Action::hangup, "b", baby, other, 403},
        {"the owner polls", Action::poll, "b", baby, key, 200},
        {"the owner sends", Action::send, "b", baby, key, 200},
        {"a peer without a key, as before", Action::poll, "legacy", parent, std::nullopt, 200},
        {"nobody claims a keyless peer's id", Action::poll, "legacy", parent, other, 200},
        {"which stays keyless", Action::poll, "legacy", parent, std::nullopt, 200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(act(c.action, c.peer, c.role, c.key), c.status) << c.what;
    EXPECT_EQ(stats().peers, 2u);
    // After its hang-up the id stays its owner's: a stranger gets 403, the owner 410.
    EXPECT_EQ(act(Action::hangup, "b", baby, key), 200u);
    EXPECT_EQ(act(Action::poll, "b", baby, other), 403u);
    EXPECT_EQ(act(Action::poll, "b", baby, key), 410u);
}

TEST_P(RoomStoreTest, TheLogNamesNoRoomOrPeerAndHoldsBackRepeats) {
    limits.maxQueuedPerPeer = 1;
    makeStore();
    join("babypeer", baby, "515151");
    join("parentpeer", parent, "515151");
    for (int i = 0; i < 50; ++i)
        send("babypeer", baby, Json{{"type", "torch"}}, "parentpeer", "515151");
    expire(std::chrono::steady_clock::now() + limits.peerTimeout + 1s);
    ASSERT_EQ(logged.size(), 2u);  // one line for the full queue, one for the silent peers
    for (const auto& line : logged) {
        EXPECT_EQ(line.find("515151"), std::string::npos) << line;
        EXPECT_EQ(line.find("babypeer"), std::string::npos) << line;
        EXPECT_EQ(line.find("parentpeer"), std::string::npos) << line;
    }
}

TEST_P(RoomStoreTest, AFloodingMemberNeitherOutrunsItsRateNorCrowdsOutTheCryAlerts) {
    limits.maxQueuedPerPeer = 24;
    limits.sendsPerSecond = 5;
    limits.sendBurst = 40;
    makeStore();
    join("b", baby);
    join("p", parent);
    join("mallory", parent);
    poll("p", parent);
    // The flood: past its burst every send is refused; what got through fills the parent's queue.
    int accepted = 0;
    for (int i = 0; i < 2000; ++i)
        accepted += send("mallory", parent, Json{{"type", "torch"}, {"n", i}}, "p").status == 200u;
    EXPECT_LE(accepted, 41);
    // The baby station's alerts still reach the parent, every one, in order.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(send("b", baby, Json{{"type", "cryAlert"}, {"payload", {{"n", i}}}}).status, 200u);
    int alerts = 0, last = -1;
    for (int round = 0; round < 10; ++round)
        for (const Json& m : poll("p", parent))
            if (m["type"] == "cryAlert") {
                EXPECT_EQ(m["payload"]["n"].get<int>(), last + 1);
                last = m["payload"]["n"].get<int>();
                ++alerts;
            }
    EXPECT_EQ(alerts, 20);
}

TEST_P(RoomStoreTest, QueuesKeepOneTextPerMessageWithinTheirByteBudgets) {
    limits.maxQueuedBytesPerPeer = 64 * 1024;
    limits.maxMemoryBytes = 256 * 1024;
    limits.sendBurst = 1000;
    makeStore();
    join("b", baby);
    for (int i = 0; i < 8; ++i)
        join("p" + std::to_string(i), parent);
    const Json big{{"type", "offer"}, {"sdp", std::string(16 * 1024, 'x')}};
    // A broadcast to eight parents is held once.
    ASSERT_EQ(send("b", baby, big).status, 200u);
    EXPECT_LT(stats().queuedBytes, 20 * 1024u);
    // Each parent's queue takes about 64 KiB; then the peer is full (429 for a directed send).
    EXPECT_EQ(send("b", baby, big, "p0").status, 200u);
    EXPECT_EQ(send("b", baby, big, "p0").status, 200u);
    EXPECT_EQ(send("b", baby, big, "p0").status, 429u);
    // The whole server: directed sends to the others until the budget says no, and nothing breaks.
    unsigned last = 200;
    for (int i = 0; i < 200 && last != 503; ++i)
        last = send("b", baby, big, "p" + std::to_string(1 + i % 7)).status;
    EXPECT_EQ(last, 503u);
    EXPECT_LE(stats().queuedBytes, limits.maxMemoryBytes);
    // Reading the queues frees the budget.
    for (int i = 0; i < 8; ++i) {
        poll("p" + std::to_string(i), parent);
        poll("p" + std::to_string(i), parent);
    }
    poll("b", baby);
    poll("b", baby);
    EXPECT_EQ(stats().queuedBytes, 0u);
    EXPECT_EQ(send("b", baby, big, "p1").status, 200u);
}

// Kept reports count against the queue's bytes: a flood of large cry alerts leaves the newest ones,
// within the queue's budget, and the other kinds of report stay.
TEST_P(RoomStoreTest, KeptReportsStayWithinTheQueueBudgetAndTheNewestWin) {
    limits.maxQueuedBytesPerPeer = 256 * 1024;
    limits.sendBurst = 1000;
    limits.sendsPerSecond = 1000;
    makeStore();
    join("b", baby);
    join("p", parent);
    poll("p", parent);
    send("b", baby, Json{{"type", "torch"}, {"payload", {{"on", true}}}});
    const std::string filler(60 * 1024, 'x');
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(
            send("b", baby, Json{{"type", "cryAlert"}, {"payload", {{"n", i}, {"pad", filler}}}}).status,
            200u);
    EXPECT_LE(stats().queuedBytes, limits.maxQueuedBytesPerPeer + 4 * 1024u);

    std::vector<int> alerts;
    bool torch = false;
    for (int round = 0; round < 5; ++round)
        for (const Json& m : poll("p", parent)) {
            if (m["type"] == "cryAlert")
                alerts.push_back(m["payload"]["n"].get<int>());
            torch = torch || m["type"] == "torch";
        }
    EXPECT_TRUE(torch);
    ASSERT_FALSE(alerts.empty());
    EXPECT_LT(alerts.size(), 5u);
    EXPECT_EQ(alerts.back(), 99);
    EXPECT_TRUE(std::is_sorted(alerts.begin(), alerts.end()));
}

// One client filling rooms of its own cannot take the service's budget from everyone else.
TEST_P(RoomStoreTest, OneClientHoldsNoMoreThanItsShareOfTheBudget) {
    limits.maxMemoryBytesPerClient = 200 * 1024;
    limits.sendBurst = 1000;
    makeStore();
    const std::string attacker = "198.51.100.7";
    const Json big{{"type", "cryAlert"}, {"pad", std::string(30 * 1024, 'x')}};
    unsigned last = 200;
    int sent = 0;
    for (int room = 0; room < 8 && last == 200; ++room) {
        const std::string id = "70000" + std::to_string(room);
        join("b" + std::to_string(room), baby, id, attacker);
        join("p" + std::to_string(room), parent, id, attacker);
        for (int i = 0; i < 3 && last == 200; ++i, ++sent)
            last = send("b" + std::to_string(room), baby, big, {}, id, attacker).status;
    }
    EXPECT_EQ(last, 429u);
    EXPECT_LT(sent, 10);
    EXPECT_LE(stats().queuedBytes, limits.maxMemoryBytesPerClient + 8 * 1024u);
    // Another home's alert goes through.
    join("b", baby, "123456", "192.0.2.44");
    join("p", parent, "123456", "192.0.2.44");
    EXPECT_EQ(send("b", baby, big, {}, "123456", "192.0.2.44").status, 200u);
}

// A parent that misses polls for a while still gets every cry alert, however many hang-up notices
// another member asks the server to send it: those are charged to the sender's rate, and one is
// pending at most.
TEST_P(RoomStoreTest, HangUpNoticesNeitherFloodAQueueNorCrowdOutCryAlerts) {
    limits.maxQueuedPerPeer = 64;
    limits.sendBurst = 100;
    limits.sendsPerSecond = 1;
    makeStore();
    join("b", baby);
    join("p", parent);
    join("mallory", parent);
    poll("p", parent);
    int accepted = 0;
    for (int i = 0; i < 509; ++i) {
        if (i % 12 == 0)
            EXPECT_EQ(
                send("b", baby, Json{{"type", "cryAlert"}, {"payload", {{"n", i / 12}}}}).body["delivered"],
                2);
        accepted += hangup("mallory", parent, "123456", "p").status == 200u;
    }
    EXPECT_LE(accepted, 101);
    int alerts = 0, notices = 0;
    for (int round = 0; round < 5; ++round)
        for (const Json& m : poll("p", parent)) {
            alerts += m["type"] == "cryAlert";
            notices += m["type"] == "hangup";
        }
    EXPECT_EQ(alerts, 43);
    EXPECT_EQ(notices, 1);
}

// Only a join or a poll that admits a peer binds its id: refused requests leave nothing behind.
TEST_P(RoomStoreTest, RefusedRequestsBindNoPeerKey) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::string other = "ffffffffffffffffffffffffffffffff";
    join("b", baby);
    auto r = request(Action::send, "x", parent, "123456", key);
    r.message = Json{{"type", "torch"}};
    EXPECT_EQ(wait(spawn(store->send(r, "192.0.2.1"))).status, 403u);
    auto bye = request(Action::hangup, "x", parent, "123456", key);
    EXPECT_EQ(wait(spawn(store->hangup(bye, "192.0.2.1"))).status, 200u);
    if (redis)
        EXPECT_EQ(redis->cli("HEXISTS crv:{123456}:pk x"), "0\n");
    // The id is still free: whoever is admitted with it owns it.
    EXPECT_EQ(
        wait(spawn(store->join(request(Action::join, "x", parent, "123456", other), "192.0.2.1"))).status,
        200u);
    EXPECT_EQ(wait(spawn(store->poll(request(Action::poll, "x", parent, "123456", key), "192.0.2.1"))).status,
              403u);
}

// A poll answer carries a bounded number of bytes; the rest comes with the next poll. Answers being
// written count against the memory budget.
TEST_P(RoomStoreTest, PollAnswersAreBoundedAndCountedUntilWritten) {
    limits.maxAnswerBytes = 100 * 1024;
    limits.maxMemoryBytes = 2 * 1024 * 1024;
    limits.sendBurst = 1000;
    makeStore();
    join("b", baby);
    join("p", parent);
    poll("p", parent);
    for (int i = 0; i < 6; ++i)
        send("b", baby, Json{{"type", "offer"}, {"n", i}, {"pad", std::string(40 * 1024, 'x')}}, "p");
    std::vector<int> got;
    for (int round = 0; round < 6 && got.size() < 6; ++round) {
        auto r = request(Action::poll, "p", parent, "123456");
        r.since = cursors["p"];
        Reply reply = wait(spawn(store->poll(r, "192.0.2.1")));
        EXPECT_LE(reply.text.size(), limits.maxAnswerBytes + 1024);
        cursors["p"] = reply.body["since"];
        for (const Json& m : reply.body["messages"])
            got.push_back(m["n"].get<int>());
    }
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    auto writing = store->charge(limits.maxMemoryBytes);
    EXPECT_EQ(send("b", baby, Json{{"type", "offer"}}, "p").status, 503u);
    writing.reset();
    EXPECT_EQ(send("b", baby, Json{{"type", "offer"}}, "p").status, 200u);
}

// The byte count returns to zero when every room is gone, whether its peers left or its keys expired.
TEST_P(RoomStoreTest, TheByteCountReturnsToZeroWhenTheRoomsAreGone) {
    if (std::string(GetParam()) != "redis")
        GTEST_SKIP() << "Redis only";
    limits.sendBurst = 1000;
    makeStore();
    for (const std::string room : {"111111", "222222", "333333"}) {
        join("b" + room, baby, room);
        join("p" + room, parent, room);
        for (int i = 0; i < 20; ++i)
            send("b" + room, baby, Json{{"type", i % 2 ? "cryAlert" : "ice"}, {"n", i}}, {}, room);
    }
    EXPECT_GT(stats().queuedBytes, 0u);
    hangup("b111111", baby, "111111");
    hangup("p111111", parent, "111111");
    // The other rooms' keys expire whole, as an idle room's do.
    for (const std::string room : {"222222", "333333"})
        for (const std::string& key : {"m", "o", "seen", "qb", "txt", "ref", "own", "epoch", "inc", "seq"})
            redis->cli("DEL crv:{" + room + "}:" + key);
    redis->cli("DEL crv:{222222}:q:p222222");
    expire(std::chrono::steady_clock::now());
    EXPECT_EQ(stats().queuedBytes, 0u);
    EXPECT_EQ(redis->cli("HLEN crv:cb"), "0\n");
    EXPECT_EQ(redis->cli("HLEN crv:rb"), "0\n");
}

// Peers that send but never poll are at the head of the index of when peers were heard of; the sweep
// still reaches the silent baby station behind them, and its parents hear it is gone.
TEST_P(RoomStoreTest, TheSweepGetsPastPeersThatOnlySend) {
    if (std::string(GetParam()) != "redis")
        GTEST_SKIP() << "Redis only";
    limits.joinsPerMinute = 100000;
    limits.missesPerMinute = 100000;
    limits.maxParentsPerRoom = 8;
    makeStore();
    for (int i = 0; i < 1100; ++i)
        join("s" + std::to_string(i), parent, std::to_string(400000 + i / 8),
             "192.0.2." + std::to_string(i % 200));
    join("b", baby);
    join("p", parent);
    poll("p", parent);
    const auto later = std::chrono::steady_clock::now() + limits.peerTimeout + 5s;
    // The senders were heard of in their rooms since (as if they sent), the baby station was not.
    const auto heard = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch() + limits.peerTimeout + 5s)
                           .count();
    std::string commands;
    for (int i = 0; i < 1100; ++i)
        commands += "ZADD crv:{" + std::to_string(400000 + i / 8) + "}:seen " + std::to_string(heard) + " s" +
                    std::to_string(i) + "\n";
    commands += "ZADD crv:{123456}:seen " + std::to_string(heard) + " p\n";
    redis->pipe(commands);
    expire(later);
    expire(later);
    EXPECT_EQ(summary(poll("p", parent)), (Lines{"hangup from b"}));
    EXPECT_EQ(join("b2", baby).status, 200u);
    EXPECT_NE(redis->cli("PTTL crv:seen"), "-1\n");
}

// A binding lives and expires with its room's keys. One that Redis lost (its field or the room's whole
// hash) is nobody's: whoever comes first with the id, the stranger or its station, is refused, the
// member leaves the room with its queue (nobody gets its messages) and the others are told; its
// station joins again under a new id. A binding kept the old way (outside the room) is taken over; an
// error from Redis is a 503, never a pass.
TEST_P(RoomStoreTest, ALostBindingIsNobodysAndItsMessagesGoToNobody) {
    if (std::string(GetParam()) != "redis")
        GTEST_SKIP() << "Redis only";
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::string other = "ffffffffffffffffffffffffffffffff";
    auto act = [&](Action action, const std::string& peer, const std::string& k) {
        const auto r = request(action, peer, baby, "123456", k);
        return wait(
            spawn(action == Action::join ? store->join(r, "192.0.2.1") : store->poll(r, "192.0.2.1")));
    };
    auto setUp = [&] {
        makeStore();
        cursors.clear();
        ASSERT_EQ(act(Action::join, "b", key).status, 200u);
        join("p", parent);
        ASSERT_EQ(send("p", parent, Json{{"type", "answer"}, {"sdp", "v=0"}}, "b").status, 200u);
        poll("p", parent);
    };

    setUp();
    const auto ttl = [&](const std::string& name) {
        return std::stoll(redis->cli("PTTL crv:{123456}:" + name));
    };
    EXPECT_GT(ttl("pk"), 0);
    EXPECT_LE(std::abs(ttl("pk") - ttl("m")), 1000);

    struct Case {
        const char* what;
        const char* lose;
        bool everyone;  // the parent's binding is gone too
        bool kept;      // a binding kept the old way is found instead
    };
    const Case cases[] = {
        {"its field", "HDEL crv:{123456}:pk b", false, false},
        {"the room's bindings", "DEL crv:{123456}:pk", true, false},
        {"kept the old way", "HDEL crv:{123456}:pk b", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setUp();
        redis->cli(c.lose);
        if (c.kept)
            redis->cli("SET crv:pk:b " + key);
        makeStore(false);  // another instance: nothing remembered in-process
        if (c.kept) {
            EXPECT_EQ(act(Action::poll, "b", other).status, 403u);
            EXPECT_EQ(summary(act(Action::poll, "b", key).body["messages"]).size(), 2u);  // ready, answer
            continue;
        }
        const Reply stranger = act(Action::poll, "b", other);
        EXPECT_EQ(stranger.status, 410u);
        EXPECT_EQ(stranger.body.value("error", std::string()),
                  "this peer id is no longer valid here; join again with a new peer id");
        EXPECT_FALSE(stranger.body.contains("messages"));
        EXPECT_EQ(act(Action::join, "b", other).status, 410u);
        EXPECT_EQ(act(Action::poll, "b", key).status, 410u);
        EXPECT_EQ(act(Action::join, "b", key).status, 410u);
        std::string parentId = "p";
        if (c.everyone) {
            EXPECT_EQ(
                wait(spawn(store->poll(request(Action::poll, "p", parent, "123456"), "192.0.2.1"))).status,
                410u);
            parentId = "p2";
            join(parentId, parent);
        } else {
            EXPECT_EQ(summary(poll("p", parent)), (Lines{"hangup from b"}));
        }
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [](const std::string& line) {
                                    return line.find("key binding was gone") != std::string::npos &&
                                           line.find("123456") == std::string::npos;
                                }),
                  1);

        // Under a new id the station is back, and hears only what is new.
        ASSERT_EQ(act(Action::join, "b2", key).status, 200u);
        EXPECT_EQ(summary(act(Action::poll, "b2", key).body["messages"]),
                  (Lines{"ready from " + parentId + R"( {"parentPeerId":")" + parentId + R"("})"}));
        EXPECT_EQ(summary(poll(parentId, parent)), (Lines{R"(ready from b2 {"babyPeerId":"b2"})"}));
    }

    setUp();
    redis->cli("DEL crv:{123456}:pk");
    redis->cli("RPUSH crv:{123456}:pk wrongtype");
    makeStore(false);
    EXPECT_EQ(act(Action::poll, "b", other).status, 503u);
}

// Redis away: every request gets a clear 503 at once, a held poll ends within its hold, and the store
// comes back by itself when Redis does; a Redis that hangs is given up on after a few seconds.
TEST_P(RoomStoreTest, ARedisThatGoesAwayOrHangsGets503sAndTheStoreComesBack) {
    if (std::string(GetParam()) != "redis")
        GTEST_SKIP() << "Redis only";
    join("b", baby);
    join("p", parent);
    poll("p", parent);
    auto r = request(Action::poll, "p", parent, "123456");
    r.since = cursors["p"];
    r.wait = true;
    auto held = spawn(store->poll(r, "x"));
    runUntil([&] { return store->stats().heldPolls == 1; });

    redis->stop();
    const Reply ended = wait(held);
    EXPECT_EQ(ended.status, 200u);  // the hold ends; the next request hears why
    const Reply refused = join("p2", parent);
    EXPECT_EQ(refused.status, 503u);
    EXPECT_EQ(refused.body["error"], "the signaling store is unavailable, try again later");
    EXPECT_GT(refused.retryAfterSeconds, 0u);
    EXPECT_EQ(send("b", baby, Json{{"type", "cryAlert"}}).status, 503u);

    redis->start();
    runUntil([&] { return join("p3", parent).status == 200u; });
    EXPECT_EQ(join("b", baby).status, 200u);
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
        return line.find("redis: connected again") != std::string::npos;
    }));

    // Hung: the request waits no longer than the reply time-out, then 503.
    redis->freeze(true);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(join("p4", parent).status, 503u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    redis->freeze(false);
    runUntil([&] { return join("p5", parent).status == 200u; });
    EXPECT_EQ(join("p5", parent).status, 200u);
}

// Two server instances on one Redis: a poll held by one is woken by a send through the other, and
// whichever instance a poll reaches, the cursor carries on where the last one left it.
TEST_P(RoomStoreTest, TwoInstancesServeOneRoom) {
    if (std::string(GetParam()) != "redis")
        GTEST_SKIP() << "Redis only";
    limits.pollHold = 10s;
    auto second =
        std::make_unique<RedisRoomStore>(io.get_executor(), limits, *parseRedisAddress(redis->uri()));
    second->start();
    run(second->waitConnected(5s));
    join("b", baby);
    EXPECT_EQ(wait(spawn(second->join(request(Action::join, "p", parent, "123456"), "192.0.2.9"))).status,
              200u);
    poll("b", baby);
    auto r = request(Action::poll, "p", parent, "123456");
    const Reply ready = wait(spawn(second->poll(r, "x")));
    ASSERT_EQ(summary(ready.body["messages"]), (Lines{R"(ready from b {"babyPeerId":"b"})"}));

    // Held on the second instance, woken by a send through the first: long before the hold ends.
    r.since = ready.body["since"];
    r.wait = true;
    const auto started = std::chrono::steady_clock::now();
    auto held = spawn(second->poll(r, "x"));
    runUntil([&] { return second->stats().heldPolls == 1; });
    EXPECT_EQ(send("b", baby, Json{{"type", "cryAlert"}}).status, 200u);
    const Reply woken = wait(held);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(summary(woken.body["messages"]), (Lines{"cryAlert from b"}));

    // The next poll reaches the first instance: the cursor acknowledged the alert there too.
    cursors["p"] = woken.body["since"];
    send("b", baby, Json{{"type", "torch"}});
    EXPECT_EQ(summary(poll("p", parent)), (Lines{"torch from b"}));
    second->releaseAll();
}

INSTANTIATE_TEST_SUITE_P(Stores, RoomStoreTest, ::testing::Values("memory", "redis"),
                         [](const auto& info) { return std::string(info.param); });

TEST(HoldFor, HoldsEndSpreadOverTheLastFifthAndNeverLate) {
    std::set<long long> seen;
    for (int i = 0; i < 200; ++i) {
        const auto held = server::holdFor(std::chrono::milliseconds(20'000)).count();
        ASSERT_GE(held, 16'000);
        ASSERT_LE(held, 20'000);
        seen.insert(held);
    }
    EXPECT_GT(seen.size(), 100u);
}

// A name a script reads that the server does not fill is nil in Lua, and fails only on that path.
TEST(RoomScripts, EveryNameAScriptReadsIsOneTheServerDefines) {
    const std::regex defined(R"((\w+) = -?\d+)");
    const std::regex used(R"(\b(ARG|STATUS)\.(\w+))");
    for (const std::string& name : scriptNames()) {
        const std::string& source = scriptSource(name);
        const std::string tables = source.substr(0, source.find('\n', source.find("local STATUS")));
        std::set<std::string> names;
        for (auto it = std::sregex_iterator(tables.begin(), tables.end(), defined);
             it != std::sregex_iterator(); ++it)
            names.insert((*it)[1]);
        int reads = 0;
        for (auto it = std::sregex_iterator(source.begin(), source.end(), used); it != std::sregex_iterator();
             ++it, ++reads)
            EXPECT_TRUE(names.contains((*it)[2])) << name << " reads " << (*it)[0];
        EXPECT_GT(reads, 0) << name;
    }
    EXPECT_THROW(ScriptArgs("join").set("toPeer", "x"), std::logic_error);
    EXPECT_EQ(ScriptArgs("window").set("member", "m").values(), (std::vector<std::string>{"", "m"}));
}
