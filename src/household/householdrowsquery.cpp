/*
 * Runs each read of the shared server's connection rows on a thread of its own. read() bounds the
 * limit and starts a QThread whose body opens a PgSession given the shared eventfd, selects the
 * rows in the date range, trims them and posts the result back to this object's thread, where done
 * runs. The destructor writes to that eventfd and waits for every thread before closing it. A
 * failure becomes a German cause followed by libpq's or the server's words, and a read that was
 * stopped posts nothing.
 */
#include "household/householdrowsquery.h"

#include "household/pgsession.h"

#include <QThread>

#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The cause in German first; libpq's and the server's words, which are
// English, follow in parentheses.
QString withCause(const QString& cause, const QString& detail)
{
    // Whitespace is collapsed first, and an empty detail or one equal to the cause gives the cause
    // alone: cause "X" with detail " timeout\n expired " gives "X (timeout expired)".
    const QString words = detail.simplified();
    return words.isEmpty() || words == cause ? cause : QStringLiteral("%1 (%2)").arg(cause, words);
}

QString openFailure(PgSession::Failure failure, const QString& detail)
{
    switch (failure) {
    case PgSession::Failure::LoginRefused:
        return withCause(QStringLiteral("Der Server hat die Anmeldung abgelehnt"), detail);
    case PgSession::Failure::BadSetting:
        return withCause(QStringLiteral("Die Verbindungsangabe HaushaltDB ist ungültig"), detail);
    case PgSession::Failure::Unsafe:
        return detail; // said in German already, libpq's words in it
    default:
        return withCause(QStringLiteral("Der Server ist nicht erreichbar"), detail);
    }
}

// SQLSTATE 42P01 (undefined table) and 3F000 (invalid schema) mean the shared tables are missing,
// and 42501 is insufficient privilege. An empty state means no server answer came, so it is read
// as a lost connection.
QString queryFailure(const PgSession::Result& r)
{
    if (r.sqlState == QLatin1String("42P01") || r.sqlState == QLatin1String("3F000"))
        return withCause(QStringLiteral("Auf dem Server gibt es noch kein gemeinsames Protokoll"), r.error);
    if (r.sqlState == QLatin1String("42501"))
        return withCause(QStringLiteral("Keine Berechtigung zum Lesen"), r.error);
    if (r.sqlState.isEmpty())
        return withCause(QStringLiteral("Die Verbindung zum Server ist abgerissen"), r.error);
    return withCause(QStringLiteral("Der Server hat die Abfrage abgelehnt"), r.error);
}

} // namespace

struct HouseholdRowsQuery::Read
{
    std::unique_ptr<QThread> thread;
};

HouseholdRowsQuery::HouseholdRowsQuery(QObject* parent)
    : QObject(parent), m_stopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

HouseholdRowsQuery::~HouseholdRowsQuery()
{
    // The write wakes each session given this eventfd, and every thread is waited for before the
    // descriptor is closed, so no thread still holds it.
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
    for (auto& r : m_reads)
        r->thread->wait();
    m_reads.clear();
    ::close(m_stopFd);
}

void HouseholdRowsQuery::read(const QString& conninfo, const QDate& from, const QDate& to, int limit,
                              std::function<void(const ServerRows&)> done)
{
    // qBound raises a negative limit to 0 and caps it at kMaxRows.
    limit = qBound(0, limit, kMaxRows);
    // Reads that have ended are let go here, in the thread that started them.
    std::erase_if(m_reads, [](const std::unique_ptr<Read>& r) { return r->thread->isFinished(); });
    auto read = std::make_unique<Read>();
    const int stopFd = m_stopFd;
    // The descriptor's value and the arguments are captured by value, so the thread reads no
    // member but this, whose destructor waits for it.
    read->thread.reset(QThread::create([this, stopFd, conninfo, from, to, limit, done = std::move(done)] {
        ServerRows result;
        PgSession session(stopFd);
        if (const PgSession::Failure failure = session.open(conninfo); failure != PgSession::Failure::None) {
            result.error = failure == PgSession::Failure::Stopped ? session.lastError()
                                                                   : openFailure(failure, session.lastError());
        } else {
            const auto date = [](const QDate& d) { return d.isValid() ? d.toString(Qt::ISODate).toLatin1() : QByteArray(); };
            // The texts are cut on the server, one character beyond the
            // bound, so a long one is known as such without crossing the network.
            const PgSession::Result r = session.exec(
                "SELECT left(pc_name, $4::integer + 1), id, datum, beginn, ende, dauer, volumen_tx, volumen_rx, "
                "volumen, preis_mb, kosten, left(interface, $5::integer + 1) FROM pegelwart.verbindungen "
                "WHERE datum BETWEEN $1::date AND $2::date ORDER BY datum, beginn, pc_name, id LIMIT $3::bigint",
                {date(from), date(to), QByteArray::number(qint64(limit) + 1), QByteArray::number(kMaxNameChars),
                 QByteArray::number(kMaxInterfaceChars)});
            result.ok = r.ok;
            // A stopped session's "stopped" is kept as it is, so the check at the end can drop the
            // result.
            if (!r.ok)
                result.error = r.error == QLatin1String("stopped") ? r.error : queryFailure(r);
            result.rows = r.rows;
            // One row more than the limit was asked for, so a surplus row proves there are more:
            // limit 100 asks for 101, and if 101 arrive they are cut to 100 and cut is set.
            if (result.rows.size() > limit) {
                result.rows.resize(limit);
                result.cut = true;
            }
            for (QStringList& row : result.rows) {
                // Any row without all twelve columns turns the whole result into a failure with no
                // rows.
                if (row.size() != 12) {
                    result = ServerRows{false, QStringLiteral("unerwartete Antwort des Servers"), {}, false};
                    break;
                }
                // Columns 0 and 11 come at most one character over their bound. Such a text is cut
                // to bound-1 characters plus an ellipsis, so it holds exactly bound characters: a
                // 65-character name becomes 63 characters and "…".
                for (const auto& [col, bound] : {std::pair{0, kMaxNameChars}, std::pair{11, kMaxInterfaceChars}}) {
                    if (row[col].size() > bound)
                        row[col] = row[col].left(bound - 1) + QChar(0x2026);
                }
            }
        }
        // A stopped read posts nothing, since the destructor that stopped it may be tearing this
        // object down.
        if (result.error == QLatin1String("stopped"))
            return;
        // Queued to this, so done runs in the thread this object lives in, with its own copy of
        // the result.
        QMetaObject::invokeMethod(this, [done, result] { done(result); }, Qt::QueuedConnection);
    }));
    read->thread->setObjectName(QStringLiteral("household rows"));
    read->thread->start(QThread::LowPriority);
    // The Read is kept until a later read() finds its thread finished, or until the destructor
    // waits for it.
    m_reads.push_back(std::move(read));
}
