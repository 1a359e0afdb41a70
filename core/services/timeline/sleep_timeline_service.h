#pragma once

#include "platform/clock.h"
#include "platform/json.h"
#include "platform/notifier.h"
#include "platform/result.h"

#include <QCoroTask>
#include <QDateTime>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QSettings;

namespace crivana {

enum class TimelineKind {
    connected,
    disconnected,
    cryStart,
    cryEnd,
    quietStart,
    awake,
    connectionLost,      // a parent heard nothing from its baby station for too long
    connectionRestored,  // and then picture or sound again
    watchStart,          // a baby station: a parent (the label) started watching
    watchEnd,            // and stopped
    strangerTry,         // a station that is not paired (the label) tried to connect
};
std::string_view name(TimelineKind kind);

struct TimelineEvent {
    QDateTime at;         // local time, no zone
    int extraMicros = 0;  // 0..999 beyond the milliseconds, kept from stored entries
    TimelineKind kind = TimelineKind::awake;
    std::optional<std::string> roomPin;
    std::optional<std::string> label;
    /// A cry: when its last loud part ended (or rose, while it goes on); none for a single moment.
    /// Stored as "end" after the other keys, only when set, so older diaries read as they were.
    std::optional<QDateTime> end;
    int endExtraMicros = 0;

    /// The last moment the entry covers.
    const QDateTime& lastAt() const { return end ? *end : at; }
    Json toJson() const;
    static Result<TimelineEvent> fromJson(const Json& json);
};

/// The night diary: what happened around the child in the last 36 hours, persisted after every change.
/// A cry is one entry from its first rise to its last release: a rise closer than the preference
/// "cry_join_seconds" (default 60, 0 for never) to the end of the camera's last cry joins it, and a
/// release ends the cry it belongs to.
class SleepTimelineService {
public:
    static constexpr const char* kStoreKey = "sleep_timeline_v1";
    static constexpr qint64 kKeepSeconds = 36 * 3600;
    static constexpr int kQuietMinutes = 8;

    using StoreProvider = std::function<QSettings*()>;
    SleepTimelineService(StoreProvider store, Clock& clock);

    QCoro::Task<> init();
    QCoro::Task<Result<void>> add(TimelineKind kind, std::optional<std::string> roomPin,
                                  std::optional<std::string> label = std::nullopt);
    QCoro::Task<Result<void>> noteAudioLevel(bool loud, std::optional<std::string> roomPin);
    /// Newest first.
    std::vector<TimelineEvent> events() const;
    QCoro::Task<Result<void>> clear();

    /// Says `changed()` after every change (connect with a context object).
    Notifier* notifier() const { return m_notifier.get(); }

    bool quiet() const { return m_quiet; }

private:
    QDateTime now() const;
    void prune();
    /// The room's latest cry entry, if any.
    TimelineEvent* lastCry(const std::optional<std::string>& roomPin);
    /// Joins a rise or a release to the room's cry it belongs to; false when it starts an entry.
    bool joinCry(TimelineKind kind, const std::optional<std::string>& roomPin, const QDateTime& at);
    Millis cryJoin() const;
    Result<void> persist();

    StoreProvider m_store;
    Clock& m_clock;
    std::vector<TimelineEvent> m_entries;
    std::optional<QDateTime> m_lastSoundAt;
    bool m_quiet = false;
    /// Rooms whose last cry rose and has not been released.
    std::set<std::optional<std::string>> m_crying;
    std::unique_ptr<Notifier> m_notifier = std::make_unique<Notifier>();
};

}  // namespace crivana
