#pragma once

#include "platform/clock.h"

#include <cstdint>
#include <map>
#include <memory>

namespace crivana {

/// Virtual time for tests: nothing fires until `advance` moves time past a timer's due point.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    ~ManualClock() override;

    QDateTime now() const override;
    Millis elapsed() const override { return m_elapsed; }
    std::unique_ptr<Timer> singleShot(Millis delay, std::function<void()> callback) override;
    std::unique_ptr<Timer> periodic(Millis interval, std::function<void()> callback) override;

    /// Moves time forward, firing every timer that falls due, in due order, each at its own time.
    void advance(Millis duration);
    /// Time until the next timer fires, or none.
    std::optional<Millis> nextDue() const;

    struct Entry;

private:
    friend class ManualTimer;
    using Key = std::pair<Millis, std::uint64_t>;  // due time, then creation order
    void schedule(const std::shared_ptr<Entry>& entry);
    void unschedule(Entry& entry);

    QDateTime m_start;
    Millis m_elapsed{0};
    std::uint64_t m_sequence = 0;
    std::map<Key, std::shared_ptr<Entry>> m_queue;
};

}  // namespace crivana
