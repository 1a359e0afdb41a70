/*
 * Compares tokens, digests peer keys and makes the short keyed tags that stand for a text in the
 * log, using OpenSSL for the hashing and the random bytes.
 */
#include "server/secrets.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace crivana::server {

bool tokensEqual(std::string_view given, std::string_view expected) {
    // The length has to count by itself: "abab" given for "ab" matches at each step below, since
    // the expected text repeats, and is refused only by this 1.
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    // Runs to the end even after a mismatch, as stopping early would tell how many characters were
    // right.
    for (std::size_t i = 0; i < given.size(); ++i) {
        diff |= static_cast<unsigned char>(given[i] ^ (expected.empty() ? 0 : expected[i % expected.size()]));
    }
    return diff == 0 && !expected.empty();
}

std::string peerKeyDigest(std::string_view key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("no SHA-1 for a peer key");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 15]);
    }
    return hex;
}

std::string newTagKey() {
    std::string key(32, '\0');
    // A failure throws, so a key left at its initial zeros is never returned.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size())) != 1)
        throw std::runtime_error("no random bytes for the log key");
    return key;
}

std::string keyedTag(const std::string& key, std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string tag;
    // Four bytes of the digest, two digits each, make the 8 digits.
    for (unsigned i = 0; i < 4 && i < length; ++i) {
        tag.push_back(kHex[digest[i] >> 4]);
        tag.push_back(kHex[digest[i] & 15]);
    }
    return tag;
}

}  // namespace crivana::server
