// The recent past of a connection, kept encoded for clips.

#include "gst/gst_clip_ring.h"

#include "gst/gst_clip.h"

#include <gst/video/video.h>

namespace crivana::engine::gst {

namespace {
// Without a key frame for this much beyond what is kept, the kept pictures cannot begin a clip.
constexpr GstClockTime kKeyOverdue = 2 * GST_SECOND;
// Senders make key frames only when asked, so the ring asks this often: a clip can then always
// begin its whole kept length before the newest picture, and the ring holds at most this much more.
constexpr GstClockTime kKeyEvery = 4 * GST_SECOND;
}  // namespace

ClipRing::~ClipRing() {
    for (const auto& clip : m_clips)
        clip->finish();
    for (const auto& kept : m_kept)
        gst_buffer_unref(kept.buffer);
    if (m_videoCaps)
        gst_caps_unref(m_videoCaps);
    if (m_audioCaps)
        gst_caps_unref(m_audioCaps);
}

void ClipRing::setKeep(GstClockTime keep) {
    std::lock_guard lock(m_mutex);
    m_keep = keep;
    trimLocked();
}

GstClockTime ClipRing::keptSpan() const {
    std::lock_guard lock(m_mutex);
    if (m_kept.empty() || !GST_CLOCK_TIME_IS_VALID(m_newest))
        return 0;
    const GstClockTime first = GST_BUFFER_PTS(m_kept.front().buffer);
    return m_newest > first ? m_newest - first : 0;
}

std::size_t ClipRing::bytesKept() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void ClipRing::tap(GstElement* bin) {
    for (const char* name : {"depay", "opusdepay"}) {
        GstElement* depay = gst_bin_get_by_name(GST_BIN(bin), name);
        if (!depay)
            continue;
        GstPad* out = gst_element_get_static_pad(depay, "src");
        const bool video = std::string_view(name) == "depay";
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER,
                          video ? GstPadProbeCallback([](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
                              (*static_cast<std::shared_ptr<ClipRing>*>(data))
                                  ->push(true, pad, GST_PAD_PROBE_INFO_BUFFER(info));
                              return GST_PAD_PROBE_OK;
                          })
                                : GstPadProbeCallback([](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
                                      (*static_cast<std::shared_ptr<ClipRing>*>(data))
                                          ->push(false, pad, GST_PAD_PROBE_INFO_BUFFER(info));
                                      return GST_PAD_PROBE_OK;
                                  }),
                          new std::shared_ptr<ClipRing>(shared_from_this()),
                          [](gpointer data) { delete static_cast<std::shared_ptr<ClipRing>*>(data); });
        gst_object_unref(out);
        gst_object_unref(depay);
    }
}

void ClipRing::push(bool video, GstPad* pad, GstBuffer* buffer) {
    std::lock_guard lock(m_mutex);
    GstCaps*& caps = video ? m_videoCaps : m_audioCaps;
    if (GstCaps* current = gst_pad_get_current_caps(pad)) {
        if (current != caps) {
            const bool changed = caps && !gst_caps_is_equal(current, caps);
            gst_caps_replace(&caps, current);
            if (video && changed)
                for (const auto& clip : m_clips)
                    clip->setVideoCaps(current);
        }
        gst_caps_unref(current);
    }
    std::erase_if(m_clips, [&](const auto& clip) { return !clip->push(video, buffer); });

    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (m_keep == 0 || !GST_CLOCK_TIME_IS_VALID(pts))
        return;
    const bool key = video && !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    if (m_kept.empty() && !key) {
        if (video)
            askForKeyLocked(pad);
        return;
    }
    m_kept.push_back({gst_buffer_ref(buffer), video, key});
    m_bytes += gst_buffer_get_size(buffer);
    if (video)
        m_newest = pts;
    if (!video)
        return;
    if (key)
        m_newestKey = pts;
    // A key frame becomes the ring's start once it is the kept length old, not when the next comes.
    trimLocked();
    if (key)
        return;
    if (GST_CLOCK_TIME_IS_VALID(m_newestKey) && pts > m_newestKey + kKeyEvery)
        askForKeyLocked(pad);
    if (pts > GST_BUFFER_PTS(m_kept.front().buffer) + m_keep + kKeyEvery + kKeyOverdue) {
        // No key frame for so long that the ring would grow without end: start again at the next.
        for (const auto& kept : m_kept)
            gst_buffer_unref(kept.buffer);
        m_kept.clear();
        m_bytes = 0;
        askForKeyLocked(pad);
    }
}

void ClipRing::trimLocked() {
    // The ring begins at the last key frame that still leaves `keep` behind the newest picture.
    std::size_t from = 0;
    for (std::size_t i = 1; i < m_kept.size(); ++i)
        if (m_kept[i].key && GST_BUFFER_PTS(m_kept[i].buffer) + m_keep <= m_newest)
            from = i;
    if (m_keep == 0)
        from = m_kept.size();
    for (std::size_t i = 0; i < from; ++i) {
        m_bytes -= gst_buffer_get_size(m_kept.front().buffer);
        gst_buffer_unref(m_kept.front().buffer);
        m_kept.pop_front();
    }
}

void ClipRing::askForKeyLocked(GstPad* depayed) {
    // The depayloader turns this into the receiver's picture-loss request to the sender.
    const GstClockTime now = gst_util_get_timestamp();
    if (GST_CLOCK_TIME_IS_VALID(m_keyAskedAt) && now - m_keyAskedAt < GST_SECOND)
        return;
    m_keyAskedAt = now;
    if (GstElement* depay = gst_pad_get_parent_element(depayed)) {
        if (GstPad* in = gst_element_get_static_pad(depay, "sink")) {
            gst_pad_push_event(in, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
            gst_object_unref(in);
        }
        gst_object_unref(depay);
    }
}

Result<ClipPtr> ClipRing::startClip(const ClipRequest& request) {
    std::lock_guard lock(m_mutex);
    if (m_kept.empty() || !m_videoCaps)
        return Error{"no picture has been kept to begin a clip with"};
    auto clip = GstClip::create(request, m_videoCaps, m_audioCaps);
    if (!clip)
        return clip.error();
    const GstClockTime back = GstClockTime(request.back.count()) * GST_MSECOND;
    std::size_t from = 0;
    for (std::size_t i = 1; i < m_kept.size(); ++i)
        if (m_kept[i].key && GST_BUFFER_PTS(m_kept[i].buffer) + back <= m_newest)
            from = i;
    for (std::size_t i = from; i < m_kept.size(); ++i)
        (*clip)->push(m_kept[i].video, m_kept[i].buffer);
    m_clips.push_back(*clip);
    return ClipPtr(*clip);
}

}  // namespace crivana::engine::gst
