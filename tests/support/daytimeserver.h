#pragma once

// A daytime server (RFC 867) for tests, in the test's own event loop. At once:
// it sends its reply on every connection and closes, as such servers do.
// Holding: it accepts, reads what the client sends and answers only when told.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class DaytimeServer : public QObject
{
    Q_OBJECT

public:
    enum class Mode { AnswerAtOnce, Hold };

    explicit DaytimeServer(QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port, QString* error = nullptr);
    void close() { m_server.close(); }

    void setReply(const QByteArray& reply) { m_reply = reply; }
    void setMode(Mode mode) { m_mode = mode; }

    // Sends the reply on every held connection still open, then closes it;
    // the number of connections answered.
    int answerHeld();

    int connectionCount() const { return m_connections; }
    // Held connections whose client is still there.
    int openHeldCount() const;
    // What clients sent on held connections, all of it.
    QByteArray received() const { return m_received; }

signals:
    void accepted();
    void receivedData();

private:
    void onNewConnection();

    QTcpServer m_server;
    QByteArray m_reply;
    Mode m_mode = Mode::AnswerAtOnce;
    QList<QPointer<QTcpSocket>> m_held;
    QByteArray m_received;
    int m_connections = 0;
};
