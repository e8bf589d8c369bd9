#include "metering/adapterchoice.h"

#include "metering/iftable.h"
#include "settings/registry.h"
#include "settings/settings.h"

AdapterChoice::AdapterChoice(Settings& settings, AppRegistry& app, IfTableSource& source)
    : m_settings(settings), m_app(app), m_source(source)
{
}

AdapterChoice::Found AdapterChoice::find(const IfTable& table)
{
    if (!m_haveChosen && !m_settings[Key::AdapName].isEmpty()) {
        // Chosen by name: metered once an interface carries it.
        m_chosenIf = m_settings[Key::AdapName];
        m_haveChosen = true;
        m_seenAdapChoice = m_settings[Key::AdapChoice];
    } else if (!m_haveChosen || m_settings[Key::AdapChoice] != m_seenAdapChoice) {
        int k = m_settings.adapChoice();
        if (k == 0 && !m_haveChosen && table.rowCount() > 0)
            k = int(FirstStartAdapter(table, m_source.defaultRouteIndex()));
        if (k < 1 || quint32(k) > table.rowCount())
            return {};
        Found found{quint32(k), m_haveChosen};
        m_chosenIf = table.description(quint32(k));
        m_haveChosen = true;
        store(quint32(k));
        return found;
    }
    const quint32 k = table.findByDescription(m_chosenIf);
    if (k == 0)
        return {};
    if (int(k) != m_settings.adapChoice()) {
        store(k);
        if (moved)
            moved(table, k);
    }
    return {k, false};
}

void AdapterChoice::pick(int position)
{
    m_settings.set(Key::AdapChoice, QString::number(position));
    m_settings.set(Key::AdapName, QString());
}

void AdapterChoice::store(quint32 position)
{
    const QString choice = QString::number(position);
    m_seenAdapChoice = choice;
    if (choice == m_settings[Key::AdapChoice] && m_chosenIf == m_settings[Key::AdapName])
        return;
    m_settings.set(Key::AdapChoice, choice);
    m_settings.set(Key::AdapName, m_chosenIf);
    m_app.SaveAppValues({{Key::AdapChoice.name(), choice}, {Key::AdapName.name(), m_chosenIf}});
}
