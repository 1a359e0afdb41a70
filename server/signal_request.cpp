/*
 * Turns the text of a request body into a checked SignalRequest, or into an error at the first
 * rule it breaks. The text passes a size check, then a counting pass that builds nothing, and only
 * then becomes a Json whose fields are read one after another. Fields common to the four actions
 * come first, those of poll or send last. The peer key is not read from the body:
 * parseSignalRequest leaves it empty, and isValidPeerKey checks one on its own.
 */
#include "server/signal_request.h"

#include "models/signaling_message.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace crivana::server {

namespace {

// In the order of Action's values: name() indexes this list by the enum, and parseSignalRequest
// turns a position back into one, so "send" at index 2 is Action::send. A new action needs the
// same place in both.
constexpr std::array<std::string_view, 4> kActionNames{"join", "poll", "send", "hangup"};

Result<std::string> requiredText(const Json& body, const char* key) {
    const Json* value = member(body, key);
    if (!value)
        return Error{std::string("missing \"") + key + "\""};
    if (!value->is_string())
        return Error{std::string("\"") + key + "\" must be text"};
    return value->get<std::string>();
}

// Counts what a body holds before it is built: an ordered object finds its keys one by one, so a
// body of thousands of keys would cost time that grows with their square.
class BodyShape : public nlohmann::json_sax<Json> {
public:
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t&) override {
        // The last entry of m_keys is the innermost open object, as keys arrive only inside one.
        // Repeated names count each time; the 64th key passes and the 65th stops the parse.
        if (++m_keys.back() > kMaxKeysPerObject)
            return fail("an object of the body has over " + std::to_string(kMaxKeysPerObject) + " keys");
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        if (error.empty())
            error = "body is not JSON";
        return false;
    }

    std::string error;

private:
    // Counts scalars and containers alike, so [1,2] makes three values. A false return makes the
    // parser stop at once.
    bool value() {
        if (++m_values > kMaxValues)
            return fail("the body holds over " + std::to_string(kMaxValues) + " values");
        return true;
    }
    bool open(bool object) {
        if (!value())
            return false;
        // Checked before the push, so m_keys never has more than 16 entries: the 16th nested
        // container opens and the 17th fails.
        if (m_keys.size() >= kMaxDepth)
            return fail("the body nests deeper than " + std::to_string(kMaxDepth) + " levels");
        // One entry per container lets an outer object's count go on where it was once close() has
        // removed the inner one.
        m_keys.push_back(object ? 0 : -1);
        return true;
    }
    bool close() {
        m_keys.pop_back();
        return true;
    }
    bool fail(std::string why) {
        error = std::move(why);
        return false;
    }

    std::vector<int> m_keys;  // per open container: keys so far (-1 for an array)
    std::size_t m_values = 0;
};

}  // namespace

std::string_view name(Action action) {
    return kActionNames[static_cast<std::size_t>(action)];
}

// Leading zeros count, as the id stays text: "000042" is valid, "42" is not.
bool isValidRoomId(std::string_view roomId) {
    return roomId.size() == 6 &&
           std::all_of(roomId.begin(), roomId.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isValidPeerId(std::string_view peerId) {
    return !peerId.empty() && peerId.size() <= 64 && std::all_of(peerId.begin(), peerId.end(), [](char c) {
        // isalnum is undefined for negative values, which a plain char can have for bytes above
        // 127.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

bool isServerNoticeType(std::string_view type) {
    return isServerNotice(peerSignalTypeFromName(type));
}

bool isValidPeerKey(std::string_view key) {
    return key.size() >= 16 && key.size() <= 128 && std::all_of(key.begin(), key.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
           });
}

Result<SignalRequest> parseSignalRequest(std::string_view text) {
    if (text.size() > kMaxBodyBytes)
        return Error{"body too large"};
    BodyShape shape;
    if (!Json::sax_parse(text.begin(), text.end(), &shape))
        return Error{shape.error.empty() ? "body is not JSON" : shape.error};
    // The second parse builds the tree, now within the limits. With exceptions off, bad text gives
    // a discarded value instead of a throw.
    Json body = Json::parse(text.begin(), text.end(), nullptr, false);
    if (body.is_discarded())
        return Error{"body is not JSON"};
    if (!body.is_object())
        return Error{"body is not a JSON object"};

    SignalRequest request;
    auto action = requiredText(body, "action");
    if (!action)
        return action.error();
    auto it = std::find(kActionNames.begin(), kActionNames.end(), *action);
    if (it == kActionNames.end())
        return Error{"unknown action"};
    request.action = static_cast<Action>(it - kActionNames.begin());

    auto roomId = requiredText(body, "roomId");
    if (!roomId)
        return roomId.error();
    if (!isValidRoomId(*roomId))
        return Error{"\"roomId\" must be 6 digits"};
    request.roomId = std::move(*roomId);

    auto role = requiredText(body, "fromRole");
    if (!role)
        return role.error();
    auto parsedRole = deviceRoleFromName(*role);
    if (!parsedRole)
        return Error{"\"fromRole\" must be \"baby\" or \"parent\""};
    request.role = *parsedRole;

    auto peerId = requiredText(body, "fromPeerId");
    if (!peerId)
        return peerId.error();
    if (!isValidPeerId(*peerId))
        return Error{"\"fromPeerId\" is not a valid peer id"};
    request.peerId = std::move(*peerId);

    // Absent and null both leave toPeerId unset; an empty text is an error, since a peer id needs
    // at least one character.
    if (const Json* to = member(body, "toPeerId"); to && !to->is_null()) {
        if (!to->is_string() || !isValidPeerId(to->get_ref<const std::string&>())) {
            return Error{"\"toPeerId\" is not a valid peer id"};
        }
        request.toPeerId = to->get<std::string>();
    }

    switch (request.action) {
        case Action::poll: {
            if (const Json* since = member(body, "since"); since && !since->is_null()) {
                // Only a JSON number reaches lenientInt, so "12" in quotes is refused; without
                // "since" the cursor stays 0.
                auto cursor = since->is_number() ? lenientInt(since) : std::nullopt;
                if (!cursor || *cursor < 0)
                    return Error{"\"since\" must be a non-negative number"};
                request.since = *cursor;
            }
            request.wait = lenientBool(member(body, "wait"));
            break;
        }
        case Action::send: {
            const Json* message = member(body, "message");
            if (!message)
                return Error{"missing \"message\""};
            if (!message->is_object())
                return Error{"\"message\" must be a JSON object"};
            // A member that could send these would speak for the server: announce another parent to the
            // baby station, or tell a station that someone left.
            if (const Json* type = member(*message, "type");
                type && type->is_string() && isServerNoticeType(type->get_ref<const std::string&>()))
                return Error{"message type \"" + type->get<std::string>() + "\" is the server's own"};
            // Copied, because the pointer leads into body, which ends with this function.
            request.message = *message;
            break;
        }
        // These need nothing beyond the common fields; a "since" or "message" sent with them is
        // ignored.
        case Action::join:
        case Action::hangup:
            break;
    }
    return request;
}

}  // namespace crivana::server
