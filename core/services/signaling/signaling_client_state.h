#pragma once

// Inside the signaling client (not for its users): the client's state, shared by the file that
// speaks HTTP to the server and the one that speaks the room protocol over it.

#include "services/signaling/signaling_service.h"

#include "platform/logging.h"
#include "platform/secure_random.h"
#include "services/recovery_timings.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <map>

namespace crivana {

namespace signaling_detail {

using namespace std::chrono_literals;

constexpr Millis kConnectionTimeout = kRecoveryTimings.signalingConnectTimeout;
constexpr Millis kPostTimeout = kRecoveryTimings.signalingPostTimeout;
constexpr Millis kPollErrorPause = kRecoveryTimings.signalingPollErrorPause;
constexpr Millis kStalledAfter = kRecoveryTimings.signalingStalledAfter;
constexpr Millis kProbeEvery = kRecoveryTimings.signalingProbeEvery;
constexpr int kMaxSentAgain = kRecoveryTimings.signalingMaxSentAgain;

struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;

    QString text() const {
        // The body is read in the charset the answer declares, UTF-8 when it declares none.
        QByteArray charset = "UTF-8";
        for (const QByteArray& part : contentType.split(';')) {
            const QByteArray p = part.trimmed();
            if (p.toLower().startsWith("charset="))
                charset = p.mid(8).trimmed().replace('"', "");
        }
        QStringDecoder decoder(charset.constData());
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringDecoder::Utf8);
        return decoder.decode(body);
    }
};

inline bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

inline std::string str(const QString& text) {
    return text.toStdString();
}

}  // namespace signaling_detail

using namespace signaling_detail;

class SignalingService::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl(SignalingEndpoint endpoint, Clock& clock)
        : m_peerId(newPeerId()),
          m_peerKey(secureRandomDigits(32, 16)),
          m_endpoint(std::move(endpoint)),
          m_clock(clock) {
        resetClient();
    }

    ~Impl() { abortInFlight(); }

    QCoro::Task<Result<void>> connect();
    QCoro::Task<Result<void>> joinRoom(DeviceRole role, std::string roomId);
    QCoro::Task<Result<void>> send(SignalingMessage message);
    QCoro::Task<> disconnect();

    void shutdown() {
        // Requests still out end after this (their replies finish later); they must not touch the
        // clock, which may be gone with the owner.
        m_shutDown = true;
        m_connected = false;
        stopPolling();
        abortInFlight();
    }
    void stopPolling();

    std::string m_peerId;
    // 128 random bits that make the peer id ours at the server; sent as a header, never logged.
    std::string m_peerKey;
    Listener m_listeners;
    Listeners<> m_backListeners;
    bool m_pollFailing = false;
    bool m_renewing = false;
    bool m_connected = false;
    bool m_polling = false;
    std::int64_t m_since = 0;
    std::optional<std::string> m_roomId;
    std::optional<DeviceRole> m_role;

private:
    QCoro::Task<Result<HttpAnswer>> request(const Json* body, Millis timeout);
    QCoro::Task<Result<Json>> post(Json body);
    QCoro::Task<> pollForever(std::uint64_t generation);
    void deliver(const Json& messages);
    Json baseBody(const char* action, const std::string& room, const std::string& fromRole) const;
    std::optional<Error> endpointError() const;
    QUrl requestUrl() const;
    QString scrub(QString text) const;
    void resetClient();
    void retireClient();
    void dropIdleRetired();
    void abortInFlight();
    QNetworkRequest makeRequest() const;
    void replaceStalled(Millis workingSince);
    /// A request failed without an answer: the network may be away, and the poll's connection with it.
    void troubleSeen();
    std::optional<Millis> pollOutSince() const;
    /// The poll was made before the last failure without an answer.
    bool pollSuspect() const;
    QCoro::Task<> probe();

    struct InFlight {
        Millis started;
        bool poll = false;
        int sentBefore = 0;
        bool replaced = false;
        /// A send out so long that its connection may have died, and that may still go again.
        bool stalledSend(Millis now) const {
            return !poll && sentBefore < kMaxSentAgain && now - started >= kStalledAfter;
        }
    };

    SignalingEndpoint m_endpoint;
    Clock& m_clock;
    RepeatedLine m_pollErrors{m_clock};
    std::unique_ptr<QNetworkAccessManager> m_client;
    /// Clients whose connections may be dead; each goes once the requests still out on it end.
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_retired;
    std::map<QNetworkReply*, InFlight> m_inFlight;
    bool m_probing = false;
    bool m_shutDown = false;
    std::optional<Millis> m_troubleAt;  // when a request last failed without an answer
    QNetworkReply* m_pollReply = nullptr;
    std::uint64_t m_pollGeneration = 0;
    bool m_certificateRefused = false;
};

}  // namespace crivana
