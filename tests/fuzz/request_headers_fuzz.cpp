// Feeds arbitrary bytes to what the server reads from request headers: the forwarded-for list, a
// network list, the peer key.
#include "server/client_address.h"
#include "server/signal_request.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace crivana::server;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const auto trusted = parseCidrs("10.0.0.0/8,2001:db8::/32,127.0.0.1");
    const std::string client = clientAddress("10.1.1.1", text, *trusted);
    // The answer is the proxy itself or an address the header named.
    if (client != "10.1.1.1" && text.find(client) == std::string_view::npos && !inNetworks(client, *trusted))
        std::abort();
    (void)limitKey(client);
    (void)limitKey(std::string(text));
    (void)parseCidrs(text);
    (void)isValidPeerKey(text);
    return 0;
}
