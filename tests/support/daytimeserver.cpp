/*
 * Serves daytime replies from a QTcpServer in the caller's event loop: each accepted socket is
 * either answered and closed at once, or kept in a list of QPointers until answerHeld. Held
 * sockets delete themselves when they disconnect, which nulls their QPointer, so the held list can
 * keep dead entries that the counting and answering loops skip.
 */
#include "support/daytimeserver.h"

DaytimeServer::DaytimeServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &DaytimeServer::onNewConnection);
}

bool DaytimeServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (m_server.listen(address, port))
        return true;
    if (error)
        *error = m_server.errorString();
    return false;
}

void DaytimeServer::onNewConnection()
{
    // One newConnection signal can stand for several waiting sockets, so all of them are taken
    // here.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connections;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_mode == Mode::AnswerAtOnce) {
            socket->write(m_reply);
            socket->disconnectFromHost(); // after the reply has gone out
        } else {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                m_received += socket->readAll();
                emit receivedData();
            });
            m_held.append(socket);
        }
        emit accepted();
    }
}

int DaytimeServer::answerHeld()
{
    int answered = 0;
    // Entries whose client has gone are skipped: with three held and one closed by its client,
    // this answers 2. The list is emptied either way.
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_held)) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        socket->write(m_reply);
        socket->disconnectFromHost();
        ++answered;
    }
    m_held.clear();
    return answered;
}

int DaytimeServer::openHeldCount() const
{
    int open = 0;
    for (const QPointer<QTcpSocket>& socket : m_held) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}
