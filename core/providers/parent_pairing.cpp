#include "providers/parent_pairing.h"

#include "platform/completion.h"
#include "platform/logging.h"

#include <algorithm>

namespace crivana {

Millis ParentPairing::answerWithin(int connectionLostAfterSeconds) {
    // The server announces a baby station in the room at the join: a second or two on a slow network.
    return std::clamp(Millis{std::int64_t(connectionLostAfterSeconds - 1) * 1000}, Millis{3'000},
                      Millis{8'000});
}

ParentPairing::ParentPairing(std::shared_ptr<SessionProvider> session, Clock& clock, Millis answerWithin)
    : m_session(std::move(session)), m_clock(clock), m_answerWithin(answerWithin) {}

ParentPairing::~ParentPairing() = default;

QCoro::Task<Result<SessionProvider::ControllerPtr>> ParentPairing::pair(std::string pin,
                                                                        std::optional<std::string> name,
                                                                        bool newPin) {
    auto self = shared_from_this();
    m_pin = pin;
    const std::optional<Millis> answer = newPin ? std::optional<Millis>(m_answerWithin) : std::nullopt;
    for (std::size_t attempt = 0;; ++attempt) {
        ++m_tries;
        m_secondsLeft.reset();
        m_waitingAfter.reset();
        m_now = false;
        Q_EMIT changed();
        m_trying = true;
        auto added = co_await m_session->addParentCam(pin, name, answer);
        m_trying = false;
        if (added || added.error().code != int(SessionProvider::AddError::serverUnreachable) || m_cancelled)
            co_return added;
        const Millis pause = kRetryPauses[std::min(attempt, kRetryPauses.size() - 1)];
        logDebug("Pairing: the server cannot be reached (" + added.error().message + "); trying again in " +
                 std::to_string(pause.count() / 1000) + " s");
        m_waitingAfter = added.error();
        m_secondsLeft = int(pause.count() / 1000);
        Q_EMIT changed();
        for (;;) {
            auto second = std::make_shared<Completion>();
            m_wake = second;
            auto tick = m_clock.singleShot(Millis{1'000}, [second] {
                if (!second->done())
                    second->finish();
            });
            co_await second->wait();
            m_wake.reset();
            if (m_cancelled) {
                m_secondsLeft.reset();
                Q_EMIT changed();
                co_return added;
            }
            if (m_now || *m_secondsLeft <= 1)
                break;
            --*m_secondsLeft;
            Q_EMIT changed();
        }
    }
}

void ParentPairing::wake() {
    if (auto second = m_wake; second && !second->done())
        second->finish();
}

void ParentPairing::retryNow() {
    if (!m_secondsLeft)
        return;
    m_now = true;
    wake();
}

void ParentPairing::cancel() {
    m_cancelled = true;
    // Later, from the event loop: whoever cancels (a screen being destroyed) must not be resumed
    // into while it goes.
    QMetaObject::invokeMethod(
        this,
        [self = shared_from_this()] {
            self->wake();
            self->stopWaits();
            // The camera of a try under way may come only now.
            QObject::connect(self->m_session->camerasNotifier(), &Notifier::changed, self.get(),
                             [weak = std::weak_ptr<ParentPairing>(self)] {
                                 if (auto pairing = weak.lock())
                                     pairing->stopWaits();
                             });
        },
        Qt::QueuedConnection);
}

void ParentPairing::stopWaits() {
    // Only the camera of its own try: one PIN has one camera at a time, so while the try is under
    // way, the camera of that PIN is its own; a later pairing's is not.
    if (!m_trying)
        return;
    // A copy: the pairing that stops waiting takes its camera out of the list.
    const auto cameras = m_session->parentCams();
    for (const auto& camera : cameras)
        if (camera->pin() == m_pin && !camera->babyStationHeard())
            camera->stopWaitingForBabyStation();
}

}  // namespace crivana
