#pragma once

#include "server/http_handler.h"
#include "server/request_reader.h"

#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>

namespace crivana::server {

struct CountedConnection;

/// What one client's connections may take of the server.
struct ConnectionLimits {
    /// Open connections per client address (per /64 for IPv6), TLS handshakes among them.
    std::size_t maxPerClient = 64;
    /// From accept to the end of the TLS handshake.
    std::chrono::milliseconds handshakeTimeout{5000};
};

/// What an open connection counts against the memory budget: its coroutine, socket, timers and first
/// reads (bench/idle_connections.py measures 3.6 KB before a TLS handshake, 4.5 KB in plain HTTP).
inline constexpr std::size_t kConnectionBytes = 5 * 1024;
/// What a TLS connection counts besides, from its whole ClientHello on: Asio's two record buffers and
/// its BIO pair, OpenSSL's state (75 KB in all measured for a connection idle after its handshake).
inline constexpr std::size_t kTlsStateBytes = 72 * 1024;

/// A TLS server context with the server's settings (TLS 1.2 and later, no renegotiation, no session
/// cache in memory: sessions resume from tickets the clients keep); the certificate goes on top.
asio::ssl::context serverTlsContext();

/// Accepts connections and serves each with its own coroutine; HTTPS when given a TLS context.
class HttpServer {
public:
    HttpServer(asio::io_context& io, HttpHandler& handler, HttpHandler::Log log,
               std::optional<asio::ssl::context> tls = std::nullopt, ConnectionLimits limits = {});

    /// Binds and starts accepting; returns the bound endpoint (port 0 picks a free one).
    asio::ip::tcp::endpoint listen(const asio::ip::tcp::endpoint& endpoint);
    void stop();
    /// Every accepted connection until it closes, TLS handshakes among them.
    std::size_t openConnections() const { return m_counts->open; }

    /// Connection state shared with the connection coroutines, which may outlive the server.
    struct Counts {
        std::size_t open = 0;
        std::size_t closedSinceTrim = 0;
    };

private:
    awaitable<void> acceptLoop();
    awaitable<void> trimLoop();
    HttpResponse refuse(const ReadOutcome& outcome, const std::string& address);
    template <class Stream>
    awaitable<void> serve(Stream& stream, const std::string& address);
    awaitable<void> servePlain(asio::ip::tcp::socket socket, CountedConnection counted);
    awaitable<void> serveTls(asio::ip::tcp::socket socket, CountedConnection counted);
    awaitable<void> refuseBusy(asio::ip::tcp::socket socket, std::string_view answer);

    asio::io_context& m_io;
    HttpHandler& m_handler;
    HttpHandler::Log m_log;
    std::optional<asio::ssl::context> m_tls;
    ConnectionLimits m_limits;
    asio::ip::tcp::acceptor m_acceptor;
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
    std::shared_ptr<std::unordered_map<std::string, std::size_t>> m_perClient =
        std::make_shared<std::unordered_map<std::string, std::size_t>>();
    std::chrono::steady_clock::time_point m_lastAcceptLog;
    std::size_t m_acceptFailures = 0;
};

}  // namespace crivana::server
