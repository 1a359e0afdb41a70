#pragma once

// Whether sound played on this computer reaches anyone.

#include <QObject>

#include <functional>

class QTimer;

namespace crivana::ui {

/// The sound output the alarm and the baby's sound go to. GStreamer's automatic choice falls back to
/// a sink that plays nowhere when there is no device and no sound server; this says so. Looked at
/// again while there is none (a headset plugged in, a sound server started), and when asked.
class SoundOutput : public QObject {
    Q_OBJECT
public:
    /// True when an output is there; default `systemHasOutput`.
    using Probe = std::function<bool()>;
    explicit SoundOutput(Probe probe = {}, QObject* parent = nullptr);

    bool available() const { return m_available; }
    /// Looks again now.
    void check();

    /// "No sound output: alarms cannot be heard"
    static QString warning();

    /// GStreamer's automatic sound output is a real one, not its fallback.
    static bool systemHasOutput();

Q_SIGNALS:
    void availableChanged(bool available);

private:
    Probe m_probe;
    QTimer* m_again;
    bool m_available = true;
};

}  // namespace crivana::ui
