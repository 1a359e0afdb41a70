/*
 * Swaps in a Qt message handler that adds each message to one process-wide list, under a mutex
 * because any thread may log. A new capture clears that list, and its end puts the earlier handler
 * back, so captures must not overlap.
 */
#include "qt_test_support.h"

#include <QMutex>

namespace crivana::test {

namespace {
QMutex mutex;
QStringList captured;
QtMessageHandler previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        QMutexLocker lock(&mutex);
        captured << message;
    }
    // Runs outside the lock, so slow output does not hold up other threads.
    if (previous && qEnvironmentVariableIsSet("CRIVANA_TEST_LOG"))
        previous(type, context, message);
}
}  // namespace

LogCapture::LogCapture() {
    QMutexLocker lock(&mutex);
    captured.clear();
    previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previous);
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&mutex);
    return captured;
}

QStringList LogCapture::linesStartingWith(const QString& prefix) const {
    QStringList result;
    for (const QString& line : lines()) {
        if (line.startsWith(prefix))
            result << line;
    }
    return result;
}

}  // namespace crivana::test
