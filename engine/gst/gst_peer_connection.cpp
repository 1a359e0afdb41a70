#include "gst/gst_peer_connection.h"
#include "gst/gst_clip_ring.h"
#include "gst/gst_peer_liveness.h"
#include "gst/gst_receive_branch.h"
#include "gst/gst_sender.h"

#include "platform/logging.h"
#include "platform/secure_random.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace crivana::engine::gst {

namespace {

constexpr int kOpusPt = 111;
constexpr int kVp8Pt = 96;
constexpr int kH264Pt = 102;

/// "turn:host:3478?transport=udp" with user and credential -> "turn://user:cred@host:3478?transport=udp".
std::string turnUri(const std::string& url, const std::string& user, const std::string& credential) {
    const auto colon = url.find(':');
    if (colon == std::string::npos)
        return {};
    const std::string scheme = url.substr(0, colon);
    std::string rest = url.substr(colon + 1);
    while (rest.rfind("/", 0) == 0)
        rest.erase(0, 1);
    char* escapedUser = g_uri_escape_string(user.c_str(), nullptr, FALSE);
    char* escapedCredential = g_uri_escape_string(credential.c_str(), nullptr, FALSE);
    std::string uri = scheme + "://" + escapedUser + ":" + escapedCredential + "@" + rest;
    g_free(escapedUser);
    g_free(escapedCredential);
    return uri;
}

std::vector<std::string> urlsOf(const Json& server) {
    std::vector<std::string> urls;
    const Json& value = server.contains("urls")  ? server["urls"]
                        : server.contains("url") ? server["url"]
                                                 : Json();
    if (value.is_string())
        urls.push_back(value.get<std::string>());
    else if (value.is_array())
        for (const Json& url : value)
            if (url.is_string())
                urls.push_back(url.get<std::string>());
    return urls;
}

}  // namespace

// ---- Construction ----------------------------------------------------------------------------

namespace {
// Connections alive in this process: a night of reconnections must not pile them up.
std::atomic<int> g_liveConnections{0};
}  // namespace

GstPeerConnection::GstPeerConnection(EngineOptions options)
    : m_options(std::move(options)),
      m_id("pc-" + secureRandomDigits(12, 36)),
      m_clipRing(std::make_shared<ClipRing>()) {
    ++g_liveConnections;
}

GstPeerConnection::~GstPeerConnection() {
    qCDebug(lcCrivana) << "Connection" << m_id.c_str() << "freed;" << (g_liveConnections - 1) << "left";
    --g_liveConnections;
    m_trafficTimer.reset();
    m_senders.clear();
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    // A connection's encoders and jitter buffers leave megabytes of free heap behind; give them back
    // to the system now rather than let each reconnection of a long night add to the station's size.
    malloc_trim(0);
}

Result<std::shared_ptr<GstPeerConnection>> GstPeerConnection::create(const EngineOptions& options,
                                                                     const Json& configuration,
                                                                     GstClockTime baseTime) {
    ensureInitialised();
    std::shared_ptr<GstPeerConnection> pc(new GstPeerConnection(options));
    if (auto built = pc->build(configuration, baseTime); !built)
        return built.error();
    return pc;
}

Result<void> GstPeerConnection::build(const Json& configuration, GstClockTime baseTime) {
    if (!configuration.is_object() && !configuration.is_null())
        return Error{"the configuration must be a map"};
    m_pipeline = gst_pipeline_new(m_id.c_str());
    m_webrtc = gst_element_factory_make("webrtcbin", "webrtc");
    if (!m_pipeline || !m_webrtc)
        return Error{"webrtcbin is not available (install gstreamer1.0-plugins-bad and gstreamer1.0-nice)"};
    gst_bin_add(GST_BIN(m_pipeline), m_webrtc);
    m_liveness =
        std::make_unique<PeerLiveness>(m_webrtc, m_options.disconnectedAfterMs, m_options.failedAfterMs);

    const std::string bundle = configuration.value("bundlePolicy", std::string("max-bundle"));
    g_object_set(m_webrtc, "bundle-policy",
                 bundle == "max-compat" ? GST_WEBRTC_BUNDLE_POLICY_MAX_COMPAT
                 : bundle == "balanced" ? GST_WEBRTC_BUNDLE_POLICY_BALANCED
                                        : GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE,
                 "latency", guint(std::max(0, m_options.jitterLatencyMs)), nullptr);
    if (configuration.value("iceTransportPolicy", std::string("all")) == "relay")
        g_object_set(m_webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);

    bool stunSet = false;
    if (configuration.contains("iceServers") && configuration["iceServers"].is_array()) {
        for (const Json& server : configuration["iceServers"]) {
            if (!server.is_object())
                continue;
            const std::string user = textMember(server, "username").value_or("");
            const std::string credential = textMember(server, "credential").value_or("");
            for (const std::string& url : urlsOf(server)) {
                if (url.rfind("turn:", 0) == 0 || url.rfind("turns:", 0) == 0) {
                    gboolean added = FALSE;
                    g_signal_emit_by_name(m_webrtc, "add-turn-server", turnUri(url, user, credential).c_str(),
                                          &added);
                    if (!added)
                        qCWarning(lcCrivana)
                            << "TURN server refused:" << url.substr(0, url.find('?')).c_str();
                } else if (url.rfind("stun:", 0) == 0 && !stunSet) {
                    // webrtcbin takes one STUN server; the first one wins.
                    const std::string uri = "stun://" + url.substr(5);
                    g_object_set(m_webrtc, "stun-server", uri.c_str(), nullptr);
                    stunSet = true;
                }
            }
        }
    }
    // No UPnP discovery traffic from a baby monitor.
    if (NiceAgent* agent = niceAgentOf(m_webrtc)) {
        g_object_set(agent, "upnp", FALSE, nullptr);
        g_object_unref(agent);
    }

    g_signal_connect(m_webrtc, "on-ice-candidate", G_CALLBACK(handleIceCandidate), this);
    g_signal_connect(m_webrtc, "notify::ice-connection-state", G_CALLBACK(handleIceState), this);
    g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(handlePadAdded), this);
    GstBus* bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, handleBusMessage, this, nullptr);
    gst_object_unref(bus);

    // One engine-wide clock and base time, so capture timestamps are valid in this pipeline.
    useEngineClock(m_pipeline, baseTime);
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return Error{"could not start the peer connection"};

    m_trafficTimer = std::make_unique<QTimer>();
    m_trafficTimer->setInterval(500);
    QObject::connect(m_trafficTimer.get(), &QTimer::timeout, m_trafficTimer.get(),
                     [this] { checkTraffic(); });
    m_trafficTimer->start();
    return {};
}

// ---- Callbacks from GStreamer threads --------------------------------------------------------

void GstPeerConnection::handleIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    auto* self = static_cast<GstPeerConnection*>(data);
    postToMain([weak = self->weak_from_this(), mline, text = std::string(candidate ? candidate : "")] {
        auto pc = weak.lock();
        if (!pc || pc->m_closed)
            return;
        pc->onIceCandidate.notify(pc->m_negotiation.gathered(mline, text));
    });
}

void GstPeerConnection::handleIceState(GstElement* webrtc, GParamSpec*, gpointer data) {
    auto* self = static_cast<GstPeerConnection*>(data);
    GstWebRTCICEConnectionState state;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    postToMain([weak = self->weak_from_this(), state] {
        if (auto pc = weak.lock(); pc && !pc->m_closed) {
            pc->m_iceState = int(state);
            pc->updateState();
        }
    });
}

GstBusSyncReply GstPeerConnection::handleBusMessage(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_LATENCY) {
        // Not from a streaming thread: the recalculation queries and configures every element.
        postToMain([weak = static_cast<GstPeerConnection*>(data)->weak_from_this()] {
            if (auto pc = weak.lock(); pc && !pc->m_closed && pc->m_pipeline)
                gst_bin_recalculate_latency(GST_BIN(pc->m_pipeline));
        });
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ||
               GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
            gst_message_parse_error(message, &error, &debug);
        else
            gst_message_parse_warning(message, &error, &debug);
        qCWarning(lcCrivana).noquote()
            << "Media" << (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ? "error" : "warning") << "from"
            << GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) << ":" << (error ? error->message : "")
            << (debug ? debug : "");
        if (error)
            g_error_free(error);
        g_free(debug);
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void GstPeerConnection::handlePadAdded(GstElement*, GstPad* pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    static_cast<GstPeerConnection*>(data)->addReceiveBranch(pad);
}

void GstPeerConnection::addReceiveBranch(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    caps = gst_caps_make_writable(caps);
    GstStructure* s = gst_caps_get_structure(caps, 0);
    const std::string media =
        gst_structure_get_string(s, "media") ? gst_structure_get_string(s, "media") : "";
    const std::string encoding =
        gst_structure_get_string(s, "encoding-name") ? gst_structure_get_string(s, "encoding-name") : "";

    auto branch = std::make_shared<ReceiveBranch>();
    branch->ring = m_clipRing;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        guint mline = 0;
        g_object_get(transceiver, "mlineindex", &mline, nullptr);
        branch->mline = int(mline);
        // A later offer from this side describes the m-line from these caps; without them
        // webrtcbin asks the decoder, gets a payload range, and fails the offer.
        gst_structure_remove_fields(s, "ssrc", "timestamp-offset", "seqnum-offset", nullptr);
        g_object_set(transceiver, "codec-preferences", caps, nullptr);
        gst_object_unref(transceiver);
    }
    gst_caps_unref(caps);
    auto [trackId, streamId] = m_negotiation.remoteTrack(branch->mline);
    if (trackId.empty() || trackId == "-")
        trackId = newTrackId();
    branch->streamId = streamId.empty() || streamId == "-" ? "stream-" + m_id : streamId;
    if (!branch->build(trackId, media, encoding, m_options.audioOutput, m_options.audioOutputFile))
        return;
    gst_bin_add(GST_BIN(m_pipeline), branch->bin);
    gst_element_sync_state_with_parent(branch->bin);
    GstPad* in = gst_element_get_static_pad(branch->bin, "sink");
    if (gst_pad_link(pad, in) != GST_PAD_LINK_OK)
        qCWarning(lcCrivana) << "Could not link a received" << media.c_str() << "stream";
    gst_object_unref(in);

    {
        std::lock_guard lock(m_mutex);
        m_branches.push_back(branch);
    }
    postToMain([weak = weak_from_this(), branch] {
        auto pc = weak.lock();
        if (!pc || pc->m_closed)
            return;
        auto& stream = pc->m_remoteStreams[branch->streamId];
        if (!stream)
            stream = std::make_shared<GstStream>(branch->streamId);
        stream->addTrack(branch->track);
        RtpReceiver receiver{branch->track, {stream}};
        pc->m_receivers.push_back(receiver);
        pc->onTrack.notify(receiver);
    });
}

// ---- Tracks ----------------------------------------------------------------------------------

QCoro::Task<Result<SenderPtr>> GstPeerConnection::addTrack(TrackPtr track, StreamPtr) {
    if (m_closed)
        co_return Error{"the connection is closed"};
    auto* source = dynamic_cast<GstTrack*>(track.get());
    if (!source || track->remote())
        co_return Error{"only local tracks of this engine can be sent"};
    for (const auto& sender : m_senders)
        if (sender->m_track == track)
            co_return Error{"the track is already sent on this connection"};

    std::shared_ptr<GstSender> sender;
    const std::string kind = track->kind();

    // Answering an offer: use the offered m-line and its payload type, or the answer says
    // sendrecv and sends nothing.
    int mline = -1;
    int pt = -1;
    std::string codec = kind == "audio" ? "opus" : m_options.videoCodec;
    for (const auto& section : m_negotiation.remoteOffer()) {
        if (section.kind != kind || section.rejected || section.direction == "sendonly" ||
            section.direction == "inactive")
            continue;
        const bool taken = std::any_of(m_senders.begin(), m_senders.end(), [&](const auto& other) {
            gint index = -1;
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_object_get(other->m_webrtcPad, "transceiver", &transceiver, nullptr);
            if (transceiver) {
                guint value = 0;
                g_object_get(transceiver, "mlineindex", &value, nullptr);
                index = gint(value);
                gst_object_unref(transceiver);
            }
            return index == section.index;
        });
        if (taken)
            continue;
        auto find = [&](const char* name) {
            auto it = section.payloadTypes.find(name);
            return it == section.payloadTypes.end() ? -1 : it->second;
        };
        if (kind == "audio") {
            pt = find("OPUS");
        } else if (const int wanted = find(codec == "h264" ? "H264" : "VP8"); wanted >= 0) {
            pt = wanted;
        } else if (const int other = find(codec == "h264" ? "VP8" : "H264"); other >= 0) {
            codec = codec == "h264" ? "vp8" : "h264";
            pt = other;
        }
        if (pt >= 0) {
            mline = section.index;
            break;
        }
    }
    if (pt < 0)
        pt = codec == "opus" ? kOpusPt : codec == "h264" ? kH264Pt : kVp8Pt;

    auto built = GstSender::create(track, codec, pt);
    if (!built)
        co_return built.error();
    sender = *built;

    const std::string padName = mline >= 0 ? "sink_" + std::to_string(mline) : "sink_%u";
    sender->m_webrtcPad = gst_element_request_pad_simple(m_webrtc, padName.c_str());
    if (!sender->m_webrtcPad) {
        gst_object_unref(sender->m_bin);
        co_return Error{"webrtcbin refused a " + sender->m_kind + " input"};
    }
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sender->m_webrtcPad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
        gst_object_unref(transceiver);
    }
    gst_bin_add(GST_BIN(m_pipeline), sender->m_bin);
    GstPad* out = gst_element_get_static_pad(sender->m_bin, "src");
    const bool linked = gst_pad_link(out, sender->m_webrtcPad) == GST_PAD_LINK_OK;
    gst_object_unref(out);
    if (!linked) {
        gst_element_release_request_pad(m_webrtc, sender->m_webrtcPad);
        gst_bin_remove(GST_BIN(m_pipeline), sender->m_bin);
        co_return Error{"could not link the " + sender->m_kind + " encoder"};
    }
    gst_element_sync_state_with_parent(sender->m_bin);
    // Until the pipeline's latency is configured, the RTP session cannot tell when a packet was
    // taken, and its sender reports tie the RTP clock to the wrong time (seconds off: a parent
    // then throws every report away and cannot put sound and picture in step).
    gst_bin_recalculate_latency(GST_BIN(m_pipeline));
    sender->start();
    m_senders.push_back(sender);
    co_return SenderPtr(sender);
}

QCoro::Task<Result<std::vector<SenderPtr>>> GstPeerConnection::getSenders() {
    if (m_closed)
        co_return Error{"the connection is closed"};
    co_return std::vector<SenderPtr>(m_senders.begin(), m_senders.end());
}

std::vector<RtpReceiver> GstPeerConnection::receivers() const {
    return m_receivers;
}

TrackPtr GstPeerConnection::findTrack(const std::string& trackId) const {
    for (const auto& receiver : m_receivers)
        if (receiver.track->id() == trackId)
            return receiver.track;
    for (const auto& sender : m_senders)
        if (sender->m_track && sender->m_track->id() == trackId)
            return sender->m_track;
    return {};
}

std::vector<TrackPtr> GstPeerConnection::streamSiblings(const std::string& trackId) const {
    for (const auto& receiver : m_receivers) {
        if (receiver.track->id() != trackId)
            continue;
        std::vector<TrackPtr> siblings;
        for (const auto& stream : receiver.streams)
            for (const auto& track : stream->tracks())
                if (track->id() != trackId)
                    siblings.push_back(track);
        return siblings;
    }
    return {};
}

QCoro::Task<> GstPeerConnection::close() {
    if (m_closed)
        co_return;
    m_closed = true;
    m_trafficTimer.reset();
    m_state = IceConnectionState::Closed;
    for (const auto& sender : m_senders)
        sender->stop();
    if (m_pipeline)
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
    co_return;
}

// ---- Liveness --------------------------------------------------------------------------------

void GstPeerConnection::checkTraffic() {
    if (m_closed)
        return;
    m_liveness->watch();
    updateState();
}

void GstPeerConnection::updateState() {
    if (!m_liveness)
        return;
    const IceConnectionState state = m_liveness->state(GstWebRTCICEConnectionState(m_iceState), m_closed);
    if (state == m_state)
        return;
    m_state = state;
    qCDebug(lcCrivana) << "ICE" << m_id.c_str() << name(state).data();
    onIceConnectionState.notify(state);
}

// ---- Stats -----------------------------------------------------------------------------------

QCoro::Task<Result<std::vector<StatsReport>>> GstPeerConnection::getStats() {
    if (m_closed)
        co_return Error{"the connection is closed"};
    auto done = emitWithPromise(m_webrtc, "get-stats", static_cast<GstPad*>(nullptr));
    PromiseReply reply = co_await done;
    if (!reply.error.empty())
        co_return Error{reply.error};
    co_return convertStats(reply.reply, statsContext());
}

StatsContext GstPeerConnection::statsContext() const {
    StatsContext context;
    // Our own senders' SSRCs are on their input caps; they name the kind for certain.
    for (const auto& sender : m_senders) {
        if (GstCaps* caps = gst_pad_get_current_caps(sender->m_webrtcPad)) {
            guint ssrc = 0;
            if (gst_structure_get_uint(gst_caps_get_structure(caps, 0), "ssrc", &ssrc))
                context.senderKinds[ssrc] = sender->m_kind;
            gst_caps_unref(caps);
        }
        StatsContext::Source source{sender->m_track->id(), sender->m_kind};
        if (auto* local = dynamic_cast<LocalTrack*>(sender->m_track.get());
            local && sender->m_kind == "audio")
            source.audioLevel = local->source()->audioLevel();
        if (sender->m_kind == "video") {
            std::tie(source.width, source.height) = sender->inputSize();
        }
        context.sources.push_back(std::move(source));
    }
    std::lock_guard lock(m_mutex);
    for (const auto& branch : m_branches)
        if (branch->track->kind() == "video") {
            context.receivedVideo = StatsContext::ReceivedVideo{branch->track->id(), branch->width.load(),
                                                                branch->height.load(), branch->frames.load()};
            break;
        }
    return context;
}

}  // namespace crivana::engine::gst
