#pragma once

#include "models/monitor_status.h"

#include <QObject>

namespace crivana {

/// Where a session stands (no room, waiting, negotiating, connected, ...) and how many remote
/// stations are linked, told on each change.
class SessionStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(crivana::MonitorStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(int linked READ linked NOTIFY linkedChanged)
public:
    using QObject::QObject;

    MonitorStatus status() const { return m_status; }
    void set(MonitorStatus status);
    int linked() const { return m_linked; }
    void setLinked(int count);

Q_SIGNALS:
    void statusChanged(crivana::MonitorStatus status);
    void linkedChanged(int count);

private:
    MonitorStatus m_status = MonitorStatus::idle;
    int m_linked = 0;
};

}  // namespace crivana
