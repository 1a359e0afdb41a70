#pragma once

// Key names and reply reading shared by the parts of the Redis store.

#include "server/redis_connection.h"

#include <charconv>
#include <chrono>
#include <string>

namespace crivana::server::redis {

/// How long the key that says which room a peer is in outlives its last request.
inline constexpr auto kKeyMemory = std::chrono::minutes(10);

inline std::string memoryMs() {
    return std::to_string(std::chrono::milliseconds(kKeyMemory).count());
}

/// A room's member hash; the room's other keys share its prefix.
inline std::string roomKey(const std::string& roomId) {
    return "crv:{" + roomId + "}:m";
}

inline long long integerOf(const RedisValue& value) {
    if (value.type == RedisValue::Type::integer)
        return value.integer;
    long long n = 0;
    std::from_chars(value.text.data(), value.text.data() + value.text.size(), n);
    return n;
}

}  // namespace crivana::server::redis
