/*
 * Runs the parent station's flows on a shared session: it checks a PIN, hands the pairing to a
 * ParentPairing, stops recordings before hanging up and samples sound levels on two periodic
 * timers. The session is co-owned, while settings, remembered stations and levels are plain
 * pointers that must outlive this object, because the timers and the destructor still use them.
 */
#include "providers/parent_session_flow.h"

#include "models/pin.h"
#include "platform/logging.h"
#include "services/settings/settings_service.h"
#include "services/timeline/level_history.h"
#include "services/trust/remembered_stations.h"

namespace crivana {

ParentSessionFlow::ParentSessionFlow(std::shared_ptr<SessionProvider> session, SettingsService* settings,
                                     const RememberedStations* remembered, LevelHistory* levels)
    : m_session(std::move(session)), m_settings(settings), m_remembered(remembered), m_levels(levels) {
    if (m_levels) {
        m_noteLevels = m_session->clock().periodic(kLevelEvery, [this] { noteLevels(); });
        m_saveLevels = m_session->clock().periodic(kSaveLevelsEvery, [this] { saveLevels(); });
    }
}

ParentSessionFlow::~ParentSessionFlow() {
    // Keeps what was noted since the last periodic save, up to a minute of levels.
    saveLevels();
}

std::optional<SessionProvider::AddError> ParentSessionFlow::refusal(const std::string& pin) const {
    using AddError = SessionProvider::AddError;
    if (!isPin(pin))
        return AddError::invalidPin;
    if (m_session->hasParentCamWithPin(pin))
        return AddError::alreadyConnected;
    return std::nullopt;
}

std::shared_ptr<ParentPairing> ParentSessionFlow::newPairing() const {
    // With the fallback of 20 s, answerWithin gets 19'000 ms and cuts it to 8'000; a setting of 5
    // s would give 4'000.
    const int lostAfter = m_settings ? m_settings->stationConfig().connectionLostAfterSeconds : 20;
    return std::make_shared<ParentPairing>(m_session, m_session->clock(),
                                           ParentPairing::answerWithin(lostAfter));
}

QCoro::Task<Result<SessionProvider::ControllerPtr>> ParentSessionFlow::pair(
    std::shared_ptr<ParentPairing> pairing, std::string pin, std::optional<std::string> name) {
    if (const auto refused = refusal(pin))
        co_return Error{
            refused == SessionProvider::AddError::invalidPin ? "invalid_pin" : "camera_already_connected",
            int(*refused)};
    // A PIN that paired before may just be off tonight; a new one with nobody there is a wrong one.
    const bool newPin = !(m_remembered && m_remembered->byPin(pin));
    auto added = co_await pairing->pair(std::move(pin), std::move(name), newPin);
    co_return added;
}

QCoro::Task<> ParentSessionFlow::hangUpAll() {
    // Holds the session for the whole coroutine, even if this flow is destroyed during one of the
    // awaits.
    auto session = m_session;
    for (const auto& camera : session->parentCams())
        if (camera->recording())
            co_await camera->setRecording(false);
    co_await session->endSession();
}

int ParentSessionFlow::finishLocalRecordings() {
    int asked = 0;
    for (const auto& camera : m_session->parentCams()) {
        if (camera->recording() && camera->recordingSink() == RecordingSink::parentLocal) {
            // The camera is a parameter, not a capture: parameters are copied into the coroutine
            // frame, while captures would die with this temporary lambda at the first suspension.
            [](SessionProvider::ControllerPtr camera) -> QCoro::Task<> {
                co_await camera->setRecording(false);
            }(camera);
            ++asked;
        }
    }
    return asked;
}

void ParentSessionFlow::noteLevels() {
    // At one call every 66 ms, about 15 notes in a row carry the same second.
    const std::int64_t second = m_session->clock().now().toSecsSinceEpoch();
    for (const auto& camera : m_session->parentCams())
        if (camera->pin() && camera->status() == MonitorStatus::connected && !camera->connectionLost())
            m_levels->note(*camera->pin(), second, camera->sound().level());
}

void ParentSessionFlow::saveLevels() {
    if (!m_levels)
        return;
    if (auto saved = m_levels->save(); !saved)
        qCWarning(lcCrivana).noquote() << QString::fromStdString(saved.error().message);
}

}  // namespace crivana
