#pragma once

#include "platform/result.h"
#include "server/client_address.h"
#include "server/room_store.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace crivana::server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 8787;
    std::string token;
    std::optional<std::string> tlsCert;
    std::optional<std::string> tlsKey;
    StoreLimits limits;
    std::vector<Cidr> trustedProxies;
    std::size_t maxConnectionsPerClient = 64;
    /// From accept to the end of the TLS handshake.
    std::chrono::milliseconds tlsHandshakeTimeout{5000};
    /// Rooms in Redis (unix:///path or tcp://host:port) instead of this process's memory.
    std::optional<std::string> redis;
    bool quiet = false;
};

extern const char* const kUsage;

/// Reads the command line; the error says what is wrong with it.
Result<ServerOptions> parseServerOptions(const std::vector<std::string>& args);

}  // namespace crivana::server
