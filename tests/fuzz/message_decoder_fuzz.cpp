// Feeds arbitrary bytes to the signaling message decoder: it must never crash, and what it
// decodes must survive encoding and decoding again unchanged.
#include "models/recording_sink.h"
#include "models/signaling_message.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace crivana;
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    auto message = SignalingMessage::fromJson(json);
    if (!message)
        return 0;

    for (const char* key : {"active", "elapsedMs", "segment", "sdpMLineIndex"}) {
        (void)lenientBool(message->payloadValue(key));
        (void)lenientInt(message->payloadValue(key));
    }
    (void)recordingSinkFromName(message->payloadText("sink"));

    const Json encoded = message->toJson();
    auto again = SignalingMessage::fromJson(encoded);
    if (!again || again->toJson() != encoded)
        std::abort();
    return 0;
}
