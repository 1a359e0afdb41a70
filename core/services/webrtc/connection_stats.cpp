/*
 * Boils a list of engine statistics reports down to the sound level being sent and the kind of
 * network path in use. The functions keep no state: each call scans the reports it is given, and
 * the ends found by one scan are what the label is built from. A missing or null field reads as
 * empty text, which counts as unknown throughout.
 */
#include "services/webrtc/connection_stats.h"

#include "platform/json.h"

#include <algorithm>

namespace crivana::connection_stats {

namespace {
// A value that is not a string comes back as its JSON text, so callers can compare without
// checking types.
std::string textOf(const Json& values, const char* key) {
    const Json* value = member(values, key);
    if (!value || value->is_null())
        return {};
    return value->is_string() ? value->get<std::string>() : value->dump();
}

std::string friendly(const std::string& type) {
    if (type == "host")
        return "LAN";
    if (type == "srflx" || type == "prflx")
        return "P2P";
    return type;
}
}  // namespace

std::optional<double> sentAudioLevel(const std::vector<engine::StatsReport>& reports) {
    for (const auto& report : reports) {
        const Json* value = member(report.values, "audioLevel");
        if (!value || !value->is_number() || textOf(report.values, "kind") != "audio")
            continue;
        // Received audio carries a level too, in inbound-rtp reports; the type check keeps it out.
        if (report.type != "media-source" && report.type != "outbound-rtp")
            continue;
        return std::clamp(value->get<double>(), 0.0, 1.0);
    }
    return std::nullopt;
}

PathEnds pathEnds(const std::vector<engine::StatsReport>& reports) {
    // The pair is looked up in a pass of its own because its report may come after those of its
    // candidates.
    std::optional<std::string> localId, remoteId;
    for (const auto& report : reports) {
        if (report.type != "candidate-pair")
            continue;
        const Json* selected = member(report.values, "selected");
        if (selected && selected->is_boolean() && selected->get<bool>()) {
            localId = textOf(report.values, "localCandidateId");
            remoteId = textOf(report.values, "remoteCandidateId");
        }
    }
    PathEnds ends;
    for (const auto& report : reports) {
        const std::string kind = textOf(report.values, "candidateType");
        if (kind.empty())
            continue;
        // With no selected pair every candidate matches, so the last one listed on each side wins.
        if (report.type == "local-candidate" && (!localId || report.id == *localId))
            ends.local = kind;
        else if (report.type == "remote-candidate" && (!remoteId || report.id == *remoteId))
            ends.remote = kind;
    }
    // Reached with candidates present when the selected pair's ids match none of them; here the
    // first typed candidate on each side wins.
    if (ends.local.empty() && ends.remote.empty()) {
        for (const auto& report : reports) {
            const std::string kind = textOf(report.values, "candidateType");
            if (report.type == "local-candidate" && ends.local.empty())
                ends.local = kind;
            if (report.type == "remote-candidate" && ends.remote.empty())
                ends.remote = kind;
        }
    }
    return ends;
}

std::string pathLabel(const PathEnds& ends) {
    if (ends.local == "relay" || ends.remote == "relay")
        return "relay";
    std::vector<std::string> parts;
    for (const auto& type : {ends.local, ends.remote}) {
        const std::string name = friendly(type);
        // Compared after renaming, so srflx with prflx gives a single "P2P".
        if (name.empty() || name == "-" || std::find(parts.begin(), parts.end(), name) != parts.end())
            continue;
        parts.push_back(name);
    }
    std::string label;
    for (std::size_t i = 0; i < parts.size(); ++i)
        label += (i ? "\u2192" : "") + parts[i];
    return trimmed(label);
}

}  // namespace crivana::connection_stats
