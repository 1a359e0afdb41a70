/*
 * A small HTTP server that runs on the owner's Qt event loop. Bytes from a socket are gathered
 * until a whole request is there; the request is recorded and handed to the handler, which answers
 * it, drops the connection or leaves it held. Held requests wait in a list until the test answers
 * them. Connections stay open between requests.
 */
#include "scripted_http_server.h"

#include <QTcpSocket>

namespace crivana::test {

QByteArray ScriptedHttpServer::Request::header(const QByteArray& name) const {
    // The first match wins. A missing header and an empty one both give an empty value.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

ScriptedHttpServer::ScriptedHttpServer(Handler handler) : m_handler(std::move(handler)) {
    // Port 0 lets the system pick a free one, which `endpoint` reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    m_server.close();
}

QString ScriptedHttpServer::endpoint() const {
    return QStringLiteral("http://127.0.0.1:%1/signal.php").arg(m_server.serverPort());
}

void ScriptedHttpServer::serve(QTcpSocket* socket) {
    // An unfinished request is kept on the socket itself as a property, so each connection has its
    // own remainder.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    // One read may bring part of a request or several, so this goes on until no whole one is left.
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        int length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray key = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({key, value});
            if (key.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toInt();
        }
        // With the header end at 60 and a length of 20, 84 bytes are needed; with fewer,
        // everything is kept and parsed again on the next read.
        if (buffer.size() < headerEnd + 4 + length)
            break;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        m_requests.append(request);

        if (auto response = m_handler(request)) {
            if (response->status == 0) {
                socket->abort();  // the connection drops without an answer
                return;
            }
            write(socket, *response);
        } else {
            // The guarded pointer turns null when the socket is deleted, so a held entry may
            // outlive its connection.
            m_held.append({QPointer<QTcpSocket>(socket), request});
        }
    }
    socket->setProperty("buffer", buffer);
}

bool ScriptedHttpServer::answerHeld(const std::function<bool(const Request&)>& which,
                                    const Response& response) {
    for (auto it = m_held.begin(); it != m_held.end(); ++it) {
        if (!it->first || it->first->state() != QAbstractSocket::ConnectedState || !which(it->second))
            continue;
        write(it->first, response);
        // Erasing ends the iterator's validity, hence the return right after it.
        m_held.erase(it);
        return true;
    }
    return false;
}

void ScriptedHttpServer::write(QTcpSocket* socket, const Response& response) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    // On a connection that stays open, only the length tells the client where the body ends.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n\r\n" + response.body;
    socket->write(out);
}

}  // namespace crivana::test
