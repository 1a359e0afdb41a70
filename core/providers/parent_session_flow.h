#pragma once

#include "platform/clock.h"
#include "platform/result.h"
#include "providers/parent_pairing.h"
#include "providers/session_provider.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>

namespace crivana {

class LevelHistory;
class RememberedStations;
class SettingsService;

/// The parent station's flows over its session, for every front end (the screens, the command
/// line, the tray): pairing a baby station by its PIN, hanging every camera up, finishing the
/// recordings written on this computer, and keeping each camera's sound level for the diary.
class ParentSessionFlow {
public:
    /// `settings`, `remembered` and `levels` may be null: then the defaults hold, every PIN counts
    /// as new and no level is kept.
    ParentSessionFlow(std::shared_ptr<SessionProvider> session, SettingsService* settings,
                      const RememberedStations* remembered, LevelHistory* levels);
    ~ParentSessionFlow();
    ParentSessionFlow(const ParentSessionFlow&) = delete;
    ParentSessionFlow& operator=(const ParentSessionFlow&) = delete;

    /// Why a PIN cannot be paired before anything is tried (`SessionProvider::AddError`): not six
    /// digits, or its camera is watched already.
    std::optional<SessionProvider::AddError> refusal(const std::string& pin) const;
    /// A pairing as the settings want it (how long a new PIN's baby station has to answer).
    std::shared_ptr<ParentPairing> newPairing() const;
    /// Pairs the baby station of `pin` through `pairing`, after the checks of `refusal`; the error's
    /// code is a `SessionProvider::AddError`.
    QCoro::Task<Result<SessionProvider::ControllerPtr>> pair(std::shared_ptr<ParentPairing> pairing,
                                                             std::string pin,
                                                             std::optional<std::string> name);
    /// Every camera hung up: their recordings stopped first (one on a baby station would otherwise
    /// run on after every parent left), then the sessions.
    QCoro::Task<> hangUpAll();
    /// Every recording written on this computer is asked to stop (the window went out of sight,
    /// or the program ends), one after another, not awaited; recordings on a baby station's own
    /// device go on. Returns how many were asked.
    int finishLocalRecordings();

    /// How often each camera's level is noted for the diary, and how often what was noted is saved.
    static constexpr Millis kLevelEvery{66};
    static constexpr Millis kSaveLevelsEvery{60'000};

private:
    void noteLevels();
    void saveLevels();

    std::shared_ptr<SessionProvider> m_session;
    SettingsService* m_settings;
    const RememberedStations* m_remembered;
    LevelHistory* m_levels;
    std::unique_ptr<Timer> m_noteLevels;
    std::unique_ptr<Timer> m_saveLevels;
};

}  // namespace crivana
