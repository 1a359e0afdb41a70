#include "services/webrtc/cry_detection.h"

#include "services/timeline/sleep_timeline_service.h"
#include "services/webrtc/connection_stats.h"
#include "services/webrtc/cry_alerts.h"
#include "services/webrtc/session_port.h"

namespace crivana {

namespace {
constexpr Millis kLevelPeriod{250};
}  // namespace

CryDetection::CryDetection(SessionPort& port, Clock& clock, SleepTimelineService& timeline, CryAlerts& cries,
                           QObject* parent)
    : QObject(parent), m_port(port), m_clock(clock), m_timeline(timeline), m_cries(cries), m_vad(clock) {
    // The detector is ours: its listener never outlives this object.
    m_vad.addAlertListener([this](bool cry) { m_port.detach(detected(cry)); });
}

CryDetection::~CryDetection() {
    dispose();
}

void CryDetection::start() {
    m_poll = m_clock.periodic(kLevelPeriod, [this] { m_port.detach(poll()); });
}

void CryDetection::stop() {
    m_poll.reset();
}

void CryDetection::dispose() {
    m_poll.reset();
    unwatchMicrophone();
    m_vad.dispose();
}

void CryDetection::watchMicrophone() {
    unwatchMicrophone();
    const engine::TrackPtr microphone = m_port.microphone();
    if (!microphone)
        return;
    const std::uint64_t id = microphone->addLevelListener([this](double level) { captured(level); });
    if (id != 0)
        m_watch.emplace(microphone, id);
}

void CryDetection::unwatchMicrophone() {
    if (m_watch)
        m_watch->first->removeLevelListener(m_watch->second);
    m_watch.reset();
    m_capturedLevel = 0.0;
}

void CryDetection::captured(double level) {
    // Each level as it is captured: the detector's hold starts with the sound, not with the next poll.
    m_capturedLevel = level;
    if (m_port.linkUp())
        m_vad.pushLevel(level);
}

void CryDetection::noteLevel(double level) {
    m_port.detach(
        [](SleepTimelineService* timeline, bool loud, std::optional<std::string> room) -> QCoro::Task<> {
            co_await timeline->noteAudioLevel(loud, room);
        }(&m_timeline, level >= VadService::kThreshold, m_port.room()));
}

QCoro::Task<> CryDetection::poll() {
    // The station listens while some parent is connected, whatever else the status says.
    if (!m_port.linkUp()) {
        m_vad.pushLevel(0.0);
        if (m_cries.clear())
            m_port.changed();
        co_return;
    }
    if (m_watch) {
        // The detector hears every captured level already; the diary notes one every poll.
        noteLevel(m_capturedLevel);
        co_return;
    }
    double level = 0.0;
    if (engine::PeerConnectionPtr pc = m_port.connectedConnection()) {
        auto reports = co_await pc->getStats();
        if (!m_port.live())
            co_return;
        if (reports)
            level = connection_stats::sentAudioLevel(*reports).value_or(0.0);
    }
    m_vad.pushLevel(level);
    noteLevel(level);
}

QCoro::Task<> CryDetection::detected(bool cry) {
    if (!m_cries.detected(cry))
        co_return;
    m_port.changed();
    // The release goes out too, so that the next cry rises again at every parent.
    m_cries.tell(cry);
    const std::optional<std::string> room = m_port.room().value_or("");
    co_await m_timeline.add(cry ? TimelineKind::cryStart : TimelineKind::cryEnd, room);
}

}  // namespace crivana
