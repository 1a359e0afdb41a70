#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace crivana::test {

/// Runs the event loop until `done` holds or `timeoutMs` of real time pass; returns `done()`.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 10'000) {
    QElapsedTimer timer;
    timer.start();
    // Sleeps between events instead of spinning, so media threads keep the processor.
    QTimer tick;
    tick.start(5);
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return done();
}

/// Runs the event loop for `ms` of real time.
inline void spin(int ms) {
    runUntil([] { return false; }, ms);
}

/// Collects the debug lines of the application library while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    /// Lines that start with `prefix`.
    QStringList linesStartingWith(const QString& prefix) const;
};

}  // namespace crivana::test
