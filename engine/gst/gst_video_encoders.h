#pragma once

// The video encoders of a local track, shared by the connections that send it alike (internal).

#include "gst/gst_media.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace crivana::engine::gst {

/// What makes one encoded stream: connections that send with the same settings share it.
struct EncoderSettings {
    std::string codec = "vp8";  // "vp8" or "h264"
    int bitrate = 2'500'000;
    int maxFrameRate = 0;  // 0: as captured
    double scaleDown = 1.0;
    bool operator==(const EncoderSettings&) const = default;
};

/// One encoder of a local video track in a pipeline of its own. Its stream goes to every
/// subscriber; it takes the track's pictures only while somebody takes its stream (or while it
/// warms up), so an unused one costs memory, not time.
class SharedVideoEncoder : public std::enable_shared_from_this<SharedVideoEncoder> {
public:
    static Result<std::shared_ptr<SharedVideoEncoder>> create(LocalTrack& track, EncoderSettings settings);
    ~SharedVideoEncoder();

    const EncoderSettings& settings() const { return m_settings; }
    /// Main thread: new settings for everybody who takes this stream.
    void configure(const EncoderSettings& settings);
    /// Main thread. `consumer` gets every encoded sample on a streaming thread; a key frame is
    /// asked for, so the subscriber can start at one.
    std::uint64_t subscribe(SampleHub::Consumer consumer);
    void unsubscribe(std::uint64_t id);
    int subscribers() const { return m_subscribers; }
    /// Any thread.
    void requestKeyFrame();
    /// Encodes pictures until the encoder is set up (its first output), then rests: the first
    /// connection does not wait for that.
    void warmUp();
    int inputWidth() const { return m_inputWidth; }
    int inputHeight() const { return m_inputHeight; }

private:
    SharedVideoEncoder(LocalTrack& track, EncoderSettings settings);
    void feed(bool on);
    void apply();
    void push(GstSample* sample);
    static GstFlowReturn onEncoded(GstAppSink* sink, gpointer self);
    /// Takes `sample`; the same pictures timed in running time, in a segment from 0.
    static GstSample* inRunningTime(GstSample* sample);

    SampleHub& m_input;
    EncoderSettings m_settings;
    GstElement* m_pipeline = nullptr;
    GstElement* m_appsrc = nullptr;
    GstElement* m_encoder = nullptr;
    GstElement* m_scale = nullptr;
    GstElement* m_rate = nullptr;
    std::uint64_t m_inputConsumer = 0;
    SampleHub m_output;
    int m_subscribers = 0;
    bool m_warming = false;
    std::atomic<bool> m_warmed{false};
    std::atomic<int> m_inputWidth{0}, m_inputHeight{0};
};

/// The encoders of one local video track: a connection gets the one with its settings, the one it
/// alone uses changes its settings in place, and one unused encoder is kept for the next connection.
class VideoEncoders {
public:
    explicit VideoEncoders(LocalTrack& track) : m_track(track) {}

    /// Main thread. The encoder for `settings`; `mine` is the one the caller alone takes, if any,
    /// which is changed rather than another one made.
    Result<std::shared_ptr<SharedVideoEncoder>> acquire(const EncoderSettings& settings,
                                                        const std::shared_ptr<SharedVideoEncoder>& mine);
    /// Main thread. Any encoder of `codec` that runs, for a connection whose settings are not known
    /// yet; a new one when none does.
    Result<std::shared_ptr<SharedVideoEncoder>> any(const std::string& codec);
    /// Main thread. Drops unused encoders but one.
    void prune();
    /// Main thread. Sets up an encoder ahead of the first connection.
    void warmUp(const std::string& codec);

private:
    LocalTrack& m_track;
    std::vector<std::shared_ptr<SharedVideoEncoder>> m_encoders;
};

}  // namespace crivana::engine::gst
