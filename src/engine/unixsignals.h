#pragma once

// SIGTERM, SIGINT and SIGHUP turned into a Qt signal on the event loop: the
// handler only writes to a pipe, the shut-down runs outside it.

#include <QObject>

class QSocketNotifier;

class UnixSignalWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit UnixSignalWatcher(QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

    // False when the pipe could not be made, or another watcher is active.
    bool isActive() const { return m_active; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
    bool m_active = false;
};
