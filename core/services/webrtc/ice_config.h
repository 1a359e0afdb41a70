#pragma once

#include "models/video_quality.h"
#include "platform/json.h"

namespace crivana::IceConfig {

/// Everything handed to the WebRTC stack, built anew on every call.

/// The peer-connection configuration around the given ICE server list.
Json configuration(Json iceServers);
/// Constraints of every offer and answer; "IceRestart" only when asked for.
Json peerConstraints(bool iceRestart = false);
/// The baby station's camera and microphone at the given quality.
Json mediaConstraintsBaby(VideoQuality quality);
/// The parent station's talk-back microphone.
Json mediaConstraintsParentMic();

}  // namespace crivana::IceConfig
