// webrtcbin 1.22's stats in the W3C shape: what it gets wrong is put right here.

#include "gst/gst_stats.h"

#include <set>

namespace crivana::engine::gst {

namespace {

// Flattens webrtcbin's nested stats structure into a list of reports with camelCase keys,
// correcting types, kinds and selection on the way. convertStats first collects the entries, then
// gathers the ids named by transports and candidate pairs, and only then builds reports, because a
// candidate may be listed before the pair that identifies it. The context supplies what the
// structure lacks: the kinds of sent streams, the received picture's size and frame count, and the
// local sources, which are appended at the end.
std::string camelCase(std::string_view name) {
    std::string out;
    bool upper = false;
    for (char c : name) {
        if (c == '-' || c == '_') {
            upper = true;
            continue;
        }
        // "bytes-sent" becomes "bytesSent". Several separators in a row count as one, and a name
        // without any is unchanged.
        out.push_back(upper ? char(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
    }
    return out;
}

// The switch is on the fundamental type, so enums and nested structures fall to the default and
// give null, which plainFields leaves out.
Json toJson(const GValue* value) {
    switch (G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(value))) {
        case G_TYPE_BOOLEAN:
            return bool(g_value_get_boolean(value));
        case G_TYPE_INT:
            return g_value_get_int(value);
        case G_TYPE_UINT:
            return g_value_get_uint(value);
        case G_TYPE_INT64:
            return g_value_get_int64(value);
        case G_TYPE_UINT64:
            return g_value_get_uint64(value);
        case G_TYPE_DOUBLE:
            return g_value_get_double(value);
        case G_TYPE_FLOAT:
            return g_value_get_float(value);
        case G_TYPE_STRING:
            // A string value may hold a null pointer, from which no Json string can be built.
            return g_value_get_string(value) ? Json(g_value_get_string(value)) : Json();
        default:
            return Json();
    }
}

Json plainFields(const GstStructure* s) {
    Json values = Json::object();
    const int n = gst_structure_n_fields(s);
    for (int i = 0; i < n; ++i) {
        const char* field = gst_structure_nth_field_name(s, i);
        // Left out because StatsReport carries the type and id in members of its own.
        if (std::string_view(field) == "type" || std::string_view(field) == "id")
            continue;
        Json value = toJson(gst_structure_get_value(s, field));
        if (!value.is_null())
            values[camelCase(field)] = std::move(value);
    }
    return values;
}

// Gives 0 when the nested source stats or their clock rate are absent. gst_structure_get hands out
// a copy, hence the free.
int clockRateOf(const GstStructure* s) {
    const GstStructure* source = nullptr;
    if (gst_structure_get(s, "gst-rtpsource-stats", GST_TYPE_STRUCTURE, &source, nullptr) && source) {
        gint rate = 0;
        gst_structure_get_int(source, "clock-rate", &rate);
        gst_structure_free(const_cast<GstStructure*>(source));
        return rate;
    }
    return 0;
}

}  // namespace

// The entries point into `stats`, which must stay alive and unchanged during the call; the
// returned reports hold their own copies.
std::vector<StatsReport> convertStats(const GstStructure* stats, const StatsContext& context) {
    struct Entry {
        std::string id;
        std::string type;
        const GstStructure* s;
    };
    std::vector<Entry> entries;
    const int n = gst_structure_n_fields(stats);
    for (int i = 0; i < n; ++i) {
        const char* field = gst_structure_nth_field_name(stats, i);
        const GValue* value = gst_structure_get_value(stats, field);
        // Fields that are not structures describe no stats object and are passed over.
        if (!GST_VALUE_HOLDS_STRUCTURE(value))
            continue;
        const GstStructure* s = gst_value_get_structure(value);
        const char* id = gst_structure_get_string(s, "id");
        // The field's name stands in for a missing id, so each report has one to be referred to
        // by. The type is the structure's name, such as "inbound-rtp".
        entries.push_back({id ? id : field, gst_structure_get_name(s), s});
    }

    // The transport names the selected pair; the pair names which candidate is ours.
    std::set<std::string> selectedPairs, localIds, remoteIds;
    for (const auto& entry : entries)
        if (entry.type == "transport")
            if (const char* pair = gst_structure_get_string(entry.s, "selected-candidate-pair-id"))
                selectedPairs.insert(pair);
    // Ids are taken from every pair, selected or not, since they only serve to tell local from
    // remote.
    for (const auto& entry : entries)
        if (entry.type == "candidate-pair") {
            if (const char* local = gst_structure_get_string(entry.s, "local-candidate-id"))
                localIds.insert(local);
            if (const char* remote = gst_structure_get_string(entry.s, "remote-candidate-id"))
                remoteIds.insert(remote);
        }

    bool videoFramesGiven = false;
    std::vector<StatsReport> reports;
    for (const auto& entry : entries) {
        StatsReport report{entry.id, entry.type, plainFields(entry.s)};
        // A reference into the report, so the corrections below overwrite the plain fields before
        // the report is moved into the list. Types without a branch keep their plain fields.
        Json& v = report.values;
        if (entry.type == "candidate-pair") {
            // Both ids are always present afterwards, as an empty string where the pair names
            // none. If no transport names a selected pair, every pair counts as selected.
            v["localCandidateId"] = v.value("localCandidateId", std::string());
            v["remoteCandidateId"] = v.value("remoteCandidateId", std::string());
            // 1.22 lists only the pair in use.
            v["selected"] = selectedPairs.empty() || selectedPairs.count(entry.id) > 0;
            v["nominated"] = true;
            v["state"] = "succeeded";
        } else if (entry.type == "local-candidate" || entry.type == "remote-candidate") {
            // 1.22 swaps the two types; the pair's ids tell them apart.
            if (localIds.count(entry.id))
                report.type = "local-candidate";
            else if (remoteIds.count(entry.id))
                report.type = "remote-candidate";
            else if (entry.id.find("local") != std::string::npos)
                report.type = "local-candidate";
            else if (entry.id.find("remote") != std::string::npos)
                report.type = "remote-candidate";
        } else if (entry.type == "inbound-rtp" || entry.type == "outbound-rtp") {
            // 1.22 calls Opus streams video; the clock rate does not lie.
            const int rate = clockRateOf(entry.s);
            guint ssrc = 0;
            gst_structure_get_uint(entry.s, "ssrc", &ssrc);
            // For a sent stream the kind recorded for its SSRC wins over the clock rate. Without
            // one, 48000 gives audio and 90000 gives video; any other rate, including the 0 for an
            // unknown one, leaves the kind as webrtcbin gave it.
            if (auto sent = context.senderKinds.find(ssrc);
                entry.type == "outbound-rtp" && sent != context.senderKinds.end())
                v["kind"] = sent->second;
            else if (rate == 48000)
                v["kind"] = "audio";
            else if (rate == 90000)
                v["kind"] = "video";
            v.erase("gstRtpsourceStats");
            v.erase("gstRtpjitterbufferStats");
            // The context describes a single received picture, so only the first inbound video
            // report gets its figures; a second one would repeat another stream's numbers. The
            // kind is read after its correction above, so an Opus stream first labelled video is
            // not picked.
            if (entry.type == "inbound-rtp" && v.value("kind", std::string()) == "video" &&
                !videoFramesGiven && context.receivedVideo) {
                v["frameWidth"] = context.receivedVideo->width;
                v["frameHeight"] = context.receivedVideo->height;
                v["framesDecoded"] = context.receivedVideo->frames;
                v["trackIdentifier"] = context.receivedVideo->trackId;
                videoFramesGiven = true;
            }
        }
        reports.push_back(std::move(report));
    }

    // What the local tracks feed in: the microphone's level comes from its level element.
    for (const auto& source : context.sources) {
        // The prefix keeps the id apart from the track's own: track "mic1" gives
        // "media-source-mic1".
        StatsReport report{"media-source-" + source.trackId, "media-source", Json::object()};
        report.values["kind"] = source.kind;
        report.values["trackIdentifier"] = source.trackId;
        // Without a measured level the key is left out, so that unknown is not mistaken for
        // silence.
        if (source.audioLevel)
            report.values["audioLevel"] = *source.audioLevel;
        if (source.kind == "video") {
            report.values["width"] = source.width;
            report.values["height"] = source.height;
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

}  // namespace crivana::engine::gst
