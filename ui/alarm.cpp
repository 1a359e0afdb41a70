/*
 * Sounds an alarm that switches between two pitches every half second, through a GStreamer
 * pipeline built at the first pulse. start() pulses at once and lets the timer repeat it; stop()
 * pauses the pipeline and keeps it for the next start, and the destructor releases it. A pipeline
 * that cannot be built is not tried again.
 */
#include "ui/alarm.h"

#include "platform/logging.h"

#include <gst/gst.h>

#include <QTimer>

namespace crivana::ui {

AlarmTone::AlarmTone(QObject* parent) : QObject(parent), m_timer(new QTimer(this)) {
    connect(m_timer, &QTimer::timeout, this, &AlarmTone::pulse);
}

AlarmTone::~AlarmTone() {
    if (m_pipeline) {
        // GStreamer wants an element in the NULL state before its last reference goes, so this
        // comes before the unref.
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
}

bool AlarmTone::ensurePipeline() {
    if (m_pipeline || m_failed)
        return m_pipeline != nullptr;
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GError* error = nullptr;
    // Two tones a fifth apart, clearly not the baby.
    m_pipeline = gst_parse_launch(
        "audiotestsrc name=tone wave=sine freq=880 volume=0.5 is-live=true ! audioconvert ! audioresample ! "
        "autoaudiosink",
        &error);
    if (!m_pipeline) {
        m_failed = true;
        qCWarning(lcCrivana) << "Alarm tone unavailable:" << (error ? error->message : "unknown error");
        g_clear_error(&error);
        return false;
    }
    return true;
}

void AlarmTone::start() {
    if (m_sounding)
        return;
    m_sounding = true;
    // pulse() flips this first, so an alarm opens at 880 Hz and moves to 1320 Hz 500 ms later.
    m_on = false;
    pulse();
    m_timer->start(500);
}

void AlarmTone::stop() {
    m_sounding = false;
    m_timer->stop();
    if (m_pipeline)
        gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
}

void AlarmTone::pulse() {
    if (!ensurePipeline())
        return;
    m_on = !m_on;
    if (GstElement* tone = gst_bin_get_by_name(GST_BIN(m_pipeline), "tone")) {
        g_object_set(tone, "freq", m_on ? 880.0 : 1320.0, nullptr);
        gst_object_unref(tone);
    }
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE && !m_failed) {
        m_failed = true;
        qCWarning(lcCrivana) << "Alarm tone: no sound output";
    }
}

}  // namespace crivana::ui
