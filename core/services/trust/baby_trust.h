#pragma once

#include "models/signaling_message.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/result.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace crivana {

class PairingWindow;
class RememberedStations;
class StationIdentity;

/// A parent that asks to watch while pairing is open, waiting for the user's answer.
struct PairingRequest {
    std::string peerId;
    std::string name;
    /// The code both screens show; none for a station that cannot prove a key (not verified).
    std::optional<std::string> code;
};

/// A parent watching now.
struct Watcher {
    std::string peerId;
    std::string name;
    bool verified = false;
};

/// A baby station's side of trust: which parents of the room it admits (remembered ones always,
/// new ones only while pairing is open and the user allows), the proof of its own key on each offer
/// and the check of each parent's proof before its answer is applied. Nobody it has not admitted
/// gets an offer, a report or an alert, or has a control obeyed.
class BabyTrust : public QObject {
    Q_OBJECT

public:
    struct Context {
        Clock& clock;
        const StationIdentity& identity;
        RememberedStations& parents;
        PairingWindow& window;
        /// Admits new parents inside the window without asking (a station without a screen).
        bool autoApprove = false;
        std::string ownName;
        std::function<QCoro::Task<Result<void>>(PeerSignalType, std::string toPeerId, Json payload)> send;
        /// An admitted parent that has no offer yet gets one now.
        std::function<void(std::string peerId)> offer;
        /// The link to this parent ends now.
        std::function<void(std::string peerId)> cutOff;
        /// A try of a station that is not paired, or a parent that starts or ends watching.
        std::function<void(std::string what, std::string name)> note;
        std::function<void(QCoro::Task<>)> detach;
    };

    /// How long a parent that was announced has to introduce itself before it counts as one that
    /// speaks none of this (a browser, an older station).
    static constexpr Millis kHelloWait{3000};

    explicit BabyTrust(Context context);
    ~BabyTrust() override;

    /// The server announced a parent: true when an offer may go out at once (pairing is open and
    /// admits by itself; the parent's own introduction, if it has one, follows).
    bool announced(const std::string& peerId);
    void hello(const SignalingMessage& message);
    void reveal(const SignalingMessage& message);
    /// What goes with an offer to `peerId`: this station's key and nonce, and its proof once it
    /// has the parent's nonce.
    Json offerAuth(const std::string& peerId, const std::string& sdp);
    /// Before an answer is applied: a parent that introduced itself proves its key on it.
    Result<void> checkAnswer(const SignalingMessage& answer);
    /// A parent's own offer on its connection (talk-back): true unless a parent that proved its key
    /// sends another certificate than the proven one.
    bool sameConnection(const std::string& peerId, const std::string& sdp) const;
    /// The link to the parent came up, or ended.
    void linked(const std::string& peerId, bool up);
    void left(const std::string& peerId);

    bool admitted(const std::string& peerId) const;
    std::vector<std::string> admittedPeers() const;

    const std::vector<PairingRequest>& requests() const { return m_requests; }
    /// The user's answer to a request.
    void decide(const std::string& peerId, bool allow);
    std::vector<Watcher> watchers() const;
    /// The last parent admitted (with the code both screens showed, when it paired just now), and how
    /// many were admitted this session.
    const std::optional<Watcher>& lastAdmitted() const { return m_lastAdmitted; }
    const std::optional<std::string>& lastAdmittedCode() const { return m_lastAdmittedCode; }
    int admissions() const { return m_admissions; }
    /// Tries of stations that are not paired, this session, and when the last was.
    int refusedTries() const { return m_refused; }
    const std::optional<QDateTime>& lastRefusedTry() const { return m_lastRefused; }

Q_SIGNALS:
    void requestsChanged();
    void watchersChanged();
    /// A station that is not paired tried to connect (refused, or its proof failed).
    void refused(const std::string& name, bool proofFailed);

private:
    enum class Stage { announced, introduced, confirming, asking, admitted, refused };
    struct Parent {
        Stage stage = Stage::announced;
        std::string nonce;  // ours, fresh for this connection
        std::optional<std::string> key, name, theirNonce, commit, code;
        bool verified = false;
        bool offered = false;
        bool proofSent = false;
        bool up = false;
        std::string offerFingerprint;
        std::optional<std::string> answerFingerprint;
        std::unique_ptr<Timer> helloTimer;
    };

    Parent& entry(const std::string& peerId);
    static bool heard(const Parent& parent);
    void noHello(const std::string& peerId);
    void ask(const std::string& peerId);
    void admit(const std::string& peerId, bool remember);
    void refuse(const std::string& peerId, const char* reason);
    void sendProof(const std::string& peerId);
    void dropRequest(const std::string& peerId);
    void forgotten(const std::string& key);
    void send(PeerSignalType type, const std::string& peerId, Json payload);
    std::string displayName(const Parent& parent) const;

    Context m_context;
    std::map<std::string, Parent> m_parents;
    std::vector<PairingRequest> m_requests;
    int m_refused = 0;
    std::optional<QDateTime> m_lastRefused;
    std::optional<Watcher> m_lastAdmitted;
    std::optional<std::string> m_lastAdmittedCode;
    int m_admissions = 0;
};

}  // namespace crivana
