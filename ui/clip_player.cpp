/*
 * Plays a clip file through a GStreamer playbin whose video ends in an appsink, and paints the
 * pictures itself. The streaming thread copies each picture it pulls into m_frame under
 * m_frameLock and posts a repaint; the window's thread reads it back under the same lock. A timer
 * on the window's thread polls the pipeline for its end, errors, duration and position, and moves
 * the slider. Once m_failed is set, play and seek requests no longer reach the pipeline.
 */
#include "ui/clip_player.h"

#include "ui/app_theme.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

namespace crivana::ui {

namespace {
// Height kept free below the picture, used by both the minimum size and pictureArea; the button
// and slider row has to fit in it.
constexpr int kControlsHeight = 48;
}

ClipPlayer::ClipPlayer(const QString& path, const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("clipPlayer"));
    setWindowTitle(title);
    // Closing the window deletes it, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(480, 270 + kControlsHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->addStretch(1);
    auto* controls = new QHBoxLayout;
    m_play = new QPushButton(this);
    m_play->setObjectName(QStringLiteral("playPause"));
    m_play->setFixedWidth(96);
    controls->addWidget(m_play);
    m_position = new QSlider(Qt::Horizontal, this);
    m_position->setObjectName(QStringLiteral("position"));
    m_position->setAccessibleName(tr("Position in the clip"));
    m_position->setRange(0, 0);
    controls->addWidget(m_position, 1);
    column->addLayout(controls);

    connect(m_play, &QPushButton::clicked, this, [this] { setPlaying(!m_playing); });
    connect(m_position, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    // The seek waits for the release, so dragging across the clip causes one seek, not one for
    // each step.
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        m_dragging = false;
        seek(m_position->value());
    });
    m_tick = new QTimer(this);
    connect(m_tick, &QTimer::timeout, this, &ClipPlayer::tick);
    m_tick->start(200);

    gst_init(nullptr, nullptr);
    m_playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    // The controls already exist here, because setPlaying writes the failure on the play button.
    if (!m_playbin || !sink || !QFile::exists(path)) {
        m_failed = true;
        // A new element carries a floating reference; sinking it and then dropping it frees a sink
        // that no playbin took over.
        if (sink)
            gst_object_unref(gst_object_ref_sink(sink));
        setPlaying(false);
        return;
    }
    // BGRx has the byte order of QImage's Format_RGB32 on little-endian machines, so the pictures
    // need no conversion.
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
    // With sync on, pictures arrive at the clip's pace. One buffer with drop on discards an old
    // picture instead of holding up the pipeline when pulling is slow.
    g_object_set(sink, "caps", caps, "sync", TRUE, "max-buffers", 1, "drop", TRUE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    // On the streaming thread: the latest picture is kept, and the window asked to paint it.
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
        auto* self = static_cast<ClipPlayer*>(data);
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        if (!sample)
            return GST_FLOW_EOS;
        GstVideoInfo info;
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
            gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // This image only borrows the mapped memory, so the copy below must be made before the
            // unmap. The stride is passed because rows may be padded.
            QImage frame(map.data, info.width, info.height, int(info.stride[0]), QImage::Format_RGB32);
            {
                std::lock_guard lock(self->m_frameLock);
                self->m_frame = frame.copy();
            }
            gst_buffer_unmap(buffer, &map);
            // Widgets belong to the window's thread, so the repaint is queued to it rather than
            // called from here.
            QMetaObject::invokeMethod(self, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    // The playbin takes ownership of the sink. Encoding the URL keeps paths with spaces or other
    // special characters valid.
    g_object_set(m_playbin, "uri", QUrl::fromLocalFile(path).toEncoded().constData(), "video-sink", sink,
                 nullptr);
    setPlaying(true);
}

ClipPlayer::~ClipPlayer() {
    if (m_playbin) {
        // Stopped first: no streaming thread touches the window after this.
        gst_element_set_state(m_playbin, GST_STATE_NULL);
        gst_object_unref(m_playbin);
    }
}

// Also the one place that shows a failure: with m_failed set, either argument leaves the button
// disabled and reading "Cannot play".
void ClipPlayer::setPlaying(bool playing) {
    m_playing = playing && !m_failed;
    if (m_playbin && !m_failed)
        gst_element_set_state(m_playbin, m_playing ? GST_STATE_PLAYING : GST_STATE_PAUSED);
    m_play->setText(m_failed ? tr("Cannot play") : m_playing ? tr("Pause") : tr("Play"));
    m_play->setAccessibleName(m_play->text());
    m_play->setEnabled(!m_failed);
}

// Negative positions become 0, and 1500 ms is sent as 1,500,000,000 ns. The flush drops data
// already queued, and the accurate flag asks for the exact time rather than a nearby key frame.
void ClipPlayer::seek(qint64 ms) {
    if (m_playbin && !m_failed)
        gst_element_seek_simple(m_playbin, GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                std::max<qint64>(0, ms) * GST_MSECOND);
}

qint64 ClipPlayer::positionMs() const {
    gint64 at = 0;
    if (m_playbin && gst_element_query_position(m_playbin, GST_FORMAT_TIME, &at))
        return at / GST_MSECOND;
    return 0;
}

// Gives 0 while the length is not known yet; tick then leaves the slider's range as it was.
qint64 ClipPlayer::durationMs() const {
    gint64 length = 0;
    if (m_playbin && gst_element_query_duration(m_playbin, GST_FORMAT_TIME, &length))
        return length / GST_MSECOND;
    return 0;
}

// The returned image shares its pixels, which stay intact because the streaming thread replaces
// m_frame instead of drawing into it.
QImage ClipPlayer::currentFrame() const {
    std::lock_guard lock(m_frameLock);
    return m_frame;
}

void ClipPlayer::tick() {
    if (!m_playbin || m_failed)
        return;
    // The end: back to the start, paused, ready to be played again.
    GstBus* bus = gst_element_get_bus(m_playbin);
    // The filtered pop also discards messages of other types, so they do not pile up on the bus.
    while (GstMessage* message =
               gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            m_failed = true;
            gst_element_set_state(m_playbin, GST_STATE_NULL);
        } else {
            seek(0);
            setPlaying(false);
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    if (m_failed) {
        setPlaying(false);
        return;
    }
    if (const qint64 length = durationMs(); length > 0)
        m_position->setRange(0, int(length));
    // The slider is left alone during a drag, or it would jump back under the pointer. Setting its
    // value here does not seek, as only a release does.
    if (!m_dragging)
        m_position->setValue(int(positionMs()));
}

// At the minimum size of 480 by 318 this is 464 by 254, inside the 8 pixel margins.
QRect ClipPlayer::pictureArea() const {
    return QRect(8, 8, width() - 16, height() - 16 - kControlsHeight);
}

void ClipPlayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = pictureArea();
    painter.fillRect(area, palette::videoBackground);
    const QImage frame = currentFrame();
    if (frame.isNull())
        return;
    // Fits the whole picture: 1920 by 1080 in an area of 464 by 254 becomes 451 by 254, centred
    // with bars at the sides.
    const QSize size = frame.size().scaled(area.size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size), frame);
}

}  // namespace crivana::ui
