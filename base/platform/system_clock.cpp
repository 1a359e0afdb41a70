#include "platform/clock.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace crivana {

namespace {

class QtTimer final : public Timer {
public:
    QtTimer(Millis interval, bool singleShot, std::function<void()> callback) : m_timer(new QTimer) {
        m_timer->setSingleShot(singleShot);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(callback));
        m_timer->start(interval);
    }
    // The owner may drop its timer from inside the timer's own callback; the QTimer goes once that returns.
    ~QtTimer() override {
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }
    void stop() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    QTimer* m_timer;
};

class SystemClock final : public Clock {
public:
    SystemClock() { m_elapsed.start(); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    Millis elapsed() const override { return Millis(m_elapsed.elapsed()); }
    std::unique_ptr<Timer> singleShot(Millis delay, std::function<void()> callback) override {
        return std::make_unique<QtTimer>(delay, true, std::move(callback));
    }
    std::unique_ptr<Timer> periodic(Millis interval, std::function<void()> callback) override {
        return std::make_unique<QtTimer>(interval, false, std::move(callback));
    }

private:
    QElapsedTimer m_elapsed;
};

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

}  // namespace crivana
