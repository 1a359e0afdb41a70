#pragma once

// A parent station hearing its baby station's cry alerts.

#include "services/webrtc/session_port.h"

#include <QObject>

namespace crivana {

class CryAlerts;
class SleepTimelineService;

/// Parent station: the cry alerts of this session's baby station (no other member of the room
/// can raise or silence one), taken into `CryAlerts` and the diary.
class CryReports : public QObject, public SessionFeature {
    Q_OBJECT
public:
    CryReports(SessionPort& port, SleepTimelineService& timeline, CryAlerts& cries,
               QObject* parent = nullptr);

    SignalFeature feature() const override { return SignalFeature::cryAlerts; }
    QCoro::Task<Result<void>> handle(const SignalingMessage& message) override;

private:
    SessionPort& m_port;
    SleepTimelineService& m_timeline;
    CryAlerts& m_cries;
};

}  // namespace crivana
