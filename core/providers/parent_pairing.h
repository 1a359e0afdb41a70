#pragma once

#include "platform/clock.h"
#include "platform/result.h"
#include "providers/session_provider.h"

#include <QCoroTask>
#include <QObject>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace crivana {

class Completion;

/// One pairing of a baby station by its PIN while the parent waits at the pairing screen: a new
/// PIN counts only once its baby station is in the room, and while the server cannot be reached
/// the pairing is tried again by itself after a pause that it counts down. Owned through a
/// `shared_ptr`; a running pairing keeps itself alive.
class ParentPairing : public QObject, public std::enable_shared_from_this<ParentPairing> {
    Q_OBJECT
public:
    /// The pause before each new try, the last one repeated.
    static constexpr std::array<Millis, 3> kRetryPauses{Millis{5'000}, Millis{10'000}, Millis{30'000}};
    /// How long a new PIN's baby station has to be there; shorter than the lost-link time set, so
    /// that a wrong PIN never raises the lost-link alarm.
    static Millis answerWithin(int connectionLostAfterSeconds);

    ParentPairing(std::shared_ptr<SessionProvider> session, Clock& clock, Millis answerWithin);
    ~ParentPairing() override;

    /// The camera, or why not (`SessionProvider::AddError` in the code). `newPin`: no baby station
    /// paired on it before, so silence means a wrong PIN; a known one may only be off, and is
    /// watched for on the monitor as usual.
    QCoro::Task<Result<SessionProvider::ControllerPtr>> pair(std::string pin, std::optional<std::string> name,
                                                             bool newPin);
    /// Whole seconds until the next try while counting down.
    std::optional<int> secondsToRetry() const { return m_secondsLeft; }
    /// What made it wait.
    const std::optional<Error>& waitingAfter() const { return m_waitingAfter; }
    int tries() const { return m_tries; }
    /// The next try now, without the rest of the countdown.
    void retryNow();
    /// No further try; a countdown ends `pair()` with the error it waited after, and a wait for the
    /// baby station ends as if nobody were there.
    void cancel();

Q_SIGNALS:
    /// A try began, a countdown began, or a second of it went by.
    void changed();

private:
    void wake();
    void stopWaits();

    std::shared_ptr<SessionProvider> m_session;
    Clock& m_clock;
    Millis m_answerWithin;
    std::string m_pin;
    std::optional<int> m_secondsLeft;
    std::optional<Error> m_waitingAfter;
    std::shared_ptr<Completion> m_wake;
    int m_tries = 0;
    bool m_now = false;
    bool m_trying = false;
    bool m_cancelled = false;
};

}  // namespace crivana
