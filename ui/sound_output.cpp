#include "ui/sound_output.h"

#include "platform/logging.h"

#include <gst/gst.h>

#include <QTimer>

#include <cstring>

namespace crivana::ui {

namespace {
// While there is no output: often enough to take the warning away soon after a device comes.
constexpr int kLookAgainMs = 30'000;
}  // namespace

SoundOutput::SoundOutput(Probe probe, QObject* parent)
    : QObject(parent),
      m_probe(probe ? std::move(probe) : Probe(&SoundOutput::systemHasOutput)),
      m_again(new QTimer(this)) {
    connect(m_again, &QTimer::timeout, this, &SoundOutput::check);
    check();
}

void SoundOutput::check() {
    const bool available = m_probe();
    // Looked at again only while missing: probing opens the device, and a working one stays.
    if (available)
        m_again->stop();
    else if (!m_again->isActive())
        m_again->start(kLookAgainMs);
    if (available == m_available)
        return;
    m_available = available;
    qCWarning(lcCrivana).noquote() << (available
                                           ? QStringLiteral("Sound output: back")
                                           : QStringLiteral("Sound output: none; alarms cannot be heard"));
    Q_EMIT availableChanged(available);
}

QString SoundOutput::warning() {
    return tr("No sound output: alarms cannot be heard");
}

bool SoundOutput::systemHasOutput() {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (!sink)
        return false;
    // The automatic sink picks its output on the way to READY: the first that opens, else a fake one.
    bool real = false;
    if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
        GstIterator* children = gst_bin_iterate_elements(GST_BIN(sink));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
            auto* child = GST_ELEMENT(g_value_get_object(&item));
            GstElementFactory* factory = gst_element_get_factory(child);
            const char* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "";
            if (std::strcmp(name, "fakesink") != 0 && std::strcmp(name, "fakeaudiosink") != 0)
                real = true;
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(children);
    }
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    return real;
}

}  // namespace crivana::ui
