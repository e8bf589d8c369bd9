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
    QString error; // the cause in German, the server's or libpq's words after it in parentheses
    // pc_name, then ID, Datum, Beginn, Ende, Dauer, VolumenTX, VolumenRX,
    // Volumen, PreisMB, Kosten, Interface as text (null for a Null)
    QList<QStringList> rows;
    bool cut = false; // more than the limit: the first ones came
};

class HouseholdRowsQuery : public QObject
{
    Q_OBJECT

public:
    // What a view of them all holds at most: rows (a busy household's
    // quarter), and characters of a PC's name or an adapter; a longer text
    // ends in "…".
    static constexpr int kMaxRows = 20'000;
    static constexpr int kMaxNameChars = 64;
    static constexpr int kMaxInterfaceChars = 128;

    explicit HouseholdRowsQuery(QObject* parent = nullptr);
    // Stops the reads still running and waits for them.
    ~HouseholdRowsQuery() override;

    // The rows with Datum in [from, to], by day, time and PC, at most
    // `limit` and never more than kMaxRows.
    void read(const QString& conninfo, const QDate& from, const QDate& to, int limit,
              std::function<void(const ServerRows&)> done);

private:
    struct Read;
    std::vector<std::unique_ptr<Read>> m_reads;
    int m_stopFd = -1;
};
