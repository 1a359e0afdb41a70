/*
 * Builds the room store, HTTP handler and server around one io_context, opens the port, then runs
 * the context on a thread of its own. From then on questions to the store and server are posted to
 * that thread and answered through a future, while log lines are shared under a mutex. The port
 * and token stay as the constructor set them. The destructor stops the context and joins the
 * thread before anything is destroyed.
 */
#include "signal_server_thread.h"

#include "server/http_server.h"
#include "server/memory_room_store.h"

#include <future>
#include <mutex>
#include <thread>

namespace crivana::test {

// Order matters: members are destroyed from the bottom up, so the server goes before the handler
// it uses, the handler before the store, and the log and context last.
struct SignalServerThread::State {
    std::string token;
    server::asio::io_context io{1};
    mutable std::mutex mutex;
    std::vector<std::string> log;
    unsigned short port = 0;
    std::unique_ptr<server::MemoryRoomStore> store;
    std::unique_ptr<server::HttpHandler> handler;
    std::unique_ptr<server::HttpServer> http;
    std::thread thread;
};

SignalServerThread::SignalServerThread(std::string token, server::StoreLimits limits,
                                       std::size_t maxConnectionsPerClient, std::string trustedProxies)
    : d(std::make_unique<State>()) {
    d->token = std::move(token);
    auto log = [state = d.get()](const std::string& line) {
        std::lock_guard lock(state->mutex);
        state->log.push_back(line);
    };
    d->store = std::make_unique<server::MemoryRoomStore>(d->io.get_executor(), limits, log);
    d->store->startExpiry();
    // A list that does not parse counts as no proxies.
    auto proxies = server::parseCidrs(trustedProxies);
    d->handler = std::make_unique<server::HttpHandler>(*d->store, d->token, log,
                                                       proxies ? *proxies : std::vector<server::Cidr>{});
    d->http =
        std::make_unique<server::HttpServer>(d->io, *d->handler, log, std::nullopt, maxConnectionsPerClient);
    // Done before the thread starts, so the port is known and clients can connect once the
    // constructor returns.
    d->port = d->http->listen({server::asio::ip::make_address("127.0.0.1"), 0}).port();
    d->thread = std::thread([state = d.get()] { state->io.run(); });
}

SignalServerThread::~SignalServerThread() {
    d->io.stop();
    d->thread.join();
}

unsigned short SignalServerThread::port() const {
    return d->port;
}
std::string SignalServerThread::endpoint() const {
    return "http://127.0.0.1:" + std::to_string(d->port) + "/signal.php";
}
const std::string& SignalServerThread::token() const {
    return d->token;
}

std::vector<std::string> SignalServerThread::logLines() const {
    std::lock_guard lock(d->mutex);
    return d->log;
}

server::StoreStats SignalServerThread::stats() const {
    // The posted lambda refers to this local, which works because `get` blocks until it has run.
    // Called on the server's own thread, this would wait for itself.
    std::promise<server::StoreStats> result;
    server::asio::post(d->io, [&] { result.set_value(d->store->stats()); });
    return result.get_future().get();
}

std::size_t SignalServerThread::openConnections() const {
    std::promise<std::size_t> result;
    server::asio::post(d->io, [&] { result.set_value(d->http->openConnections()); });
    return result.get_future().get();
}

}  // namespace crivana::test
