/*
 * Runs a real HTTP or HTTPS server inside the test process, on a loopback port and with a
 * memory-backed room store. The constructor builds store, handler and server on one io_context,
 * starts listening, and only then starts the thread that runs the context. From then on that
 * thread owns the server's state: queries from a test are posted to it and waited for, while log
 * lines are shared under a mutex. The destructor stops the context and joins the thread before
 * anything is torn down.
 */
#include "signal_server_thread.h"

#include "server/http_server.h"
#include "server/memory_room_store.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace crivana::test {

namespace {

// A TLS context of the server's kind with a certificate for localhost, made in memory.
server::asio::ssl::context selfSignedContext() {
    auto tls = server::serverTlsContext();
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        // Valid from now for 3600 seconds, so it is made afresh for each TLS server.
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        // Issuer equals subject and the key signs its own certificate, which makes it self-signed.
        X509_set_issuer_name(cert, name);
        ok = X509_sign(cert, key, EVP_sha256()) > 0 &&
             SSL_CTX_use_certificate(tls.native_handle(), cert) == 1 &&
             SSL_CTX_use_PrivateKey(tls.native_handle(), key) == 1;
    }
    // The TLS context holds its own references by now, and both calls accept null, so this also
    // covers failed creation.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok)
        throw std::runtime_error("no test certificate");
    return tls;
}

}  // namespace

// Members are destroyed in reverse order, so server, handler and store go before the io_context,
// log and mutex they use.
struct SignalServerThread::State {
    std::string token;
    server::asio::io_context io{1};
    mutable std::mutex mutex;
    std::vector<std::string> log;
    unsigned short port = 0;
    bool tls = false;
    std::unique_ptr<server::MemoryRoomStore> store;
    std::unique_ptr<server::HttpHandler> handler;
    std::unique_ptr<server::HttpServer> http;
    std::thread thread;
};

SignalServerThread::SignalServerThread(std::string token, server::StoreLimits limits,
                                       std::size_t maxConnectionsPerClient, std::string trustedProxies)
    : SignalServerThread(
          Config{std::move(token), limits, maxConnectionsPerClient, std::move(trustedProxies)}) {}

SignalServerThread::SignalServerThread(Config config) : d(std::make_unique<State>()) {
    d->token = std::move(config.token);
    d->tls = config.tls;
    // Captures the State address, which stays fixed because it lives on the heap.
    auto log = [state = d.get()](const std::string& line) {
        std::lock_guard lock(state->mutex);
        state->log.push_back(line);
    };
    d->store = std::make_unique<server::MemoryRoomStore>(d->io.get_executor(), config.limits, log);
    d->store->startExpiry();
    auto proxies = server::parseCidrs(config.trustedProxies);
    // A proxy list that does not parse counts as empty.
    d->handler = std::make_unique<server::HttpHandler>(*d->store, d->token, log,
                                                       proxies ? *proxies : std::vector<server::Cidr>{});
    std::optional<server::asio::ssl::context> tls;
    if (config.tls)
        tls.emplace(selfSignedContext());
    d->http = std::make_unique<server::HttpServer>(
        d->io, *d->handler, log, std::move(tls),
        server::ConnectionLimits{config.maxConnectionsPerClient, config.handshakeTimeout});
    // Port 0 lets the system pick a free port, so parallel tests don't collide. It is stored
    // before the thread starts and not changed later, so reading it needs no lock.
    d->port = d->http->listen({server::asio::ip::make_address("127.0.0.1"), 0}).port();
    d->thread = std::thread([state = d.get()] { state->io.run(); });
}

SignalServerThread::~SignalServerThread() {
    // Makes run() return even with connections open; without it the join would wait on them.
    d->io.stop();
    d->thread.join();
}

unsigned short SignalServerThread::port() const {
    return d->port;
}
std::string SignalServerThread::endpoint() const {
    return std::string(d->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(d->port) + "/signal.php";
}
const std::string& SignalServerThread::token() const {
    return d->token;
}

std::vector<std::string> SignalServerThread::logLines() const {
    std::lock_guard lock(d->mutex);
    return d->log;
}

// Runs on the server thread, so the store needs no lock. Capturing the local promise by reference
// works because get() blocks until the posted task has set it. Calling this from the server thread
// itself would deadlock.
server::StoreStats SignalServerThread::stats() const {
    std::promise<server::StoreStats> result;
    server::asio::post(d->io, [&] { result.set_value(d->store->stats()); });
    return result.get_future().get();
}

std::size_t SignalServerThread::openConnections() const {
    std::promise<std::size_t> result;
    server::asio::post(d->io, [&] { result.set_value(d->http->openConnections()); });
    return result.get_future().get();
}

bool SignalServerThread::memoryFits(std::size_t bytes) const {
    std::promise<bool> result;
    server::asio::post(d->io, [&] { result.set_value(d->store->fits(bytes)); });
    return result.get_future().get();
}

}  // namespace crivana::test
