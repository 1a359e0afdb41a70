// The signaling client's HTTP: the network client and its replacements, requests with their
// time-outs, sends that stall on a dead connection, and the probe for the path's return.

#include "services/signaling/signaling_client_state.h"

#include "platform/version.h"

#include <QCoroNetworkReply>
#include <QSslConfiguration>
#include <QSslError>
#include <QUrlQuery>

#include <algorithm>

namespace crivana {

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
        // A certificate refused stays refused; anything else without an answer may pass later.
        const auto code = m_certificateRefused ? SignalingError::other : SignalingError::unreachable;
        if (*failure)
            co_return Error::of(code, str(**failure));
        if (!status.isValid())
            co_return Error::of(code, str(scrub(reply->errorString())));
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
        auto deadline =
            m_clock.singleShot(kRecoveryTimings.signalingProbeTimeout, [reply] { reply->abort(); });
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
        const bool gateway = answer->status == 502 || answer->status == 503 || answer->status == 504;
        Error failed =
            Error::of(gateway ? SignalingError::unreachable : SignalingError::other,
                      "Signaling " + std::to_string(answer->status) + ": " + str(scrub(answer->text())));
        // The server retired this station's id (it lost the id's binding to our key, and so cannot
        // tell us from whoever else uses it): the room again as a new member, and the request
        // fails as any other so that its caller tries again.
        if (answer->status == 410 && m_roomId && m_role && !m_renewing &&
            body.value("action", "") != "hangup") {
            m_renewing = true;
            m_peerId = SignalingService::newPeerId();
            m_peerKey = secureRandomDigits(32, 16);
            logDebug("Signaling: the server no longer knows this station's id; joining the room again as " +
                     m_peerId);
            const std::string room = *m_roomId;
            auto joined = co_await joinRoom(*m_role, room);
            m_renewing = false;
            if (!joined)
                logDebug("Signaling: joining again failed: " + joined.error().message);
        }
        co_return failed;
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

}  // namespace crivana
