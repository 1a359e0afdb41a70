#pragma once

// Comparing secrets, and telling rooms apart in the log without naming their PINs.

#include <string>
#include <string_view>

namespace crivana::server {

/// Compares in time that depends only on the lengths, so a wrong token reveals nothing of the right one.
bool tokensEqual(std::string_view given, std::string_view expected);

/// What a peer key is kept as in Redis: its SHA-1 in hex, the digest Redis's scripts can make of a
/// binding kept the old way. A peer key is 128 random bits, which SHA-1's known weakness (collisions)
/// leaves alone; the key itself is never stored.
std::string peerKeyDigest(std::string_view key);

/// A random key for `keyedTag`, new in each process.
std::string newTagKey();
/// A short keyed hash of `text` (8 hex digits): the same room reads the same in one run's log,
/// and the PIN cannot be worked back from it without the key.
std::string keyedTag(const std::string& key, std::string_view text);

}  // namespace crivana::server
