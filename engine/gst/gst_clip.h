#pragma once

#include "clip.h"

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace crivana::engine::gst {

/// One clip being written: encoded pictures and sound handed in as they were received, muxed
/// into a file of its own pipeline (MP4 for H.264, WebM for VP8), which stays playable while it
/// is written; the first key frame also becomes a JPEG beside it.
class GstClip : public Clip, public std::enable_shared_from_this<GstClip> {
public:
    /// `video`, `audio` (may be null): the caps of what is received.
    static Result<std::shared_ptr<GstClip>> create(const ClipRequest& request, GstCaps* video,
                                                   GstCaps* audio);
    ~GstClip() override;

    std::string path() const override { return m_path; }
    std::string thumbnailPath() const override;
    std::chrono::milliseconds written() const override;
    void setLength(std::chrono::milliseconds length) override;
    void holdOpen(bool held) override;
    void finish() override;
    bool finished() const override { return m_finished.load(); }
    bool failed() const override { return m_failed.load(); }

    /// One received buffer (any thread, in the order received). False once the clip has ended.
    bool push(bool video, GstBuffer* buffer);
    /// The pictures' caps changed (a new size).
    void setVideoCaps(GstCaps* caps);

private:
    GstClip() = default;
    void endLocked();
    void writeThumbnail(GstBuffer* key);

    std::string m_path, m_thumbnail;
    GstCaps* m_videoCaps = nullptr;
    GstElement* m_pipeline = nullptr;
    GstElement* m_video = nullptr;
    GstElement* m_audio = nullptr;
    mutable std::mutex m_mutex;
    GstClockTime m_start = GST_CLOCK_TIME_NONE;
    GstClockTime m_newest = 0;  // from the start
    GstClockTime m_length = 0, m_longest = 0;
    bool m_held = false;
    bool m_ended = false;
    std::atomic<bool> m_thumbnailDone{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_failed{false};  // set before m_finished
};

}  // namespace crivana::engine::gst
