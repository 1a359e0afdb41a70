/*
 * Declares an HTTP server that runs its accept loop and its connections as coroutines on one
 * io_context, over plain sockets or TLS. The open connections are counted in total, and a map
 * holds counts by string key for the per-client limit.
 */
#pragma once

#include "server/http_handler.h"
#include "server/request_reader.h"

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <optional>
#include <unordered_map>

namespace crivana::server {

struct ClientConnections;

/// Accepts connections and serves each with its own coroutine; HTTPS when given a TLS context.
class HttpServer {
public:
    // Without a TLS context the server speaks plain HTTP.
    HttpServer(asio::io_context& io, HttpHandler& handler, HttpHandler::Log log,
               std::optional<asio::ssl::context> tls = std::nullopt,
               std::size_t maxConnectionsPerClient = 64);

    /// Binds and starts accepting; returns the bound endpoint (port 0 picks a free one).
    asio::ip::tcp::endpoint listen(const asio::ip::tcp::endpoint& endpoint);
    void stop();
    // Reads the counter without a lock, so call it from the thread that runs the io_context.
    std::size_t openConnections() const { return *m_connections; }

private:
    awaitable<void> acceptLoop();
    HttpResponse refuse(const ReadOutcome& outcome, const std::string& address);
    template <class Stream>
    awaitable<void> serve(Stream& stream, const std::string& address);
    // Socket and counted are taken by value, so the coroutine frame owns both until it ends.
    awaitable<void> servePlain(asio::ip::tcp::socket socket, ClientConnections counted);
    awaitable<void> serveTls(asio::ip::tcp::socket socket, ClientConnections counted);
    awaitable<void> refuseBusy(asio::ip::tcp::socket socket);

    // Held by reference, like the handler below: both must outlive the server.
    asio::io_context& m_io;
    HttpHandler& m_handler;
    HttpHandler::Log m_log;
    std::optional<asio::ssl::context> m_tls;
    asio::ip::tcp::acceptor m_acceptor;
    // Being shared, the counter stays valid for a holder of a copy even after the server is gone.
    std::shared_ptr<std::size_t> m_connections = std::make_shared<std::size_t>(0);
    std::size_t m_maxPerClient;
    std::shared_ptr<std::unordered_map<std::string, std::size_t>> m_perClient =
        std::make_shared<std::unordered_map<std::string, std::size_t>>();
    std::chrono::steady_clock::time_point m_lastAcceptLog;
    std::size_t m_acceptFailures = 0;
};

}  // namespace crivana::server
