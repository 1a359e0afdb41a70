#pragma once

#include "models/device_role.h"

#include <optional>
#include <string>
#include <string_view>

namespace crivana::trust {

/// The version of the pairing and proof messages this station speaks.
constexpr int kVersion = 1;

/// The DTLS certificate fingerprint of a description ("SHA-256 AB:CD:…", upper case): empty when it
/// has none, none when it carries two different ones (a description that could swap certificates).
std::optional<std::string> dtlsFingerprint(const std::string& sdp);

/// What a station signs to prove its key on a connection: the other side's fresh nonce and the
/// fingerprint of its own description, under its role (a proof is never good for the other side).
std::string proofData(DeviceRole signer, std::string_view otherNonce, std::string_view fingerprint);

/// A name another station gives itself, fit to show: control characters out, trimmed, at most 40
/// characters.
std::string cleanName(std::string_view name);

}  // namespace crivana::trust
