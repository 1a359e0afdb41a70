/*
 * Gives the first program started under a key a local socket name, so that a later one can
 * connect, ask for the window and end. askRunning() has to come before listen(), which takes over
 * a name it finds in use.
 */
#include "single_instance.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <unistd.h>

namespace crivana::ui {

SingleInstance::SingleInstance(const QString& key) {
    const QByteArray digest = QCryptographicHash::hash(
        (key + QLatin1Char('/') + QString::number(::getuid())).toUtf8(), QCryptographicHash::Sha256);
    // Half of the digest's 32 hex digits pairs are not needed: 16 digits keep the name short
    // whatever the key's length.
    m_name = QStringLiteral("crivana-") + QString::fromLatin1(digest.toHex().left(16));
}

bool SingleInstance::askRunning() const {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(500))
        return false;
    socket.write("show\n");
    socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen(std::function<void()> show) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // A name left by a program that crashed answers nobody: it is taken over.
    if (!m_server.listen(m_name)) {
        QLocalServer::removeServer(m_name);
        if (!m_server.listen(m_name))
            return false;
    }
    QObject::connect(&m_server, &QLocalServer::newConnection, &m_server, [this, show = std::move(show)] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // The connection itself is the request; the bytes sent are not read.
            show();
        }
    });
    return true;
}

}  // namespace crivana::ui
