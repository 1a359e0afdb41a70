// A clip's own pipeline: what the ring kept and what follows, muxed as received.

#include "gst/gst_clip.h"

#include "gst/gst_support.h"
#include "platform/logging.h"

#include <gst/app/gstappsrc.h>

#include <malloc.h>
#include <cstring>
#include <thread>

namespace crivana::engine::gst {

namespace {

GstClockTime ns(std::chrono::milliseconds ms) {
    return GstClockTime(ms.count()) * GST_MSECOND;
}

bool isH264(GstCaps* caps) {
    return gst_structure_has_name(gst_caps_get_structure(caps, 0), "video/x-h264");
}

/// WebM needs the picture's size, which a depayloader does not always put in its caps; a VP8 key
/// frame carries it after its start code.
GstCaps* withVp8Size(GstCaps* caps, GstBuffer* key) {
    GstCaps* sized = gst_caps_copy(caps);
    GstStructure* s = gst_caps_get_structure(sized, 0);
    if (gst_structure_has_field(s, "width") || !key)
        return sized;
    GstMapInfo map;
    if (!gst_buffer_map(key, &map, GST_MAP_READ))
        return sized;
    if (map.size >= 10 && map.data[3] == 0x9d && map.data[4] == 0x01 && map.data[5] == 0x2a) {
        const int width = (map.data[6] | map.data[7] << 8) & 0x3fff;
        const int height = (map.data[8] | map.data[9] << 8) & 0x3fff;
        gst_structure_set(s, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
    }
    gst_buffer_unmap(key, &map);
    return sized;
}

/// Runs `pipeline` on a thread of its own until its end or an error, then frees it.
void runToEnd(GstElement* pipeline, std::string what, std::function<void(bool ok)> done) {
    std::thread([pipeline, what = std::move(what), done = std::move(done)] {
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                         GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            qCWarning(lcCrivana) << "Clip" << what.c_str()
                                 << "failed:" << (error ? error->message : "unknown");
            g_clear_error(&error);
        }
        if (message)
            gst_message_unref(message);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        // A clip's muxer and queues leave free heap behind; given back, so that a night of cries
        // does not add to the station's size.
        malloc_trim(0);
        if (done)
            done(ok);
    }).detach();
}

}  // namespace

Result<std::shared_ptr<GstClip>> GstClip::create(const ClipRequest& request, GstCaps* video, GstCaps* audio) {
    ensureInitialised();
    if (!video)
        return Error{"no picture has come yet"};
    std::shared_ptr<GstClip> clip(new GstClip());
    const bool h264 = isH264(video);
    clip->m_path = request.basePath + (h264 ? ".mp4" : ".webm");
    clip->m_length = ns(request.length);
    clip->m_longest = ns(std::max(request.longest, request.length));
    clip->m_videoCaps = gst_caps_ref(video);
    // Unlimited queues: the kept seconds arrive at once, and nothing received may be dropped. Each
    // source has a thread of its own, so no other queue is needed.
    const std::string source = "appsrc format=time max-bytes=0 max-buffers=0 max-time=0 name=";
    std::string description = source + (h264 ? "video ! h264parse ! mp4mux name=mux"
                                             : "video ! webmmux name=mux max-cluster-duration=1000000000");
    description += " ! filesink name=file ";
    if (audio)
        description += source + "audio ! opusparse ! mux. ";
    std::string error;
    GError* gerror = nullptr;
    clip->m_pipeline = gst_parse_launch(description.c_str(), &gerror);
    if (!clip->m_pipeline) {
        error = gerror ? gerror->message : "unknown";
        g_clear_error(&gerror);
        return Error{"the clip writer could not be made: " + error};
    }
    g_clear_error(&gerror);
    clip->m_video = gst_bin_get_by_name(GST_BIN(clip->m_pipeline), "video");
    clip->m_audio = audio ? gst_bin_get_by_name(GST_BIN(clip->m_pipeline), "audio") : nullptr;
    if (clip->m_audio)
        gst_app_src_set_caps(GST_APP_SRC(clip->m_audio), audio);
    GstElement* mux = gst_bin_get_by_name(GST_BIN(clip->m_pipeline), "mux");
    // As the recorder's files: an index reserved at the start and rewritten each second, so a clip
    // cut by a crash or a kill still plays to about its last second. A WebM file's clusters play
    // without their index.
    if (h264)
        g_object_set(mux, "reserved-max-duration", guint64(clip->m_longest + 30 * GST_SECOND),
                     "reserved-moov-update-period", guint64(GST_SECOND), nullptr);
    gst_object_unref(mux);
    GstElement* file = gst_bin_get_by_name(GST_BIN(clip->m_pipeline), "file");
    g_object_set(file, "location", clip->m_path.c_str(), nullptr);
    gst_object_unref(file);
    return clip;
}

GstClip::~GstClip() {
    {
        std::lock_guard lock(m_mutex);
        endLocked();
    }
    if (m_pipeline) {  // never begun
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    if (m_video)
        gst_object_unref(m_video);
    if (m_audio)
        gst_object_unref(m_audio);
    if (m_videoCaps)
        gst_caps_unref(m_videoCaps);
}

std::string GstClip::thumbnailPath() const {
    return m_thumbnailDone ? m_thumbnail : std::string();
}

std::chrono::milliseconds GstClip::written() const {
    std::lock_guard lock(m_mutex);
    return std::chrono::milliseconds(m_newest / GST_MSECOND);
}

void GstClip::setLength(std::chrono::milliseconds length) {
    std::lock_guard lock(m_mutex);
    m_length = std::min(ns(length), m_longest);
    if (!m_held && GST_CLOCK_TIME_IS_VALID(m_start) && m_newest >= m_length)
        endLocked();
}

void GstClip::holdOpen(bool held) {
    std::lock_guard lock(m_mutex);
    m_held = held;
    if (!m_held && GST_CLOCK_TIME_IS_VALID(m_start) && m_newest >= m_length)
        endLocked();
}

void GstClip::finish() {
    std::lock_guard lock(m_mutex);
    endLocked();
}

void GstClip::setVideoCaps(GstCaps* caps) {
    std::lock_guard lock(m_mutex);
    gst_caps_replace(&m_videoCaps, caps);
    if (GST_CLOCK_TIME_IS_VALID(m_start) && !m_ended)
        gst_app_src_set_caps(GST_APP_SRC(m_video), caps);
}

bool GstClip::push(bool video, GstBuffer* buffer) {
    std::lock_guard lock(m_mutex);
    if (m_ended)
        return false;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        return true;
    if (!GST_CLOCK_TIME_IS_VALID(m_start)) {
        // A clip begins with a key frame, and its sound with its first picture.
        if (!video || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
            return true;
        m_start = pts;
        GstCaps* caps = isH264(m_videoCaps) ? gst_caps_ref(m_videoCaps) : withVp8Size(m_videoCaps, buffer);
        gst_caps_replace(&m_videoCaps, caps);
        gst_caps_unref(caps);
        gst_app_src_set_caps(GST_APP_SRC(m_video), m_videoCaps);
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
        runToEnd(GST_ELEMENT(gst_object_ref(m_pipeline)), m_path, [weak = weak_from_this()](bool ok) {
            if (auto self = weak.lock()) {
                self->m_failed = !ok;
                self->m_finished = true;
            }
        });
        writeThumbnail(buffer);
    }
    if (pts < m_start || (!video && !m_audio))
        return true;
    GstBuffer* out = gst_buffer_copy(buffer);  // shares the memory
    GST_BUFFER_PTS(out) = pts - m_start;
    GST_BUFFER_DTS(out) = video ? pts - m_start : GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(out) = GST_BUFFER_DURATION(buffer);
    if (video)
        m_newest = std::max(m_newest, pts - m_start);
    gst_app_src_push_buffer(GST_APP_SRC(video ? m_video : m_audio), out);
    if (video && ((!m_held && m_newest >= m_length) || m_newest >= m_longest))
        endLocked();
    return !m_ended;
}

void GstClip::endLocked() {
    if (m_ended)
        return;
    m_ended = true;
    if (!GST_CLOCK_TIME_IS_VALID(m_start)) {
        // Nothing was written: no file was begun.
        m_finished = true;
        return;
    }
    gst_app_src_end_of_stream(GST_APP_SRC(m_video));
    if (m_audio)
        gst_app_src_end_of_stream(GST_APP_SRC(m_audio));
    gst_object_unref(m_pipeline);  // the thread that runs it holds its own
    m_pipeline = nullptr;
}

void GstClip::writeThumbnail(GstBuffer* key) {
    const bool h264 = isH264(m_videoCaps);
    const std::string description = std::string("appsrc name=src format=time ! ") +
                                    (h264 ? "h264parse ! avdec_h264" : "vp8dec") +
                                    " ! videoconvert ! jpegenc quality=80 ! filesink name=file";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline)
        return;
    const auto dot = m_path.rfind('.');
    m_thumbnail = m_path.substr(0, dot) + ".jpg";
    GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline), "file");
    g_object_set(file, "location", m_thumbnail.c_str(), nullptr);
    gst_object_unref(file);
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    gst_app_src_set_caps(GST_APP_SRC(src), m_videoCaps);
    GstBuffer* copy = gst_buffer_copy(key);
    GST_BUFFER_PTS(copy) = 0;
    GST_BUFFER_DTS(copy) = 0;
    gst_app_src_push_buffer(GST_APP_SRC(src), copy);
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    gst_object_unref(src);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    runToEnd(pipeline, m_thumbnail, [weak = weak_from_this()](bool ok) {
        if (auto self = weak.lock())
            self->m_thumbnailDone = ok;
    });
}

}  // namespace crivana::engine::gst
