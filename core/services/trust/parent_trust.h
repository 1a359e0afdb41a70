#pragma once

#include "models/signaling_message.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/result.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace crivana {

class RememberedStations;
class StationIdentity;

/// A parent's side of trust with its one baby station: its introduction on each connection, the
/// code it shows while a new baby station asks its user, the check of the baby station's proof
/// before its offer is applied, and its own proof on the answer. A remembered baby station must
/// prove the key this station knows; one that proves nothing is shown as not verified.
class ParentTrust : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)

public:
    enum class State {
        none,
        /// Introduced; the baby station's answer has not come.
        introducing,
        /// A new baby station shows the code and waits for its user.
        confirming,
        /// The baby station proved the key this station knows (or just paired with).
        verified,
        /// The baby station proves nothing (a browser, an older station): shown as not verified.
        notVerified,
        /// The baby station does not admit this station.
        refused,
        /// The baby station did not prove the key this station knows: nothing of it is used.
        failed,
    };
    Q_ENUM(State)

    struct Context {
        Clock& clock;
        const StationIdentity& identity;
        RememberedStations& babies;
        std::string ownName;
        /// The room of the session, and the name the user gave the camera.
        std::function<std::optional<std::string>()> pin;
        std::function<std::optional<std::string>()> cameraName;
        std::function<QCoro::Task<Result<void>>(PeerSignalType, std::string toPeerId, Json payload)> send;
        /// An offer held until the baby station's proof came: it may be applied now.
        std::function<void(SignalingMessage offer)> apply;
        /// The baby station did not prove its key: its connection ends.
        std::function<void()> fail;
        std::function<void(QCoro::Task<>)> detach;
    };

    explicit ParentTrust(Context context);
    ~ParentTrust() override;

    State state() const { return m_state; }
    /// While confirming: the six digits the baby station shows too.
    const std::optional<std::string>& code() const { return m_code; }
    /// When refused: why ("closed", "denied", "removed", "proof").
    const std::string& refusal() const { return m_refusal; }
    /// The baby station's own name, from its introduction.
    const std::string& babyName() const { return m_babyName; }

    /// The server announced the baby station: a new connection, introduced anew.
    void announced(const std::string& babyPeerId);
    void babyHello(const SignalingMessage& message);
    void pairing(const SignalingMessage& message);
    enum class Verdict { apply, hold, refuse };
    /// What to do with the baby station's offer; a held one comes back through `apply`.
    Verdict offer(const SignalingMessage& message);
    void proof(const SignalingMessage& message);
    /// What goes with this station's answer.
    Json answerAuth(const std::string& sdp) const;
    /// The baby station's reports and alerts count unless it failed its proof or refused us.
    bool heard() const { return m_state != State::failed && m_state != State::refused; }
    /// A description of the baby station for the connection it proved (an answer to this station's
    /// own offer): true unless it carries another certificate than the proven one.
    bool sameConnection(const std::string& sdp) const;
    /// The baby station told of a station that is not paired trying to connect.
    void strangerTry(const SignalingMessage& message);
    const std::optional<QDateTime>& lastStrangerTry() const { return m_lastStrangerTry; }

Q_SIGNALS:
    void stateChanged(State state);
    void strangerTried(const QDateTime& at);

private:
    void set(State state);
    Verdict judge(const SignalingMessage& offer, const std::optional<std::string>& sig);
    void fail(const std::string& why);
    void send(PeerSignalType type, Json payload);

    Context m_context;
    State m_state = State::none;
    std::optional<std::string> m_babyPeerId;
    std::deque<std::string>
        m_nonces;  // ours, this session's latest first: a late offer may be on the one before
    std::string m_secret;
    std::optional<std::string> m_babyKey, m_babyNonce, m_code;
    std::string m_babyName;
    std::string m_refusal;
    bool m_admitted = false;
    std::optional<SignalingMessage> m_held;
    std::optional<std::string> m_provenFingerprint;
    std::optional<QDateTime> m_lastStrangerTry;
};

}  // namespace crivana
