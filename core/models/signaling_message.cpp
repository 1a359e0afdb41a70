#include "models/signaling_message.h"

namespace crivana {

namespace {

// Text or null is fine; anything else makes the whole message malformed.
Result<std::optional<std::string>> optionalText(const Json& json, const char* key) {
    const Json* value = member(json, key);
    if (!value || value->is_null())
        return std::optional<std::string>{};
    if (!value->is_string())
        return Error{std::string("\"") + key + "\" is not text"};
    return std::optional<std::string>(value->get<std::string>());
}

}  // namespace

PeerSignalType peerSignalTypeFromName(std::string_view name) {
    for (const auto& row : kPeerSignals) {
        if (row.wireName == name)
            return row.type;
    }
    return PeerSignalType::unknown;
}

bool maySend(PeerSignalType type, DeviceRole role) {
    return contains(row(type).senders, role == DeviceRole::baby ? SignalSender::baby : SignalSender::parent);
}

Json SignalingMessage::toJson() const {
    Json json = Json::object();
    json["type"] = name(type);
    json["roomId"] = roomId;
    if (fromRole)
        json["fromRole"] = *fromRole;
    if (fromPeerId)
        json["fromPeerId"] = *fromPeerId;
    if (toPeerId)
        json["toPeerId"] = *toPeerId;
    if (payload)
        json["payload"] = *payload;
    if (text)
        json["text"] = *text;
    return json;
}

Result<SignalingMessage> SignalingMessage::fromJson(const Json& json) {
    if (!json.is_object())
        return Error{"message is not an object"};

    SignalingMessage message;
    if (auto type = textMember(json, "type"))
        message.type = peerSignalTypeFromName(*type);

    auto roomId = optionalText(json, "roomId");
    if (!roomId)
        return roomId.error();
    message.roomId = roomId->value_or(std::string());

    struct Field {
        const char* key;
        std::optional<std::string>* target;
    };
    for (auto [key, target] : {Field{"fromRole", &message.fromRole}, Field{"fromPeerId", &message.fromPeerId},
                               Field{"toPeerId", &message.toPeerId}, Field{"text", &message.text}}) {
        auto value = optionalText(json, key);
        if (!value)
            return value.error();
        *target = std::move(*value);
    }

    if (const Json* payload = member(json, "payload"); payload && payload->is_object())
        message.payload = *payload;
    return message;
}

const Json* SignalingMessage::payloadValue(const char* key) const {
    return payload ? member(*payload, key) : nullptr;
}

std::optional<std::string> SignalingMessage::payloadText(const char* key) const {
    return payload ? textMember(*payload, key) : std::nullopt;
}

}  // namespace crivana
