/*
 * Decides which address a request is counted against. Every address is reduced to the same 16
 * bytes, IPv4 in its mapped IPv6 form, so one bit comparison serves both families. The parsed
 * proxy networks let clientAddress walk the forwarded list back to the first hop outside them, and
 * limitKey then turns that address into the key for the limits.
 */
#include "server/client_address.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>
#include <optional>

namespace crivana::server {

namespace asio = boost::asio;

namespace {

std::optional<std::array<std::uint8_t, 16>> bytesOf(std::string_view text) {
    boost::system::error_code ec;
    auto address = asio::ip::make_address(std::string(text), ec);
    if (ec)
        return std::nullopt;
    if (address.is_v4())
        return asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes();
    return address.to_v6().to_bytes();
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Compares only the first `prefix` bits, so host bits set in the network do not matter, and a
// prefix of 0 matches everything. Bit 9, for example, is mask 0x40 of byte 1.
bool contains(const Cidr& network, const std::array<std::uint8_t, 16>& bytes) {
    for (int bit = 0; bit < network.prefix; ++bit) {
        const int mask = 0x80 >> (bit % 8);
        if ((network.bytes[bit / 8] & mask) != (bytes[bit / 8] & mask))
            return false;
    }
    return true;
}

}  // namespace

// One bad item fails the whole list, while empty items are skipped; empty text gives an empty
// list, with which no proxy is trusted.
Result<std::vector<Cidr>> parseCidrs(std::string_view text) {
    std::vector<Cidr> networks;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty())
            continue;
        const auto slash = item.find('/');
        const auto bytes = bytesOf(item.substr(0, slash));
        if (!bytes)
            return Error{"not an address: " + std::string(item)};
        // The notation decides the range: an address written with a colon takes 0 to 128, even an
        // IPv4-mapped one.
        const bool v4 = item.substr(0, slash).find(':') == std::string_view::npos;
        Cidr network{*bytes, 128};
        if (slash != std::string_view::npos) {
            const std::string_view bits = item.substr(slash + 1);
            int prefix = -1;
            auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
            // The end check refuses trailing characters such as "8x", and "/" with nothing after
            // it fails in from_chars.
            if (ec != std::errc{} || end != bits.data() + bits.size() || prefix < 0 ||
                prefix > (v4 ? 32 : 128))
                return Error{"not a prefix length: " + std::string(item)};
            network.prefix = v4 ? 96 + prefix : prefix;
        }
        networks.push_back(network);
    }
    return networks;
}

bool inNetworks(std::string_view address, const std::vector<Cidr>& networks) {
    const auto bytes = bytesOf(address);
    if (!bytes)
        return false;
    for (const auto& network : networks)
        if (contains(network, *bytes))
            return true;
    return false;
}

std::string clientAddress(const std::string& connection, std::string_view forwardedFor,
                          const std::vector<Cidr>& trustedProxies) {
    // The header counts only when the connection itself comes from a trusted proxy; anyone else
    // could write what they like in it.
    if (trustedProxies.empty() || !inNetworks(connection, trustedProxies))
        return connection;
    // Each proxy appends the address it was reached from; the entries left of the first stranger
    // are whatever the client chose to send.
    std::string client = connection;
    while (!forwardedFor.empty()) {
        const auto comma = forwardedFor.rfind(',');
        const std::string_view entry =
            trim(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1));
        forwardedFor = comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
        if (!bytesOf(entry))
            break;  // garbage: the last good hop stands
        // Set before the trust test, so if every entry is a trusted proxy the left-most one is the
        // result.
        client = std::string(entry);
        if (!inNetworks(entry, trustedProxies))
            break;
    }
    return client;
}

std::string limitKey(const std::string& address) {
    boost::system::error_code ec;
    auto parsed = asio::ip::make_address(address, ec);
    if (ec)
        return address;
    // Without unwrapping, all mapped IPv4 clients would share one key, since their first 64 bits
    // are all zero.
    if (parsed.is_v6() && parsed.to_v6().is_v4_mapped())
        parsed = asio::ip::make_address_v4(asio::ip::v4_mapped, parsed.to_v6());
    if (parsed.is_v4())
        return parsed.to_string();
    auto bytes = parsed.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace crivana::server
