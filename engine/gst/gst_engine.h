#pragma once

#include "engine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace crivana::engine {

struct EngineOptions {
    /// "system": camera and microphone of the machine; "test": the built-in moving picture and sound.
    std::string source = "test";
    /// Test sound: "silence", "tone", "cry" (a loud cry pattern, 3 s of every 5 s) or "clicks"
    /// (silence with a click at each whole second of the wall clock).
    std::string testSound = "tone";
    /// The test camera's pictures carry the wall-clock time they were taken (engine/time_code.h).
    bool testTimeCode = false;
    /// The test camera's virtual torch; without it switching the torch fails.
    bool testTorch = true;
    /// Play received sound on the default output; otherwise into a null sink.
    bool audioOutput = true;
    /// Instead of an output, the received sound as it is played (S16LE, 48 kHz, stereo, at the
    /// pace of playing) into this file: what a parent would have heard, for checks.
    std::string audioOutputFile;
    /// Sending video codec: "vp8" or "h264".
    std::string videoCodec = "vp8";
    /// Jitter buffer of received media, in milliseconds.
    int jitterLatencyMs = 50;
    /// Silence from the peer before the connection counts as disconnected, then as failed.
    int disconnectedAfterMs = 5000;
    int failedAfterMs = 30000;
    /// The cameras to capture from, in the order "rear" then "front". Default: the video capture
    /// nodes of the system (`videoCaptureDevices`), or the test source's two virtual cameras.
    std::function<std::vector<std::string>()> discoverCameras;
};

/// The /dev/video* nodes that capture video, by name. A webcam often adds a second node that
/// carries only metadata; it is left out.
std::vector<std::string> videoCaptureDevices();

/// Whether a node with these V4L2 capabilities (`device_caps` when the driver fills it, else
/// `capabilities`) captures video.
bool capturesVideo(std::uint32_t capabilities, std::uint32_t deviceCaps);

std::shared_ptr<WebRtcEngine> createGstEngine(EngineOptions options = {});

/// Changes the sound of the engine's test sources ("silence", "quiet", "tone", "cry" or "clicks"), now and
/// for later captures; a scripted cry for tests and demonstrations. Nothing for other engines.
void setTestSound(WebRtcEngine& engine, const std::string& sound);

}  // namespace crivana::engine
