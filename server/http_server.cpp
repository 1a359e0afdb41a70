#include "server/http_server.h"

#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

namespace crivana::server {

namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kReadTimeout = std::chrono::seconds(30);
constexpr auto kWriteTimeout = std::chrono::seconds(10);

// Connection coroutines still pending when the event loop is torn down are destroyed after the server,
// so they share the counters rather than point into the server.
struct ConnectionCount {
    std::shared_ptr<std::size_t> count;
    explicit ConnectionCount(std::shared_ptr<std::size_t> c) : count(std::move(c)) { ++*count; }
    ~ConnectionCount() { --*count; }
};

// Reads from a connection while its request is held, into the connection's own buffer: the client's
// close, reset or TLS close_notify ends the hold at once, and bytes of a next request sent meanwhile
// wait there for the parser. Waiting for readability alone would see such bytes and never again
// notice a close behind them.
struct HeldRead {
    explicit HeldRead(const asio::any_io_executor& executor) : finished(executor) {
        finished.expires_at(std::chrono::steady_clock::time_point::max());
    }
    bool running = false;
    bool stopping = false;
    asio::steady_timer finished;
};

template <class Stream>
void readWhileHeld(Stream& stream, beast::flat_buffer& buffer, const std::shared_ptr<ClientWatch>& watch,
                   const std::shared_ptr<HeldRead>& state) {
    const std::size_t room = buffer.max_size() - buffer.size();
    if (room == 0 || state->stopping) {
        state->running = false;
        state->finished.cancel();
        return;
    }
    state->running = true;
    stream.async_read_some(
        buffer.prepare(std::min<std::size_t>(room, 4096)),
        [&stream, &buffer, watch, state](const boost::system::error_code& ec, std::size_t n) {
            buffer.commit(n);
            if (!ec) {
                readWhileHeld(stream, buffer, watch, state);
                return;
            }
            if (!state->stopping) {
                watch->gone = true;
                if (watch->onGone)
                    watch->onGone();
            }
            state->running = false;
            state->finished.cancel();
        });
}

// Reads one request into `parser`, holding no more than `buffer`'s limit.
template <class Stream>
awaitable<ReadOutcome> readRequest(Stream& stream, beast::flat_buffer& buffer, RequestParser& parser) {
    limitParser(parser);
    boost::system::error_code ec;
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ReadOutcome header = afterHeader(ec, parser); header.kind != ReadOutcome::Kind::request)
        co_return header;
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    co_return afterBody(ec);
}

}  // namespace

/// One connection counted against its client's cap for as long as it lives.
struct ClientConnections {
    std::shared_ptr<std::unordered_map<std::string, std::size_t>> counts;
    std::string key;
    ClientConnections(std::shared_ptr<std::unordered_map<std::string, std::size_t>> c, std::string k)
        : counts(std::move(c)), key(std::move(k)) {}
    ClientConnections(ClientConnections&& other) noexcept
        : counts(std::move(other.counts)), key(std::exchange(other.key, {})) {}
    ClientConnections& operator=(ClientConnections&&) = delete;
    ~ClientConnections() {
        if (key.empty())
            return;
        if (auto it = counts->find(key); it != counts->end() && --it->second == 0)
            counts->erase(it);
    }
};

HttpServer::HttpServer(asio::io_context& io, HttpHandler& handler, HttpHandler::Log log,
                       std::optional<asio::ssl::context> tls, std::size_t maxConnectionsPerClient)
    : m_io(io),
      m_handler(handler),
      m_log(std::move(log)),
      m_tls(std::move(tls)),
      m_acceptor(io),
      m_maxPerClient(maxConnectionsPerClient) {}

tcp::endpoint HttpServer::listen(const tcp::endpoint& endpoint) {
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(asio::socket_base::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(asio::socket_base::max_listen_connections);
    asio::co_spawn(m_io, acceptLoop(), asio::detached);
    return m_acceptor.local_endpoint();
}

void HttpServer::stop() {
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
}

awaitable<void> HttpServer::acceptLoop() {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await m_acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted || !m_acceptor.is_open())
            co_return;
        if (ec) {
            // Out of descriptors and the like: the connections there are go on being served; note it
            // once a second at most, and accept again once the load eases.
            const auto now = std::chrono::steady_clock::now();
            if (now - m_lastAcceptLog >= std::chrono::seconds(1)) {
                m_log("accept failed: " + ec.message() +
                      (m_acceptFailures
                           ? " (" + std::to_string(m_acceptFailures) + " more since the last line)"
                           : ""));
                m_lastAcceptLog = now;
                m_acceptFailures = 0;
            } else {
                ++m_acceptFailures;
            }
            asio::steady_timer pause(m_io, std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        // One client may not hold every descriptor: a cap per address (per /64 for IPv6). A proxy's
        // clients are told apart only inside their requests.
        ClientConnections counted{m_perClient, {}};
        const auto remote = socket.remote_endpoint(ec);
        const std::string address = ec ? std::string() : remote.address().to_string();
        if (!address.empty() && !inNetworks(address, m_handler.trustedProxies())) {
            const std::string key = limitKey(address);
            if ((*m_perClient)[key] >= m_maxPerClient) {
                if (m_perClient->at(key) == 0)
                    m_perClient->erase(key);
                asio::co_spawn(m_io, refuseBusy(std::move(socket)), asio::detached);
                continue;
            }
            ++(*m_perClient)[key];
            counted.key = key;
        }
        if (m_tls) {
            asio::co_spawn(m_io, serveTls(std::move(socket), std::move(counted)), asio::detached);
        } else {
            asio::co_spawn(m_io, servePlain(std::move(socket), std::move(counted)), asio::detached);
        }
    }
}

awaitable<void> HttpServer::refuseBusy(tcp::socket socket) {
    static constexpr std::string_view kBusy =
        "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 10\r\nContent-Type: application/json\r\n"
        "Content-Length: 61\r\nConnection: close\r\n\r\n"
        R"({"ok":false,"error":"too many connections from this address"})";
    boost::system::error_code ec;
    asio::steady_timer limit(m_io, kWriteTimeout);
    limit.async_wait([&socket](const boost::system::error_code& e) {
        if (!e)
            socket.close();
    });
    co_await asio::async_write(socket, asio::buffer(kBusy.data(), kBusy.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
    limit.cancel();
    socket.shutdown(tcp::socket::shutdown_both, ec);
}

awaitable<void> HttpServer::servePlain(tcp::socket socket, ClientConnections counted) {
    boost::system::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    const std::string address = ec ? std::string("?") : remote.address().to_string();
    beast::tcp_stream stream(std::move(socket));
    co_await serve(stream, address);
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

awaitable<void> HttpServer::serveTls(tcp::socket socket, ClientConnections counted) {
    boost::system::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    const std::string address = ec ? std::string("?") : remote.address().to_string();
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *m_tls);
    beast::get_lowest_layer(stream).expires_after(kReadTimeout);
    co_await stream.async_handshake(asio::ssl::stream_base::server,
                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        m_handler.logFor(address, RequestLog::kHandshakeFailed,
                         address + " TLS handshake failed: " + ec.message());
        co_return;
    }
    co_await serve(stream, address);
    beast::get_lowest_layer(stream).expires_after(kWriteTimeout);
    co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
}

// Kept out of the coroutine: g++ 12 mishandles string temporaries in some coroutine branches.
HttpResponse HttpServer::refuse(const ReadOutcome& outcome, const std::string& address) {
    return m_handler.reject(outcome.status, outcome.message, 11, address);
}

template <class Stream>
awaitable<void> HttpServer::serve(Stream& stream, const std::string& address) {
    ConnectionCount counted(m_connections);
    beast::flat_buffer buffer(kMaxRequestBytes);
    for (;;) {
        RequestParser parser;
        beast::get_lowest_layer(stream).expires_after(kReadTimeout);
        const ReadOutcome read = co_await readRequest(stream, buffer, parser);
        if (read.kind == ReadOutcome::Kind::closed)
            co_return;

        // Lives until the answer is written: what the answer costs is counted that long.
        auto watch = std::make_shared<ClientWatch>();
        HttpResponse response;
        if (read.kind == ReadOutcome::Kind::refused) {
            response = refuse(read, address);
        } else {
            // A held poll may take its full time; the read time-out does not apply while it waits.
            beast::get_lowest_layer(stream).expires_never();
            auto held = std::make_shared<HeldRead>(m_io.get_executor());
            readWhileHeld(stream, buffer, watch, held);
            response = co_await m_handler.handle(parser.get(), address, watch);
            held->stopping = true;
            if (held->running) {
                beast::get_lowest_layer(stream).cancel();
                boost::system::error_code ec;
                while (held->running)
                    co_await held->finished.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
            if (watch->gone)
                co_return;
        }

        boost::system::error_code ec;
        beast::get_lowest_layer(stream).expires_after(kWriteTimeout);
        co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !response.keep_alive())
            co_return;
    }
}

}  // namespace crivana::server
