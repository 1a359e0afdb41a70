#pragma once

#include "platform/clock.h"
#include "platform/observable.h"

#include <memory>
#include <optional>

namespace crivana {

/// Turns sampled audio levels into a cry alert: loud (>= 0.12) for 1.4 s raises it, a sample
/// below 0.072 releases it. Alerts reach listeners in a later turn of the event loop.
class VadService {
public:
    static constexpr double kThreshold = 0.12;
    static constexpr double kRelease = 0.072;  // 0.6 x threshold
    static constexpr int kMinLoudMs = 1400;

    explicit VadService(Clock& clock = Clock::system());
    ~VadService();

    const double threshold = kThreshold;
    const int minLoudMs = kMinLoudMs;

    void pushLevel(double level);
    Listeners<bool>::Id addAlertListener(Listeners<bool>::Function listener);
    void removeAlertListener(Listeners<bool>::Id id);
    /// Closes the alerts: nothing more is delivered.
    void dispose();
    bool alerting() const { return m_alerting; }

private:
    void publish(bool alert);

    Clock& m_clock;
    std::optional<Millis> m_loudSince;
    bool m_alerting = false;
    struct Shared {
        Listeners<bool> listeners;
        bool closed = false;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::vector<std::unique_ptr<Timer>> m_deliveries;
};

}  // namespace crivana
