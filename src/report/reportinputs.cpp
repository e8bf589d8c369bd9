/*
 * Reads the tariff settings, the alert values and the running connection's backup from the key
 * store without writing anything. readReportInputs first checks that the program key's file and,
 * when it differs, the recovery key's file are readable and sound, then reads every value through
 * stored. A missing value keeps its default; a file that is there but unreadable stops the read
 * with the reason.
 */
#include "report/reportinputs.h"

#include "common/textforms.h"
#include "log/backup.h"
#include "report/outputfile.h"
#include "settings/registry.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {

const QString kDefWarnProzent = QStringLiteral("80;90;100");

// A key's file that is there must be readable and sound; one that is missing is no fault.
bool keyReadable(const Registry& registry, const QString& key, QString* error)
{
    const QString path = registry.keyFile(RegRoot::HKEY_LOCAL_MACHINE, key);
    // With no file there the readers below find nothing, and the defaults hold.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // Saved right away, before building the message could change errno.
        const int cause = errno;
        *error = QStringLiteral("Die Einstellungen in %1 können nicht gelesen werden: %2")
                     .arg(path, systemErrorText(cause));
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError ||
        !reformatKeyFile(bytes, QStringLiteral("HKEY_LOCAL_MACHINE\\") + key)) {
        *error = QStringLiteral("Die Einstellungen in %1 sind beschädigt.").arg(path);
        return false;
    }
    return true;
}

// The stored text; empty when the value is missing or empty.
QString stored(const Registry& registry, const QString& key, const QString& name)
{
    RegValue value;
    if (!registry.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, key, name, value))
        return {};
    // Numbers are turned into decimal text, so every caller parses text alike.
    if (value.kind == RegValue::Kind::Int16 || value.kind == RegValue::Kind::Int32)
        return QString::number(value.number);
    return value.text;
}

std::optional<RunningBackup> readBackup(const Registry& registry, const QString& key)
{
    const auto text = [&](const char* name) { return stored(registry, key, QString::fromLatin1(name)); };
    // A missing or unparsable appExitOK counts as 1, a clean end; only an exact 0 yields a backup.
    if (TextForms::parseInteger(text("appExitOK")).value_or(1) != 0)
        return std::nullopt;
    const auto firstDate = TextForms::parseShortDate(text("firstDate"));
    const auto firstTime = TextForms::parseLongTime(text("firstTime"));
    const auto lastDate = TextForms::parseShortDate(text("lastDate"));
    const auto lastTime = TextForms::parseLongTime(text("lastTime"));
    // All four stamps are needed, or there is no backup.
    if (!firstDate || !firstTime || !lastDate || !lastTime)
        return std::nullopt;
    RunningBackup b;
    b.firstDate = *firstDate;
    b.firstTime = *firstTime;
    b.lastDate = *lastDate;
    b.lastTime = *lastTime;
    // Negative figures are clamped to 0, and missing ones become 0.
    b.volRX = std::max<qint64>(0, TextForms::parseInteger(text("lastVolRX")).value_or(0));
    b.volTX = std::max<qint64>(0, TextForms::parseInteger(text("lastVolTX")).value_or(0));
    // A missing lastVol falls back to RX plus TX: 300 and 200 give 500.
    b.vol = std::max<qint64>(0, TextForms::parseInteger(text("lastVol")).value_or(b.volRX + b.volTX));
    b.costs = TextForms::parseDecimal(text("lastCosts")).value_or(0.0);
    b.iface = text("lastIf");
    return b;
}

} // namespace

std::optional<ReportInputs> readReportInputs(const Registry& registry, bool devMode, QString* error)
{
    const QString key = programKey();
    const QString backupKey = recoveryKey(devMode);
    // The recovery key is checked only when it is a different key.
    if (!keyReadable(registry, key, error) || (backupKey != key && !keyReadable(registry, backupKey, error)))
        return std::nullopt;

    // As the load at start-up takes them, without writing a default.
    ReportInputs in;
    for (const Setting* setting : Setting::declared()) {
        const QString text = stored(registry, key, setting->name());
        // An empty or rejected value leaves the setting's default.
        if (!text.isEmpty() && setting->accepts(text))
            in.settings.set(*setting, text);
    }
    // A stored empty list means the user wants no thresholds, as in the program.
    RegValue thresholds;
    // ReadRegValue's result tells a missing value, which gets the default list, from a stored
    // empty one, which stays empty.
    in.warnProzent = registry.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, key, QStringLiteral("WarnProzent"), thresholds)
                         ? stored(registry, key, QStringLiteral("WarnProzent"))
                         : kDefWarnProzent;
    in.budget = stored(registry, key, QStringLiteral("Budget"));
    in.running = readBackup(registry, backupKey);
    return in;
}
