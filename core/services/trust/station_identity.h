#pragma once

#include "platform/result.h"

#include <QString>

#include <memory>
#include <string>
#include <string_view>

namespace crivana {

/// Why a station's key could not be had; `Error::code` holds one of these.
enum class IdentityError { none, unreadable, malformed, unwritable };

/// A station's long-term key pair (ECDSA P-256, which OpenSSL and browsers' WebCrypto both have).
/// Public keys travel as base64 of their SubjectPublicKeyInfo DER ("spki" in WebCrypto); signatures
/// as base64 of the raw r||s pair, 64 bytes (WebCrypto's ECDSA output), over SHA-256 of the data.
class StationIdentity {
public:
    /// The key kept at `path` (PEM, PKCS#8), or a new one written there, readable by its owner only,
    /// when no file is there. A file that is there but cannot be read or is not such a key is an
    /// error, never replaced: remembered stations know this key.
    static Result<StationIdentity> loadOrCreate(const QString& path);
    /// A new key over whatever is at `path`: every station that knew the old one must pair again.
    static Result<StationIdentity> reset(const QString& path);
    /// A new key kept in memory only.
    static StationIdentity ephemeral();

    const std::string& publicKey() const { return m_publicKey; }
    /// What a person compares: "4F2A 91C0 …", see `fingerprintOf`.
    std::string fingerprint() const { return fingerprintOf(m_publicKey); }
    /// Base64 of the raw r||s signature over `data`.
    std::string sign(std::string_view data) const;
    /// 32 bytes (hex) that only the holder of this key can make for `label`, the same each time:
    /// HMAC-SHA256 under the private key. A station that comes back after a crash is known by them.
    std::string secretFor(std::string_view label) const;

    /// True only for a well-formed P-256 `publicKey` whose signature over `data` it is.
    static bool verify(std::string_view publicKey, std::string_view data, std::string_view signature);
    /// The first 32 hex digits (upper case) of SHA-256 over the key's DER, in groups of four
    /// separated by spaces; empty for text that is not base64.
    static std::string fingerprintOf(std::string_view publicKey);
    /// A P-256 public key as stations send it (base64 SPKI DER), and nothing more.
    static bool isPublicKey(std::string_view publicKey);

private:
    struct Key;
    StationIdentity(std::shared_ptr<Key> key, std::string publicKey);
    std::shared_ptr<Key> m_key;
    std::string m_publicKey;
};

/// 16 bytes from the system's secure random source, base64.
std::string freshNonce();
/// Base64 of SHA-256 over `data`.
std::string sha256Base64(std::string_view data);
/// The six digits two people compare when a parent pairs: from both keys, the baby station's nonce
/// and the parent's secret (which the parent committed to before it saw that nonce).
std::string pairingCode(std::string_view babyKey, std::string_view parentKey, std::string_view babyNonce,
                        std::string_view parentSecret);

}  // namespace crivana
