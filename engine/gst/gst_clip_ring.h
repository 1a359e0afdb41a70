#pragma once

#include "clip.h"

#include <gst/gst.h>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace crivana::engine::gst {

class GstClip;

/// What one connection received most recently, still encoded: the pictures from a key frame on
/// and the sound beside them, about `keep` long, and the clips being written from it.
class ClipRing : public std::enable_shared_from_this<ClipRing> {
public:
    ~ClipRing();
    /// How far back it keeps; zero keeps nothing (clips already begun go on).
    void setKeep(GstClockTime keep);
    /// Taps the depayloaders of a receive branch: the picture's one named "depay", the sound's
    /// "opusdepay". Taps come before any other probe there, so they see what is not decoded too.
    void tap(GstElement* bin);
    /// A clip from `request.back` before the newest picture kept (at the key frame before it).
    Result<ClipPtr> startClip(const ClipRequest& request);

    /// The memory of the buffers kept (for checks).
    std::size_t bytesKept() const;
    // From the first kept picture, a key frame, to the newest: how far back a clip can begin.
    GstClockTime keptSpan() const;

private:
    struct Kept {
        GstBuffer* buffer;
        bool video;
        bool key;
    };
    void push(bool video, GstPad* pad, GstBuffer* buffer);
    void trimLocked();
    void askForKeyLocked(GstPad* depayed);

    mutable std::mutex m_mutex;
    std::deque<Kept> m_kept;
    std::size_t m_bytes = 0;
    GstCaps* m_videoCaps = nullptr;
    GstCaps* m_audioCaps = nullptr;
    GstClockTime m_keep = 0;
    GstClockTime m_newest = GST_CLOCK_TIME_NONE;
    GstClockTime m_newestKey = GST_CLOCK_TIME_NONE;
    GstClockTime m_keyAskedAt = GST_CLOCK_TIME_NONE;
    std::vector<std::shared_ptr<GstClip>> m_clips;
};

}  // namespace crivana::engine::gst
