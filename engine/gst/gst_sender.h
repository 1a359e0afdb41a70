#pragma once

#include "engine.h"
#include "gst/gst_media.h"

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <string>

namespace crivana::engine::gst {

class SharedVideoEncoder;

/// One local track sent on one connection. Sound: appsrc, valve, encoder and payloader, fed from
/// the track's capture. Video: appsrc and payloader, fed from the track's encoder for this
/// connection's settings (shared with every connection that sends alike). Its first encoding sets
/// bit rate, frame rate, scale and whether it sends at all.
class GstSender : public RtpSender {
public:
    /// The sending branch for `track` in `codec` ("opus", "vp8" or "h264") on payload type `pt`;
    /// the connection links `m_bin` to webrtcbin, then calls `start`.
    static Result<std::shared_ptr<GstSender>> create(TrackPtr track, const std::string& codec, int pt);
    ~GstSender() override;

    TrackPtr track() const override { return m_track; }
    RtpParameters parameters() const override { return m_parameters; }
    QCoro::Task<Result<void>> setParameters(RtpParameters parameters) override;

    /// Applies the encoding and starts taking the track's samples.
    void start();
    /// Takes no more samples.
    void stop();
    /// Sets the encoder (or picks the shared one) and the valve from the first encoding (one layer
    /// is sent).
    void apply();
    /// Streaming thread: a captured sound sample or an encoded picture for this connection.
    void consume(GstSample* sample);
    /// The size of the pictures the video encoder takes; zero before the first one.
    std::pair<int, int> inputSize() const;

    // Read by the connection (stats, m-line lookups).
    const TrackPtr m_track;
    const std::string m_kind;
    const std::string m_codec;  // "vp8", "h264", "opus"
    GstElement* m_bin = nullptr;
    GstPad* m_webrtcPad = nullptr;

private:
    GstSender(TrackPtr track, std::string codec);
    void unsubscribe();
    static GstPadProbeReturn stampSendTime(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static GstPadProbeReturn askEncoderForKeyFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    GstElement* m_appsrc = nullptr;
    GstElement* m_encoder = nullptr;  // sound only
    GstElement* m_valve = nullptr;    // sound only
    std::uint64_t m_consumer = 0;
    std::shared_ptr<SharedVideoEncoder> m_shared;
    std::uint64_t m_subscription = 0;
    std::atomic<bool> m_waitingForKeyFrame{true};
    bool m_stopped = true;
    RtpParameters m_parameters;
};

}  // namespace crivana::engine::gst
