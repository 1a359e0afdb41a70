#pragma once

// The sound of a received stream for the recorder. A renderer stays attached to each remote
// audio track once used (re-bound when a track with the same id comes back); a tap is one use
// of it by one recording. Renderers run on the engine's audio thread and never block it.

#include "engine.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace crivana::recorder {

using SampleCallback = std::function<void(const engine::AudioBlock&)>;

class AudioRenderer {
public:
    /// Called by the engine for every played block.
    void render(const engine::AudioBlock& block);
    /// The callback of the tap that set it last; only that tap's release clears it.
    void setCallback(SampleCallback callback, const void* owner);
    void release(const void* owner);
    /// Waits (5 ms steps) until no call of the callback is running, at most `timeoutMs`.
    void waitForInflight(int timeoutMs) const;

private:
    std::atomic<int> m_inflight{0};
    std::atomic<std::int64_t> m_renderCount{0};
    mutable std::mutex m_mutex;
    std::shared_ptr<const SampleCallback> m_callback;
    const void* m_owner = nullptr;
};

struct PersistentAudioTap {
    std::shared_ptr<AudioRenderer> renderer = std::make_shared<AudioRenderer>();
    engine::TrackPtr track;
    std::string trackId;
    std::uint64_t rendererId = 0;
};

/// The renderers a movie writer keeps on remote audio tracks, one a track id, re-bound when a track
/// with the same id comes back. Thread-safe: taps start on the writers' threads.
class AudioTaps {
public:
    AudioTaps();
    ~AudioTaps();
    AudioTaps(const AudioTaps&) = delete;
    AudioTaps& operator=(const AudioTaps&) = delete;

    std::shared_ptr<PersistentAudioTap> tapFor(const engine::TrackPtr& track);
    /// At quit: every renderer leaves its track.
    void releaseAll();
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<PersistentAudioTap>> m_taps;
};

class RemoteAudioTap {
public:
    /// A tap on the sound that goes with a video track, found through the engine (main thread only).
    RemoteAudioTap(std::weak_ptr<engine::WebRtcEngine> bridge, std::string videoTrackId,
                   std::optional<std::string> peerConnectionId, std::shared_ptr<AudioTaps> taps = nullptr);
    /// A tap on an audio track found beforehand (on the main thread, where the engine's lists live).
    RemoteAudioTap(engine::TrackPtr audioTrack, std::shared_ptr<AudioTaps> taps);
    ~RemoteAudioTap();
    RemoteAudioTap(const RemoteAudioTap&) = delete;
    RemoteAudioTap& operator=(const RemoteAudioTap&) = delete;

    bool hasAudioTrack() const { return resolveAudioTrack() != nullptr; }
    /// The audio track that travels with the video track: the engine's own pairing, else the first
    /// received audio track of the connection (of any connection when none is named).
    engine::TrackPtr resolveAudioTrack() const;
    void setSampleCallback(SampleCallback callback);
    void start();
    /// Detaches the callback and waits (at most 5 s) until no sound call is running; the renderer
    /// stays on its track for the next recording.
    void stop();
    bool started() const { return m_started; }

private:
    struct Shared {
        std::mutex mutex;
        SampleCallback callback;
    };
    std::weak_ptr<engine::WebRtcEngine> m_bridge;
    std::shared_ptr<AudioTaps> m_taps;
    std::string m_videoTrackId;
    std::optional<std::string> m_peerConnectionId;
    engine::TrackPtr m_found;
    std::shared_ptr<PersistentAudioTap> m_entry;
    std::shared_ptr<AudioRenderer> m_renderer;
    bool m_started = false;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace crivana::recorder
