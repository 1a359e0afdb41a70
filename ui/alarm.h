#pragma once

// The alarm a parent hears when a camera's link is lost: a short tone of our own, repeated, through
// the system's sound output.

#include <QObject>

class QTimer;
struct _GstElement;

namespace crivana::ui {

class AlarmTone : public QObject {
    Q_OBJECT
public:
    explicit AlarmTone(QObject* parent = nullptr);
    ~AlarmTone() override;

    void start();
    void stop();
    bool sounding() const { return m_sounding; }

private:
    void pulse();
    bool ensurePipeline();

    _GstElement* m_pipeline = nullptr;
    QTimer* m_timer;
    bool m_sounding = false;
    bool m_on = false;
    bool m_failed = false;
};

}  // namespace crivana::ui
