#pragma once

#include "server/room_store.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace crivana::test {

/// The real signaling server on 127.0.0.1 with a free port, run on its own thread for one test.
class SignalServerThread {
public:
    struct Config {
        std::string token = "testtoken123";
        server::StoreLimits limits = {};
        std::size_t maxConnectionsPerClient = 64;
        std::string trustedProxies = {};
        /// HTTPS, with a self-signed certificate for localhost made for the server.
        bool tls = false;
        std::chrono::milliseconds handshakeTimeout{5000};
    };
    explicit SignalServerThread(Config config);
    explicit SignalServerThread(std::string token = "testtoken123", server::StoreLimits limits = {},
                                std::size_t maxConnectionsPerClient = 64, std::string trustedProxies = {});
    ~SignalServerThread();

    unsigned short port() const;
    /// The "/signal.php" address, without the token.
    std::string endpoint() const;
    const std::string& token() const;
    /// The server's log lines so far.
    std::vector<std::string> logLines() const;
    /// Read on the server's own thread.
    server::StoreStats stats() const;
    /// Every accepted connection, TLS handshakes among them.
    std::size_t openConnections() const;
    /// Whether `bytes` more fit the memory budget now.
    bool memoryFits(std::size_t bytes) const;

private:
    struct State;
    std::unique_ptr<State> d;
};

}  // namespace crivana::test
