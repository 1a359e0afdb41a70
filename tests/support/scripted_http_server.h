#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>

#include <functional>
#include <optional>

namespace crivana::test {

/// An HTTP/1.1 server on 127.0.0.1 whose answers a test scripts request by request.
class ScriptedHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
    };
    struct Response {
        int status = 200;  // 0: the connection is dropped without an answer
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    /// Returns the answer, or none to leave the request hanging.
    using Handler = std::function<std::optional<Response>(const Request&)>;

    explicit ScriptedHttpServer(Handler handler);
    ~ScriptedHttpServer();

    QString endpoint() const;
    const QList<Request>& requests() const { return m_requests; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    /// Answers the longest-held request that `which` picks and whose connection is still up.
    bool answerHeld(const std::function<bool(const Request&)>& which, const Response& response);

private:
    void serve(QTcpSocket* socket);
    static void write(QTcpSocket* socket, const Response& response);

    Handler m_handler;
    QTcpServer m_server;
    QList<Request> m_requests;
    QList<QPair<QPointer<QTcpSocket>, Request>> m_held;
};

}  // namespace crivana::test
