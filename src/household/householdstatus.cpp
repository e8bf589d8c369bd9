/*
 * Turns a HouseholdStatus into German text: a one-line status with counts of refused and waiting
 * rows appended, and a longer message for the states that need the user. It also builds the
 * tooltip's household line. For that line it splits a volume into the line's and the PCs' shares,
 * adding this PC's figure to the others'.
 */
#include "household/householdtypes.h"

#include "common/lineshare.h"
#include "common/textforms.h"

#include <QRegularExpression>

namespace {

QString waitingText(qint64 waiting)
{
    // Zero or a negative count adds nothing, and one takes the singular.
    if (waiting <= 0)
        return {};
    return waiting == 1 ? QStringLiteral(", 1 Verbindung wartet")
                        : QStringLiteral(", %1 Verbindungen warten").arg(waiting);
}

QString refusedText(qint64 refused)
{
    if (refused <= 0)
        return {};
    return refused == 1 ? QStringLiteral(", 1 Verbindung anderer PCs verworfen")
                        : QStringLiteral(", %1 Verbindungen anderer PCs verworfen").arg(refused);
}

// libpq quotes the piece of a connection string it could not read, which may
// be a password typed into it: such pieces are never shown.
QString withoutQuotedParts(QString text)
{
    // Each double-quoted span, quotes included, becomes a quoted ellipsis. An unmatched quote is
    // left as it is.
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\""));
    return text.replace(quoted, QStringLiteral("\"…\""));
}

} // namespace

QString householdStatusText(const HouseholdStatus& s)
{
    const QString name = QStringLiteral("Gemeinsames Protokoll");
    switch (s.state) {
    case HouseholdState::Off:
        return name + QStringLiteral(" aus");
    case HouseholdState::Connecting:
        return name + QStringLiteral(": verbinde …") + waitingText(s.waiting);
    case HouseholdState::Connected:
        // Sums that cannot be formed are no connection "as all is well".
        if (s.othersUnreadable)
            return name + QStringLiteral(": Summen der anderen PCs nicht lesbar") + refusedText(s.refused)
                   + waitingText(s.waiting);
        return name + QStringLiteral(" verbunden") + refusedText(s.refused) + waitingText(s.waiting);
    case HouseholdState::Unreachable:
        // since is the moment the server was last lost, shown as date and time.
        return name + QStringLiteral(" nicht erreichbar seit ") + TextForms::shortDate(s.since.date())
               + QLatin1Char(' ') + TextForms::longTime(s.since.time()) + waitingText(s.waiting);
    case HouseholdState::Refused:
        return name + QStringLiteral(": Anmeldung abgelehnt") + waitingText(s.waiting);
    case HouseholdState::BadSetting:
        return name + QStringLiteral(": Verbindungsangabe HaushaltDB ungültig") + waitingText(s.waiting);
    case HouseholdState::NewerSchema:
        return name + QStringLiteral(": Server hat Version %1, dieser Pegelwart kennt Version 1").arg(s.serverVersion)
               + waitingText(s.waiting);
    case HouseholdState::Conflict:
        return name + QStringLiteral(": andere Verbindungen unter der Kennung dieses Protokolls") + waitingText(s.waiting);
    case HouseholdState::Unsafe:
        return name + QStringLiteral(": Passwort würde ungeschützt gesendet") + waitingText(s.waiting);
    }
    // Reached only for a value that is none of the enum's members.
    return name;
}

QString householdProblemText(const HouseholdStatus& s, const QString& target)
{
    // A target "nas" gives " (nas)" after the database's name; an empty target adds nothing.
    const QString where = target.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(target);
    const QString rowsWait = QStringLiteral("Bis dahin warten die Verbindungen dieses PCs hier.");
    switch (s.state) {
    case HouseholdState::Refused:
        return QStringLiteral("Die Haushaltsdatenbank%1 hat die Anmeldung abgelehnt:\n%2\n\n"
                              "Das Passwort gehört in ~/.pgpass (oder die Datei in PGPASSFILE), "
                              "nicht in die Verbindungsangabe. %3")
            .arg(where, s.detail, rowsWait);
    case HouseholdState::BadSetting:
        // Only BadSetting's detail is filtered, because libpq quotes the unreadable piece of the
        // string.
        return QStringLiteral("Die Verbindungsangabe HaushaltDB ist ungültig:\n%1\n\n"
                              "Beispiel: host=nas dbname=pegelwart user=familie")
            .arg(withoutQuotedParts(s.detail));
    case HouseholdState::NewerSchema:
        // The args are chained one by one because serverVersion is a number, and each call fills
        // the lowest marker left: where, then the version, then rowsWait.
        return QStringLiteral("Die Haushaltsdatenbank%1 stammt von einem neueren Pegelwart (Version %2, "
                              "dieser kennt Version 1). Bitte aktualisieren Sie Pegelwart. %3")
            .arg(where)
            .arg(s.serverVersion)
            .arg(rowsWait);
    case HouseholdState::Conflict:
        return QStringLiteral("Die Haushaltsdatenbank%1 hält unter der Kennung dieses Protokolls andere "
                              "Verbindungen als dieser PC:\n%2\n\n"
                              "Wurde das Protokoll mit dem Benutzerordner auf einen anderen PC kopiert, "
                              "zählt der Haushalt beide nur richtig, wenn eines der beiden Protokolle neu "
                              "angelegt wird. %3")
            .arg(where, s.detail, rowsWait);
    case HouseholdState::Unsafe:
        return QStringLiteral("Pegelwart hat sich bei der Haushaltsdatenbank%1 nicht angemeldet:\n%2\n\n"
                              "Pegelwart sendet das Passwort nur mit SCRAM und über TLS mit Kanalbindung "
                              "(channel_binding), nie im Klartext oder als MD5. Stellen Sie den Server auf "
                              "scram-sha-256 um (pg_hba.conf, password_encryption). %3")
            .arg(where, s.detail, rowsWait);
    // Off, Connecting, Connected and Unreachable need no message and give an empty string.
    default:
        return {};
    }
}

QString householdToolTipLine(const OwnFigures& own, const OthersFigures& others)
{
    using TextForms::formatNumber;
    constexpr double MB = 1024.0 * 1024.0;
    // The totals hold this PC's volume and all the others', turned from bytes into MB by
    // 1024*1024.
    const double dayMB = double(dayShare(own.dayVol, own.line, others).total()) / MB;
    const double periodMB = double(periodShare(own.periodVol, own.line, others).total()) / MB;
    // The free volume is taken from the household's period volume once, and the tariff is applied
    // once: 1234 MB with 500 MB free at 0.01 per MB and a base of 5 gives 5 + 734*0.01 = 12.34.
    const double charged = qMax(0.0, periodMB - own.freiVolMB);
    const double costs = own.grundGeb + charged * own.preisMB;
    // pcs counts only the other PCs, so one is added for this PC.
    QString line = QStringLiteral("Haushalt (%1 PCs): Heute ").arg(others.pcs + 1) + formatNumber(dayMB, 2)
                   + QStringLiteral(" MB - Zeitraum ") + formatNumber(periodMB, 2) + QStringLiteral(" MB / ")
                   + formatNumber(costs, 2) + QStringLiteral(" €");
    // The free volume left is shown only when the tariff has one, and never below zero.
    if (own.freiVolMB > 0.0)
        line += QStringLiteral(" - frei ") + formatNumber(qMax(0.0, own.freiVolMB - periodMB), 2) + QStringLiteral(" MB");
    return line;
}

namespace {

LineShare share(qint64 ownVol, bool ownIsLine, qint64 othersVol, qint64 othersLineVol)
{
    LineShare s{othersLineVol, othersVol - othersLineVol};
    (ownIsLine ? s.line : s.pcs) += ownVol;
    return s;
}

} // namespace

LineShare periodShare(qint64 ownVol, bool ownIsLine, const OthersFigures& others)
{
    return share(ownVol, ownIsLine, others.period.vol, others.periodLineVol);
}

LineShare dayShare(qint64 ownVol, bool ownIsLine, const OthersFigures& others)
{
    return share(ownVol, ownIsLine, others.day.vol, others.dayLineVol);
}
