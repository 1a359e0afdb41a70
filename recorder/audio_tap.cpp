#include "recorder/audio_tap.h"

#include "platform/logging.h"

#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace crivana::recorder {

namespace {

std::uint64_t attach(const std::shared_ptr<PersistentAudioTap>& entry) {
    return entry->track->addAudioRenderer(
        [renderer = entry->renderer](const engine::AudioBlock& block) { renderer->render(block); });
}

}  // namespace

void AudioRenderer::render(const engine::AudioBlock& block) {
    ++m_inflight;
    struct Leave {
        std::atomic<int>& count;
        ~Leave() { --count; }
    } leave{m_inflight};
    const std::int64_t n = ++m_renderCount;
    if (n == 1 || n % 100 == 0)
        logDebug("[DesktopAudioTap] renderPCMBuffer #" + std::to_string(n) +
                 " frames=" + std::to_string(block.frames) + " rate=" + std::to_string(block.sampleRate) +
                 " ch=" + std::to_string(block.channels));
    std::shared_ptr<const SampleCallback> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_callback;
    }
    if (!callback)
        return;
    if (!block.samples || block.frames <= 0) {
        logDebug("[DesktopAudioTap] renderPCMBuffer: sample buffer create failed");
        return;
    }
    (*callback)(block);
}

void AudioRenderer::setCallback(SampleCallback callback, const void* owner) {
    auto shared = callback ? std::make_shared<const SampleCallback>(std::move(callback)) : nullptr;
    std::lock_guard lock(m_mutex);
    m_callback = std::move(shared);
    m_owner = owner;
}

void AudioRenderer::release(const void* owner) {
    // A file being closed on another thread must not silence the next file's tap.
    std::lock_guard lock(m_mutex);
    if (m_owner != owner)
        return;
    m_callback.reset();
    m_owner = nullptr;
}

void AudioRenderer::waitForInflight(int timeoutMs) const {
    for (int slept = 0; m_inflight > 0 && slept < timeoutMs; slept += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

RemoteAudioTap::RemoteAudioTap(std::weak_ptr<engine::WebRtcEngine> bridge, std::string videoTrackId,
                               std::optional<std::string> peerConnectionId, std::shared_ptr<AudioTaps> taps)
    : m_bridge(std::move(bridge)),
      m_taps(std::move(taps)),
      m_videoTrackId(std::move(videoTrackId)),
      m_peerConnectionId(peerConnectionId && !peerConnectionId->empty() ? peerConnectionId : std::nullopt) {}

RemoteAudioTap::RemoteAudioTap(engine::TrackPtr audioTrack, std::shared_ptr<AudioTaps> taps)
    : m_taps(std::move(taps)),
      m_videoTrackId(audioTrack ? audioTrack->id() : std::string()),
      m_found(std::move(audioTrack)) {}

RemoteAudioTap::~RemoteAudioTap() {
    stop();
}

engine::TrackPtr RemoteAudioTap::resolveAudioTrack() const {
    if (m_found)
        return m_found;
    auto bridge = m_bridge.lock();
    if (!bridge || m_videoTrackId.empty())
        return nullptr;
    if (auto paired = bridge->audioTrackForVideoTrack(m_videoTrackId)) {
        auto track = m_peerConnectionId ? bridge->findTrack(*m_peerConnectionId, paired->id()) : paired;
        if (track) {
            logDebug("[DesktopAudioTap] resolved audio via lookup video=" + m_videoTrackId +
                     " audio=" + track->id());
            if (track->kind() == "audio")
                return track;
        }
    }
    for (const auto& pc : bridge->openPeerConnections()) {
        if (m_peerConnectionId && pc->id() != *m_peerConnectionId)
            continue;
        for (const auto& receiver : pc->receivers()) {
            if (receiver.track && receiver.track->kind() == "audio") {
                logDebug("[DesktopAudioTap] resolved audio via receiver fallback track=" +
                         receiver.track->id() + " pc=" + pc->id());
                return receiver.track;
            }
        }
    }
    return nullptr;
}

void RemoteAudioTap::setSampleCallback(SampleCallback callback) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->callback = std::move(callback);
}

void RemoteAudioTap::start() {
    if (m_started)
        return;
    auto track = resolveAudioTrack();
    if (!track) {
        logDebug("[DesktopAudioTap] no remote audio track for video=" + m_videoTrackId);
        return;
    }
    if (!m_taps)  // a lookup alone never needs a set; a tap started without one keeps its own
        m_taps = std::make_shared<AudioTaps>();
    m_entry = m_taps->tapFor(track);
    m_renderer = m_entry->renderer;
    m_renderer->setCallback(
        [weak = std::weak_ptr<Shared>(m_shared)](const engine::AudioBlock& block) {
            auto shared = weak.lock();
            if (!shared)
                return;
            SampleCallback callback;
            {
                std::lock_guard lock(shared->mutex);
                callback = shared->callback;
            }
            if (callback)
                callback(block);
        },
        this);
    m_started = true;
    logDebug("[DesktopAudioTap] started audioTrack=" + track->id() + " (renderer path)");
}

void RemoteAudioTap::stop() {
    if (!m_started && !m_renderer)
        return;
    m_started = false;
    setSampleCallback(nullptr);
    auto renderer = std::move(m_renderer);
    m_renderer.reset();
    m_entry.reset();
    if (renderer) {
        renderer->release(this);
        renderer->waitForInflight(5000);
    }
    logDebug("[DesktopAudioTap] stopped (renderer kept on track)");
}

AudioTaps::AudioTaps() = default;

AudioTaps::~AudioTaps() {
    releaseAll();
}

std::shared_ptr<PersistentAudioTap> AudioTaps::tapFor(const engine::TrackPtr& track) {
    const std::string id = track->id();
    if (id.empty()) {
        auto entry = std::make_shared<PersistentAudioTap>();
        entry->track = track;
        entry->rendererId = attach(entry);
        return entry;
    }
    std::shared_ptr<PersistentAudioTap> entry;
    engine::TrackPtr oldTrack;
    std::uint64_t oldId = 0;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_taps.find(id);
        if (found != m_taps.end()) {
            entry = found->second;
            if (entry->track == track)
                return entry;
            oldTrack = std::exchange(entry->track, track);
            oldId = entry->rendererId;
            logDebug("[DesktopAudioTap] re-bound persistent tap track=" + id);
        } else {
            entry = std::make_shared<PersistentAudioTap>();
            entry->track = track;
            entry->trackId = id;
            m_taps.emplace(id, entry);
            logDebug("[DesktopAudioTap] addRenderer persistent tap track=" + id);
        }
    }
    // Tracks are touched outside the lock: a track calls its renderers under its own.
    if (oldTrack)
        oldTrack->removeAudioRenderer(oldId);
    entry->rendererId = attach(entry);
    entry->trackId = id;
    return entry;
}

void AudioTaps::releaseAll() {
    std::vector<std::shared_ptr<PersistentAudioTap>> entries;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, entry] : m_taps)
            entries.push_back(entry);
        m_taps.clear();
    }
    if (entries.empty())
        return;
    for (auto& entry : entries) {
        entry->renderer->setCallback(nullptr, nullptr);
        entry->renderer->waitForInflight(5000);
        if (entry->track)
            entry->track->removeAudioRenderer(entry->rendererId);
    }
    logDebug("[DesktopAudioTap] released " + std::to_string(entries.size()) + " persistent renderer(s)");
}

std::size_t AudioTaps::size() const {
    std::lock_guard lock(m_mutex);
    return m_taps.size();
}

}  // namespace crivana::recorder
