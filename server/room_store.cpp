/*
 * Helpers for keeping rooms and their queues: they thin out repeated log lines, vary poll holds,
 * count bytes against a shared counter and sort messages for a full queue. The keys from
 * reportKind and noticeKind tell which queued entries a newer one may replace. Nothing here locks,
 * so a log or counter belongs to one thread.
 */
#include "server/room_store.h"

#include "models/signaling_message.h"

#include <random>

namespace crivana::server {

void LimitedLog::operator()(const std::string& kind, const std::string& line) {
    constexpr auto pause = std::chrono::seconds(10);
    const auto now = std::chrono::steady_clock::now();
    auto& entry = m_logged[kind];
    // A default time point marks a kind not logged before, so its first line goes out at once.
    // Held lines leave `last` alone, so a steady flood still gets a line every ten seconds.
    if (entry.last != std::chrono::steady_clock::time_point{} && now - entry.last < pause) {
        ++entry.suppressed;
        return;
    }
    std::string text = line;
    if (entry.suppressed > 0)
        text += " (" + std::to_string(entry.suppressed) + " more like it)";
    entry = {now, 0};
    m_log(text);
}

std::chrono::milliseconds holdFor(std::chrono::milliseconds hold) {
    thread_local std::minstd_rand random{std::random_device{}()};
    // A hold of 20'000 ms gives a spread of 4000, so the result lies between 16'000 and 20'000 ms.
    const auto spread = hold.count() / 5;
    if (spread <= 0)
        return hold;
    return hold - std::chrono::milliseconds(std::uniform_int_distribution<long long>(0, spread)(random));
}

std::shared_ptr<const void> holdBytes(std::shared_ptr<std::size_t> counter, std::size_t bytes) {
    *counter += bytes;
    // A null pointer with a deleter: the deleter still runs when the last holder lets go.
    return std::shared_ptr<const void>(nullptr, [counter, bytes](const void*) { *counter -= bytes; });
}

bool isBabyReport(DeviceRole sender, const Json& message) {
    const auto type = message.find("type");
    return sender == DeviceRole::baby && type != message.end() && type->is_string() &&
           isBabyReport(peerSignalTypeFromName(type->get_ref<const std::string&>()));
}

QueueEntryKind reportKind(const Json& message) {
    return {QueueClass::report, message.value("type", std::string())};
}

QueueEntryKind noticeKind(const std::string& type, const std::string& fromPeerId) {
    return {QueueClass::notice, type + '\n' + fromPeerId};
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
    // "toPeerId" is named apart because it is not set for a message to everyone, and the sender's
    // inner one must not slip in.
    for (const auto& [key, value] : request.message.items()) {
        if (!message.contains(key) && key != "toPeerId")
            message[key] = value;
    }
    return message;
}

}  // namespace crivana::server
