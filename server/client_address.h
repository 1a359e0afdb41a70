#pragma once

// Who a request comes from, as the limits count it: the client behind trusted reverse proxies,
// and an IPv6 client by its /64 (one subscriber holds all of it).

#include "platform/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace crivana::server {

struct Cidr {
    std::array<std::uint8_t, 16> bytes{};  // IPv4 as IPv4-mapped IPv6
    int prefix = 128;                      // over the 128 bits
};

/// "10.0.0.0/8,2001:db8::/32,192.0.2.7"; a bare address is a network of one.
Result<std::vector<Cidr>> parseCidrs(std::string_view text);

/// Whether the address (text) lies in one of the networks; false for text that is no address.
bool inNetworks(std::string_view address, const std::vector<Cidr>& networks);

/// The client's address: the connection's own, or, when that is a trusted proxy, the right-most
/// entry of X-Forwarded-For that is not a trusted proxy itself.
std::string clientAddress(const std::string& connection, std::string_view forwardedFor,
                          const std::vector<Cidr>& trustedProxies);

/// What the per-client limits count by: an IPv4 address, or the /64 of an IPv6 address.
std::string limitKey(const std::string& address);

}  // namespace crivana::server
