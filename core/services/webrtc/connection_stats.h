#pragma once

#include "engine.h"

#include <optional>
#include <string>
#include <vector>

namespace crivana {

/// What a station reads from a connection's statistics, in one place.
namespace connection_stats {

/// The level (0..1) of the sound this side sends, where the statistics carry it.
std::optional<double> sentAudioLevel(const std::vector<engine::StatsReport>& reports);

/// The candidate types ("host", "srflx", "prflx", "relay") at both ends of the path in use: the
/// selected pair's, or, when no pair says it is selected, any candidate's. Empty where unknown.
struct PathEnds {
    std::string local;
    std::string remote;
};
PathEnds pathEnds(const std::vector<engine::StatsReport>& reports);

/// The short label of a path for the connection's chip: "LAN", "P2P", "relay", or both ends when
/// they differ ("LAN→P2P"); empty when neither end is known.
std::string pathLabel(const PathEnds& ends);

}  // namespace connection_stats

}  // namespace crivana
