#pragma once

#include "gst/gst_media.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace crivana::engine::gst {

/// How much earlier than its sound a picture may be shown. Broadcast practice allows sound to
/// come up to 125 ms after its picture (and 45 ms before); this leaves room for the sound's jitter.
constexpr int kPictureLeadMs = 90;

/// What a received stream's sinks allow for the work before them.
constexpr int kSinkDeadlineMs = 5;

/// One received stream: depayloader and decoder into a remote track, video frames to its samples
/// (with their size and count for the stats), sound to the output and to the track's renderers.
class ClipRing;

struct ReceiveBranch {
    std::shared_ptr<RemoteTrack> track;
    std::shared_ptr<ClipRing> ring;  // what was received, kept for clips
    std::string streamId;
    int mline = -1;
    GstElement* bin = nullptr;
    std::atomic<int> width{0}, height{0};
    std::atomic<std::uint64_t> frames{0};
    GstCaps* audioCaps = nullptr;  // streaming thread only
    // A picture nobody takes is not decoded; decoding starts again at a key frame.
    bool waitingForKey = false;                     // streaming thread only
    GstClockTime keyAskedAt = GST_CLOCK_TIME_NONE;  // streaming thread only

    ReceiveBranch() = default;
    ReceiveBranch(const ReceiveBranch&) = delete;
    ReceiveBranch& operator=(const ReceiveBranch&) = delete;
    ~ReceiveBranch();

    /// Makes the track and the decoding bin for `encoding` ("VP8", "VP9", "H264", "OPUS"; anything
    /// else is dropped); sound plays on the default output when `audioOutput`, or into
    /// `playedFile` when one is named. The connection adds `bin` to its pipeline and links it. False
    /// when the bin could not be made.
    bool build(const std::string& trackId, const std::string& media, const std::string& encoding,
               bool audioOutput, const std::string& playedFile = {});
    /// Whether a depayloaded picture goes on to the decoder (on the streaming thread).
    bool admit(GstPad* depayed, GstBuffer* frame);
};

}  // namespace crivana::engine::gst
