/*
 * Defines the two settings of the shared log and the registry key of its identity. It also holds
 * the check run when a field is left: the name must not be empty, and a connection string must be
 * readable by libpq and is taken without a password.
 */
#include "household/householdsettings.h"

#include "household/householdtypes.h"
#include "household/pgsession.h"
#include "log/backup.h"

#include <QSysInfo>

const Setting Key::HaushaltDB{QStringLiteral("HaushaltDB"), QString(), SettingCheck::any};
const Setting Key::HaushaltName{QStringLiteral("HaushaltName"), QSysInfo::machineHostName(), SettingCheck::any};

QString householdKey(bool devMode)
{
    // The identity's key follows recoveryKey(devMode), so a /DEV run gets a key of its own.
    return recoveryKey(devMode) + QStringLiteral("\\Haushalt");
}

const Setting& settingOf(HouseholdField field)
{
    return field == HouseholdField::HaushaltDB ? Key::HaushaltDB : Key::HaushaltName;
}

namespace HouseholdFields {

int typingLimit(HouseholdField field)
{
    return field == HouseholdField::HaushaltDB ? 500 : 63;
}

Check check(HouseholdField field, const QString& typed)
{
    const QString text = typed.trimmed();
    if (field == HouseholdField::HaushaltName) {
        if (text.isEmpty())
            return {false, typed, QStringLiteral("Der Name dieses PCs darf nicht leer sein !")};
        return {true, text, {}};
    }
    if (text.isEmpty())
        return {true, text, {}};
    // The error is dressed as a BadSetting status, so the field shows the same message as the
    // link, with quoted pieces hidden.
    if (const auto error = PgSession::conninfoError(text)) {
        HouseholdStatus bad;
        bad.state = HouseholdState::BadSetting;
        bad.detail = *error;
        return {false, typed, householdProblemText(bad, QString())};
    }
    // A string with a password is accepted with the password taken out, and the message says where
    // a password belongs.
    if (const auto rest = PgSession::withoutPassword(text))
        return {true, *rest,
                QStringLiteral("Pegelwart speichert keine Passwörter: das Passwort wurde aus der Verbindungsangabe "
                               "genommen. Es gehört in ~/.pgpass (oder die Datei in PGPASSFILE).")};
    return {true, text, {}};
}

} // namespace HouseholdFields
