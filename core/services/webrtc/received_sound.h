#pragma once

#include "engine.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace crivana {

/// What a parent station hears of one camera. Every received sound track is watched on the playing
/// thread, for its level and for whether sound still comes, and plays as the parent chose: muted or
/// not, at a volume, and perhaps only while it is loud. Whatever is chosen, the level and the count
/// follow the sound as it came, so cry alerts, the alarm and a meter never depend on it.
class ReceivedSound {
public:
    /// `loudAt`: the level (0..1) from which sound counts as loud.
    explicit ReceivedSound(double loudAt);
    ~ReceivedSound();
    ReceivedSound(const ReceivedSound&) = delete;
    ReceivedSound& operator=(const ReceivedSound&) = delete;

    /// Watches the stream's sound tracks not yet watched.
    void watch(const engine::StreamPtr& stream);
    /// Stops watching every track (the session ends).
    void forget();

    /// Blocks of sound received so far.
    std::uint64_t blocks() const;
    /// The level as it arrives, 0..1 (as the statistics' audioLevel), falling back over a few tenths
    /// of a second after a loud moment; 0 when nothing came for that long.
    double level() const;

    void setMuted(bool muted);
    bool muted() const;
    void setVolume(double volume);
    double volume() const;
    /// Sound plays only while it is loud, and for 3 s after.
    void setOnlyWhenLoud(bool on);
    bool onlyWhenLoud() const;
    /// Sound comes but is not played, for it is quiet.
    bool heldBack() const;

private:
    struct Shared;
    void apply();

    std::shared_ptr<Shared> m_shared;
    std::vector<std::pair<engine::TrackPtr, std::uint64_t>> m_watches;
};

}  // namespace crivana
