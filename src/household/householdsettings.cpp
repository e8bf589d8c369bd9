#include "household/householdsettings.h"

#include "log/backup.h"

#include <QSysInfo>

const Setting Key::HaushaltDB{QStringLiteral("HaushaltDB"), QString(), SettingCheck::any};
const Setting Key::HaushaltName{QStringLiteral("HaushaltName"), QSysInfo::machineHostName(), SettingCheck::any};

QString householdKey(bool devMode)
{
    return recoveryKey(devMode) + QStringLiteral("\\Haushalt");
}
