#include "household/householdsettings.h"

#include "log/backup.h"
#include "settings/registry.h"

#include <QSysInfo>

namespace {

QString loaded(AppRegistry& app, const QString& name, const QString& def)
{
    if (const auto text = app.ReadAppText(name))
        return *text;
    app.SaveAppValue(name, def);
    return def;
}

} // namespace

HouseholdSettings LoadHouseholdSettings(AppRegistry& app)
{
    HouseholdSettings s;
    s.HaushaltDB = loaded(app, QStringLiteral("HaushaltDB"), QString());
    s.HaushaltName = loaded(app, QStringLiteral("HaushaltName"), QSysInfo::machineHostName());
    return s;
}

QString householdKey(bool devMode)
{
    return recoveryKey(devMode) + QStringLiteral("\\Haushalt");
}
