/*
 * Distributes decoded samples and turns them into pictures. SampleHub calls its consumers on
 * whichever thread pushes, under its mutex; nextSample() registers a one-shot consumer there and
 * moves the result to the main thread, and toPng() converts such a sample on a pool thread.
 * Samples are reference counted, and ownership passes along this path: nextSample() gives its
 * receiver a reference, and toPng() uses up the one it is given.
 */
#include "gst/gst_frames.h"

#include "platform/logging.h"
#include "png_writer.h"

#include <gst/video/video.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

namespace crivana::engine::gst {

// ---- SampleHub -------------------------------------------------------------------------------

SampleHub::SampleHub() : m_leftAtNs(std::int64_t(gst_util_get_timestamp())) {}

std::uint64_t SampleHub::add(Consumer consumer) {
    std::lock_guard lock(m_mutex);
    // Ids start at 1 and are not reused, so callers can keep 0 for "no consumer" and removing an
    // old id twice does nothing.
    m_consumers.emplace_back(++m_lastId, std::move(consumer));
    // Mirrors the size of the list in an atomic, so idle() can ask without waiting for a push that
    // is under way.
    m_taking = int(m_consumers.size());
    return m_lastId;
}

void SampleHub::remove(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_consumers, [id](const auto& entry) { return entry.first == id; });
    // The time first: a reader that sees nobody taking sees when they left.
    if (m_consumers.empty())
        m_leftAtNs = std::int64_t(gst_util_get_timestamp());
    m_taking = int(m_consumers.size());
}

bool SampleHub::idle() const {
    // The wait spans the gaps between the pictures a recording takes one by one.
    constexpr std::int64_t kIdleAfterNs = 2 * std::int64_t(GST_SECOND);
    const std::int64_t leftAt = m_leftAtNs;
    return m_taking == 0 && std::int64_t(gst_util_get_timestamp()) - leftAt >= kIdleAfterNs;
}

void SampleHub::push(GstSample* sample) {
    // Held during the calls, which is why remove() waits for a running consumer to finish. For the
    // same reason a consumer must not call add() or remove() on this hub: the mutex is not
    // recursive and the thread would block itself.
    std::lock_guard lock(m_mutex);
    for (auto& [id, consumer] : m_consumers)
        consumer(sample);
}

// ---- Frames ----------------------------------------------------------------------------------

QImage toImage(GstSample* sample, QImage::Format format) {
    if (!sample || (format != QImage::Format_RGB32 && format != QImage::Format_RGB888))
        return {};
    // Converted in place by a video converter: gst_video_convert_sample() would build and tear down a
    // whole pipeline (elements, threads) for every picture.
    GstVideoInfo in;
    // The buffer and the caps still belong to the sample, so neither is released here.
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!buffer || !gst_video_info_from_caps(&in, gst_sample_get_caps(sample)) || in.width < 1 ||
        in.height < 1)
        return {};
    QImage image(in.width, in.height, format);
    if (image.isNull())
        return {};
    GstVideoInfo out;
    gst_video_info_set_format(&out,
                              format == QImage::Format_RGB32 ? GST_VIDEO_FORMAT_BGRx : GST_VIDEO_FORMAT_RGB,
                              guint(in.width), guint(in.height));
    // The converter only changes the format: timing, shape and interlacing stay the source's.
    out.fps_n = in.fps_n;
    out.fps_d = in.fps_d;
    out.par_n = in.par_n;
    out.par_d = in.par_d;
    GST_VIDEO_INFO_INTERLACE_MODE(&out) = GST_VIDEO_INFO_INTERLACE_MODE(&in);
    // Gives the converter the line length that QImage really uses. Lines are padded to four bytes:
    // an RGB888 picture 5 pixels wide has 15 bytes of colour but 16 bytes per line.
    GST_VIDEO_INFO_PLANE_STRIDE(&out, 0) = gint(image.bytesPerLine());
    GST_VIDEO_INFO_SIZE(&out) = gsize(image.sizeInBytes());
    // Wraps the image's own pixels without copying them and without a function to free them, so
    // the converter writes straight into the image. The wrapper must be released before the image
    // goes.
    GstBuffer* target =
        gst_buffer_new_wrapped_full(GstMemoryFlags(0), image.bits(), gsize(image.sizeInBytes()), 0,
                                    gsize(image.sizeInBytes()), nullptr, nullptr);
    GstVideoFrame from, to;
    bool done = false;
    if (gst_video_frame_map(&from, &in, buffer, GST_MAP_READ)) {
        if (gst_video_frame_map(&to, &out, target, GST_MAP_WRITE)) {
            if (GstVideoConverter* converter = gst_video_converter_new(&in, &out, nullptr)) {
                gst_video_converter_frame(converter, &from, &to);
                gst_video_converter_free(converter);
                done = true;
            }
            gst_video_frame_unmap(&to);
        }
        gst_video_frame_unmap(&from);
    }
    gst_buffer_unref(target);
    // The pixels of a new QImage are uninitialised, so after a failed conversion a null image is
    // returned in its place.
    if (!done) {
        qCWarning(lcCrivana) << "Frame conversion failed";
        return {};
    }
    return image;
}

QCoro::Task<Result<QByteArray>> toPng(GstSample* sample) {
    Completion<Result<QByteArray>> done;
    // The task takes over the caller's reference and releases it right after the conversion; the
    // caller must not use or release the sample afterwards.
    QThreadPool::globalInstance()->start([sample, done] {
        QImage image = toImage(sample, QImage::Format_RGB888);
        gst_sample_unref(sample);
        Result<QByteArray> result = Error{"could not convert the frame"};
        if (QByteArray png = writeStoredPng(image); !png.isEmpty())
            result = std::move(png);
        postToMain([done, result = std::move(result)]() mutable { done.complete(std::move(result)); });
    });
    co_return co_await done;
}

// The hub is used again after the wait, to remove the consumer, so it must outlive the returned
// task.
QCoro::Task<Result<GstSample*>> nextSample(SampleHub& hub, int timeoutMs) {
    Completion<Result<GstSample*>> done;
    // Decides between the sample and the timeout: whoever sets it first completes the result, and
    // the other finds it set and does nothing. It also turns away further samples that arrive
    // before the consumer is removed.
    auto taken = std::make_shared<std::atomic<bool>>(false);
    const auto id = hub.add([done, taken](GstSample* sample) {
        if (taken->exchange(true))
            return;
        // The pusher drops its own reference after the push, so this one keeps the sample alive on
        // its way to the main thread. Whoever receives the result has to release it.
        gst_sample_ref(sample);
        postToMain([done, sample] { done.complete(sample); });
    });
    QTimer::singleShot(timeoutMs, QCoreApplication::instance(), [done, taken] {
        if (!taken->exchange(true))
            done.complete(Error{"no frame arrived"});
    });
    auto result = co_await done;
    hub.remove(id);
    co_return result;
}

}  // namespace crivana::engine::gst
