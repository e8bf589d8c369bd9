/*
 * Keeps the running connection's figures in a recovery key and, at start-up, turns a leftover
 * backup into a log row. BeginConnectionBackup stamps a new connection with zeroed figures and the
 * log's highest ID, and BackupConnection later rewrites the figures in one write. OfferRestore
 * goes on only when the exit flag reads 0 and isLogged finds no matching row; it then asks the
 * user. RestoreLastConnection reads every value through BackupReader, which keeps the first error,
 * and either appends one row or shows that error.
 */
#include "log/backup.h"

#include "common/clock.h"
#include "common/messageboxes.h"
#include "common/textforms.h"
#include "log/logdatabase.h"
#include "log/recording.h"
#include "common/meterstate.h"
#include "settings/registry.h"
#include "settings/settings.h"

#include <optional>

namespace {

// A restore that cannot go on: shown as source, number and description.
struct RestoreError
{
    QString source;
    quint32 number = 0;
    QString description;
};

// Our own numbers: a backup value of the wrong kind, and a row the store refused.
constexpr quint32 kBadBackupValue = 0xD;
constexpr quint32 kStoreRefused = 0x80004005;

// Integer kinds are turned into decimal text, so a value stored as a number parses the same way as
// one stored as text.
QString textOf(const RegValue& value)
{
    if (value.kind == RegValue::Kind::Int16 || value.kind == RegValue::Kind::Int32)
        return QString::number(value.number);
    return value.text;
}

// The message names the value and what it failed to be, under the program title and
// kBadBackupValue.
RestoreError badValue(const QString& name, const QString& what)
{
    return {programTitle(), kBadBackupValue,
            QStringLiteral("Der gesicherte Wert %1 ist %2.").arg(name, what)};
}

// Reads the backup values one by one, stopping at the first that makes the row impossible.
class BackupReader
{
public:
    // Once m_error is set, every getter returns an empty or zero result without reading, so the
    // first error is never overwritten. The caller reads all values and checks error() once at the
    // end.
    explicit BackupReader(AppRegistry& app) : m_app(app) {}

    std::optional<QDate> date(const QString& name)
    {
        if (m_error)
            return std::nullopt;
        const auto d = TextForms::parseShortDate(textOf(m_app.GetAppValue(name)));
        if (!d)
            m_error = badValue(name, QStringLiteral("kein gültiges Datum"));
        return d;
    }

    std::optional<QTime> time(const QString& name)
    {
        if (m_error)
            return std::nullopt;
        const auto t = TextForms::parseLongTime(textOf(m_app.GetAppValue(name)));
        if (!t)
            m_error = badValue(name, QStringLiteral("keine gültige Uhrzeit"));
        return t;
    }

    // A missing volume counts as 0; one that is no whole number of bytes stops the restore.
    qint64 volume(const QString& name)
    {
        if (m_error)
            return 0;
        const QString text = textOf(m_app.GetAppValue(name)).trimmed();
        // A missing or blank volume is not an error: an absent lastVolRX simply gives 0 bytes.
        if (text.isEmpty())
            return 0;
        const auto n = TextForms::parseInteger(text);
        // A negative count such as "-5" stops the restore, as unparsable text does.
        if (!n || *n < 0) {
            m_error = badValue(name, QStringLiteral("keine gültige Byte-Zahl"));
            return 0;
        }
        return *n;
    }

    double decimal(const QString& name)
    {
        if (m_error)
            return 0.0;
        const QString text = textOf(m_app.GetAppValue(name)).trimmed();
        // As with volume, blank text counts as 0.0 and sets no error.
        if (text.isEmpty())
            return 0.0;
        const auto d = TextForms::parseDecimal(text);
        if (!d) {
            m_error = badValue(name, QStringLiteral("keine gültige Zahl"));
            return 0.0;
        }
        return *d;
    }

    // Plain text needs no parsing, so this getter never sets an error.
    QString text(const QString& name)
    {
        if (m_error)
            return {};
        return textOf(m_app.GetAppValue(name));
    }

    const std::optional<RestoreError>& error() const { return m_error; }

private:
    AppRegistry& m_app;
    std::optional<RestoreError> m_error;
};

} // namespace

// For example, in dev mode the key is programKey() followed by "\Dev"; otherwise it is
// programKey() unchanged.
QString recoveryKey(bool devMode)
{
    return devMode ? programKey() + QStringLiteral("\\Dev") : programKey();
}

// The last stamps equal the first ones and all figures are 0. A kill before the first
// BackupConnection therefore restores a row of zero traffic that ends where it began.
bool BeginConnectionBackup(const MeterState& state, std::optional<qint64> logLastID, AppRegistry& recovery)
{
    const QString date = TextForms::shortDate(state.conStartDate);
    const QString time = TextForms::longTime(state.conStartTime);
    return recovery.SaveAppValues(
        {{QStringLiteral("firstDate"), date},
         {QStringLiteral("firstTime"), time},
         {QStringLiteral("lastVolRX"), QStringLiteral("0")},
         {QStringLiteral("lastVolTX"), QStringLiteral("0")},
         {QStringLiteral("lastVol"), QStringLiteral("0")},
         {QStringLiteral("lastCosts"), QStringLiteral("0")},
         {QStringLiteral("lastDauer"), QStringLiteral("0")},
         {QStringLiteral("lastDate"), date},
         {QStringLiteral("lastTime"), time},
         {QStringLiteral("lastIf"), state.conIf},
         {QStringLiteral("logLastID"), logLastID ? QString::number(*logLastID) : QString()}});
}

BackupFigures backupFigures(const MeterState& state, const Settings& settings)
{
    // The cost is the price per MB times the charged MB, rounded half-even to 4 places. For
    // example, 0.01 per MB times 2.5 MB gives 0.025.
    const double costs = TextForms::roundHalfEven(settings.preisMB() * state.conMBCharged, 4);
    return {state.conVolRX, state.conVolTX, TextForms::formatTrimmed(costs, 4), state.conIf};
}

bool BackupConnection(const MeterState& state, const Settings& settings, const Clock& clock,
                      AppRegistry& recovery)
{
    // One reading of the clock, so date and time never straddle midnight.
    const QDateTime now = clock.now();
    const BackupFigures f = backupFigures(state, settings);
    QList<std::pair<QString, QString>> values{
        {QStringLiteral("lastVolRX"), QString::number(f.rx)},
        {QStringLiteral("lastVolTX"), QString::number(f.tx)},
        {QStringLiteral("lastVol"), QString::number(f.rx + f.tx)},
        {QStringLiteral("lastCosts"), f.costs},
        {QStringLiteral("lastDauer"),
         QString::number(connectionSeconds(state.conStartBootMs, clock.bootMsecs(), state.conStartDate,
                                           state.conStartTime, now.date(), now.time()))},
        {QStringLiteral("lastDate"), TextForms::shortDate(now.date())},
        {QStringLiteral("lastTime"), TextForms::longTime(now.time())},
        {QStringLiteral("lastIf"), f.conIf}};
    // With an invalid start date, the start stamp written by BeginConnectionBackup stays in the
    // key untouched.
    if (state.conStartDate.isValid()) {
        values.append({QStringLiteral("firstDate"), TextForms::shortDate(state.conStartDate)});
        values.append({QStringLiteral("firstTime"), TextForms::longTime(state.conStartTime)});
    }
    // All values go in one SaveAppValues call, so they are replaced together.
    return recovery.SaveAppValues(values);
}

namespace {

// Whether the connection of the backup, begun at `firstDate` `firstTime`, is in the log.
bool isLogged(const LogDatabase& log, const AppRegistry& recovery, const QString& firstDate,
              const QString& firstTime)
{
    const auto date = TextForms::parseShortDate(firstDate);
    const auto time = TextForms::parseLongTime(firstTime);
    const auto lastID = TextForms::parseInteger(recovery.ReadAppText(QStringLiteral("logLastID")).value_or(QString()));
    // When logLastID parses, both stamps must parse too. A bad stamp counts as not logged, so the
    // restore is offered and then stops with its own message about that value.
    if (lastID) {
        // Rows logged since the connection began: its own row is among them
        // once it is logged, even when an earlier one began in the same second.
        return date && time && log.hasRowAfter(*lastID, *date, *time);
    }
    // A backup written before logLastID existed: the last row's start decides.
    const std::optional<ConnectionRecord> last = log.lastRow();
    if (!last)
        return false;
    // The text forms are compared, not the parsed values. A null Beginn or Datum takes part as
    // "0".
    const QString beginn = last->Beginn ? TextForms::longTime(*last->Beginn) : QStringLiteral("0");
    const QString datum = last->Datum ? TextForms::shortDate(*last->Datum) : QStringLiteral("0");
    return beginn == firstTime && datum == firstDate;
}

} // namespace

void OfferRestore(LogDatabase& log, AppRegistry& recovery, AppRegistry& app, MessageBoxes& boxes)
{
    const std::optional<qint64> exitOK =
        TextForms::parseInteger(recovery.ReadAppText(QStringLiteral("appExitOK")).value_or(QString()));
    // A missing, unparsable or nonzero appExitOK ends here; only an explicit 0 leads to the offer.
    if (!exitOK || *exitOK != 0)
        return;

    // Without a start stamp no connection ever began (a kill between the
    // first start's flag and its first stamp): there is nothing to restore.
    const std::optional<QString> firstTime = recovery.ReadAppText(QStringLiteral("firstTime"));
    const std::optional<QString> firstDate = recovery.ReadAppText(QStringLiteral("firstDate"));
    // A backed-up connection that is already in the log is not offered again.
    if (!firstTime || !firstDate || isLogged(log, recovery, *firstDate, *firstTime))
        return;

    const auto answer = boxes.show(QStringLiteral("Die Verbindungsdaten konnten beim letzten Mal nicht gespeichert\n"
                                                  "werden, da das Programm nicht ordnungsgemäß beendet wurde.\n\n"
                                                  "Daten der letzten Verbindung wiederherstellen ?"),
                                   QStringLiteral("Pegelwart - Fehler !"), MessageBoxes::Icon::Exclamation,
                                   MessageBoxes::Buttons::YesNo, true);
    if (answer != MessageBoxes::Answer::Yes)
        return;

    if (RestoreLastConnection(log, recovery, app, boxes))
        boxes.inform(QStringLiteral("Verbindungsdaten erfolgreich wiederhergestellt !"), programTitle(),
                     MessageBoxes::Icon::Information);
    else
        boxes.inform(QStringLiteral("Verbindungsdaten konnten nicht wiederhergestellt werden  :o( "), programTitle(),
                     MessageBoxes::Icon::Exclamation);
}

bool RestoreLastConnection(LogDatabase& log, AppRegistry& recovery, AppRegistry& app, MessageBoxes& boxes)
{
    // The two readers are separate, so the tariff, read from the program key, can carry an error
    // of its own.
    BackupReader in(recovery);
    ConnectionRecord row;
    const auto firstDate = in.date(QStringLiteral("firstDate"));
    const auto firstTime = in.time(QStringLiteral("firstTime"));
    const auto lastTime = in.time(QStringLiteral("lastTime"));
    const auto lastDate = in.date(QStringLiteral("lastDate"));
    row.VolumenTX = in.volume(QStringLiteral("lastVolTX"));
    row.VolumenRX = in.volume(QStringLiteral("lastVolRX"));
    row.Volumen = in.volume(QStringLiteral("lastVol"));
    BackupReader tariff(app);
    // The tariff is not read once the backup has failed, since that error is the one shown.
    row.PreisMB = in.error() ? 0.0 : tariff.decimal(QStringLiteral("PreisMB"));
    row.Kosten = TextForms::roundHalfEven(in.decimal(QStringLiteral("lastCosts")), 4);
    row.Interface = InterfaceFieldText(in.text(QStringLiteral("lastIf")));

    // The backup's own error takes precedence over the tariff's.
    std::optional<RestoreError> error = in.error() ? in.error() : tariff.error();
    if (!error) {
        // These optionals hold values here, because any failed date or time read would have set
        // the error.
        row.Datum = *firstDate;
        row.Beginn = *firstTime;
        row.Ende = *lastTime;
        // The time that really passed, as the run kept it; a backup of an
        // earlier version has only the wall clock's stamps.
        const auto dauer =
            TextForms::parseInteger(recovery.ReadAppText(QStringLiteral("lastDauer")).value_or(QString()));
        // A missing or negative lastDauer falls back to the wall-clock stamps alone, with -1
        // passed for both boot readings.
        row.Dauer = dauer && *dauer >= 0 ? *dauer
                                          : connectionSeconds(-1, -1, *firstDate, *firstTime, *lastDate, *lastTime);
        if (const Status added = log.appendRow(row); !added)
            error = RestoreError{QStringLiteral("SQLite"), kStoreRefused, added.reason()};
    }
    if (error) {
        // The message has three lines: source, the number in uppercase hex, and the description.
        // For example, kBadBackupValue shows as "D".
        boxes.show(error->source + QLatin1Char('\n') + QString::number(error->number, 16).toUpper() + QLatin1Char('\n')
                       + error->description,
                   QStringLiteral("ERROR !"), MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok);
        return false;
    }
    return true;
}
