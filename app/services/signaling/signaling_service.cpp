#include "services/signaling/signaling_service.h"

#include "platform/logging.h"
#include "platform/secure_random.h"
#include "platform/version.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringDecoder>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <map>

namespace crivana {

namespace {

using namespace std::chrono_literals;

constexpr Millis kConnectionTimeout = 8s;
constexpr Millis kPostTimeout = 25s;
constexpr Millis kPollErrorPause = 1s;
// A message on a working path arrives in milliseconds; one out longer than this may sit on a
// connection that died while the network was away, waiting for its next retransmission.
constexpr Millis kStalledAfter = 1s;
constexpr Millis kProbeEvery = 250ms;
constexpr int kMaxSentAgain = 2;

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

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::string str(const QString& text) {
    return text.toStdString();
}

}  // namespace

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

QUrl SignalingService::Impl::requestUrl() const {
    QUrl url = m_endpoint.url;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), m_endpoint.token);
    url.setQuery(query);
    return url;
}

// Network errors from Qt may quote the full address; the token must never reach a log or a caller.
QString SignalingService::Impl::scrub(QString text) const {
    if (!m_endpoint.token.isEmpty())
        text.replace(m_endpoint.token, QStringLiteral("<token>"));
    return text;
}

std::optional<Error> SignalingService::Impl::endpointError() const {
    const QUrl& url = m_endpoint.url;
    if (!url.isValid() || url.host().isEmpty())
        return Error{"Signaling endpoint is not configured"};
    if (url.scheme() == QLatin1String("https"))
        return std::nullopt;
    if (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host()))
        return std::nullopt;
    return Error{"Signaling endpoint must use HTTPS (plain HTTP is allowed only on this machine): " +
                 str(url.host())};
}

void SignalingService::Impl::abortInFlight() {
    // abort() finishes the reply at once, which resumes its waiting coroutine; iterate over a copy.
    std::vector<QNetworkReply*> replies;
    for (const auto& [reply, _] : m_inFlight)
        replies.push_back(reply);
    for (QNetworkReply* reply : replies)
        reply->abort();
}

namespace {
std::unique_ptr<QNetworkAccessManager> newClient() {
    auto client = std::make_unique<QNetworkAccessManager>();
    client->setAutoDeleteReplies(false);
    return client;
}
}  // namespace

void SignalingService::Impl::resetClient() {
    abortInFlight();
    if (m_client)
        m_client.release()->deleteLater();
    m_client = newClient();
}

void SignalingService::Impl::retireClient() {
    // Not clearConnectionCache(): it stops the client's network thread, and a request still out on
    // it (a poll just made on a fresh connection) would then never end.
    m_retired.push_back(std::exchange(m_client, newClient()));
}

void SignalingService::Impl::dropIdleRetired() {
    std::erase_if(m_retired, [this](std::unique_ptr<QNetworkAccessManager>& client) {
        const bool inUse = std::any_of(m_inFlight.begin(), m_inFlight.end(), [&](const auto& entry) {
            return entry.first->manager() == client.get();
        });
        if (!inUse)
            client.release()->deleteLater();  // a reply of it may still be read until then
        return !inUse;
    });
}

QNetworkRequest SignalingService::Impl::makeRequest() const {
    QNetworkRequest req(requestUrl());
    req.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Crivana/") + kVersion);
    req.setRawHeader("Accept", "application/json");
    req.setRawHeader("Cache-Control", "no-cache");
    req.setRawHeader("X-Peer-Key", QByteArray::fromStdString(m_peerKey));
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setTransferTimeout(0);  // time-outs run on the clock
    if (!m_endpoint.caCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_endpoint.caCertificates);
        req.setSslConfiguration(tls);
    }
    return req;
}

QCoro::Task<Result<HttpAnswer>> SignalingService::Impl::request(const Json* body, Millis timeout) {
    auto self = shared_from_this();
    QNetworkRequest req = makeRequest();
    if (body)
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    const QByteArray payload = body ? QByteArray::fromStdString(body->dump()) : QByteArray();
    const bool poll = body && body->contains("action") && (*body)["action"] == "poll";
    const Millis giveUpAt = m_clock.elapsed() + timeout;

    for (int sent = 0;; ++sent) {
        QNetworkReply* reply = body ? m_client->post(req, payload) : m_client->get(req);
        const Millis started = m_clock.elapsed();
        m_inFlight[reply] = InFlight{started, poll, sent};

        auto failure = std::make_shared<std::optional<QString>>();
        auto deadline = m_clock.singleShot(giveUpAt - started, [reply, failure, timeout] {
            *failure = QStringLiteral("Signaling request timed out after %1 s")
                           .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
            reply->abort();
        });
        // The connection time-out counts from when this request's socket starts connecting: Qt sends
        // at most six requests at once to a host, and one waiting its turn has not started yet.
        auto connecting = std::make_shared<std::unique_ptr<Timer>>();
        QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply,
                         [this, reply, failure, connecting] {
                             *connecting = m_clock.singleShot(kConnectionTimeout, [reply, failure] {
                                 *failure = QStringLiteral("Signaling connection timed out after 8 s");
                                 reply->abort();
                             });
                         });
        QObject::connect(reply, &QNetworkReply::requestSent, reply, [connecting] { connecting->reset(); });
        // A certificate we do not trust will not be trusted on the next try either.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [this, failure](const QList<QSslError>& errors) {
                             m_certificateRefused = true;
                             *failure = QStringLiteral("Signaling server certificate not trusted: %1")
                                            .arg(errors.isEmpty() ? QStringLiteral("unknown TLS error")
                                                                  : errors.first().errorString());
                         });
        if (poll)
            m_pollReply = reply;
        std::unique_ptr<Timer> stalled;
        if (!poll)
            stalled = m_clock.singleShot(kStalledAfter, [this, reply] {
                if (m_inFlight.contains(reply))
                    probe();  // runs on its own
            });

        if (!reply->isFinished())
            co_await qCoro(reply).waitForFinished();
        deadline.reset();
        connecting->reset();
        stalled.reset();
        const auto entry = m_inFlight.find(reply);
        const bool replaced = entry != m_inFlight.end() && entry->second.replaced;
        if (entry != m_inFlight.end())
            m_inFlight.erase(entry);
        dropIdleRetired();
        if (m_pollReply == reply)
            m_pollReply = nullptr;
        reply->deleteLater();
        if (m_shutDown)
            co_return Error{"the signaling service is closed"};
        if (replaced && !*failure && m_clock.elapsed() < giveUpAt)
            continue;  // sent again on a fresh connection

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() && !replaced)
            troubleSeen();
        if (*failure)
            co_return Error{str(**failure)};
        if (!status.isValid())
            co_return Error{str(scrub(reply->errorString()))};
        replaceStalled(started);
        co_return HttpAnswer{status.toInt(), reply->readAll(),
                             reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
    }
}

void SignalingService::Impl::replaceStalled(Millis workingSince) {
    // A request made at `workingSince` got through: the path works. Requests from before it that
    // are still out sit on connections that died meanwhile; they go again on fresh ones. The
    // server keeps a message until a poll acknowledges it, so a poll may go twice, and the peers
    // take a repeated message as they take a late one.
    const Millis now = m_clock.elapsed();
    std::vector<QNetworkReply*> stalled;
    for (const auto& [reply, request] : m_inFlight)
        if (request.stalledSend(now) && request.started < workingSince)
            stalled.push_back(reply);
    // A poll from before a failure may sit on a dead connection as well, with nothing to send.
    if (stalled.empty() && !(pollSuspect() && workingSince >= *m_troubleAt))
        return;
    m_troubleAt.reset();
    if (m_pollReply && m_inFlight.contains(m_pollReply) && m_inFlight[m_pollReply].started < workingSince)
        stalled.push_back(m_pollReply);
    logDebug("Signaling path back: " + std::to_string(stalled.size()) + " request(s) sent again");
    retireClient();  // its idle connections from before are as dead
    for (QNetworkReply* reply : stalled) {
        if (auto found = m_inFlight.find(reply); found != m_inFlight.end()) {
            found->second.replaced = true;
            reply->abort();
        }
    }
}

void SignalingService::Impl::troubleSeen() {
    m_troubleAt = m_clock.elapsed();
    if (pollSuspect())
        probe();  // runs on its own
}

bool SignalingService::Impl::pollSuspect() const {
    return pollOutSince() && m_troubleAt && *pollOutSince() <= *m_troubleAt;
}

std::optional<Millis> SignalingService::Impl::pollOutSince() const {
    if (!m_pollReply)
        return std::nullopt;
    auto found = m_inFlight.find(m_pollReply);
    return found == m_inFlight.end() ? std::nullopt : std::optional<Millis>(found->second.started);
}

QCoro::Task<> SignalingService::Impl::probe() {
    if (m_probing)
        co_return;
    auto self = shared_from_this();
    m_probing = true;
    auto suspect = [this] {
        const Millis now = m_clock.elapsed();
        return pollSuspect() || std::any_of(m_inFlight.begin(), m_inFlight.end(), [now](const auto& entry) {
                   return entry.second.stalledSend(now);
               });
    };
    // A connection of its own shows whether the path is back; the stalled ones cannot tell.
    while (suspect()) {
        QNetworkAccessManager fresh;
        const Millis started = m_clock.elapsed();
        QNetworkReply* reply = fresh.get(makeRequest());
        auto deadline = m_clock.singleShot(2s, [reply] { reply->abort(); });
        co_await qCoro(reply).waitForFinished();
        if (m_shutDown)
            break;
        deadline.reset();
        const bool through = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        delete reply;
        if (through) {
            replaceStalled(started);
            break;
        }
        co_await m_clock.sleep(kProbeEvery);
        if (m_shutDown)
            break;
    }
    m_probing = false;
}

QCoro::Task<Result<Json>> SignalingService::Impl::post(Json body) {
    auto self = shared_from_this();
    auto answer = co_await request(&body, kPostTimeout);
    if (!answer)
        co_return answer.error();
    if (answer->status > 399) {
        co_return Error{"Signaling " + std::to_string(answer->status) + ": " + str(scrub(answer->text()))};
    }
    Json json;
    try {
        json = Json::parse(answer->body.constData(), answer->body.constData() + answer->body.size());
    } catch (const Json::exception& e) {
        co_return Error{e.what()};
    }
    if (!json.is_object())
        co_return Error{"Invalid signaling response"};
    co_return json;
}

QCoro::Task<Result<void>> SignalingService::Impl::connect() {
    auto self = shared_from_this();
    // Ends an earlier session first. Its room is forgotten as well, so joinRoom() is needed again
    // after a reconnect.
    co_await disconnect();
    if (auto error = endpointError()) {
        qCDebug(lcCrivana).noquote() << "Signaling connect failed: " + QString::fromStdString(error->message);
        co_return *error;
    }

    std::optional<Error> lastError;
    // Cleared because an earlier connect() may have left it set. request() sets it when TLS
    // refuses the certificate, which ends the loop after that attempt.
    m_certificateRefused = false;
    for (int attempt = 1; attempt <= 3 && !m_certificateRefused; ++attempt) {
        if (attempt > 1) {
            // A retry gets a new network client, so it cannot reuse a connection from the failed
            // attempt.
            resetClient();
            co_await m_clock.sleep(Millis(500 * (attempt - 1)));
        }
        // A null body makes this a GET. The time-outs are 12, 18 and 24 s, with pauses of 500 and
        // 1000 ms between the attempts.
        auto answer = co_await request(nullptr, Millis(12'000 + 6'000 * (attempt - 1)));
        std::optional<Error> error;
        if (!answer) {
            error = answer.error();
        } else if (answer->status != 200) {
            error = Error{"Signaling HTTP " + std::to_string(answer->status)};
        } else {
            // Exceptions are off here: a body that is not JSON, such as a proxy's HTML page,
            // counts as a failed attempt instead of throwing out of the coroutine.
            const Json json = Json::parse(answer->body.constData(),
                                          answer->body.constData() + answer->body.size(), nullptr, false);
            const Json* ok = member(json, "ok");
            if (ok && ok->is_boolean() && ok->get<bool>()) {
                m_connected = true;
                // A new session reads from the start; the cursor of the previous one is dropped.
                m_since = 0;
                co_return Result<void>{};
            }
            error = Error{"Signaling not OK: " + str(scrub(answer->text()))};
        }
        qCDebug(lcCrivana).noquote() << QStringLiteral("Signaling connect attempt %1 failed: %2")
                                            .arg(attempt)
                                            .arg(QString::fromStdString(error->message));
        lastError = std::move(error);
    }
    co_return lastError.value_or(Error{"Signaling connect failed"});
}

Json SignalingService::Impl::baseBody(const char* action, const std::string& room,
                                      const std::string& fromRole) const {
    Json body = Json::object();
    body["action"] = action;
    body["roomId"] = room;
    body["fromRole"] = fromRole;
    body["fromPeerId"] = m_peerId;
    return body;
}

QCoro::Task<Result<void>> SignalingService::Impl::joinRoom(DeviceRole role, std::string roomId) {
    auto self = shared_from_this();
    // Stored before the server answers. A loop that is already running reads the room and role
    // afresh each round, so its next poll goes to the new room.
    m_roomId = roomId;
    m_role = role;
    auto answer = co_await post(baseBody("join", roomId, std::string(name(role))));
    if (!answer)
        co_return answer.error();
    if (!m_polling) {
        m_polling = true;
        // The new number marks this loop as the current one; a loop still holding an older number
        // ends at its next check.
        pollForever(++m_pollGeneration);  // runs on its own
    }
    co_return Result<void>{};
}

QCoro::Task<> SignalingService::Impl::pollForever(std::uint64_t generation) {
    auto self = shared_from_this();
    // A loop from an earlier join that outlived a disconnect must not run beside the current one.
    while (m_polling && m_connected && m_roomId && generation == m_pollGeneration) {
        Json body = baseBody("poll", *m_roomId, std::string(name(*m_role)));
        body["since"] = m_since;
        body["wait"] = 1;
        auto answer = co_await post(std::move(body));

        std::optional<std::string> error;
        const Json* messages = nullptr;
        if (!answer) {
            error = answer.error().message;
        } else {
            // Both pointers look into `answer`, which lives until the end of this round, so
            // deliver() must run before then.
            messages = member(*answer, "messages");
            const Json* since = member(*answer, "since");
            if (messages && !messages->is_null() && !messages->is_array()) {
                error = "\"messages\" is not a list";
            } else if (since && !since->is_null() && !since->is_number()) {
                error = "\"since\" is not a number";
            } else if (since && since->is_number()) {
                // The cursor moves on before the messages are delivered, so one that fails to
                // parse is not asked for again. A number lenientInt() cannot take leaves the
                // cursor where it was.
                if (auto cursor = lenientInt(since))
                    m_since = *cursor;
            }
        }
        if (error) {
            // An aborted poll comes back as an error. Leaving before the log and the pause matters
            // after shutdown(), when the clock that both use may be gone.
            if (!m_polling || generation != m_pollGeneration)
                break;  // stopped while the poll was out
            m_pollErrors.log("Poll error: " + *error);
            // Without the pause, a server that refuses at once would be polled in a tight loop.
            co_await m_clock.sleep(kPollErrorPause);
            continue;
        }
        m_pollErrors.settle();
        if (messages && messages->is_array())
            deliver(*messages);
    }
}

// Each element has its own try block, so a bad message costs only itself and the ones after it
// still arrive. An exception thrown by a listener ends in the same catch and is logged the same
// way.
void SignalingService::Impl::deliver(const Json& messages) {
    for (const Json& element : messages) {
        if (!element.is_object())
            continue;
        try {
            auto message = SignalingMessage::fromJson(element);
            if (!message)
                throw std::runtime_error(message.error().message);
            m_listeners.notify(*message);
        } catch (const std::exception& e) {
            qCDebug(lcCrivana).noquote() << "Bad signal msg: " + QString::fromUtf8(e.what());
        }
    }
}

QCoro::Task<Result<void>> SignalingService::Impl::send(SignalingMessage message) {
    auto self = shared_from_this();
    if (!m_connected || !m_roomId || !m_role)
        co_return Error{"Signaling not connected"};

    // A room named in the message wins over the joined one; role and peer id are likewise filled
    // in only where the caller left them out.
    const std::string room = message.roomId.empty() ? *m_roomId : message.roomId;
    message.roomId = room;
    if (!message.fromRole)
        message.fromRole = std::string(name(*m_role));
    if (!message.fromPeerId)
        message.fromPeerId = m_peerId;

    // A join goes through joinRoom() rather than out as a plain message, so that room and role are
    // recorded and polling starts.
    if (message.type == PeerSignalType::join) {
        auto role = deviceRoleFromName(*message.fromRole);
        if (!role)
            co_return Error{"Unknown role: " + *message.fromRole};
        co_return co_await joinRoom(*role, room);
    }

    // A hangup is an action of its own and carries no "message" field.
    const bool hangup = message.type == PeerSignalType::hangup;
    Json body = baseBody(hangup ? "hangup" : "send", room, *message.fromRole);
    if (message.toPeerId)
        body["toPeerId"] = *message.toPeerId;
    if (!hangup)
        body["message"] = message.toJson();
    // Success means a status below 400 and a JSON object as the body; the fields of that object
    // are not looked at.
    auto answer = co_await post(std::move(body));
    if (!answer)
        co_return answer.error();
    co_return Result<void>{};
}

void SignalingService::Impl::stopPolling() {
    // The loop ends now, not when its long poll comes back: whatever it uses may be gone by then.
    m_polling = false;
    // Must come before the abort: abort() resumes the waiting loop at once, and the loop then has
    // to find itself outdated.
    ++m_pollGeneration;
    if (QNetworkReply* poll = std::exchange(m_pollReply, nullptr))
        poll->abort();
}

QCoro::Task<> SignalingService::Impl::disconnect() {
    auto self = shared_from_this();
    stopPolling();
    if (m_connected && m_roomId && m_role) {
        // Room and role go into this body, so they are cleared only afterwards. The wait can last
        // up to the 25 s time-out of a post.
        co_await post(
            baseBody("hangup", *m_roomId, std::string(name(*m_role))));  // failures do not matter here
    }
    m_connected = false;
    m_roomId.reset();
    m_role.reset();
}

SignalingService::SignalingService(SignalingEndpoint endpoint, Clock& clock)
    : d(std::make_shared<Impl>(std::move(endpoint), clock)) {}

// Coroutines still suspended keep Impl alive past this point; shutdown() makes their requests end
// with an error without touching the clock.
SignalingService::~SignalingService() {
    d->shutdown();
}

const std::string& SignalingService::peerId() const {
    return d->m_peerId;
}
QCoro::Task<Result<void>> SignalingService::connect() {
    return d->connect();
}
QCoro::Task<Result<void>> SignalingService::joinRoom(DeviceRole role, std::string roomId) {
    return d->joinRoom(role, std::move(roomId));
}
QCoro::Task<Result<void>> SignalingService::send(SignalingMessage message) {
    return d->send(std::move(message));
}
QCoro::Task<> SignalingService::disconnect() {
    return d->disconnect();
}

SignalingService::Listener::Id SignalingService::addListener(Listener::Function listener) {
    return d->m_listeners.add(std::move(listener));
}
void SignalingService::removeListener(Listener::Id id) {
    d->m_listeners.remove(id);
}

bool SignalingService::isConnected() const {
    return d->m_connected;
}
bool SignalingService::isPolling() const {
    return d->m_polling;
}
std::int64_t SignalingService::since() const {
    return d->m_since;
}
std::optional<std::string> SignalingService::roomId() const {
    return d->m_roomId;
}

std::string SignalingService::newPeerId() {
    return secureRandomDigits(10, 36);
}

}  // namespace crivana
