/*
 * Measures each block of received sound and sets how loud its track plays. The audio callback runs
 * `Shared::hear`, which updates count, level and loud period in atomics and then the track's
 * volume; the setters change the choices in the same `Shared` and put them into force through
 * `apply`. Readers compare the time of the last block with the present, as no event here marks the
 * end of sound. The callbacks share ownership of `Shared`, so it lasts as long as they do.
 */
#include "services/webrtc/received_sound.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace crivana {

namespace {
constexpr std::int64_t kSilentAfterMs = 300;
constexpr std::int64_t kLoudForMs = 3000;

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Root mean square over the samples of all channels, scaled to 0..1: samples all at 16384 give
// 0.5. An empty block counts as silence, which also avoids dividing by zero.
double rmsOf(const engine::AudioBlock& block) {
    const int count = block.frames * block.channels;
    if (count <= 0 || !block.samples)
        return 0;
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += double(block.samples[i]) * block.samples[i];
    return std::sqrt(sum / count) / 32768.0;
}
}  // namespace

// Written on the playing thread, read on the main thread.
struct ReceivedSound::Shared {
    explicit Shared(double loud) : loudAt(loud) {}
    const double loudAt;
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<float> level{0.0f};
    // Starts far enough back that `level` gives 0 before the first block, even at clock time 0.
    std::atomic<std::int64_t> heardAtMs{-kSilentAfterMs - 1};
    std::atomic<std::int64_t> loudUntilMs{0};
    std::atomic<bool> muted{false};
    std::atomic<bool> onlyWhenLoud{false};
    std::atomic<float> volume{1.0f};

    // `loudUntilMs` is kept up to date with `onlyWhenLoud` off too, so switching it on 1 s after a
    // loud block leaves 2 s of sound.
    bool held(std::int64_t now) const { return onlyWhenLoud && now >= loudUntilMs; }
    double playing(std::int64_t now) const { return muted || held(now) ? 0.0 : double(volume); }

    void hear(const engine::AudioBlock& block, engine::MediaStreamTrack& track) {
        const std::int64_t now = steadyMs();
        const double rms = rmsOf(block);
        blocks.fetch_add(1, std::memory_order_relaxed);
        // The level falls by a tenth each 20 ms after a loud moment, so that it stays readable,
        // however long the blocks are.
        const double fallen =
            double(level.load(std::memory_order_relaxed)) *
            std::pow(0.9, block.sampleRate > 0 ? block.frames * 50.0 / block.sampleRate : 1.0);
        // At 48000 Hz a block of 480 frames is 10 ms, so the exponent is 0.5 and a level of 0.5
        // falls to about 0.47; a louder block replaces it at once.
        level.store(float(std::max(rms, fallen)), std::memory_order_relaxed);
        heardAtMs.store(now, std::memory_order_relaxed);
        if (rms >= loudAt)
            loudUntilMs.store(now + kLoudForMs, std::memory_order_relaxed);
        // Set before this block reaches the output: a loud onset is not cut.
        track.setVolume(playing(now));
    }
};

ReceivedSound::ReceivedSound(double loudAt) : m_shared(std::make_shared<Shared>(loudAt)) {}

ReceivedSound::~ReceivedSound() {
    forget();
}

void ReceivedSound::watch(const engine::StreamPtr& stream) {
    for (const auto& track : stream->audioTracks()) {
        // By the track itself: a baby station started again sends its sound under the same id.
        if (std::any_of(m_watches.begin(), m_watches.end(),
                        [&](const auto& watched) { return watched.first == track; }))
            continue;
        // The renderer lives in the track: the plain pointer never outlives it.
        engine::MediaStreamTrack* heard = track.get();
        const auto id = track->addAudioRenderer(
            [shared = m_shared, heard](const engine::AudioBlock& block) { shared->hear(block, *heard); });
        track->setVolume(m_shared->playing(steadyMs()));
        m_watches.emplace_back(track, id);
    }
}

void ReceivedSound::forget() {
    // The list is emptied first, so a second call, such as the destructor's, finds nothing to
    // remove.
    for (const auto& [track, id] : std::exchange(m_watches, {}))
        track->removeAudioRenderer(id);
}

std::uint64_t ReceivedSound::blocks() const {
    return m_shared->blocks.load(std::memory_order_relaxed);
}

double ReceivedSound::level() const {
    // The stored level only falls when a block comes, so without this check it would stay at its
    // last value once sound stops.
    if (steadyMs() - m_shared->heardAtMs.load(std::memory_order_relaxed) > kSilentAfterMs)
        return 0;
    return m_shared->level.load(std::memory_order_relaxed);
}

void ReceivedSound::apply() {
    const double playing = m_shared->playing(steadyMs());
    for (const auto& [track, id] : m_watches)
        track->setVolume(playing);
}

void ReceivedSound::setMuted(bool muted) {
    m_shared->muted = muted;
    apply();
}

bool ReceivedSound::muted() const {
    return m_shared->muted;
}

void ReceivedSound::setVolume(double volume) {
    m_shared->volume = float(std::clamp(volume, 0.0, 1.0));
    apply();
}

double ReceivedSound::volume() const {
    return m_shared->volume;
}

void ReceivedSound::setOnlyWhenLoud(bool on) {
    m_shared->onlyWhenLoud = on;
    apply();
}

bool ReceivedSound::onlyWhenLoud() const {
    return m_shared->onlyWhenLoud;
}

bool ReceivedSound::heldBack() const {
    const std::int64_t now = steadyMs();
    // Both must hold: the sound is withheld as quiet, and a block came within the last 300 ms.
    // Mute and volume play no part.
    return m_shared->held(now) && now - m_shared->heardAtMs.load(std::memory_order_relaxed) <= kSilentAfterMs;
}

}  // namespace crivana
