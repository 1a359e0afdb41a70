// Load client for the signaling server: PEERS long-polling peers in PEERS/2 rooms (one baby station and
// one parent each), and RATE messages per second relayed from baby stations to their parents. Prints one
// JSON line of counts and writes every relay latency (microseconds) to a file.
#include "platform/json.h"
#include "server/asio.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
using asio::awaitable;
using tcp = asio::ip::tcp;
using crivana::Json;
using Clock = std::chrono::steady_clock;

namespace {

// The flag parsing in main fills this before the event loop runs; the coroutines only read it.
struct Options {
    std::string host = "127.0.0.1";
    unsigned short port = 8787;
    // With several: baby stations and their senders on the first, parents on the second (and so on), so
    // every relayed message crosses from one server instance to another.
    std::vector<unsigned short> ports;
    std::string token;
    int peers = 1000;
    int firstRoom = 100000;
    double rate = 100;
    int seconds = 30;
    // Peers arrive over one hold's time, as they would on a running service: their holds then end spread
    // out, not all in the same second every 20 s.
    double rampSeconds = 20;
    std::string latencyFile = "latencies.txt";
};

// Two neighbours in the peers vector share a room: the baby at the even index, the parent right
// after it. main fills the first four fields by position, so their order matters. Coroutines keep
// references to the elements, so the vector must not grow once they run.
struct Peer {
    std::string id;
    std::string room;
    bool baby = false;
    std::string partner;
    // Position in the message stream: taken from each answer and sent back with the next poll.
    std::int64_t since = 0;
    // True only while a poll awaits its answer; main counts these at the end.
    bool held = false;
    bool joined = false;
    unsigned short port = 0;
};

// Coroutines update this without a lock, which works because a single thread runs the io_context.
struct Stats {
    long sent = 0;
    long received = 0;
    long errors = 0;
    std::vector<long> latenciesUs;
};

Options options;
Stats stats;
bool stopping = false;
std::string target;

// A steady clock, so a change of the system time cannot distort a latency. Its epoch is arbitrary:
// a reading compares only with others from the same machine.
std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// As the stations do: each peer proves its id with a key of its own.
std::string keyOf(const std::string& peerId) {
    // Derived from the id alone, so a sender posting for a baby station shows the same key as that
    // peer's own connection. Peer b100000 gets load-key-b100000-0000000.
    return "load-key-" + peerId + "-0000000";
}

// Posts one body and reads its answer over a connection that stays open. A failed write or read, a
// status other than 200 and a body that is not JSON all give nullopt, on which the callers give
// up. The buffer belongs to the caller because a read may leave bytes in it that the next read
// needs.
awaitable<std::optional<Json>> exchange(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                        const Json& body) {
    http::request<http::string_body> request{http::verb::post, target, 11};
    request.set(http::field::host, options.host);
    request.set("X-Peer-Key", keyOf(body["fromPeerId"].get<std::string>()));
    request.set(http::field::content_type, "application/json");
    request.keep_alive(true);
    request.body() = body.dump();
    // Derives the content length from the body, so it must follow the body's assignment.
    request.prepare_payload();
    boost::system::error_code ec;
    co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return std::nullopt;
    http::response<http::string_body> response;
    co_await http::async_read(stream, buffer, response, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || response.result_int() != 200)
        co_return std::nullopt;
    // The false turns parse exceptions off; bad input comes back as a discarded value instead.
    Json json = Json::parse(response.body(), nullptr, false);
    if (json.is_discarded())
        co_return std::nullopt;
    co_return json;
}

Json requestBody(const char* action, const Peer& peer) {
    return Json{{"action", action},
                {"roomId", peer.room},
                {"fromRole", peer.baby ? "baby" : "parent"},
                {"fromPeerId", peer.id}};
}

// The host must be a numeric address: make_address looks up no names and throws on one.
awaitable<bool> connect(beast::tcp_stream& stream, unsigned short port) {
    boost::system::error_code ec;
    co_await stream.async_connect(tcp::endpoint(asio::ip::make_address(options.host), port),
                                  asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
}

// Joins once, then polls over the same connection until the run stops. The first failure counts as
// one error and ends this peer for good, without a reconnect.
awaitable<void> peerLoop(Peer& peer) {
    auto executor = co_await asio::this_coro::executor;
    beast::tcp_stream stream(executor);
    beast::flat_buffer buffer;
    if (!co_await connect(stream, peer.port) ||
        !co_await exchange(stream, buffer, requestBody("join", peer))) {
        ++stats.errors;
        co_return;
    }
    peer.joined = true;
    while (!stopping) {
        Json body = requestBody("poll", peer);
        body["since"] = peer.since;
        body["wait"] = 1;
        peer.held = true;
        auto answer = co_await exchange(stream, buffer, body);
        peer.held = false;
        if (!answer) {
            if (!stopping)
                ++stats.errors;
            co_return;
        }
        peer.since = answer->value("since", peer.since);
        // Read once for the whole answer, so handling the first messages adds nothing to the
        // latency of later ones.
        const auto received = nowUs();
        for (const Json& message : (*answer)["messages"]) {
            if (message.value("type", "") != "torch")
                continue;
            const Json* sentAt = crivana::member(message["payload"], "t");
            if (!sentAt)
                continue;
            // senderLoop wrote t with the same clock in this process: sent at 5000000 and received
            // at 5012500 gives 12500.
            stats.latenciesUs.push_back(long(received - sentAt->get<std::int64_t>()));
            ++stats.received;
        }
    }
}

// Posts as randomly picked baby stations over one connection of its own, to the first port. Each
// answer is awaited before the next message, so one sender has at most one request under way.
awaitable<void> senderLoop(std::vector<Peer>& peers, double rate, double phase, unsigned seed) {
    auto executor = co_await asio::this_coro::executor;
    beast::tcp_stream stream(executor);
    beast::flat_buffer buffer;
    if (!co_await connect(stream, options.ports.front())) {
        ++stats.errors;
        co_return;
    }
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, peers.size() / 2 - 1);
    // With a total rate of 100 and 8 senders each gets 12.5 per second, an interval of 80 ms. A
    // phase of 0.25 shifts its schedule by 20 ms.
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    asio::steady_timer timer(executor);
    // Senders take turns: together an even stream of messages, not bursts of one from each at once.
    auto next = Clock::now() + std::chrono::duration_cast<Clock::duration>(interval * phase);
    while (!stopping) {
        // Counts from the previous deadline, not from now, so slow answers do not lower the rate:
        // overdue deadlines fire at once until the sender has caught up.
        next += interval;
        timer.expires_at(next);
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        const Peer& baby = peers[2 * pick(random)];
        // The pointer difference is the baby's index, and one more is its parent. If either has
        // not joined, the turn is dropped, not given to another room.
        if (!baby.joined || !peers[&baby - peers.data() + 1].joined)
            continue;
        Json body = requestBody("send", baby);
        body["toPeerId"] = baby.partner;
        body["message"] = Json{{"type", "torch"}, {"payload", {{"active", true}, {"t", nowUs()}}}};
        // Counted before the exchange, so a failed message appears in both sent and errors.
        ++stats.sent;
        if (!co_await exchange(stream, buffer, body)) {
            ++stats.errors;
            co_return;
        }
    }
}

// Accepts a whole decimal integer only: "12x", "1.5" and an empty text give nullopt, and the
// flag's default applies.
std::optional<long> number(const char* text) {
    long value = 0;
    const std::string_view view(text);
    auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (ec != std::errc{} || end != view.data() + view.size())
        return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--host")
            options.host = value;
        else if (flag == "--port")
            options.port = static_cast<unsigned short>(number(value).value_or(8787));
        else if (flag == "--ports") {
            std::string list = value;
            // For "8787,8788" the first pass ends at the comma at 4 and the next starts at 5.
            // There find gives npos, which min turns into 9, so the last entry is read and at
            // becomes 10, ending the loop.
            for (std::size_t at = 0; at <= list.size();) {
                const auto comma = std::min(list.find(',', at), list.size());
                options.ports.push_back(
                    static_cast<unsigned short>(number(list.substr(at, comma - at).c_str()).value_or(0)));
                at = comma + 1;
            }
        } else if (flag == "--token")
            options.token = value;
        else if (flag == "--peers")
            options.peers = int(number(value).value_or(1000));
        else if (flag == "--first-room")
            options.firstRoom = int(number(value).value_or(100000));
        else if (flag == "--rate")
            options.rate = double(number(value).value_or(100));
        else if (flag == "--seconds")
            options.seconds = int(number(value).value_or(30));
        else if (flag == "--ramp-seconds")
            options.rampSeconds = double(number(value).value_or(20));
        else if (flag == "--latency-file")
            options.latencyFile = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    // Each peer keeps a socket open, 1000 by default plus the senders', so the soft limit on
    // descriptors is raised to the hard one.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    target = "/signal.php?token=" + options.token;
    if (options.ports.empty())
        options.ports.push_back(options.port);

    // Rounds down to whole rooms: 1001 peers become 1000.
    std::vector<Peer> peers(std::size_t(options.peers / 2 * 2));
    for (std::size_t i = 0; i < peers.size(); i += 2) {
        // The default 1000 peers take rooms 100000 to 100499; another process needs a first room
        // beyond that range to stay apart.
        const std::string room = std::to_string(options.firstRoom + int(i / 2));
        peers[i] = Peer{"b" + room, room, true, "p" + room};
        peers[i + 1] = Peer{"p" + room, room, false, "b" + room};
        peers[i].port = options.ports.front();
        // The remainder is 0 with a single port, so both peers share it, and 1 with two or more.
        peers[i + 1].port = options.ports[1 % options.ports.size()];
    }

    // Declared after peers, so coroutines still suspended at the end are destroyed while the peers
    // they refer to exist.
    asio::io_context io(1);
    asio::co_spawn(
        io,
        [&]() -> awaitable<void> {
            auto executor = co_await asio::this_coro::executor;
            asio::steady_timer pause(executor);
            // Rooms arrive one at a time, evenly spaced.
            const auto rooms = std::max<std::size_t>(1, peers.size() / 2);
            // 500 rooms over 20 seconds gives 40 ms, so the peers at index 20 and 21, room 10,
            // start 400 ms after begin.
            const auto spacing = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(options.rampSeconds / double(rooms)));
            const auto begin = Clock::now();
            for (std::size_t i = 0; i < peers.size(); i += 2) {
                pause.expires_at(begin + spacing * (i / 2));
                co_await pause.async_wait(asio::use_awaitable);
                asio::co_spawn(executor, peerLoop(peers[i]), asio::detached);
                asio::co_spawn(executor, peerLoop(peers[i + 1]), asio::detached);
            }
            // Gives the last rooms time to join before messages start.
            pause.expires_after(std::chrono::seconds(2));
            co_await pause.async_wait(asio::use_awaitable);
            const int senders = 8;
            // Several load processes: each takes its own place in the turn.
            std::mt19937 seeded(unsigned(options.firstRoom));
            // Seeded with the first room, so processes with different rooms get different offsets.
            // Below 1, it keeps each phase between 0 and 1.
            const double offset = std::uniform_real_distribution<double>(0, 1)(seeded);
            // A rate of 0 measures held polls alone, and must not reach the division in
            // senderLoop.
            if (options.rate > 0) {
                for (int s = 0; s < senders; ++s) {
                    asio::co_spawn(executor,
                                   senderLoop(peers, options.rate / senders, (s + offset) / senders,
                                              unsigned(s + options.firstRoom)),
                                   asio::detached);
                }
            }
            // The measured time starts after the ramp and the pause, so a default run lasts about
            // 52 seconds.
            pause.expires_after(std::chrono::seconds(options.seconds));
            co_await pause.async_wait(asio::use_awaitable);
            long held = 0;
            for (const Peer& p : peers)
                held += p.held;
            std::cout << Json{{"peers", peers.size()},
                              {"held", held},
                              {"sent", stats.sent},
                              {"received", stats.received},
                              {"errors", stats.errors}}
                             .dump()
                      << std::endl;
            // Set before the stop, so a poll that fails from here on is not counted as an error.
            stopping = true;
            io.stop();
        },
        asio::detached);
    io.run();

    // Written after the loop has ended, so file output cannot delay the measured messages.
    std::ofstream out(options.latencyFile);
    for (long us : stats.latenciesUs)
        out << us << '\n';
    return 0;
}
