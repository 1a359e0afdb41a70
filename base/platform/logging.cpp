#include "platform/logging.h"

Q_LOGGING_CATEGORY(lcCrivana, "crivana")

namespace crivana {
void logDebug(const std::string& line) {
    qCDebug(lcCrivana).noquote() << QString::fromStdString(line);
}

void RepeatedLine::log(const std::string& line) {
    if (line != m_line) {
        settle();
        m_line = line;
        m_toldAt = m_clock.elapsed();
        logDebug(line);
        return;
    }
    ++m_untold;
    if (m_clock.elapsed() - m_toldAt >= m_every) {
        logDebug(line + " (repeated " + std::to_string(m_untold) + " times)");
        m_untold = 0;
        m_toldAt = m_clock.elapsed();
    }
}

void RepeatedLine::settle() {
    if (m_untold > 0)
        logDebug(m_line + " (repeated " + std::to_string(m_untold) + " times)");
    m_untold = 0;
    m_line.clear();
}
}  // namespace crivana
