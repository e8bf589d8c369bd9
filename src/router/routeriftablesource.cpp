#include "router/routeriftablesource.h"

#include "metering/iftablebuilder.h"
#include "router/routerclient.h"

bool RouterIfTableSource::read(IfTable& table)
{
    if (!ReadIfTable(m_local, table))
        return false;
    const RouterCounters& c = m_router.counters();
    if (!m_router.found() || !c.hasReading())
        return true;

    const RouterDevice& d = m_router.device();
    const quint32 index = IndexBase + c.connection();
    const RouterCounters::State state = c.state();
    // Counted on from a new baseline is operational; frozen counters are not.
    const quint32 operStatus = state == RouterCounters::State::Ok || state == RouterCounters::State::Rebased ? 5 : 2;
    // The row is built anew only when more than its counters changed.
    if (m_row.rowCount() != 1 || d.friendlyName != m_friendlyName || d.modelName != m_modelName ||
        m_row.dword(1, IfRow::dwIndex) != index || m_row.dword(1, IfRow::dwOperStatus) != operStatus) {
        m_friendlyName = d.friendlyName;
        m_modelName = d.modelName;
        IfRowData row;
        row.index = index;
        row.type = 1;  // other
        row.mtu = 0;
        row.operStatus = operStatus;
        row.description = RouterDescription(m_router);
        // The adapter choice remembers a row by its name: a colon and a blank
        // keep it apart from every kernel interface's.
        row.name = row.description;
        m_row = IfTable{};
        appendIfRow(m_row, row);
    }
    IfRowData counters;
    counters.inOctets = c.rx();
    counters.outOctets = c.tx();
    setIfRowCounters(m_row, 1, counters);
    appendIfRowOf(table, m_row, 1);
    return true;
}

bool RouterListSource::read(IfTable& table)
{
    if (!m_router.found())
        m_router.searchNow();
    return m_rows.read(table);
}

QString RouterDescription(const RouterClient& router)
{
    const RouterDevice& d = router.device();
    QString name = d.friendlyName;
    if (name.isEmpty())
        name = d.modelName;
    if (name.isEmpty())
        name = QStringLiteral("Internet-Gateway");
    return RouterIfTableSource::Prefix + name;
}

bool IsRouterDescription(const QString& description)
{
    return description.startsWith(RouterIfTableSource::Prefix);
}
