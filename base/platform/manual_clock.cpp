#include "platform/manual_clock.h"

namespace crivana {

struct ManualClock::Entry {
    ManualClock* clock;
    Millis interval;
    bool periodic;
    std::function<void()> callback;
    Key key{};
    bool scheduled = false;
};

class ManualTimer final : public Timer {
public:
    explicit ManualTimer(std::shared_ptr<ManualClock::Entry> entry) : m_entry(std::move(entry)) {}
    ~ManualTimer() override { stop(); }
    void stop() override {
        if (m_entry->scheduled && m_entry->clock)
            m_entry->clock->unschedule(*m_entry);
    }
    bool isActive() const override { return m_entry->scheduled; }

private:
    std::shared_ptr<ManualClock::Entry> m_entry;
};

ManualClock::ManualClock(QDateTime start) : m_start(std::move(start)) {}

ManualClock::~ManualClock() {
    for (auto& [key, entry] : m_queue) {
        entry->scheduled = false;
        entry->clock = nullptr;
    }
}

QDateTime ManualClock::now() const {
    return m_start.addMSecs(m_elapsed.count());
}

std::unique_ptr<Timer> ManualClock::singleShot(Millis delay, std::function<void()> callback) {
    auto entry =
        std::make_shared<Entry>(Entry{this, std::max(delay, Millis::zero()), false, std::move(callback)});
    schedule(entry);
    return std::make_unique<ManualTimer>(entry);
}

std::unique_ptr<Timer> ManualClock::periodic(Millis interval, std::function<void()> callback) {
    auto entry =
        std::make_shared<Entry>(Entry{this, std::max(interval, Millis(1)), true, std::move(callback)});
    schedule(entry);
    return std::make_unique<ManualTimer>(entry);
}

void ManualClock::schedule(const std::shared_ptr<Entry>& entry) {
    entry->key = {m_elapsed + entry->interval, m_sequence++};
    entry->scheduled = true;
    m_queue.emplace(entry->key, entry);
}

void ManualClock::unschedule(Entry& entry) {
    m_queue.erase(entry.key);
    entry.scheduled = false;
}

std::optional<Millis> ManualClock::nextDue() const {
    if (m_queue.empty())
        return std::nullopt;
    return m_queue.begin()->first.first - m_elapsed;
}

void ManualClock::advance(Millis duration) {
    const Millis target = m_elapsed + duration;
    // A callback may add or cancel timers, so the queue is looked at afresh after each one.
    while (!m_queue.empty() && m_queue.begin()->first.first <= target) {
        auto entry = m_queue.begin()->second;
        m_queue.erase(m_queue.begin());
        entry->scheduled = false;
        m_elapsed = entry->key.first;
        if (entry->periodic)
            schedule(entry);
        auto callback = entry->callback;  // the callback may destroy the timer that owns it
        callback();
    }
    m_elapsed = target;
}

}  // namespace crivana
