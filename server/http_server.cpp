#include "server/http_server.h"

#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

namespace crivana::server {

namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kReadTimeout = std::chrono::seconds(30);
constexpr auto kWriteTimeout = std::chrono::seconds(10);
constexpr std::uint32_t kHeaderLimit = 8 * 1024;

// Connection coroutines still pending when the event loop is torn down are destroyed after the server,
// so they share the counter rather than point into the server.
struct ConnectionCount {
    std::shared_ptr<std::size_t> count;
    explicit ConnectionCount(std::shared_ptr<std::size_t> c) : count(std::move(c)) { ++*count; }
    ~ConnectionCount() { --*count; }
};

}  // namespace

HttpServer::HttpServer(asio::io_context& io, HttpHandler& handler, HttpHandler::Log log,
                       std::optional<asio::ssl::context> tls)
    : m_io(io), m_handler(handler), m_log(std::move(log)), m_tls(std::move(tls)), m_acceptor(io) {}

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
            // Out of descriptors and the like: note it and keep accepting once the load eases.
            m_log(std::string("accept failed: ") + ec.message());
            asio::steady_timer pause(m_io, std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        if (m_tls) {
            asio::co_spawn(m_io, serveTls(std::move(socket)), asio::detached);
        } else {
            asio::co_spawn(m_io, servePlain(std::move(socket)), asio::detached);
        }
    }
}

awaitable<void> HttpServer::servePlain(tcp::socket socket) {
    boost::system::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    const std::string address = ec ? std::string("?") : remote.address().to_string();
    beast::tcp_stream stream(std::move(socket));
    co_await serve(stream, address);
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

awaitable<void> HttpServer::serveTls(tcp::socket socket) {
    boost::system::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    const std::string address = ec ? std::string("?") : remote.address().to_string();
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *m_tls);
    beast::get_lowest_layer(stream).expires_after(kReadTimeout);
    co_await stream.async_handshake(asio::ssl::stream_base::server,
                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        m_log(address + " TLS handshake failed: " + ec.message());
        co_return;
    }
    co_await serve(stream, address);
    beast::get_lowest_layer(stream).expires_after(kWriteTimeout);
    co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
}

// Kept out of the coroutine: g++ 12 mishandles string temporaries in some coroutine branches.
HttpResponse HttpServer::rejectUnreadable(const boost::system::error_code& ec, const std::string& address) {
    if (ec == http::error::body_limit)
        return m_handler.reject(413, "body over 64 KiB", 11, address);
    return m_handler.reject(400, "malformed HTTP request: " + ec.message(), 11, address);
}

template <class Stream>
awaitable<void> HttpServer::serve(Stream& stream, const std::string& address) {
    ConnectionCount counted(m_connections);
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(kHeaderLimit);
        parser.body_limit(kMaxBodyBytes);
        beast::get_lowest_layer(stream).expires_after(kReadTimeout);
        boost::system::error_code ec;
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
            co_return;
        }

        HttpResponse response;
        if (ec) {
            response = rejectUnreadable(ec, address);
        } else {
            // A held poll may take its full time; the read time-out does not apply while it waits.
            beast::get_lowest_layer(stream).expires_never();
            response = co_await m_handler.handle(parser.get(), address);
        }

        beast::get_lowest_layer(stream).expires_after(kWriteTimeout);
        co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !response.keep_alive())
            co_return;
    }
}

}  // namespace crivana::server
