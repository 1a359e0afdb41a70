#pragma once

#include "engine.h"
#include "services/settings/station_config.h"

#include <memory>
#include <string>

namespace crivana::engine {

struct EngineOptions {
    /// "system": camera and microphone of the machine; "test": the built-in moving picture and sound.
    std::string source = "test";
    /// Test sound: "silence", "tone" or "cry" (a loud cry pattern, 3 s of every 5 s).
    std::string testSound = "tone";
    /// The test camera's virtual torch; without it switching the torch fails.
    bool testTorch = true;
    /// Play received sound on the default output; otherwise into a null sink.
    bool audioOutput = true;
    /// Sending video codec: "vp8" or "h264".
    std::string videoCodec = "vp8";
    /// Jitter buffer of received media, in milliseconds.
    int jitterLatencyMs = 50;
    /// Silence from the peer before the connection counts as disconnected, then as failed.
    int disconnectedAfterMs = 5000;
    int failedAfterMs = 30000;
};

/// The engine's options from the settings supplied with the program.
EngineOptions engineOptions(const StationConfig& config);

std::shared_ptr<WebRtcEngine> createGstEngine(EngineOptions options = {});

/// Changes the sound of the engine's test sources ("silence", "tone" or "cry"), now and for later
/// captures; a scripted cry for tests and demonstrations. Nothing for other engines.
void setTestSound(WebRtcEngine& engine, const std::string& sound);

}  // namespace crivana::engine
