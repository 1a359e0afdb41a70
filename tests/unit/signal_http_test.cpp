#include "platform/json.h"
#include "server/http_handler.h"
#include "server/http_server.h"
#include "support/signal_server_thread.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <thread>

using namespace crivana;
using namespace crivana::test;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// Status 0 marks an exchange whose answer could not be read; body then holds the error text
// instead of a response body.
struct Answer {
    unsigned status;
    std::string body;
    std::string retryAfter = {};
};

// One request on its own connection, or raw bytes when `raw` is set.
Answer exchange(unsigned short port, http::verb verb, const std::string& target, const std::string& body,
                const std::string& raw = {},
                const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    if (raw.empty()) {
        http::request<http::string_body> request{verb, target, 11};
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::content_type, "application/json");
        // insert() adds a field beside those already there, where set() would replace one of the
        // same name.
        for (const auto& [name, value] : headers)
            request.insert(name, value);
        request.body() = body;
        // Derives Content-Length from the body, so it has to come after the body is assigned.
        request.prepare_payload();
        http::write(stream, request);
    } else {
        // The server may refuse before it has read everything.
        beast::error_code ignored;
        boost::asio::write(stream.socket(), boost::asio::buffer(raw), ignored);
    }
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    beast::error_code ec;
    http::read(stream, buffer, response, ec);
    if (ec)
        return {0, ec.message()};
    return {response.result_int(), response.body(), std::string(response[http::field::retry_after])};
}

// Waits up to `ms` for a condition on the server's thread.
template <class Predicate>
bool waitFor(Predicate predicate, int ms) {
    for (int waited = 0; waited < ms && !predicate(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The predicate runs once more here, so a condition met only after the last sleep still
    // counts, and one that has flipped back does not. With ms = 2000 there are at most 200 sleeps
    // of 10 ms.
    return predicate();
}

// The baby station's poll, held by the server, on a connection of its own that stays open.
std::unique_ptr<beast::tcp_stream> heldPoll(boost::asio::io_context& io, unsigned short port) {
    // The answer is never read here, so the caller decides when the client goes: destroying the
    // returned stream closes the socket. The io_context has to outlive the stream.
    auto stream = std::make_unique<beast::tcp_stream>(io);
    stream->connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> request{http::verb::post, "/signal.php?token=goodtoken123", 11};
    request.set(http::field::host, "127.0.0.1");
    request.body() =
        R"({"action":"poll","roomId":"123456","fromRole":"baby","fromPeerId":"babyone","since":0,"wait":1})";
    request.prepare_payload();
    http::write(*stream, request);
    return stream;
}

// A connection from `from` (any 127.x.y.z) that sends `first` and then nothing.
std::unique_ptr<tcp::socket> idleConnection(boost::asio::io_context& io, unsigned short port,
                                            const std::string& from, const std::string& first) {
    auto socket = std::make_unique<tcp::socket>(io);
    socket->open(tcp::v4());
    socket->bind(tcp::endpoint(boost::asio::ip::make_address(from), 0));
    socket->connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    boost::asio::write(*socket, boost::asio::buffer(first));
    return socket;
}

// The first 5 bytes of a ClientHello: a handshake record of 512 bytes, none of which follow.
const std::string kHelloStart("\x16\x03\x01\x02\x00", 5);

// Whether the server closes the connection within `ms`; what it sends before is read and dropped.
bool closedWithin(tcp::socket& socket, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd ready{socket.native_handle(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0)
            return false;
        char bytes[512];
        if (::recv(socket.native_handle(), bytes, sizeof bytes, 0) <= 0)
            return true;
    }
}

// A whole HTTPS request from `from`, certificate unchecked: the answer's status, 0 when there was none.
unsigned httpsGet(unsigned short port, const std::string& from, const std::string& target) {
    boost::asio::io_context io;
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    context.set_verify_mode(boost::asio::ssl::verify_none);
    boost::asio::ssl::stream<tcp::socket> stream(io, context);
    beast::error_code ec;
    stream.next_layer().open(tcp::v4());
    stream.next_layer().bind(tcp::endpoint(boost::asio::ip::make_address(from), 0));
    stream.next_layer().connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
    if (!ec)
        stream.handshake(boost::asio::ssl::stream_base::client, ec);
    if (ec)
        return 0;
    http::request<http::string_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    http::write(stream, request, ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response, ec);
    return ec ? 0 : response.result_int();
}

}  // namespace

TEST(SignalHttp, EveryBadRequestGetsAClearErrorAndTheServerServesOn) {
    SignalServerThread server("goodtoken123");
    const std::string path = "/signal.php?token=goodtoken123";
    const std::string member = R"("roomId":"123456","fromRole":"baby","fromPeerId":"babyone")";
    ASSERT_EQ(exchange(server.port(), http::verb::post, path, R"({"action":"join",)" + member + "}").status,
              200u);

    struct Case {
        http::verb verb;
        std::string target;
        std::string body;
        unsigned status;
        std::string error;
        std::string raw;
    };
    const Case cases[] = {
        {http::verb::get, "/signal.php", "", 403, "forbidden"},
        {http::verb::get, "/signal.php?token=goodtoken12", "", 403, "forbidden"},
        {http::verb::get, "/other?token=goodtoken123", "", 404, "not found"},
        {http::verb::put, path, "{}", 405, "method not allowed"},
        {http::verb::post, path, "not json", 400, "body is not JSON"},
        {http::verb::post, path, "[]", 400, "body is not a JSON object"},
        {http::verb::post, path, R"({"action":"fly",)" + member + "}", 400, "unknown action"},
        {http::verb::post, path, R"({"action":"join","roomId":"1234567","fromRole":"baby","fromPeerId":"x"})",
         400, "\"roomId\" must be 6 digits"},
        {http::verb::post, path, R"({"action":"join","roomId":"123456","fromRole":"uncle","fromPeerId":"x"})",
         400, "\"fromRole\" must be \"baby\" or \"parent\""},
        {http::verb::post, path,
         R"({"action":"join","roomId":"123456","fromRole":"baby","fromPeerId":"babytwo"})", 409,
         "room already has a baby station"},
        {http::verb::post, path, R"({"action":"send",)" + member + R"(,"message":[1]})", 400,
         "\"message\" must be a JSON object"},
        {http::verb::post, path, std::string(70 * 1024, ' '), 413, "body over 64 KiB"},
        {http::verb::post, path,
         R"({"action":"send",)" + member + R"(,"message":{"type":"ready","payload":{"parentPeerId":"p2"}}})",
         400, "message type \"ready\" is the server's own"},
        {http::verb::post, path, R"({"action":"send",)" + member + R"(,"message":{"type":"hangup"}})", 400,
         "message type \"hangup\" is the server's own"},
        {http::verb::post, path, "", 411, "chunked requests are not accepted; send Content-Length",
         "POST /signal.php?token=goodtoken123 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
         "10;ext=" +
             std::string(2048, 'e')},
        {http::verb::post, path, "", 431, "request header over 8 KiB",
         "GET /signal.php?token=goodtoken123 HTTP/1.1\r\nX-Pad: " + std::string(9 * 1024, 'p') + "\r\n\r\n"},
        {http::verb::post, path, "", 400, "", "GARBAGE\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " " + c.body.substr(0, 60) + c.raw);
        const Answer answer = exchange(server.port(), c.verb, c.target, c.body, c.raw);
        EXPECT_EQ(answer.status, c.status);
        if (!c.error.empty()) {
            EXPECT_EQ(answer.body, (Json{{"ok", false}, {"error", c.error}}).dump());
        }
        EXPECT_EQ(exchange(server.port(), http::verb::get, path, "").body, R"({"ok":true})");
    }

    // The baby station is still the one in the room, and its state is untouched.
    const Answer poll = exchange(server.port(), http::verb::post, path,
                                 R"({"action":"poll",)" + member + R"(,"since":0,"wait":0})");
    EXPECT_EQ(poll.status, 200u);
    EXPECT_EQ(poll.body, R"({"ok":true,"messages":[],"since":0})");

    // A line for each kind of answer (the same line again within 10 s is only counted); never the token.
    const auto lines = server.logLines();
    for (const Case& c : cases)
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(" " + std::to_string(c.status)) != std::string::npos;
        })) << c.status;
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("goodtoken"), std::string::npos) << line;
}

TEST(SignalHttp, PeerKeysTravelInAHeaderAndRefusalsSayWhenToComeBack) {
    server::StoreLimits limits;
    limits.joinsPerMinute = 2;
    SignalServerThread server("goodtoken123", limits);
    const std::string path = "/signal.php?token=goodtoken123";
    const std::string key = "k3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk3";
    const std::string join =
        R"({"action":"join","roomId":"123456","fromRole":"baby","fromPeerId":"babyone"})";
    const std::string poll =
        R"({"action":"poll","roomId":"123456","fromRole":"baby","fromPeerId":"babyone","since":0,"wait":0})";
    EXPECT_EQ(exchange(server.port(), http::verb::post, path, join, {}, {{"X-Peer-Key", key}}).status, 200u);
    EXPECT_EQ(exchange(server.port(), http::verb::post, path, poll, {}, {{"X-Peer-Key", key}}).status, 200u);
    // Once the peer has joined with a key, a poll without one gets 403. A one-character key is
    // refused as malformed with 400, while a 32-character key that is simply the wrong one gets
    // 403.
    EXPECT_EQ(exchange(server.port(), http::verb::post, path, poll).status, 403u);
    EXPECT_EQ(exchange(server.port(), http::verb::post, path, poll, {}, {{"X-Peer-Key", "x"}}).status, 400u);
    EXPECT_EQ(
        exchange(server.port(), http::verb::post, path, poll, {}, {{"X-Peer-Key", std::string(32, 'f')}})
            .status,
        403u);

    // Joining again with the same key is allowed but uses up the second of the two joins per
    // minute, so the next one gets 429. The polls in between do not count.
    EXPECT_EQ(exchange(server.port(), http::verb::post, path, join, {}, {{"X-Peer-Key", key}}).status, 200u);
    const Answer limited = exchange(server.port(), http::verb::post, path, join, {}, {{"X-Peer-Key", key}});
    EXPECT_EQ(limited.status, 429u);
    EXPECT_EQ(limited.retryAfter, "60");
    for (const std::string& line : server.logLines()) {
        EXPECT_EQ(line.find(key), std::string::npos) << line;
        EXPECT_EQ(line.find("123456"), std::string::npos) << line;
    }
}

TEST(SignalHttp, AClosedHeldPollFreesItsPlaceAndOneClientCannotTakeEveryConnection) {
    server::StoreLimits limits;
    // Far longer than the 2 s waits below, so a poll that ends within them cannot have ended by
    // running out its hold.
    limits.pollHold = std::chrono::seconds(20);
    SignalServerThread server("goodtoken123", limits, 8);
    const std::string path = "/signal.php?token=goodtoken123";

    // A poll is held; its client closes the connection; the hold ends at once, not after 20 s.
    {
        // Declared before the stream so that it is destroyed after it; the end of this block is
        // what closes the client's connection.
        boost::asio::io_context io;
        auto stream = heldPoll(io, server.port());
        ASSERT_TRUE(waitFor([&] { return server.stats().heldPolls == 1; }, 2000));
    }
    // Open connections must be back to 0 as well, or the leftover one would count towards the
    // eight opened next.
    EXPECT_TRUE(
        waitFor([&] { return server.stats().heldPolls == 0 && server.openConnections() == 0; }, 2000));

    // Eight connections from one address are served; the ninth is refused with a clear answer.
    boost::asio::io_context io;
    std::vector<std::unique_ptr<beast::tcp_stream>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<beast::tcp_stream>(io));
        held.back()->connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server.port()));
    }
    // connect() can return before the server has accepted the connection, so the ninth attempt has
    // to wait until all eight are counted.
    ASSERT_TRUE(waitFor([&] { return server.openConnections() == 8; }, 2000));
    const Answer refused = exchange(server.port(), http::verb::get, path, "");
    EXPECT_EQ(refused.status, 429u);
    EXPECT_EQ(refused.body, R"({"ok":false,"error":"too many connections from this address"})");
    // Destroying the stream closes its socket. Once the server has noticed, 7 are open and the
    // next request fits as the eighth.
    held.pop_back();
    ASSERT_TRUE(waitFor([&] { return server.openConnections() == 7; }, 2000));
    EXPECT_EQ(exchange(server.port(), http::verb::get, path, "").status, 200u);
}

TEST(SignalHttp, BehindATrustedProxyEachForwardedClientHasItsOwnLimit) {
    server::StoreLimits limits;
    limits.joinsPerMinute = 2;
    SignalServerThread server("goodtoken123", limits, 64, "127.0.0.0/8");
    const std::string path = "/signal.php?token=goodtoken123";
    // Each call uses its own room and peer, so only the client address can cause a refusal. The
    // room number must be a single digit: "40000" plus one digit gives the 6 digits a roomId
    // needs.
    auto join = [&](int room, const std::string& forwardedFor) {
        const std::string body = R"({"action":"join","roomId":"40000)" + std::to_string(room) +
                                 R"(","fromRole":"parent","fromPeerId":"p)" + std::to_string(room) + "\"}";
        return exchange(server.port(), http::verb::post, path, body, {}, {{"X-Forwarded-For", forwardedFor}})
            .status;
    };
    EXPECT_EQ(join(1, "203.0.113.1"), 200u);
    EXPECT_EQ(join(2, "203.0.113.1"), 200u);
    EXPECT_EQ(join(3, "203.0.113.1"), 429u);
    EXPECT_EQ(join(4, "198.51.100.1, 203.0.113.2"), 200u);  // the client's own entry does not count
    EXPECT_EQ(join(5, "2001:db8:1:2::1"), 200u);
    EXPECT_EQ(join(6, "2001:db8:1:2::ffff"), 200u);
    EXPECT_EQ(join(7, "2001:db8:1:2:aaaa::9"), 429u);  // the same /64
    bool logged = false;
    for (const std::string& line : server.logLines())
        logged = logged || line.rfind("203.0.113.2 ", 0) == 0;
    EXPECT_TRUE(logged);
}

// A held poll ends at once when its client goes, even when the client sent more bytes first (a next
// request, or TLS's close_notify) that a look at the socket alone would take for a live client.
TEST(SignalHttp, AHeldPollEndsWhenItsClientGoesAfterSendingMore) {
    server::StoreLimits limits;
    limits.pollHold = std::chrono::seconds(20);
    SignalServerThread server("goodtoken123", limits);
    const std::string path = "/signal.php?token=goodtoken123";
    boost::asio::io_context io;
    {
        auto stream = heldPoll(io, server.port());
        ASSERT_TRUE(waitFor([&] { return server.stats().heldPolls == 1; }, 3000));
        // An unfinished request line: the server receives bytes but no complete request to answer.
        boost::asio::write(stream->socket(), boost::asio::buffer(std::string("GET /signal.php?tok")));
        // Gives the server time to react to the bytes; without the pause, the check below could
        // pass before they had arrived.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(server.stats().heldPolls, 1u);  // more bytes alone are no goodbye
    }
    // Taken after the block has destroyed the stream, so the time measured is the server's delay
    // in noticing the close.
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        waitFor([&] { return server.stats().heldPolls == 0 && server.openConnections() == 0; }, 3000));
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(2));

    // A pipelined request sent during the hold is answered after the poll's own answer.
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server.port()));
    const std::string shortPoll =
        R"({"action":"poll","roomId":"123456","fromRole":"baby","fromPeerId":"babyone","since":0,"wait":0})";
    // Content-Length must match the poll's body exactly, as it tells the server where the GET
    // behind it begins.
    std::string both = "POST " + path +
                       " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(shortPoll.size()) +
                       "\r\n\r\n" + shortPoll + "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    boost::asio::write(stream.socket(), boost::asio::buffer(both));
    // Shared by both reads: the first may take in bytes of the second response, which would be
    // lost with a fresh buffer.
    beast::flat_buffer buffer;
    for (const char* expected : {R"({"ok":true,"messages":[)", R"({"ok":true})"}) {
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        EXPECT_EQ(response.result_int(), 200u);
        // Only the start is compared, which is enough to tell the poll's answer from the GET's and
        // so to prove their order.
        EXPECT_EQ(response.body().rfind(expected, 0), 0u) << response.body();
    }
}

// Past a few lines a second from one client, the log says how many more there were instead.
TEST(SignalHttp, AFloodOfRequestsIsSummarisedInTheLog) {
    SignalServerThread server("goodtoken123");
    const std::string path = "/signal.php?token=goodtoken123";
    for (int i = 0; i < 100; ++i)
        exchange(server.port(), http::verb::get, path, "");
    // Lets the second of the last requests run out, so that the request after it falls into a
    // later one and the summary is due.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    exchange(server.port(), http::verb::get, path, "");
    const auto lines = server.logLines();
    // 101 requests were made, so fewer than 60 lines shows that many were folded together. The
    // summary must also end with the status the requests got, 200.
    EXPECT_LT(lines.size(), 60u);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("more requests in that second, not logged one by one (") != std::string::npos &&
               line.find(" x 200)") != std::string::npos;
    }));
}

// A client that fails 3,000 TLS handshakes (or sends as many malformed requests) in a second writes one
// line, not 3,000: the same line again within 10 s is only counted, and past 20 lines a second from
// one client the rest go into that second's summary.
TEST(RequestLogLimits, RepeatsAndFloodsFromOneClientAreCountedNotWritten) {
    std::vector<std::string> written;
    std::function<void(const std::string&)> sink = [&](const std::string& line) { written.push_back(line); };
    crivana::server::RequestLog log(sink);
    using crivana::server::RequestLog;
    for (int i = 0; i < 3000; ++i)
        log.line("10.0.0.1", RequestLog::kHandshakeFailed, "10.0.0.1 TLS handshake failed: stream truncated");
    EXPECT_EQ(written, std::vector<std::string>{"10.0.0.1 TLS handshake failed: stream truncated"});
    written.clear();
    for (int i = 0; i < 100; ++i)
        log.line("10.0.0.2", 400, "10.0.0.2 - - - 400 malformed HTTP request #" + std::to_string(i));
    EXPECT_EQ(written.size(), RequestLog::kLinesPerSecond);
    // Another client still gets its own lines.
    log.line("10.0.0.3", 200, "10.0.0.3 POST /signal.php poll 200");
    EXPECT_EQ(written.back(), "10.0.0.3 POST /signal.php poll 200");
}

// Connections that start a TLS handshake and stop cost a plain connection's memory, not 90 KB each, and
// not for long: one deadline from accept to the end of the handshake, however slowly the bytes come; the
// per-address cap counts them; their log lines go through the per-client limits.
TEST(SignalHttp, HalfHandshakesEndAtTheirDeadlineAndCountAgainstTheCap) {
    SignalServerThread::Config config;
    config.token = "goodtoken123";
    config.tls = true;
    config.maxConnectionsPerClient = 4;
    config.handshakeTimeout = std::chrono::milliseconds(800);
    SignalServerThread server(config);
    boost::asio::io_context io;

    std::vector<std::unique_ptr<tcp::socket>> stalled;
    for (int i = 0; i < 4; ++i)
        stalled.push_back(idleConnection(io, server.port(), "127.0.0.5", kHelloStart));
    ASSERT_TRUE(waitFor([&] { return server.openConnections() == 4; }, 2000));
    auto fifth = idleConnection(io, server.port(), "127.0.0.5", kHelloStart);
    EXPECT_TRUE(closedWithin(*fifth, 500)) << "the cap counts handshakes";
    // Another address is served, over a whole handshake, meanwhile.
    EXPECT_EQ(httpsGet(server.port(), "127.0.0.6", "/signal.php?token=goodtoken123"), 200u);

    // One of them goes on sending a byte now and then: the deadline is the handshake's, not a read's.
    const auto started = std::chrono::steady_clock::now();
    bool dribblerClosed = false;
    for (int i = 0; i < 30 && !dribblerClosed; ++i) {
        boost::system::error_code ignored;
        boost::asio::write(*stalled[0], boost::asio::buffer(std::string(1, 'x')), ignored);
        dribblerClosed = closedWithin(*stalled[0], 100);
    }
    EXPECT_TRUE(dribblerClosed);
    for (std::size_t i = 1; i < stalled.size(); ++i)
        EXPECT_TRUE(closedWithin(*stalled[i], 2000)) << i;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(waitFor([&] { return server.openConnections() == 0; }, 1000));

    // Four failures, one line: the same line again within 10 s is only counted.
    const auto lines = server.logLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.rfind("127.0.0.5 TLS handshake failed: ", 0) == 0;
                            }),
              1)
        << ::testing::PrintToString(lines);
}

// Every connection counts against the memory budget: past it, new connections are refused (with an answer
// in plain HTTP, closed before any TLS state is made) and the ones there are served on.
TEST(SignalHttp, ConnectionsPastTheMemoryBudgetAreRefused) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        SignalServerThread::Config config;
        config.token = "goodtoken123";
        config.tls = tls;
        config.limits.maxMemoryBytes = 8 * server::kConnectionBytes;
        SignalServerThread server(config);
        boost::asio::io_context io;
        const std::string first = tls ? kHelloStart : std::string("POST ");
        std::vector<std::unique_ptr<tcp::socket>> idle;
        for (int i = 0; i < 8; ++i)
            idle.push_back(idleConnection(io, server.port(), "127.0.1." + std::to_string(i + 1), first));
        ASSERT_TRUE(waitFor([&] { return server.openConnections() == 8; }, 2000));

        auto refused = idleConnection(io, server.port(), "127.0.1.100", first);
        if (tls) {
            EXPECT_TRUE(closedWithin(*refused, 500));
        } else {
            beast::flat_buffer buffer;
            http::response<http::string_body> response;
            beast::error_code ec;
            http::read(*refused, buffer, response, ec);
            EXPECT_EQ(response.result_int(), 503u) << ec.message();
            EXPECT_EQ(response.body(), R"({"ok":false,"error":"the server is busy, try again later"})");
        }
        EXPECT_EQ(server.openConnections(), 8u);
        const auto lines = server.logLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line == "127.0.1.100 connection refused: the memory budget is full";
        })) << ::testing::PrintToString(lines);

        // One goes, and its place in the budget is free again.
        idle.pop_back();
        ASSERT_TRUE(waitFor([&] { return server.openConnections() == 7; }, 2000));
        idle.push_back(idleConnection(io, server.port(), "127.0.1.101", first));
        EXPECT_TRUE(waitFor([&] { return server.openConnections() == 8; }, 2000));
        EXPECT_FALSE(closedWithin(*idle.back(), 200));
    }
}

// A TLS connection's state is counted too, from its whole ClientHello on: a budget that holds
// connections but not one TLS state refuses the handshake rather than making it.
TEST(SignalHttp, ATlsHandshakeIsRefusedWhenItsStateDoesNotFitTheBudget) {
    SignalServerThread::Config config;
    config.token = "goodtoken123";
    config.tls = true;
    config.limits.maxMemoryBytes = server::kConnectionBytes + server::kTlsStateBytes / 2;
    SignalServerThread server(config);
    EXPECT_EQ(httpsGet(server.port(), "127.0.0.7", "/signal.php?token=goodtoken123"), 0u);
    const auto lines = server.logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line == "127.0.0.7 TLS handshake refused: the memory budget is full";
    })) << ::testing::PrintToString(lines);
}
