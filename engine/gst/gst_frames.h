#pragma once

// Decoded pictures of the GStreamer engine (internal): handed out to whoever takes them, and
// converted for the screen or a file.

#include "engine.h"
#include "gst/gst_support.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace crivana::engine::gst {

/// Hands every sample to its consumers on the streaming thread. A consumer removed here is
/// never called again once remove() returns.
class SampleHub {
public:
    using Consumer = std::function<void(GstSample*)>;
    SampleHub();
    std::uint64_t add(Consumer consumer);
    void remove(std::uint64_t id);
    void push(GstSample* sample);
    /// Nobody has taken samples for 2 s: a received picture need not be decoded. Safe from any
    /// thread.
    bool idle() const;

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_lastId = 0;
    std::vector<std::pair<std::uint64_t, Consumer>> m_consumers;
    std::atomic<int> m_taking{0};
    std::atomic<std::int64_t> m_leftAtNs;  // when the last consumer left, or the hub was made
};

/// The sample's picture as RGB32 (BGRx in memory) or RGB888; null on failure.
QImage toImage(GstSample* sample, QImage::Format format = QImage::Format_RGB32);
/// A PNG of the sample's picture, made off the main thread; completes on the main thread.
QCoro::Task<Result<QByteArray>> toPng(GstSample* sample);
/// Completes with the next sample the hub sees (with a reference), or an error after timeoutMs.
QCoro::Task<Result<GstSample*>> nextSample(SampleHub& hub, int timeoutMs);

}  // namespace crivana::engine::gst
