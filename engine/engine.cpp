/*
 * Supplies the plain logic that engine implementations share: state names, track order and the
 * reading of the restart flag. The two track filters work on whatever tracks() returns and keep
 * its order.
 */
#include "engine.h"

namespace crivana::engine {

std::string_view name(IceConnectionState state) {
    switch (state) {
        case IceConnectionState::New:
            return "new";
        case IceConnectionState::Checking:
            return "checking";
        case IceConnectionState::Connected:
            return "connected";
        case IceConnectionState::Completed:
            return "completed";
        case IceConnectionState::Failed:
            return "failed";
        case IceConnectionState::Disconnected:
            return "disconnected";
        case IceConnectionState::Closed:
            return "closed";
    }
    // Reached only by a value outside the enumerators. Leaving default out of the switch lets a
    // compiler warn about a state added later.
    return "new";
}

// One pass per kind keeps the given order within each: video A, audio B, video C becomes B, A, C.
// A track of another kind is dropped.
std::vector<TrackPtr> MediaStream::audioThenVideo(const std::vector<TrackPtr>& tracks) {
    std::vector<TrackPtr> ordered;
    for (const char* kind : {"audio", "video"})
        for (const auto& track : tracks)
            if (track->kind() == kind)
                ordered.push_back(track);
    return ordered;
}

std::vector<TrackPtr> MediaStream::audioTracks() const {
    std::vector<TrackPtr> out;
    for (const auto& track : tracks())
        if (track->kind() == "audio")
            out.push_back(track);
    return out;
}

std::vector<TrackPtr> MediaStream::videoTracks() const {
    std::vector<TrackPtr> out;
    for (const auto& track : tracks())
        if (track->kind() == "video")
            out.push_back(track);
    return out;
}

// A true flag at the top level decides at once; otherwise either spelling under mandatory counts.
bool wantsIceRestart(const Json& constraints) {
    if (lenientBool(member(constraints, "iceRestart")))
        return true;
    const Json* mandatory = member(constraints, "mandatory");
    return mandatory &&
           (lenientBool(member(*mandatory, "IceRestart")) || lenientBool(member(*mandatory, "iceRestart")));
}

}  // namespace crivana::engine
