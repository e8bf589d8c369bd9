#pragma once

// Reads the connections of every PC of the household from the shared server,
// for a view of them all. Each read runs on a thread of its own with a
// session of its own, so the window that asks never waits for the network;
// the answer comes back in the thread that asked.

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct ServerRows
{
    bool ok = false;
    QString error;
    // pc_name, then ID, Datum, Beginn, Ende, Dauer, VolumenTX, VolumenRX,
    // Volumen, PreisMB, Kosten, Interface as text (null for a Null)
    QList<QStringList> rows;
    bool cut = false; // more than the limit: the first ones came
};

class HouseholdRowsQuery : public QObject
{
    Q_OBJECT

public:
    explicit HouseholdRowsQuery(QObject* parent = nullptr);
    // Stops the reads still running and waits for them.
    ~HouseholdRowsQuery() override;

    // The rows with Datum in [from, to], by day, time and PC, at most `limit`.
    void read(const QString& conninfo, const QDate& from, const QDate& to, int limit,
              std::function<void(const ServerRows&)> done);

private:
    struct Read;
    std::vector<std::unique_ptr<Read>> m_reads;
    int m_stopFd = -1;
};
