/*
 * Keeps a timed open or closed state. Closing by timer, by close() or by too many tries ends in
 * set(), which signals real changes alone.
 */
#include "services/trust/pairing_window.h"

#include "platform/logging.h"

namespace crivana {

PairingWindow::PairingWindow(Clock& clock, Millis length) : m_clock(clock), m_length(length) {}

PairingWindow::~PairingWindow() = default;

Millis PairingWindow::remaining() const {
    return m_open ? std::max(Millis(0), m_closesAt - m_clock.elapsed()) : Millis(0);
}

void PairingWindow::open() {
    m_tries = 0;
    m_closesAt = m_clock.elapsed() + m_length;
    // Opening again replaces the timer and so extends the time, without a second openChanged.
    m_timer = m_clock.singleShot(m_length, [this] { set(false); });
    logDebug("Pairing open for " + std::to_string(m_length.count() / 1000) + " s");
    set(true);
}

void PairingWindow::close() {
    m_timer.reset();
    set(false);
}

void PairingWindow::failedTry() {
    // Nineteen tries leave it open; the twentieth closes it.
    if (!m_open || ++m_tries < kTriesBeforeClosing)
        return;
    logDebug("Pairing closed early: " + std::to_string(m_tries) + " refused or failed tries");
    close();
}

void PairingWindow::set(bool open) {
    if (open == m_open)
        return;
    m_open = open;
    if (!open) {
        m_timer.reset();
        logDebug("Pairing closed");
    }
    Q_EMIT openChanged(open);
}

}  // namespace crivana
