#pragma once

#include "engine.h"
#include "gst/gst_media.h"

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <string>

namespace crivana::engine::gst {

/// One local track sent on one connection: appsrc, then valve, frame rate and scale for video,
/// the encoder and the payloader; fed from the track's capture on the streaming thread. Its first
/// encoding sets bit rate, frame rate, scale and whether it sends at all.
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
    /// Sets the encoder, the scaler and the valve from the first encoding (one layer is sent).
    void apply();
    /// Streaming thread: every captured sample of the track goes to this connection's encoder.
    void consume(GstSample* sample);

    // Read by the connection (stats, m-line lookups).
    const TrackPtr m_track;
    const std::string m_kind;
    const std::string m_codec;  // "vp8", "h264", "opus"
    GstElement* m_bin = nullptr;
    GstPad* m_webrtcPad = nullptr;
    std::atomic<int> m_inputWidth{0}, m_inputHeight{0};

private:
    GstSender(TrackPtr track, std::string codec);

    GstElement* m_appsrc = nullptr;
    GstElement* m_encoder = nullptr;
    GstElement* m_scale = nullptr;
    GstElement* m_rate = nullptr;
    GstElement* m_valve = nullptr;
    std::uint64_t m_consumer = 0;
    RtpParameters m_parameters;
    std::weak_ptr<GstSender> m_self;
};

}  // namespace crivana::engine::gst
