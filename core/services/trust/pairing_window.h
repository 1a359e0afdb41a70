#pragma once

#include "platform/clock.h"

#include <QObject>

#include <memory>

namespace crivana {

/// While it is open, a baby station admits parents it does not know yet (with a tap, or by itself on
/// a station without a screen). It opens for a while when the station starts and whenever the user
/// asks, and closes early after too many refused or failed tries, so that guessing stops paying.
class PairingWindow : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    static constexpr int kTriesBeforeClosing = 20;

    PairingWindow(Clock& clock, Millis length);
    ~PairingWindow() override;

    bool isOpen() const { return m_open; }
    Millis length() const { return m_length; }
    /// How long it stays open; zero when closed.
    Millis remaining() const;

    /// Open for `length()` from now, with a new count of tries.
    void open();
    void close();
    /// A refused or failed try while open.
    void failedTry();

Q_SIGNALS:
    void openChanged(bool open);

private:
    void set(bool open);

    Clock& m_clock;
    Millis m_length;
    bool m_open = false;
    Millis m_closesAt{0};
    int m_tries = 0;
    std::unique_ptr<Timer> m_timer;
};

}  // namespace crivana
