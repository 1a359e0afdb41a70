#pragma once

#include "engine.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <set>

namespace crivana::engine::gst {

/// Whether the peer of one webrtcbin is still heard. webrtcbin 1.22 keeps saying "connected" over
/// a dead path (libnice has no consent checks), so anything received from the peer (media, RTCP,
/// DTLS) counts as a sign of life, and silence turns the state into "disconnected", then "failed".
/// RTCP goes out every second, so a peer that only listens is heard too.
class PeerLiveness {
public:
    PeerLiveness(GstElement* webrtc, int disconnectedAfterMs, int failedAfterMs);

    /// Puts a probe on transports that appeared since the last look; shortens the RTCP interval.
    void watch();
    /// The state to report for webrtcbin's own ICE state, now.
    IceConnectionState state(GstWebRTCICEConnectionState iceState, bool closed);

private:
    void watchTransports();
    void shortenRtcpInterval();

    GstElement* m_webrtc;
    const int m_disconnectedAfterMs, m_failedAfterMs;
    std::atomic<gint64> m_lastHeardUs{0};  // written by the probes on streaming threads
    std::set<GstElement*> m_watchedSources;
    bool m_baseChecking = true;
    bool m_rtcpShortened = false;
};

}  // namespace crivana::engine::gst
