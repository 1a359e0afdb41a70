/*
 * Starts the signaling server and keeps it running until SIGINT or SIGTERM. Options choose between
 * a Redis store and an in-process one; HttpHandler answers requests from that store, and
 * HttpServer feeds the handler from the socket. All of them share one io_context and hold
 * references to locals of main, so the declaration order matters: users are destroyed before what
 * they use. Bad options or TLS files end with exit code 2, a failed listen with 1, a normal
 * shutdown with 0.
 */
#include "server/http_server.h"
#include "server/memory_room_store.h"
#include "server/redis_room_store.h"
#include "server/server_options.h"

#include <sys/resource.h>

#include <cstdio>
#include <iostream>

using namespace crivana::server;

namespace {

void logLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Every held poll is an open socket; take all the descriptors the system allows.
void raiseDescriptorLimit() {
    rlimit limit{};
    // Only the soft limit moves, up to the hard one, which needs no privilege. If either call
    // fails, the server goes on with the limit it had.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr, "crivana-signal: %s\n%s", options.error().message.c_str(), kUsage);
        return 2;
    }
    raiseDescriptorLimit();

    // One thread runs this loop, and MemoryRoomStore relies on that: it takes no locks.
    asio::io_context io(1);
    const auto quiet = options->quiet;
    // Quiet silences only this log; the start-up errors below go straight to stderr.
    HttpHandler::Log log = [quiet](const std::string& line) {
        if (!quiet)
            logLine(line);
    };

    std::optional<asio::ssl::context> tls;
    if (options->tlsCert) {
        tls.emplace(serverTlsContext());
        boost::system::error_code ec;
        tls->use_certificate_chain_file(*options->tlsCert, ec);
        // The key is tried only after the certificate loaded, so ec still holds the first failure.
        if (!ec)
            tls->use_private_key_file(*options->tlsKey, asio::ssl::context::pem, ec);
        if (ec) {
            std::fprintf(stderr, "crivana-signal: cannot load the TLS certificate or key: %s\n",
                         ec.message().c_str());
            return 2;
        }
    }

    std::unique_ptr<RoomStore> store;
    if (options->redis) {
        // Requests get 503 until Redis answers; the store keeps trying meanwhile.
        auto shared = std::make_unique<RedisRoomStore>(io.get_executor(), options->limits,
                                                       *parseRedisAddress(*options->redis), log);
        shared->start();
        store = std::move(shared);
    } else {
        auto memory = std::make_unique<MemoryRoomStore>(io.get_executor(), options->limits, log);
        memory->startExpiry();
        store = std::move(memory);
    }
    HttpHandler handler(*store, options->token, log, options->trustedProxies);
    HttpServer server(io, handler, log, std::move(tls),
                      ConnectionLimits{options->maxConnectionsPerClient, options->tlsHandshakeTimeout});

    asio::ip::tcp::endpoint bound;
    try {
        bound = server.listen({asio::ip::make_address(options->host), options->port});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crivana-signal: cannot listen on %s:%u: %s\n", options->host.c_str(),
                     options->port, e.what());
        return 1;
    }
    std::cout << "crivana-signal listening on " << (options->tlsCert ? "https://" : "http://")
              << (bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                          : bound.address().to_string())
              << ":" << bound.port() << "/signal.php" << std::endl;

    asio::signal_set signals(io, SIGINT, SIGTERM);
    asio::steady_timer grace(io);
    signals.async_wait([&](const boost::system::error_code& ec, int) {
        if (ec)
            return;
        log("crivana-signal: shutting down");
        server.stop();
        store->releaseAll();
        // Let the released polls write their answers, then stop.
        grace.expires_after(std::chrono::milliseconds(200));
        // The expiry loop and open sockets could keep run() busy; stop() makes it return
        // regardless.
        grace.async_wait([&](const boost::system::error_code&) { io.stop(); });
    });

    io.run();
    return 0;
}
