/*
 * Drives the signaling client through connect, join, poll, send and disconnect, and checks both
 * what it reports and what it puts on the wire. One test pairs two clients through the real server
 * on a thread; most of the others script the answers, where a handler that returns nothing leaves
 * its request held open. Joining a room starts the client's poll loop, so tests wait for a first
 * poll before they disturb the connection. Tests about time-outs, pauses and retries pass in a
 * manual clock: network traffic still needs real time to settle, while the client's own timers
 * move just when the test advances that clock.
 */
#include "services/signaling/signaling_service.h"
#include "platform/manual_clock.h"

#include "support/scripted_http_server.h"
#include "support/signal_server_thread.h"
#include "support/task_runner.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <set>

using namespace crivana;
using namespace crivana::test;
using namespace std::chrono_literals;
using Request = ScriptedHttpServer::Request;
using Response = ScriptedHttpServer::Response;

namespace {

const QString kToken = QStringLiteral("secrettok123");

SignalingEndpoint endpointOf(const QString& url, const QString& token = kToken) {
    return {QUrl(url), token};
}

Json bodyOf(const Request& request) {
    return Json::parse(request.body.toStdString());
}

// A GET has no JSON body to parse, so it goes by its method name. Other requests are parsed, and
// one without an "action" field yields an empty string instead of failing.
std::string action(const Request& request) {
    if (request.method == "GET")
        return "GET";
    return bodyOf(request).value("action", "");
}

// Counts requests as they reach the server, so a poll or send that is still held without an answer
// is included. Tests lean on this to see that a hanging request has gone out.
int countActions(const ScriptedHttpServer& server, const std::string& name) {
    int n = 0;
    for (const Request& r : server.requests())
        n += action(r) == name;
    return n;
}

// Returns nullptr if no request matches, and the callers dereference the result directly, so first
// wait until the action has been seen. The pointer leads into the list that was walked; read it
// before further requests can arrive.
const Request* lastAction(const ScriptedHttpServer& server, const std::string& name) {
    const Request* found = nullptr;
    for (const Request& r : server.requests()) {
        if (action(r) == name)
            found = &r;
    }
    return found;
}

// Answers the reachability check and every action; polls hang unless a test scripts them.
std::optional<Response> friendly(const Request& request) {
    if (action(request) == "poll")
        return std::nullopt;
    return Response{200, R"({"ok":true})"};
}

// Answers each poll with the next of `answers`, then leaves polls hanging; every other request is fine.
ScriptedHttpServer::Handler pollAnswers(QList<QByteArray>& answers) {
    // The list is captured by reference and shrinks with each answered poll, so it must be
    // declared before the server and outlive it. Once it is empty the next poll hangs, which stops
    // the loop from spinning through requests.
    return [&answers](const Request& request) -> std::optional<Response> {
        if (action(request) != "poll")
            return Response{200, R"({"ok":true})"};
        if (answers.isEmpty())
            return std::nullopt;
        return Response{200, answers.takeFirst()};
    };
}

// Lets the network settle in real time, then jumps the manual clock to its next timer, until `done`.
bool advanceUntil(ManualClock& clock, const std::function<bool()>& done, int maxSteps = 50) {
    // The real wait comes before the jump so that an answer already on its way is handled first;
    // otherwise the jump could fire a time-out the client would not have reached. If no timer is
    // set, a step just waits. Fifty steps of 100 ms bound the loop to roughly five seconds of real
    // time, and the closing call reports whether the condition was met.
    for (int step = 0; step < maxSteps && !done(); ++step) {
        spin(100);
        if (done())
            break;
        if (auto due = clock.nextDue())
            clock.advance(*due);
    }
    return done();
}

// Lists the keys in the object's own iteration order, so comparing the result checks the order of
// the fields as well as their presence.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

}  // namespace

TEST(SignalingClient, PairsTwoStationsThroughTheRealServer) {
    server::StoreLimits limits;
    limits.pollHold = 2s;
    SignalServerThread server("roomtoken123", limits);
    const SignalingEndpoint endpoint{QUrl(QString::fromStdString(server.endpoint())),
                                     QStringLiteral("roomtoken123")};

    SignalingService baby(endpoint), parent(endpoint);
    std::vector<SignalingMessage> atBaby, atParent;
    baby.addListener([&](const SignalingMessage& m) { atBaby.push_back(m); });
    parent.addListener([&](const SignalingMessage& m) { atParent.push_back(m); });

    ASSERT_TRUE(finish(baby.connect())->ok());
    ASSERT_TRUE(finish(parent.connect())->ok());
    ASSERT_TRUE(finish(baby.joinRoom(DeviceRole::baby, "123456"))->ok());
    ASSERT_TRUE(finish(parent.joinRoom(DeviceRole::parent, "123456"))->ok());

    // Neither station has sent anything itself yet: the two joins alone produce one ready message
    // on each side, and each payload names the other station's peer id.
    ASSERT_TRUE(runUntil([&] { return !atBaby.empty() && !atParent.empty(); }));
    EXPECT_EQ(atBaby[0].type, PeerSignalType::ready);
    EXPECT_EQ(atBaby[0].payloadText("parentPeerId"), parent.peerId());
    EXPECT_EQ(atParent[0].type, PeerSignalType::ready);
    EXPECT_EQ(atParent[0].payloadText("babyPeerId"), baby.peerId());

    // A message to one peer, then one to the room; each arrives once, with the sender named by the server.
    SignalingMessage torch{PeerSignalType::torch};
    torch.toPeerId = baby.peerId();
    torch.payload = Json{{"active", true}};
    ASSERT_TRUE(finish(parent.send(torch))->ok());
    ASSERT_TRUE(
        finish(baby.send(SignalingMessage{PeerSignalType::cryAlert, "", {}, {}, {}, Json{{"active", true}}}))
            ->ok());
    ASSERT_TRUE(runUntil([&] { return atBaby.size() >= 2 && atParent.size() >= 2; }));
    // Reaching two messages would not show a duplicate or an echo that comes a little later. The
    // extra wait gives one time to arrive before the exact counts are checked; the baby's count
    // also shows that its own room-wide cryAlert did not come back to it.
    spin(300);
    ASSERT_EQ(atBaby.size(), 2u);
    EXPECT_EQ(atBaby[1].type, PeerSignalType::torch);
    EXPECT_EQ(atBaby[1].fromPeerId, parent.peerId());
    EXPECT_EQ(atBaby[1].fromRole, "parent");
    EXPECT_EQ(atBaby[1].roomId, "123456");
    ASSERT_EQ(atParent.size(), 2u);
    EXPECT_EQ(atParent[1].type, PeerSignalType::cryAlert);

    // A repeated join announces the parent to the baby station again.
    ASSERT_TRUE(finish(parent.joinRoom(DeviceRole::parent, "123456"))->ok());
    ASSERT_TRUE(runUntil([&] { return atBaby.size() == 3; }));
    EXPECT_EQ(atBaby[2].type, PeerSignalType::ready);

    ASSERT_TRUE(finish(parent.disconnect()));
    // Disconnecting is visible to the other side: the parent's departure reaches the baby as a
    // hangup that carries the parent's id, without the test sending one.
    ASSERT_TRUE(runUntil([&] { return atBaby.size() == 4; }));
    EXPECT_EQ(atBaby[3].type, PeerSignalType::hangup);
    EXPECT_EQ(atBaby[3].fromPeerId, parent.peerId());
    EXPECT_FALSE(parent.isConnected());
    EXPECT_FALSE(parent.isPolling());
    EXPECT_FALSE(parent.roomId().has_value());

    // The reachability check carries the token in its query string, so a log line that copied the
    // request target would expose it. The search runs last, after a whole session has had the
    // chance to be logged.
    for (const std::string& line : server.logLines())
        EXPECT_EQ(line.find("roomtoken123"), std::string::npos) << line;
}

TEST(SignalingClient, SendsTheRequestsOfTheProtocol) {
    ScriptedHttpServer server(friendly);
    SignalingService client(endpointOf(server.endpoint()));

    ASSERT_TRUE(finish(client.connect())->ok());
    const Request& check = server.requests().at(0);
    EXPECT_EQ(check.method, "GET");
    EXPECT_EQ(QUrlQuery(QUrl(QString::fromUtf8(check.target)).query()).queryItemValue("token"), kToken);
    EXPECT_EQ(check.header("Accept"), "application/json");
    EXPECT_EQ(check.header("Cache-Control"), "no-cache");
    EXPECT_EQ(check.header("User-Agent"), "Crivana/0.1.16");
    EXPECT_TRUE(check.header("Content-Type").isEmpty());

    ASSERT_TRUE(finish(client.joinRoom(DeviceRole::parent, "654321"))->ok());
    ASSERT_TRUE(runUntil([&] { return countActions(server, "poll") == 1; }));
    const Json join = bodyOf(*lastAction(server, "join"));
    // Comparing the dumped text fixes the order of the keys too. With sorted keys, fromPeerId
    // would come before fromRole and roomId, and this check would fail.
    EXPECT_EQ(join.dump(), R"({"action":"join","roomId":"654321","fromRole":"parent","fromPeerId":")" +
                               client.peerId() + R"("})");
    EXPECT_EQ(lastAction(server, "join")->header("Content-Type"), "application/json");
    const Json poll = bodyOf(*lastAction(server, "poll"));
    EXPECT_EQ(keysOf(poll),
              (std::vector<std::string>{"action", "roomId", "fromRole", "fromPeerId", "since", "wait"}));
    // The cursor starts at 0 because no poll has been answered yet, and the scripted server holds
    // this one.
    EXPECT_EQ(poll["since"], 0);
    EXPECT_EQ(poll["wait"], 1);

    // Another peer's id inside the message stays; the request names this client.
    SignalingMessage torch{PeerSignalType::torch, "", {}, "someoneelse", "baby1", Json{{"active", true}}};
    ASSERT_TRUE(finish(client.send(torch))->ok());
    const Json send = bodyOf(*lastAction(server, "send"));
    EXPECT_EQ(keysOf(send), (std::vector<std::string>{"action", "roomId", "fromRole", "fromPeerId",
                                                      "toPeerId", "message"}));
    EXPECT_EQ(send["fromPeerId"], client.peerId());
    EXPECT_EQ(send["toPeerId"], "baby1");
    // The message was built with an empty room and no role, and the client filled both in from the
    // joined room: "654321" and "parent". The sender id was already set to "someoneelse" and is
    // left alone, while the surrounding request names the client itself.
    EXPECT_EQ(
        send["message"].dump(),
        R"({"type":"torch","roomId":"654321","fromRole":"parent","fromPeerId":"someoneelse","toPeerId":"baby1",)"
        R"("payload":{"active":true}})");

    // A hangup travels as an action of its own instead of a send, so its body has no "message"
    // field, just the addressing.
    SignalingMessage hangup{PeerSignalType::hangup};
    hangup.toPeerId = "baby1";
    ASSERT_TRUE(finish(client.send(hangup))->ok());
    const Json hangupBody = bodyOf(*lastAction(server, "hangup"));
    EXPECT_EQ(keysOf(hangupBody),
              (std::vector<std::string>{"action", "roomId", "fromRole", "fromPeerId", "toPeerId"}));

    // Joining again posts one more join and keeps the one poll loop.
    ASSERT_TRUE(finish(client.joinRoom(DeviceRole::parent, "654321"))->ok());
    // The first poll is still held, so a second loop started by the repeated join would show up as
    // a second poll within this wait.
    spin(200);
    EXPECT_EQ(countActions(server, "join"), 2);
    EXPECT_EQ(countActions(server, "poll"), 1);

    // Every request carries the same peer key: 128 random bits, never the peer id.
    std::set<QByteArray> keys;
    for (const Request& request : server.requests())
        keys.insert(request.header("X-Peer-Key"));
    // The set folds equal keys into one. A request without the header would add an empty value and
    // raise the size to two, so this also checks that the header is present throughout.
    ASSERT_EQ(keys.size(), 1u);
    // Thirty-two characters at four bits each make the 128 bits.
    EXPECT_EQ(keys.begin()->size(), 32);
    EXPECT_NE(keys.begin()->toStdString(), client.peerId());
    // A second client on the same endpoint must get a different key, so the key belongs to the
    // client instance and is not derived from the URL or token.
    SignalingService second(endpointOf(server.endpoint()));
    ASSERT_TRUE(finish(second.connect())->ok());
    EXPECT_NE(server.requests().back().header("X-Peer-Key"), *keys.begin());

    ASSERT_TRUE(finish(client.disconnect()));
    // One hangup is the message addressed to baby1 above, the other comes from disconnect. The
    // latter has no toPeerId, which makes it an announcement to the whole room.
    EXPECT_EQ(countActions(server, "hangup"), 2);
    EXPECT_FALSE(bodyOf(*lastAction(server, "hangup")).contains("toPeerId"));
    EXPECT_FALSE(client.isConnected());

    // The failure arrives as an error in the result, and its text is the client's own: after a
    // disconnect there is no session to send in.
    auto afterDisconnect = finish(client.send(torch));
    ASSERT_FALSE(afterDisconnect->ok());
    EXPECT_EQ(afterDisconnect->error().message, "Signaling not connected");
}

TEST(SignalingClient, DisconnectWithoutConnectSendsNothing) {
    ScriptedHttpServer server(friendly);
    SignalingService client(endpointOf(server.endpoint()));
    ASSERT_TRUE(finish(client.disconnect()));
    // The wait gives a stray hangup time to reach the server before the list is checked for being
    // empty.
    spin(50);
    EXPECT_TRUE(server.requests().isEmpty());
}

// No request gets an answer, so each attempt runs into its own limit: 12 s, then 18 s, then 24 s,
// with pauses of 500 ms and 1 s between them. Stopping one millisecond short of a limit and then
// adding that millisecond shows that the timer fires neither early nor late.
TEST(SignalingClient, ThreeSilentAttemptsTakeTheirTimeOnTheClock) {
    ScriptedHttpServer server([](const Request&) { return std::optional<Response>{}; });
    ManualClock clock;
    SignalingService client(endpointOf(server.endpoint()), clock);
    auto result = start(client.connect());

    // The client learns that its request went out a moment after the server has it.
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 1; }));
    spin(50);
    clock.advance(11'999ms);
    spin(20);
    EXPECT_FALSE(result->done());
    clock.advance(1ms);  // 12 s: the first attempt times out, the 500 ms pause begins
    spin(20);
    clock.advance(499ms);
    spin(50);
    // At 499 ms of the pause there must still be one request; the next millisecond releases the
    // second attempt.
    EXPECT_EQ(server.requests().size(), 1);
    clock.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 2; }));
    spin(50);
    clock.advance(18'000ms);  // the second attempt times out, the 1 s pause begins
    spin(50);
    EXPECT_EQ(server.requests().size(), 2);
    clock.advance(1'000ms);
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 3; }));
    spin(50);
    clock.advance(23'999ms);
    spin(20);
    EXPECT_FALSE(result->done());
    clock.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return result->done(); }));

    // The steps add up to 55.5 s on the manual clock. An attempt with a longer limit or pause
    // would have missed its mark above, and the error text names the limit of the last attempt, 24
    // s.
    EXPECT_EQ(clock.elapsed(), 12s + 500ms + 18s + 1s + 24s);
    ASSERT_FALSE(result->value->ok());
    EXPECT_EQ(result->value->error().message, "Signaling request timed out after 24 s");
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_FALSE(client.isConnected());
}

TEST(SignalingClient, ReachabilityAnswersThatAreNotOk) {
    struct Case {
        int status;
        QByteArray body;
        std::string error;
    };
    // The status is judged before the body: 503 fails although its body says ok, and 204 fails by
    // its number. With status 200 the body must be an object whose "ok" is the JSON value true, so
    // the string "true", an array and plain HTML are refused and quoted in the error.
    const Case cases[] = {
        {200, R"({"ok":"true"})", R"(Signaling not OK: {"ok":"true"})"},
        {200, "<html>", "Signaling not OK: <html>"},
        {200, "[true]", "Signaling not OK: [true]"},
        {204, "", "Signaling HTTP 204"},
        {503, R"({"ok":true})", "Signaling HTTP 503"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        ScriptedHttpServer server([&](const Request&) { return Response{c.status, c.body}; });
        ManualClock clock;
        SignalingService client(endpointOf(server.endpoint()), clock);
        auto result = start(client.connect());
        ASSERT_TRUE(advanceUntil(clock, [&] { return result->done(); }));
        // A wrong answer is retried like a missing one, hence three requests before the client
        // reports the failure. The pauses between them sit on the manual clock, which is why the
        // wait goes through advanceUntil.
        EXPECT_EQ(server.requests().size(), 3);
        ASSERT_FALSE(result->value->ok());
        EXPECT_EQ(result->value->error().message, c.error);
    }
}

TEST(SignalingClient, PollAnswersMoveTheCursorAndSkipWhatIsBroken) {
    // The first answer mixes a bare number, a message with a numeric sender and a good message,
    // and its cursor 17.9 is cut to 17. The second has null for messages and no cursor, which
    // counts as an empty answer. The third has a null cursor, which leaves 17 in place while its
    // message is still delivered.
    QList<QByteArray> answers = {
        R"({"messages":[3,{"type":"torch","fromPeerId":7},{"type":"torch","fromPeerId":"b"}],"since":17.9})",
        R"({"messages":null})",
        R"({"since":null,"messages":[{"type":"displayMode","fromPeerId":"b"}]})",
    };
    ScriptedHttpServer server(pollAnswers(answers));
    LogCapture log;
    SignalingService client(endpointOf(server.endpoint()));
    std::vector<SignalingMessage> received;
    client.addListener([&](const SignalingMessage& m) { received.push_back(m); });

    ASSERT_TRUE(finish(client.connect())->ok());
    ASSERT_TRUE(finish(client.joinRoom(DeviceRole::parent, "111111"))->ok());
    // The list holds three answers, so a fourth poll means the third has come back and the loop
    // has moved on.
    ASSERT_TRUE(runUntil([&] { return countActions(server, "poll") == 4; }));

    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].type, PeerSignalType::torch);
    EXPECT_EQ(received[0].fromPeerId, "b");
    EXPECT_EQ(received[1].type, PeerSignalType::displayMode);
    // Two entries of the first answer are unusable, yet just one of them leaves a log line;
    // neither keeps the good message behind them from being delivered.
    EXPECT_EQ(log.linesStartingWith("Bad signal msg: ").size(), 1);
    EXPECT_EQ(client.since(), 17);
    std::vector<std::int64_t> cursors;
    for (const Request& r : server.requests()) {
        if (action(r) == "poll")
            cursors.push_back(bodyOf(r)["since"].get<std::int64_t>());
    }
    // Each poll sends the cursor known at that moment: 0 at first, 17 after the first answer, and
    // 17 again after the two answers that bring no usable new value.
    EXPECT_EQ(cursors, (std::vector<std::int64_t>{0, 17, 17, 17}));
}

TEST(SignalingClient, FailedPollsPauseOneSecondOnTheClock) {
    int polls = 0;
    ScriptedHttpServer server([&](const Request& request) -> std::optional<Response> {
        if (action(request) != "poll")
            return Response{200, R"({"ok":true})"};
        // Two kinds of failure go through the same pause: an HTTP error status, and a 200 whose
        // "messages" is an object where a list is expected. The third poll is held so that the
        // count settles at three.
        if (++polls == 1)
            return Response{500, "boom", "text/plain"};
        if (polls == 2)
            return Response{200, R"({"messages":{}})"};
        return std::nullopt;
    });
    ManualClock clock;
    LogCapture log;
    SignalingService client(endpointOf(server.endpoint()), clock);
    ASSERT_TRUE(finish(client.connect())->ok());
    ASSERT_TRUE(finish(client.joinRoom(DeviceRole::baby, "222222"))->ok());

    ASSERT_TRUE(runUntil([&] { return log.linesStartingWith("Poll error: ").size() == 1; }));
    EXPECT_EQ(log.linesStartingWith("Poll error: ").at(0), "Poll error: Signaling 500: boom");
    // The manual clock stands still here, so a poll that appeared during this real wait would mean
    // that the loop retried without its pause.
    spin(100);
    EXPECT_EQ(polls, 1);
    clock.advance(1s);
    ASSERT_TRUE(runUntil([&] { return log.linesStartingWith("Poll error: ").size() == 2; }));
    EXPECT_EQ(polls, 2);
    clock.advance(1s);
    ASSERT_TRUE(runUntil([&] { return polls == 3; }));
}

TEST(SignalingClient, TimeOutsFreeAStuckPollButNotARequestWaitingItsTurn) {
    // Polls and sends hang, as on a connection that died under a roaming laptop.
    ScriptedHttpServer server([](const Request& request) -> std::optional<Response> {
        if (action(request) == "GET" || action(request) == "join")
            return Response{200, R"({"ok":true})"};
        return std::nullopt;
    });
    ManualClock clock;
    LogCapture log;
    SignalingService client(endpointOf(server.endpoint()), clock);
    ASSERT_TRUE(finish(client.connect())->ok());
    ASSERT_TRUE(finish(client.joinRoom(DeviceRole::baby, "333333"))->ok());
    ASSERT_TRUE(runUntil([&] { return countActions(server, "poll") == 1; }));

    // Six sends fill Qt's connections to the host (the poll holds one of them), so the last ones
    // wait in Qt's queue; waiting there is not a connection that failed to open.
    std::vector<std::shared_ptr<Pending<Result<void>>>> sends;
    // The poll and five of these seven sends reach the server; the remaining two stay queued on
    // the client's side, which the counts below confirm.
    for (int i = 0; i < 7; ++i) {
        SignalingMessage m;
        m.type = PeerSignalType::ice;
        sends.push_back(start(client.send(m)));
    }
    ASSERT_TRUE(runUntil([&] { return countActions(server, "send") == 5; }));
    spin(200);
    EXPECT_EQ(countActions(server, "send"), 5);
    // After 8.5 s no send may have failed, neither the five that are out nor the two still queued.
    // The streamed text is built with care: the error is read only if the send is done and has
    // failed.
    clock.advance(8'500ms);
    spin(200);
    for (const auto& send : sends)
        EXPECT_FALSE(send->done()) << (send->done() && !*send->value ? send->value->error().message : "");

    // At 25 s every request gives up, and the poll loop polls again.
    clock.advance(16'500ms);
    ASSERT_TRUE(
        runUntil([&] { return std::all_of(sends.begin(), sends.end(), [](auto& p) { return p->done(); }); }));
    // 8.5 s and 16.5 s make 25 s. The two queued sends end here as well, so waiting in the queue
    // counts towards the limit even though it is not treated as a failed connection.
    EXPECT_EQ(sends.front()->value->error().message, "Signaling request timed out after 25 s");
    ASSERT_TRUE(runUntil([&] { return !log.linesStartingWith("Poll error: ").empty(); }));
    EXPECT_EQ(log.linesStartingWith("Poll error: ").at(0),
              "Poll error: Signaling request timed out after 25 s");
    // The timed-out poll is followed by the usual one-second pause, so the loop needs this step
    // before it polls again.
    clock.advance(1s);
    EXPECT_TRUE(runUntil([&] { return countActions(server, "poll") == 2; }));
}

TEST(SignalingClient, DisconnectEndsThePollLoopAtOnce) {
    ScriptedHttpServer server(friendly);
    ManualClock clock;
    LogCapture log;
    SignalingService client(endpointOf(server.endpoint()), clock);
    ASSERT_TRUE(finish(client.connect())->ok());
    ASSERT_TRUE(finish(client.joinRoom(DeviceRole::parent, "444444"))->ok());
    ASSERT_TRUE(runUntil([&] { return countActions(server, "poll") == 1; }));
    ASSERT_TRUE(finish(client.disconnect()));
    EXPECT_FALSE(client.isPolling());
    spin(200);
    // Thirty seconds go past both the 25 s limit of a poll and the one-second pause after a
    // failure. A loop that had survived the disconnect would have logged an error or polled again
    // by now.
    clock.advance(30s);
    spin(200);
    EXPECT_EQ(countActions(server, "poll"), 1);
    EXPECT_TRUE(log.linesStartingWith("Poll error: ").empty());
}

TEST(SignalingClient, ErrorStatusesAndWhatIsNotAnObject) {
    QByteArray sendAnswer;
    int sendStatus = 200;
    // The handler reads the status and body by reference when a request arrives, so the loop below
    // can change the answer for each send without a new server.
    ScriptedHttpServer server([&](const Request& request) -> std::optional<Response> {
        if (action(request) == "poll")
            return std::nullopt;
        if (action(request) == "send")
            return Response{sendStatus, sendAnswer, "text/plain; charset=ISO-8859-1"};
        return Response{200, R"({"ok":true})"};
    });
    SignalingService client(endpointOf(server.endpoint()));
    ASSERT_TRUE(finish(client.connect())->ok());
    ASSERT_TRUE(finish(client.joinRoom(DeviceRole::parent, "333333"))->ok());

    // The 403 body holds one byte, e9, which the declared ISO-8859-1 charset makes an é; the error
    // must carry it as the UTF-8 pair c3 a9. The list "[1]" is valid JSON but no object, "{" fails
    // in the parser, and 201 with an empty object succeeds: unlike the reachability check, a send
    // needs no "ok" field.
    const std::pair<int, QByteArray> answers[] = {{403, "nope \xe9"}, {200, "[1]"}, {200, "{"}, {201, "{}"}};
    std::vector<std::string> errors;
    for (const auto& [status, body] : answers) {
        sendStatus = status;
        sendAnswer = body;
        auto result = finish(client.send(SignalingMessage{PeerSignalType::torch}));
        errors.push_back(result->ok() ? "ok" : result->error().message);
    }
    EXPECT_EQ(errors[0], "Signaling 403: nope \xc3\xa9");
    EXPECT_EQ(errors[1], "Invalid signaling response");
    EXPECT_NE(errors[2].find("parse error"), std::string::npos);
    EXPECT_EQ(errors[3], "ok");
}

TEST(SignalingClient, ListenersSeeASnapshot) {
    QList<QByteArray> answers = {R"({"messages":[{"type":"torch"}],"since":1})",
                                 R"({"messages":[{"type":"displayMode"}],"since":2})"};
    ScriptedHttpServer server(pollAnswers(answers));
    SignalingService client(endpointOf(server.endpoint()));
    std::vector<std::string> calls;
    // Declared ahead of the first listener, which captures it by reference, and filled in once the
    // second listener is registered. Delivery starts after the join, so the id is set by the time
    // it is used.
    SignalingService::Listener::Id second = 0;
    client.addListener([&](const SignalingMessage& m) {
        calls.push_back("first " + std::string(name(m.type)));
        if (m.type == PeerSignalType::torch) {
            client.removeListener(second);
            client.addListener(
                [&](const SignalingMessage& m2) { calls.push_back("third " + std::string(name(m2.type))); });
        }
    });
    second = client.addListener(
        [&](const SignalingMessage& m) { calls.push_back("second " + std::string(name(m.type))); });

    ASSERT_TRUE(finish(client.connect())->ok());
    ASSERT_TRUE(finish(client.joinRoom(DeviceRole::parent, "444444"))->ok());
    ASSERT_TRUE(runUntil([&] { return calls.size() == 4; }));
    // The first listener removes the second and adds a third while torch is being delivered. The
    // second still hears that torch and the third does not; both changes take effect with
    // displayMode. Each message therefore makes two calls, four in total.
    EXPECT_EQ(calls, (std::vector<std::string>{"first torch", "second torch", "first displayMode",
                                               "third displayMode"}));
}

TEST(SignalingClient, EndpointRules) {
    ScriptedHttpServer server(friendly);
    struct Case {
        QString url;
        bool refused;
    };
    const Case cases[] = {
        {QStringLiteral("http://signal.example.org/signal.php"), true},
        {QStringLiteral("http://10.0.0.1/signal.php"), true},
        {QStringLiteral("ftp://127.0.0.1/signal.php"), true},
        {QString(), true},
        {server.endpoint(), false},
        {QString(server.endpoint()).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // All cases share one server, so a refused endpoint is checked against the count from just
        // before its connect.
        const auto before = server.requests().size();
        SignalingService client(endpointOf(c.url));
        auto result = finish(client.connect());
        EXPECT_EQ(!result->ok(), c.refused);
        if (c.refused) {
            EXPECT_EQ(server.requests().size(), before);
        }
    }
}

TEST(SignalingClient, TheTokenStaysOutOfErrorsAndLogs) {
    ManualClock clock;
    LogCapture log;
    // Port 1 on loopback normally has no listener, so the attempts fail before any HTTP answer
    // exists. The error text then comes from the network layer, which knows the full URL including
    // the token.
    SignalingService client(endpointOf(QStringLiteral("http://127.0.0.1:1/signal.php")), clock);
    auto result = start(client.connect());
    ASSERT_TRUE(advanceUntil(clock, [&] { return result->done(); }));
    ASSERT_FALSE(result->value->ok());
    EXPECT_EQ(result->value->error().message.find(kToken.toStdString()), std::string::npos);
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
}

TEST(SignalingClient, PeerIdsAreTenBase36Characters) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = SignalingService::newPeerId();
        ASSERT_EQ(id.size(), 10u);
        for (char c : id)
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'));
        seen.insert(id);
    }
    // Ten characters from 36 give about 3.7e15 ids. Two hundred of them form 19,900 pairs, so with
    // uniform draws a chance repeat is far too rare to upset this check.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(SignalingClient, ASendStuckOnADeadConnectionGoesAgainOnceTheServerAnswersAFreshOne) {
    // The first send sits on a connection that died while the network was away; the server
    // answers everything that comes on a fresh one.
    int sends = 0;
    ScriptedHttpServer server([&sends](const Request& request) -> std::optional<Response> {
        if (action(request) == "poll")
            return std::nullopt;
        // The counter rises for sends alone, because the action is tested first. The first send is
        // held and a later one is answered.
        if (action(request) == "send" && ++sends == 1)
            return std::nullopt;
        return Response{200, R"({"ok":true})"};
    });
    ManualClock clock;
    SignalingService client(endpointOf(server.endpoint()), clock);
    ASSERT_TRUE(finish(client.connect())->ok());
    ASSERT_TRUE(finish(client.joinRoom(DeviceRole::baby, "333333"))->ok());
    SignalingMessage m;
    m.type = PeerSignalType::offer;
    auto sent = start(client.send(m));
    ASSERT_TRUE(runUntil([&] { return sends == 1; }));
    spin(100);
    EXPECT_FALSE(sent->done());

    clock.advance(1s);  // a send out this long is suspect: a fresh connection is tried
    // One second on the clock is far below the 25 s limit, so the send can finish here just by
    // being posted again, not by timing out. The caller's pending result is the same one
    // throughout and takes the answer of the second request.
    ASSERT_TRUE(runUntil([&] { return sent->done(); }));
    EXPECT_TRUE(*sent->value);
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(countActions(server, "GET"), 2);  // the reachability check, then the look
}

TEST(SignalingClient, ASlowPathKeepsItsSendsWhileNothingElseGetsThrough) {
    // Only the reachability check and the join get through; then nothing does.
    int answered = 0;
    ScriptedHttpServer server([&answered](const Request& request) -> std::optional<Response> {
        // Two answers are used up by the reachability check and the join, so a later look for a
        // fresh connection is held like everything else.
        if ((action(request) == "GET" || action(request) == "join") && ++answered <= 2)
            return Response{200, R"({"ok":true})"};
        return std::nullopt;
    });
    ManualClock clock;
    SignalingService client(endpointOf(server.endpoint()), clock);
    ASSERT_TRUE(finish(client.connect())->ok());
    ASSERT_TRUE(finish(client.joinRoom(DeviceRole::baby, "333333"))->ok());
    SignalingMessage m;
    m.type = PeerSignalType::offer;
    auto sent = start(client.send(m));
    ASSERT_TRUE(runUntil([&] { return countActions(server, "send") == 1; }));
    // Each second is followed by real time, so a look or a repeated send would have the chance to
    // reach the server. The send must stay single: without proof that a fresh connection works,
    // the first copy may still be on its way, and posting it again could deliver it twice.
    for (int i = 0; i < 3; ++i) {
        clock.advance(1s);
        spin(150);
    }
    EXPECT_FALSE(sent->done());
    EXPECT_EQ(countActions(server, "send"), 1);
}

TEST(SignalingClient, APollFromBeforeAFailureGoesAgainOnceAFreshConnectionGetsThrough) {
    // The network goes away under a held poll: what is asked meanwhile fails without an answer.
    bool away = false;
    ScriptedHttpServer server([&away](const Request& request) -> std::optional<Response> {
        if (action(request) == "poll")
            return std::nullopt;
        // Status 0 stands for a request that ends without an HTTP answer. Polls are tested first,
        // so the poll already held stays open while other requests fail.
        if (away)
            return Response{0, {}};
        return Response{200, R"({"ok":true})"};
    });
    ManualClock clock;
    SignalingService client(endpointOf(server.endpoint()), clock);
    ASSERT_TRUE(finish(client.connect())->ok());
    ASSERT_TRUE(finish(client.joinRoom(DeviceRole::baby, "333333"))->ok());
    ASSERT_TRUE(runUntil([&] { return countActions(server, "poll") == 1; }));

    away = true;
    SignalingMessage m;
    m.type = PeerSignalType::cryAlert;
    // The send fails without the clock being moved, which tells the client that the path is broken
    // while its older poll still looks healthy.
    EXPECT_FALSE(*finish(client.send(m)));
    spin(200);
    clock.advance(250ms);
    spin(200);
    // A failure alone does not repeat the poll. As long as other requests fail too, there is no
    // working connection to move it to.
    EXPECT_EQ(countActions(server, "poll"), 1);

    away = false;  // the next look gets through, and the poll goes again on a fresh connection
    EXPECT_TRUE(advanceUntil(clock, [&] { return countActions(server, "poll") == 2; }));
}

TEST(SignalingClient, APollMadeAsThePathComesBackIsStillAnswered) {
    // The first send sits on a dead connection; the server holds polls, and the looks for a fresh
    // connection, until the test answers them.
    int sends = 0;
    int looks = 0;
    ScriptedHttpServer server([&](const Request& request) -> std::optional<Response> {
        // The order inside each condition matters, since a counter rises only if the action
        // matches. The first GET is the reachability check and is answered; later ones are looks
        // and are held, as are the first send and the polls.
        if (action(request) == "poll" || (action(request) == "GET" && ++looks > 1) ||
            (action(request) == "send" && ++sends == 1))
            return std::nullopt;
        return Response{200, R"({"ok":true})"};
    });
    auto is = [](std::string name) {
        // The name is captured by value because the returned predicate outlives the call that made
        // it.
        return [name](const Request& request) { return action(request) == name; };
    };
    const Response torch{200, R"({"ok":true,"messages":[{"type":"torch","fromPeerId":"b"}]})"};
    ManualClock clock;
    SignalingService client(endpointOf(server.endpoint()), clock);
    int received = 0;
    client.addListener([&](const SignalingMessage&) { ++received; });
    ASSERT_TRUE(finish(client.connect())->ok());
    ASSERT_TRUE(finish(client.joinRoom(DeviceRole::baby, "333333"))->ok());
    ASSERT_TRUE(runUntil([&] { return countActions(server, "poll") == 1; }));
    SignalingMessage m;
    m.type = PeerSignalType::offer;
    auto sent = start(client.send(m));
    ASSERT_TRUE(runUntil([&] { return sends == 1; }));
    clock.advance(1s);  // the send is suspect: a fresh connection is tried
    ASSERT_TRUE(runUntil([&] { return looks == 2; }));

    // The poll comes back and goes again while the look is out; then the look gets through.
    ASSERT_TRUE(server.answerHeld(is("poll"), torch));
    // Two polls with one message received show that the answered poll was delivered and replaced
    // while the look is still unanswered, so the new poll is younger than the suspicion about the
    // path.
    ASSERT_TRUE(runUntil([&] { return received == 1 && countActions(server, "poll") == 2; }));
    ASSERT_TRUE(server.answerHeld(is("GET"), Response{200, R"({"ok":true})"}));
    // The answered look releases the stuck send, which goes out a second time and gets its answer
    // at once.
    ASSERT_TRUE(runUntil([&] { return sent->done(); }));
    EXPECT_TRUE(*sent->value);

    // The poll made meanwhile still hears what comes for it.
    ASSERT_TRUE(server.answerHeld(is("poll"), torch));
    EXPECT_TRUE(runUntil([&] { return received == 2; }, 3000));
}

// A server that lost the binding of this station's id to its key retires the id (410): the station
// joins the same room again under a new id and key, and polls on as that member.
TEST(SignalingClient, AnIdTheServerRetiredIsLeftForANewOne) {
    // The handler holds this by reference and it is filled from the client further down, before
    // the connect. Polls are refused by the id they carry, so those under the old id get the 410
    // and those under a new one are held.
    std::string retired;
    ScriptedHttpServer server([&](const Request& request) -> std::optional<Response> {
        if (action(request) == "poll" && bodyOf(request).value("fromPeerId", "") == retired)
            return Response{
                410, R"({"error":"this peer id is no longer valid here; join again with a new peer id"})"};
        if (action(request) == "poll")
            return std::nullopt;
        return Response{200, R"({"ok":true})"};
    });
    ManualClock clock;
    SignalingService client(endpointOf(server.endpoint()), clock);
    retired = client.peerId();
    ASSERT_TRUE(finish(client.connect())->ok());
    ASSERT_TRUE(finish(client.joinRoom(DeviceRole::baby, "654321"))->ok());
    ASSERT_TRUE(advanceUntil(clock, [&] { return countActions(server, "join") == 2; }));
    EXPECT_NE(client.peerId(), retired);
    const Request& again = *lastAction(server, "join");
    EXPECT_EQ(bodyOf(again)["fromPeerId"], client.peerId());
    EXPECT_EQ(bodyOf(again)["fromRole"], "baby");
    EXPECT_EQ(bodyOf(again)["roomId"], "654321");
    // Request 0 is the reachability check and request 1 the first join, so this compares the keys
    // of the two joins. A new id under the old key would fail here.
    EXPECT_NE(again.header("X-Peer-Key"), server.requests().at(1).header("X-Peer-Key"));
    ASSERT_TRUE(advanceUntil(
        clock, [&] { return bodyOf(*lastAction(server, "poll"))["fromPeerId"] == client.peerId(); }));
    // Polling under the new id must settle the matter; a third join would mean that the client
    // keeps replacing an id the server accepts.
    EXPECT_EQ(countActions(server, "join"), 2);
}
