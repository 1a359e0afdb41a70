#pragma once

#include "engine.h"

#include <gst/gst.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace crivana::engine::gst {

/// What a connection knows beyond webrtcbin's own stats.
struct StatsContext {
    /// Our senders' SSRCs and the kind of each ("audio", "video").
    std::map<guint, std::string> senderKinds;
    /// The first received video track and what was decoded of it.
    struct ReceivedVideo {
        std::string trackId;
        int width = 0, height = 0;
        std::uint64_t frames = 0;
    };
    std::optional<ReceivedVideo> receivedVideo;
    /// What each local track feeds in: the microphone's level, the camera's size.
    struct Source {
        std::string trackId, kind;
        std::optional<double> audioLevel;
        int width = 0, height = 0;
    };
    std::vector<Source> sources;
};

/// A "get-stats" reply of webrtcbin 1.22 as W3C stats: the selected candidate pair marked, local
/// and remote candidates told apart by the pair's ids, the RTP kind from our SSRCs or the clock
/// rate, decoded video sizes, and a "media-source" per local track.
std::vector<StatsReport> convertStats(const GstStructure* stats, const StatsContext& context);

}  // namespace crivana::engine::gst
