#include "server/client_address.h"

#include <gtest/gtest.h>

using namespace crivana::server;

TEST(ClientAddress, LimitsCountIPv4ByAddressAndIPv6ByItsSlash64) {
    const std::pair<const char*, const char*> cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},  // a mapped IPv4 client is that client
        {"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"not-an-address", "not-an-address"},
    };
    for (const auto& [address, key] : cases)
        EXPECT_EQ(limitKey(address), key) << address;
}

TEST(ClientAddress, ForwardedForIsReadOnlyFromTrustedProxies) {
    const auto trusted = parseCidrs("10.0.0.0/8, 2001:db8:ff::/48,192.0.2.1");
    ASSERT_TRUE(trusted);
    struct Case {
        const char* connection;
        const char* forwardedFor;
        const char* client;
    };
    const Case cases[] = {
        {"198.51.100.1", "203.0.113.5", "198.51.100.1"},       // not a proxy: the header is the client's own
        {"10.1.2.3", "203.0.113.5", "203.0.113.5"},            // a proxy
        {"10.1.2.3", "1.2.3.4, 203.0.113.5", "203.0.113.5"},   // the client put 1.2.3.4 there
        {"10.1.2.3", "203.0.113.5, 10.9.9.9", "203.0.113.5"},  // two proxies
        {"192.0.2.1", "2001:db8::1", "2001:db8::1"},
        {"2001:db8:ff:1::2", "203.0.113.5", "203.0.113.5"},
        {"10.1.2.3", "", "10.1.2.3"},                   // no header: the proxy itself
        {"10.1.2.3", "garbage, 10.2.2.2", "10.2.2.2"},  // the last good hop stands
        {"192.0.2.2", "203.0.113.5", "192.0.2.2"},      // a single trusted address only
    };
    for (const auto& c : cases)
        EXPECT_EQ(clientAddress(c.connection, c.forwardedFor, *trusted), c.client)
            << c.connection << " / " << c.forwardedFor;
}

TEST(ClientAddress, BadNetworksAreRefused) {
    for (const char* text : {"10.0.0.0/33", "10.0.0.0/x", "example.org", "2001:db8::/129", "10.0.0.0/"})
        EXPECT_FALSE(parseCidrs(text)) << text;
    EXPECT_TRUE(parseCidrs("")->empty());
}
