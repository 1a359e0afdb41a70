#include "server/room_store.h"

#include <set>

namespace crivana::server {

bool isBabyReport(DeviceRole sender, const Json& message) {
    // A baby station's alerts and reports: never dropped to make room for another sender's messages.
    static const std::set<std::string, std::less<>> reports{
        "cryAlert", "recording", "recordingParentLocal", "torch", "displayMode", "switchCamera", "videoQuality"};
    const auto type = message.find("type");
    return sender == DeviceRole::baby && type != message.end() && type->is_string() &&
           reports.count(type->get_ref<const std::string&>()) > 0;
}

Json envelope(const SignalRequest& request, DeviceRole sender) {
    // The server vouches for who sent what: the envelope fields come from the request, not the sender's text.
    Json message = Json::object();
    message["type"] = request.message.contains("type") ? request.message["type"] : Json("unknown");
    message["roomId"] = request.roomId;
    message["fromRole"] = name(sender);
    message["fromPeerId"] = request.peerId;
    if (request.toPeerId)
        message["toPeerId"] = *request.toPeerId;
    for (const auto& [key, value] : request.message.items()) {
        if (!message.contains(key) && key != "toPeerId")
            message[key] = value;
    }
    return message;
}

}  // namespace crivana::server
