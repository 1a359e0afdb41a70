/*
 * Serves the WebRtcEngine interface with GStreamer. getUserMedia() opens a capture and wraps it in
 * a stream of local tracks, createPeerConnection() builds connections, and the clip calls go on to
 * the ring of the connection concerned. Captures and connections get the one base time read when
 * the engine is made. The engine holds them by weak pointers alone, so callers decide how long
 * they live, while settings such as the mute state are remembered here for those made later.
 * Pictures reach the screen through a renderer that takes samples on a streaming thread and
 * announces them on the main thread.
 */
#include "gst/gst_engine.h"

#include "gst/gst_clip_ring.h"
#include "gst/gst_media.h"
#include "gst/gst_peer_connection.h"
#include "gst/gst_video_encoders.h"
#include "platform/secure_random.h"

#include <mutex>
#include <thread>

namespace crivana::engine {

namespace gst {
namespace {

/// A capture size from {"ideal": n}, {"exact": n}, {"max": n} or a plain number.
int sizeOf(const Json* value, int fallback) {
    // A missing member gives the fallback.
    if (!value)
        return fallback;
    if (auto plain = lenientInt(value))
        return int(*plain);
    // The order of the keys is their precedence: {"ideal": 1280, "max": 1920} gives 1280, and a
    // bound counts only when neither an exact nor an ideal number can be read.
    for (const char* key : {"exact", "ideal", "max", "min"})
        if (auto number = lenientInt(member(*value, key)))
            return int(*number);
    return fallback;
}

// Shows the first GStreamer video track of a stream by keeping its newest sample. Must be owned by
// a shared_ptr, since subscribe() calls shared_from_this().
class Renderer : public VideoRenderer, public std::enable_shared_from_this<Renderer> {
public:
    ~Renderer() override { dispose(); }

    void setStream(StreamPtr stream) override {
        // The old consumer goes first: subscribe() overwrites m_consumer, and without its id the
        // earlier one could not be removed any more.
        unsubscribe();
        m_stream = std::move(stream);
        subscribe();
    }

    void setPaused(bool paused) override {
        if (paused == m_paused)
            return;
        // subscribe() returns at once while paused, so pausing leaves the hub without this
        // consumer and lets it become idle. The latest sample stays, so currentFrame() still gives
        // the last picture.
        m_paused = paused;
        unsubscribe();
        subscribe();
    }

    StreamPtr stream() const override { return m_stream; }

    QImage currentFrame() const override {
        GstSample* sample = nullptr;
        {
            std::lock_guard lock(m_shared->mutex);
            // An own reference is taken under the lock, so the slower conversion runs outside it
            // while the streaming thread may already replace the sample.
            sample = m_shared->latest ? gst_sample_ref(m_shared->latest) : nullptr;
        }
        QImage image = toImage(sample);
        if (sample)
            gst_sample_unref(sample);
        return image;
    }

    void dispose() override {
        // Comes before the release below: once the consumer is removed it is not called again, so
        // nothing can store a new sample afterwards. A second call, as from the destructor, finds
        // nothing left to do.
        unsubscribe();
        m_stream.reset();
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->latest) {
            gst_sample_unref(m_shared->latest);
            m_shared->latest = nullptr;
        }
    }

private:
    void subscribe() {
        if (!m_stream || m_paused)
            return;
        for (const auto& track : m_stream->videoTracks()) {
            if (auto* gstTrack = dynamic_cast<GstTrack*>(track.get())) {
                // Held so that unsubscribe() still reaches the right hub after the stream has
                // dropped the track.
                m_track = track;
                auto shared = m_shared;
                // The consumer holds the shared state strongly but the renderer weakly: a sample
                // or a posted notification may outlive the renderer, and must not keep it alive.
                std::weak_ptr<Renderer> weak = shared_from_this();
                m_consumer = gstTrack->samples().add([shared, weak](GstSample* sample) {
                    {
                        std::lock_guard lock(shared->mutex);
                        if (shared->latest)
                            gst_sample_unref(shared->latest);
                        shared->latest = gst_sample_ref(sample);
                    }
                    // One pending notification at a time: the view draws the latest frame anyway.
                    if (!shared->pending.exchange(true))
                        postToMain([shared, weak] {
                            // Cleared before notifying, so a sample arriving during onFrame posts
                            // a notification of its own. Three samples that arrive before the main
                            // thread gets here cause one notification, and the view then draws the
                            // third.
                            shared->pending = false;
                            if (auto renderer = weak.lock())
                                renderer->onFrame.notify();
                        });
                });
                break;
            }
        }
    }

    void unsubscribe() {
        if (auto* gstTrack = dynamic_cast<GstTrack*>(m_track.get()); gstTrack && m_consumer)
            gstTrack->samples().remove(m_consumer);
        // Zero means not subscribed, which makes a repeated call harmless.
        m_consumer = 0;
        m_track.reset();
    }

    // What the streaming thread and the main thread both touch; `mutex` guards `latest`, which
    // owns one reference to its sample.
    struct Shared {
        std::mutex mutex;
        GstSample* latest = nullptr;
        std::atomic<bool> pending{false};
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    StreamPtr m_stream;
    TrackPtr m_track;
    std::uint64_t m_consumer = 0;
};

// The lists and settings have no lock, so calls to the engine must not overlap between threads.
// The warm-up thread touches none of them.
class Engine : public WebRtcEngine {
public:
    explicit Engine(EngineOptions options) : m_options(std::move(options)) {
        // GStreamer has to be initialised before the clock is asked for and before the thread
        // below makes elements.
        ensureInitialised();
        GstClock* clock = gst_system_clock_obtain();
        // Pipelines that share this base time and clock have comparable running times, whenever
        // each of them was started.
        m_baseTime = gst_clock_get_time(clock);
        gst_object_unref(clock);
        // What the first connection would otherwise wait for is done now, on a thread of its own:
        // the DTLS certificate (a 2048-bit RSA key, 0.1-0.4 s here), made once per process by the
        // first DTLS element, and the loading of the plugins a connection is built from (about
        // 0.1 s for its first transport).
        m_warmUp = std::thread([] {
            // An element that cannot be made gives null and is passed over. A new element has a
            // floating reference; sinking it first gives the unref a real one to release, which
            // frees the element.
            for (const char* name : {"dtlsdec", "dtlssrtpenc", "dtlssrtpdec", "nicesrc", "nicesink", "rtpbin",
                                     "webrtcbin", "vp8enc", "rtpvp8pay", "opusenc", "rtpopuspay"})
                if (GstElement* element = gst_element_factory_make(name, nullptr))
                    gst_object_unref(gst_object_ref_sink(element));
        });
    }
    ~Engine() override {
        // Destroying a std::thread that is still joinable ends the program, so closing the engine
        // early waits for the warm-up to finish.
        if (m_warmUp.joinable())
            m_warmUp.join();
    }

    QCoro::Task<Result<PeerConnectionPtr>> createPeerConnection(Json configuration) override {
        auto pc = GstPeerConnection::create(m_options, configuration, m_baseTime);
        if (!pc)
            co_return pc.error();
        // Closed connections leave the list even if a caller still holds them.
        std::erase_if(m_connections, [](const auto& weak) {
            auto alive = weak.lock();
            return !alive || alive->isClosed();
        });
        // Later keepRecent() calls find the connection through this list. The length already
        // chosen is handed over here, because a new ring keeps nothing until it is told to.
        m_connections.push_back(*pc);
        (*pc)->clipRing()->setKeep(m_keepRecent);
        co_return PeerConnectionPtr(*pc);
    }

    QCoro::Task<Result<StreamPtr>> getUserMedia(Json constraints) override {
        CaptureSource::Request request;
        request.baseTime = m_baseTime;
        const Json* audio = member(constraints, "audio");
        const Json* video = member(constraints, "video");
        // Either true or an object asks for a kind; a missing member or false does not.
        request.audio = audio && (audio->is_object() || lenientBool(audio));
        request.video = video && (video->is_object() || lenientBool(video));
        if (!request.audio && !request.video)
            co_return Error{"neither audio nor video was asked for"};
        if (video && video->is_object()) {
            // Sizes are limited, not refused: a width of {"ideal": 8000} becomes 3840. With a
            // plain "video": true this block is skipped and the request keeps its own defaults.
            request.width = std::clamp(sizeOf(member(*video, "width"), 1280), 16, 3840);
            request.height = std::clamp(sizeOf(member(*video, "height"), 720), 16, 2160);
            request.frameRate = std::clamp(sizeOf(member(*video, "frameRate"), 24), 1, 60);
            // Whatever is not "user" selects the rear camera, a missing facingMode included.
            request.front = textMember(*video, "facingMode").value_or("environment") == "user";
        }
        // The pipeline is already playing when this returns. Until attach() below, its samples
        // find no track and are let go.
        auto source = CaptureSource::open(m_options, request);
        if (!source)
            co_return source.error();
        // A capture opened while the microphones are muted starts muted; set before attach(),
        // while samples still go nowhere.
        if (request.audio)
            (*source)->setMicrophoneMuted(m_microphoneMuted);
        auto stream = std::make_shared<GstStream>(secureRandomDigits(16, 36), *source);
        // The tracks and the stream share ownership of the source, which itself knows the tracks
        // only by plain pointers, so there is no ownership cycle.
        std::shared_ptr<LocalTrack> audioTrack, videoTrack;
        if (request.audio)
            audioTrack = std::make_shared<LocalTrack>("audio", *source);
        if (request.video)
            videoTrack = std::make_shared<LocalTrack>("video", *source);
        (*source)->attach(audioTrack.get(), videoTrack.get());
        // The encoder's set-up (about 0.1 s for 720p, most of it the first touch of its memory)
        // is done before a connection waits for its first picture.
        if (videoTrack)
            videoTrack->encoders().warmUp(m_options.videoCodec);
        // The track of a kind not asked for is null here; addTrack() ignores it.
        stream->addTrack(audioTrack);
        stream->addTrack(videoTrack);
        // Listed so that later mute and test sound changes reach this capture.
        if (request.audio)
            m_microphones.push_back(*source);
        std::erase_if(m_localStreams, [](const auto& weak) { return weak.expired(); });
        m_localStreams.push_back(stream);
        co_return StreamPtr(stream);
    }

    RendererPtr createVideoRenderer() override { return std::make_shared<Renderer>(); }

    QCoro::Task<Result<void>> setMicrophoneMuteMode(std::string mode) override {
        // Muting in the input mixer is the only mode here: capture always keeps running.
        if (mode != "inputMixer")
            co_return Error{"unsupported microphone mute mode \"" + mode + "\""};
        co_return Result<void>{};
    }

    QCoro::Task<Result<void>> setMicrophoneMuted(bool muted) override {
        // Remembered for getUserMedia(), then applied to the captures still alive.
        m_microphoneMuted = muted;
        std::erase_if(m_microphones, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : m_microphones)
            if (auto source = weak.lock())
                source->setMicrophoneMuted(muted);
        co_return Result<void>{};
    }

    QCoro::Task<Result<void>> setTrackMicrophoneMuted(TrackPtr track, bool muted) override {
        // Acts on one track through its enabled state, apart from setMicrophoneMuted(). The
        // capture combines the two, so lifting one does not lift the other.
        if (!track || track->remote() || track->kind() != "audio")
            co_return Error{"not a local audio track"};
        track->setEnabled(!muted);
        co_return Result<void>{};
    }

    std::vector<PeerConnectionPtr> openPeerConnections() const override {
        std::vector<PeerConnectionPtr> open;
        for (const auto& weak : m_connections)
            if (auto pc = weak.lock(); pc && !pc->isClosed())
                open.push_back(pc);
        return open;
    }

    TrackPtr audioTrackForVideoTrack(const std::string& videoTrackId) const override {
        // The station's own camera: the microphone captured with it.
        for (const auto& weak : m_localStreams)
            if (auto stream = weak.lock()) {
                const auto tracks = stream->tracks();
                // If the stream holding the picture has no sound track, the search simply goes on.
                if (std::any_of(tracks.begin(), tracks.end(),
                                [&](const auto& t) { return t && t->id() == videoTrackId; }))
                    for (const auto& track : tracks)
                        if (track && track->kind() == "audio")
                            return track;
            }
        // Otherwise the picture was received: look among the tracks that share its stream in an
        // open connection.
        for (const auto& weak : m_connections)
            if (auto pc = weak.lock(); pc && !pc->isClosed())
                for (const auto& track : pc->streamSiblings(videoTrackId))
                    if (track->kind() == "audio")
                        return track;
        return {};
    }

    void setTestSound(const std::string& sound) {
        // Captures opened later copy these options, so they start with the new sound as well.
        m_options.testSound = sound;
        std::erase_if(m_microphones, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : m_microphones)
            if (auto source = weak.lock())
                source->setTestSound(sound);
    }

    TrackPtr findTrack(const std::string& peerConnectionId, const std::string& trackId) const override {
        // Local tracks come first and match by track id alone; the connection id matters only for
        // the search below.
        for (const auto& weak : m_localStreams)
            if (auto stream = weak.lock())
                for (const auto& track : stream->tracks())
                    if (track && track->id() == trackId)
                        return track;
        for (const auto& weak : m_connections)
            if (auto pc = weak.lock(); pc && pc->id() == peerConnectionId)
                return pc->findTrack(trackId);
        return {};
    }

    void keepRecent(std::chrono::milliseconds length) override {
        // Limited to zero before the conversion, as GstClockTime is unsigned and a negative length
        // would turn into a huge one. 30000 ms become 30 s in nanoseconds.
        m_keepRecent = GstClockTime(std::max<std::int64_t>(0, length.count())) * GST_MSECOND;
        for (const auto& weak : m_connections)
            if (auto pc = weak.lock())
                pc->clipRing()->setKeep(m_keepRecent);
    }

    Result<ClipPtr> startClip(const ClipRequest& request) override {
        // A closed connection is passed over even while somebody holds it, so its ring begins no
        // new clip here.
        for (const auto& weak : m_connections)
            if (auto pc = weak.lock(); pc && pc->id() == request.peerConnectionId && !pc->isClosed())
                return pc->clipRing()->startClip(request);
        return Error{"the camera's connection is gone"};
    }

private:
    EngineOptions m_options;
    // Zero keeps nothing; handed to each new connection's ring.
    GstClockTime m_keepRecent = 0;
    GstClockTime m_baseTime = 0;
    std::thread m_warmUp;
    bool m_microphoneMuted = false;
    std::vector<std::weak_ptr<GstPeerConnection>> m_connections;
    std::vector<std::weak_ptr<CaptureSource>> m_microphones;
    std::vector<std::weak_ptr<GstStream>> m_localStreams;
};

}  // namespace
}  // namespace gst

void setTestSound(WebRtcEngine& engine, const std::string& sound) {
    if (auto* gstEngine = dynamic_cast<gst::Engine*>(&engine))
        gstEngine->setTestSound(sound);
}

std::shared_ptr<WebRtcEngine> createGstEngine(EngineOptions options) {
    return std::make_shared<gst::Engine>(std::move(options));
}

}  // namespace crivana::engine
