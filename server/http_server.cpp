#include "server/http_server.h"

#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace crivana::server {

namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kReadTimeout = std::chrono::seconds(30);
constexpr auto kWriteTimeout = std::chrono::seconds(10);
// After this many connections closed, the heap's free pages go back to the system (see trimLoop).
constexpr std::size_t kTrimAfterClosed = 256;
constexpr auto kTrimCheck = std::chrono::seconds(2);
// A ClientHello is a few hundred bytes, a couple of KB with post-quantum key shares.
constexpr std::size_t kMaxClientHello = 16 * 1024;
// What a read buffer may keep between requests; a large request's buffer is given back.
constexpr std::size_t kIdleBufferBytes = 4096;

// An answer written before the connection is closed, without a request read.
std::string closingAnswer(std::string_view statusLine, unsigned retryAfter, std::string_view body) {
    return "HTTP/1.1 " + std::string(statusLine) + "\r\nRetry-After: " + std::to_string(retryAfter) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
}
const std::string kTooManyConnections = closingAnswer(
    "429 Too Many Requests", 10, R"({"ok":false,"error":"too many connections from this address"})");
const std::string kBusy = closingAnswer("503 Service Unavailable", 5,
                                        R"({"ok":false,"error":"the server is busy, try again later"})");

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

// Reads one request into `parser`, holding no more than `buffer`'s limit. What its body will hold (once in
// the buffer, once in the request) is counted in `charge` before it is read, and refused past the budget.
template <class Stream>
awaitable<ReadOutcome> readRequest(Stream& stream, beast::flat_buffer& buffer, RequestParser& parser,
                                   RoomStore& store, std::shared_ptr<const void>& charge) {
    limitParser(parser);
    boost::system::error_code ec;
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ReadOutcome header = afterHeader(ec, parser); header.kind != ReadOutcome::Kind::request)
        co_return header;
    const std::size_t holds = buffer.capacity() + 2 * std::size_t(parser.content_length().value_or(0));
    if (!store.fits(holds))
        co_return ReadOutcome{ReadOutcome::Kind::refused, 503, "the server is busy, try again later"};
    charge = store.charge(holds);
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    co_return afterBody(ec);
}

// Appends to `bytes` until it holds `size`, no faster than they come.
awaitable<boost::system::error_code> fill(beast::tcp_stream& stream, std::string& bytes, std::size_t size) {
    boost::system::error_code ec;
    while (bytes.size() < size) {
        const std::size_t had = bytes.size();
        bytes.resize(std::min(size, had + 1024));
        const auto room = asio::buffer(bytes.data() + had, bytes.size() - had);
        const std::size_t n =
            co_await stream.async_read_some(room, asio::redirect_error(asio::use_awaitable, ec));
        bytes.resize(had + n);
        if (ec)
            co_return ec;
    }
    co_return ec;
}

// The TLS records that carry a client's ClientHello, read into `hello` in small steps: nothing of TLS is
// made for a client until its first flight is whole. Bytes that do not start a ClientHello are left for
// OpenSSL to refuse in its own words.
awaitable<boost::system::error_code> readClientHello(beast::tcp_stream& stream, std::string& hello) {
    constexpr std::size_t kHeader = 5;
    auto byte = [&hello](std::size_t i) { return std::size_t(static_cast<unsigned char>(hello[i])); };
    std::size_t record = 0;  // where the record being read starts
    std::size_t have = 0;    // handshake bytes in the records before it
    std::size_t want = 0;    // the ClientHello's length with its own header, once known
    for (;;) {
        const std::size_t header = record + kHeader;
        const boost::system::error_code headerRead = co_await fill(stream, hello, header);
        if (headerRead)
            co_return headerRead;
        const std::size_t length = byte(record + 3) << 8 | byte(record + 4);
        if (byte(record) != 0x16 || byte(record + 1) != 3 || length == 0 || length > 16384)
            co_return boost::system::error_code{};
        const std::size_t end = record + kHeader + length;
        const boost::system::error_code bodyRead = co_await fill(stream, hello, end);
        if (bodyRead)
            co_return bodyRead;
        if (want == 0) {
            const std::size_t body = record + kHeader;
            if (length < 4 || byte(body) != 1)
                co_return boost::system::error_code{};
            want = 4 + (byte(body + 1) << 16 | byte(body + 2) << 8 | byte(body + 3));
            if (want > kMaxClientHello)
                co_return boost::system::errc::make_error_code(boost::system::errc::message_size);
        }
        have += length;
        record += kHeader + length;
        if (have >= want)
            co_return boost::system::error_code{};
    }
}

}  // namespace

/// One connection, counted among the open ones, against its client's cap and against the memory budget
/// for as long as it lives. Connection coroutines still pending when the event loop is torn down are
/// destroyed after the server, so the counts are shared rather than in the server.
struct CountedConnection {
    std::shared_ptr<HttpServer::Counts> counts;
    std::shared_ptr<std::unordered_map<std::string, std::size_t>> perClient;
    std::string key;  // the client's, when it is capped
    std::shared_ptr<const void> charge;
    CountedConnection(std::shared_ptr<HttpServer::Counts> c,
                      std::shared_ptr<std::unordered_map<std::string, std::size_t>> p)
        : counts(std::move(c)), perClient(std::move(p)) {
        ++counts->open;
    }
    CountedConnection(CountedConnection&& other) noexcept
        : counts(std::move(other.counts)),
          perClient(std::move(other.perClient)),
          key(std::exchange(other.key, {})),
          charge(std::move(other.charge)) {}
    CountedConnection& operator=(CountedConnection&&) = delete;
    ~CountedConnection() {
        if (!counts)
            return;
        --counts->open;
        ++counts->closedSinceTrim;
        if (key.empty())
            return;
        if (auto it = perClient->find(key); it != perClient->end() && --it->second == 0)
            perClient->erase(it);
    }
};

asio::ssl::context serverTlsContext() {
    asio::ssl::context tls(asio::ssl::context::tls_server);
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                    asio::ssl::context::no_tlsv1_1 | asio::ssl::context::no_compression);
    SSL_CTX* context = tls.native_handle();
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
    return tls;
}

HttpServer::HttpServer(asio::io_context& io, HttpHandler& handler, HttpHandler::Log log,
                       std::optional<asio::ssl::context> tls, ConnectionLimits limits)
    : m_io(io),
      m_handler(handler),
      m_log(std::move(log)),
      m_tls(std::move(tls)),
      m_limits(limits),
      m_acceptor(io) {}

tcp::endpoint HttpServer::listen(const tcp::endpoint& endpoint) {
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(asio::socket_base::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(asio::socket_base::max_listen_connections);
    asio::co_spawn(m_io, acceptLoop(), asio::detached);
    asio::co_spawn(m_io, trimLoop(), asio::detached);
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
        // One client may not hold every descriptor: a cap per address (per /64 for IPv6), handshakes
        // counted. A proxy's clients are told apart only inside their requests.
        CountedConnection counted(m_counts, m_perClient);
        const auto remote = socket.remote_endpoint(ec);
        const std::string address = ec ? std::string() : remote.address().to_string();
        if (!address.empty() && !inNetworks(address, m_handler.trustedProxies())) {
            const std::string key = limitKey(address);
            if ((*m_perClient)[key] >= m_limits.maxPerClient) {
                if (m_perClient->at(key) == 0)
                    m_perClient->erase(key);
                // A TLS client could not read an answer before its handshake, which is what is refused.
                if (!m_tls)
                    asio::co_spawn(m_io, refuseBusy(std::move(socket), kTooManyConnections), asio::detached);
                continue;
            }
            ++(*m_perClient)[key];
            counted.key = key;
        }
        // Each connection holds a little of the memory budget: past it, new ones are refused and the
        // ones there are served on.
        if (!m_handler.store().fits(kConnectionBytes)) {
            const std::string who = address.empty() ? std::string("?") : address;
            m_handler.logFor(who, 503, who + " connection refused: the memory budget is full");
            if (!m_tls)
                asio::co_spawn(m_io, refuseBusy(std::move(socket), kBusy), asio::detached);
            continue;
        }
        counted.charge = m_handler.store().charge(kConnectionBytes);
        if (m_tls) {
            asio::co_spawn(m_io, serveTls(std::move(socket), std::move(counted)), asio::detached);
        } else {
            asio::co_spawn(m_io, servePlain(std::move(socket), std::move(counted)), asio::detached);
        }
    }
}

// glibc keeps what a flood of connections freed; once many have closed, the free pages go back to the
// system. Asio's reactor keeps a small state per descriptor, in a pool it never frees, between the
// connections' blocks: what goes back is what spans whole pages (a TLS connection's buffers, not the
// few KB of a connection that never finished its handshake, which the next ones reuse).
awaitable<void> HttpServer::trimLoop() {
    auto counts = m_counts;
    asio::steady_timer timer(m_io);
    while (m_acceptor.is_open()) {
        timer.expires_after(kTrimCheck);
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !m_acceptor.is_open())
            co_return;
        if (counts->closedSinceTrim >= kTrimAfterClosed) {
            counts->closedSinceTrim = 0;
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
        }
    }
}

awaitable<void> HttpServer::refuseBusy(tcp::socket socket, std::string_view answer) {
    boost::system::error_code ec;
    asio::steady_timer limit(m_io, kWriteTimeout);
    limit.async_wait([&socket](const boost::system::error_code& e) {
        if (!e)
            socket.close();
    });
    co_await asio::async_write(socket, asio::buffer(answer.data(), answer.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
    limit.cancel();
    socket.shutdown(tcp::socket::shutdown_both, ec);
}

awaitable<void> HttpServer::servePlain(tcp::socket socket, [[maybe_unused]] CountedConnection counted) {
    boost::system::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    const std::string address = ec ? std::string("?") : remote.address().to_string();
    beast::tcp_stream stream(std::move(socket));
    co_await serve(stream, address);
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

awaitable<void> HttpServer::serveTls(tcp::socket socket, [[maybe_unused]] CountedConnection counted) {
    boost::system::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    const std::string address = ec ? std::string("?") : remote.address().to_string();
    // One deadline from accept to the end of the handshake, however the client spreads its bytes.
    const auto deadline = std::chrono::steady_clock::now() + m_limits.handshakeTimeout;
    beast::tcp_stream tcp(std::move(socket));
    tcp.expires_at(deadline);
    std::string hello;
    ec = co_await readClientHello(tcp, hello);
    if (!ec && !m_handler.store().fits(kTlsStateBytes)) {
        m_handler.logFor(address, 503, address + " TLS handshake refused: the memory budget is full");
        co_return;
    }
    std::shared_ptr<const void> tlsCharge;
    if (!ec) {
        tlsCharge = m_handler.store().charge(kTlsStateBytes);
        beast::ssl_stream<beast::tcp_stream> stream(std::move(tcp), *m_tls);
        beast::get_lowest_layer(stream).expires_at(deadline);
        const auto first = asio::buffer(hello);
        co_await stream.async_handshake(asio::ssl::stream_base::server, first,
                                        asio::redirect_error(asio::use_awaitable, ec));
        std::string().swap(hello);
        if (!ec) {
            co_await serve(stream, address);
            beast::get_lowest_layer(stream).expires_after(kWriteTimeout);
            co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
    }
    m_handler.logFor(address, RequestLog::kHandshakeFailed,
                     address + " TLS handshake failed: " + ec.message());
}

// Kept out of the coroutine: g++ 12 mishandles string temporaries in some coroutine branches.
HttpResponse HttpServer::refuse(const ReadOutcome& outcome, const std::string& address) {
    return m_handler.reject(outcome.status, outcome.message, 11, address);
}

template <class Stream>
awaitable<void> HttpServer::serve(Stream& stream, const std::string& address) {
    beast::flat_buffer buffer(kMaxRequestBytes);
    for (;;) {
        RequestParser parser;
        std::shared_ptr<const void> requestCharge;
        beast::get_lowest_layer(stream).expires_after(kReadTimeout);
        const ReadOutcome read =
            co_await readRequest(stream, buffer, parser, m_handler.store(), requestCharge);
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
        if (buffer.size() == 0 && buffer.capacity() > kIdleBufferBytes)
            buffer.shrink_to_fit();
    }
}

}  // namespace crivana::server
