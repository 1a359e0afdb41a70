// Feeds arbitrary bytes to the server's request parsing: body and request target.
#include "server/signal_request.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// An input the parser rejects is a normal outcome. One it accepts must pass the checks below, and
// abort() turns a broken rule into a crash that libFuzzer reports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace crivana::server;
    // The view keeps the length, so zero bytes inside the input reach the parser.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto request = parseSignalRequest(text);
    if (request) {
        if (!isValidRoomId(request->roomId) || !isValidPeerId(request->peerId))
            std::abort();
        if (request->action == Action::send && !request->message.is_object())
            std::abort();
        if (request->since < 0)
            std::abort();
    }
    return 0;
}
