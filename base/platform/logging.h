#pragma once

#include <QLoggingCategory>

#include "platform/clock.h"

#include <cstddef>
#include <string>

// The application library's diagnostics: single debug lines with fixed prefixes, never shown to the user.
Q_DECLARE_LOGGING_CATEGORY(lcCrivana)

namespace crivana {
/// One diagnostic line, as it stands.
void logDebug(const std::string& line);

/// A line that may come over and over (each second of an outage) is written once, then at most once a
/// minute with how often it came meanwhile, and once more when the run ends.
class RepeatedLine {
public:
    explicit RepeatedLine(Clock& clock, Millis every = Millis(60'000)) : m_clock(clock), m_every(every) {}
    void log(const std::string& line);
    /// The run is over (the poll succeeded): the repeats not yet told are told now.
    void settle();

private:
    Clock& m_clock;
    Millis m_every;
    std::string m_line;
    std::size_t m_untold = 0;
    Millis m_toldAt{0};
};
}  // namespace crivana
