#include "metering/adapterchoice.h"

#include "metering/iftable.h"
#include "settings/registry.h"
#include "settings/settings.h"

void ChooseAdapter(const IfTable& table, std::optional<quint32> defaultRouteIndex, Settings& settings,
                   OptionsControls& options, AppRegistry& app)
{
    const quint32 rows = table.rowCount();
    if (!settings.AdapName.isEmpty()) {
        const quint32 k = table.findByDescription(settings.AdapName);
        if (k == 0)
            return;
        if (int(k) != settings.adapChoice()) {
            settings.AdapChoice = QString::number(k);
            app.SaveAppValue(QStringLiteral("AdapChoice"), settings.AdapChoice);
        }
        if (int(k) <= options.adapterCount())
            options.setAdapterIndex(int(k) - 1);
        return;
    }

    const int stored = settings.adapChoice();
    if (stored >= 1) {
        if (quint32(stored) > rows)
            return;
        settings.AdapName = table.description(quint32(stored));
        app.SaveAppValue(QStringLiteral("AdapName"), settings.AdapName);
        if (stored <= options.adapterCount())
            options.setAdapterIndex(stored - 1);
        return;
    }

    // A first start, or a stored choice that names no position.
    const quint32 k = FirstStartAdapter(table, defaultRouteIndex);
    if (k == 0)
        return; // nothing to choose from yet: the tick chooses at its first reading

    settings.AdapChoice = QString::number(k);
    settings.AdapName = table.description(k);
    app.SaveAppValues({{QStringLiteral("AdapChoice"), settings.AdapChoice},
                       {QStringLiteral("AdapName"), settings.AdapName}});
    if (int(k) <= options.adapterCount())
        options.setAdapterIndex(int(k) - 1);
}
