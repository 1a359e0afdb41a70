// Whether the peer is still heard.

#include "gst/gst_peer_liveness.h"

#include <algorithm>
#include <string_view>

namespace crivana::engine::gst {

namespace {

// Corrects webrtcbin's ICE state by how long the peer has been silent. watch() puts a probe on
// each nicesrc it reaches, and the probes store the arrival time in one atomic from the streaming
// threads. state() reads that time and downgrades a claimed connection once the silence reaches
// the limits given to the constructor. watch() has to be called again as transports appear; both
// of its steps remember what is already done, so repeated calls are cheap.
constexpr int kRtcpIntervalMs = 1000;

IceConnectionState fromGst(GstWebRTCICEConnectionState state) {
    switch (state) {
        case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
            return IceConnectionState::New;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
            return IceConnectionState::Checking;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
            return IceConnectionState::Connected;
        case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
            return IceConnectionState::Completed;
        case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
            return IceConnectionState::Failed;
        case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
            return IceConnectionState::Disconnected;
        case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
            return IceConnectionState::Closed;
    }
    return IceConnectionState::New;
}

}  // namespace

PeerLiveness::PeerLiveness(GstElement* webrtc, int disconnectedAfterMs, int failedAfterMs)
    : m_webrtc(webrtc), m_disconnectedAfterMs(disconnectedAfterMs), m_failedAfterMs(failedAfterMs) {}

void PeerLiveness::watch() {
    watchTransports();
    shortenRtcpInterval();
}

// `closed` wins over everything. Only Connected and Completed are checked against the silence;
// Failed, Disconnected and Closed pass through unchanged. With limits of 5000 and 15000, a silence
// of 6000 ms reports Disconnected and one of 15000 ms reports Failed.
IceConnectionState PeerLiveness::state(GstWebRTCICEConnectionState iceState, bool closed) {
    IceConnectionState state = fromGst(iceState);
    if (closed) {
        state = IceConnectionState::Closed;
    } else if (state == IceConnectionState::Connected || state == IceConnectionState::Completed) {
        // libnice has no consent checks: silence from the peer is what reveals a dead path.
        const gint64 now = g_get_monotonic_time();
        // m_lastHeardUs starts at 0, so without this the first connected call would measure the
        // silence from the clock's origin and could report Failed at once.
        if (m_baseChecking)
            m_lastHeardUs = std::max(m_lastHeardUs.load(), now);  // a fresh path gets the full grace period
        m_baseChecking = false;
        // Microseconds to milliseconds: 6,500,000 becomes 6500. A probe may store a time later
        // than `now`; the negative result then stays below positive limits.
        const gint64 silentMs = (now - m_lastHeardUs.load()) / 1000;
        if (silentMs >= m_failedAfterMs)
            state = IceConnectionState::Failed;
        else if (silentMs >= m_disconnectedAfterMs)
            state = IceConnectionState::Disconnected;
    } else if (state == IceConnectionState::New || state == IceConnectionState::Checking) {
        // Only New and Checking arm the grace period. A path that goes from Disconnected straight
        // back to Connected is still judged by its last packet.
        m_baseChecking = true;
    }
    return state;
}

void PeerLiveness::watchTransports() {
    // Anything from the peer (media, RTCP, DTLS) counts as a sign of life.
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(m_webrtc));
    GValue item = G_VALUE_INIT;
    // The loop stops at any result but OK, also when the bin changes during the walk; sources not
    // reached are left for a later watch().
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && std::string_view(GST_OBJECT_NAME(factory)) == "nicesrc" &&
            !m_watchedSources.count(element)) {
            // Remembered so that the next watch() does not put a second probe on the same element.
            m_watchedSources.insert(element);
            GstPad* pad = gst_element_get_static_pad(element, "src");
            gst_pad_add_probe(
                pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                [](GstPad*, GstPadProbeInfo*, gpointer data) {
                    static_cast<std::atomic<gint64>*>(data)->store(g_get_monotonic_time());
                    return GST_PAD_PROBE_OK;
                },
                &m_lastHeardUs, nullptr);
            gst_object_unref(pad);
        }
        // Drops the reference the iterator put in the item, so the value can take the next
        // element.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

void PeerLiveness::shortenRtcpInterval() {
    // A receive-only peer is heard only through its RTCP; the default 5 s minimum interval
    // would make its silences look like a dead path.
    if (m_rtcpShortened)
        return;
    GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(m_webrtc), "rtpbin");
    if (!rtpbin)
        return;
    GObject* session = nullptr;
    g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
    if (session) {
        // The property is in nanoseconds: 1000 times GST_MSECOND is 1,000,000,000. The flag is set
        // only here, so while rtpbin or its session 0 is absent, each watch() tries again.
        g_object_set(session, "rtcp-min-interval", guint64(kRtcpIntervalMs) * GST_MSECOND, nullptr);
        g_object_unref(session);
        m_rtcpShortened = true;
    }
    gst_object_unref(rtpbin);
}

}  // namespace crivana::engine::gst
