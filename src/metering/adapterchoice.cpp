#include "metering/adapterchoice.h"

#include "metering/iftable.h"
#include "settings/registry.h"
#include "settings/settings.h"

#include <utility>

QString AdapterName(const IfTable& table, quint32 k)
{
    const QString name = table.name(k);
    return name.isEmpty() ? table.description(k) : name;
}

quint32 FindAdapter(const IfTable& table, const QString& adapName)
{
    if (adapName.isEmpty())
        return 0;
    const quint32 n = table.rowCount();
    for (quint32 k = 1; k <= n; ++k) {
        if (table.nameIs(k, adapName) || (table.nameIs(k, {}) && table.description(k) == adapName))
            return k;
    }
    // An earlier version stored the description, "name (alias)"; an
    // interface's name holds no blank, so the name is what precedes it.
    const qsizetype blank = adapName.indexOf(QLatin1String(" ("));
    if (blank <= 0 || !adapName.endsWith(QLatin1Char(')')))
        return 0;
    const QString name = adapName.left(blank);
    for (quint32 k = 1; k <= n; ++k) {
        if (table.name(k) == name)
            return k;
    }
    return 0;
}

AdapterChoice::AdapterChoice(Settings& settings, AppRegistry& app, IfTableSource& source)
    : m_settings(settings), m_app(app), m_source(source)
{
}

AdapterChoice::Found AdapterChoice::find(const IfTable& table)
{
    loadStored();
    // No table was read: nothing to follow, and nothing is missing yet.
    if (table.rowCount() == 0)
        return {};
    if (m_picked > 0) {
        const quint32 k = quint32(std::exchange(m_picked, 0));
        if (k <= table.rowCount()) {
            const QString name = AdapterName(table, k);
            const bool switched = std::exchange(m_switched, false) || (m_haveChosen && name != m_chosenIf);
            m_chosenIf = name;
            m_haveChosen = true;
            store(k);
            return found(k, switched);
        }
        // The list was shown from another table: the choice stays as it was.
        m_settings.set(Key::AdapChoice, m_storedChoice);
    }
    if (!m_haveChosen && !m_settings[Key::AdapName].isEmpty()) {
        // Chosen by name: metered once an interface carries it.
        m_chosenIf = m_settings[Key::AdapName];
        m_haveChosen = true;
    } else if (!m_haveChosen) {
        int k = m_settings.adapChoice();
        if (k == 0 && table.rowCount() > 0)
            k = int(FirstStartAdapter(table, m_source.defaultRouteIndex()));
        if (k < 1 || quint32(k) > table.rowCount())
            return missing(quint32(qMax(k, 0)));
        m_chosenIf = AdapterName(table, quint32(k));
        m_haveChosen = true;
        store(quint32(k));
        return found(quint32(k), false);
    }
    const quint32 k = FindAdapter(table, m_chosenIf);
    if (k == 0)
        return missing(0);
    // Found by a name stored with its alias: from now on the interface's name.
    const bool movedOn = int(k) != m_settings.adapChoice();
    if (movedOn || (!table.nameIs(k, m_chosenIf) && AdapterName(table, k) != m_chosenIf)) {
        m_chosenIf = AdapterName(table, k);
        store(k);
        if (movedOn && moved)
            moved(table, k);
    }
    return found(k, std::exchange(m_switched, false));
}

void AdapterChoice::pick(int position)
{
    if (position < 1)
        return;
    // Named at once from the table the list was just filled from, so an exit
    // before the next reading keeps the pick; picking the chosen one again
    // changes nothing.
    IfTable table;
    if (ReadIfTable(m_source, table) && quint32(position) <= table.rowCount()) {
        const QString name = AdapterName(table, quint32(position));
        m_switched = m_switched || (m_haveChosen && name != m_chosenIf);
        m_chosenIf = name;
        m_haveChosen = true;
        loadStored();
        store(quint32(position));
        return;
    }
    m_picked = position;
    m_settings.set(Key::AdapChoice, QString::number(position));
}

AdapterChoice::Found AdapterChoice::found(quint32 position, bool switched)
{
    m_metered = true;
    if (std::exchange(m_missing, false) && missingChanged)
        missingChanged(false, m_chosenIf, position, true);
    return {position, switched};
}

AdapterChoice::Found AdapterChoice::missing(quint32 position)
{
    if (!std::exchange(m_missing, true) && missingChanged)
        missingChanged(true, m_haveChosen ? m_chosenIf : QString(), position, m_metered);
    return {};
}

void AdapterChoice::loadStored()
{
    if (std::exchange(m_loaded, true))
        return;
    m_storedChoice = m_settings[Key::AdapChoice];
    m_storedName = m_settings[Key::AdapName];
}

void AdapterChoice::store(quint32 position)
{
    const QString choice = QString::number(position);
    m_settings.set(Key::AdapChoice, choice);
    m_settings.set(Key::AdapName, m_chosenIf);
    if (choice == m_storedChoice && m_chosenIf == m_storedName)
        return;
    // Tried once: a key that cannot be written is not written at every tick.
    m_storedChoice = choice;
    m_storedName = m_chosenIf;
    m_app.SaveAppValues({{Key::AdapChoice.name(), choice}, {Key::AdapName.name(), m_chosenIf}});
}
