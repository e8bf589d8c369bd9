/*
 * Turns the rows read for every PC into the viewer's figures: a summary and per-day sums for the
 * status bar and chart, and a table model for the grid. Each row is the PC's name followed by the
 * log's fields in order, so field f sits at index 1 + f; the helpers and the model share that
 * offset. Sums saturate instead of wrapping, and the model resets its views on every new row set
 * and every sort.
 */
#include "viewer/householdrows.h"

#include "viewer/connectiontable.h"

#include <algorithm>
#include <limits>
#include <map>

namespace {

qint64 whole(const QVariantList& row, LogField field)
{
    // A missing or non-numeric cell reads as 0 through QVariant's conversion.
    return row.value(1 + int(field)).toLongLong();
}

// Another PC's figures may be anything: a sum stops at the largest figure instead of wrapping.
void add(qint64& sum, qint64 value)
{
    // On overflow the sum is pinned to the limit on the side of the value that overflowed it:
    // adding 1 to the maximum stays at the maximum.
    if (__builtin_add_overflow(sum, value, &sum))
        sum = value < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

} // namespace

ViewSummary householdSummary(const std::vector<QVariantList>& rows)
{
    ViewSummary s;
    // The count is every row, even one whose figures do not convert.
    s.count = qint64(rows.size());
    for (const QVariantList& r : rows) {
        add(s.totals.Dauer, whole(r, LogField::Dauer));
        add(s.totals.VolTX, whole(r, LogField::VolumenTX));
        add(s.totals.VolRX, whole(r, LogField::VolumenRX));
        add(s.totals.Vol, whole(r, LogField::Volumen));
        s.totals.Costs += r.value(1 + int(LogField::Kosten)).toDouble();
    }
    return s;
}

std::vector<DaySums> householdDaySums(const std::vector<QVariantList>& rows)
{
    std::map<QDate, DaySums> days;
    for (const QVariantList& r : rows) {
        // Rows whose Datum is not an ISO date are left out of the days; std::map keeps the days in
        // date order.
        const QDate day = QDate::fromString(r.value(1 + int(LogField::Datum)).toString(), Qt::ISODate);
        if (!day.isValid())
            continue;
        DaySums& d = days[day];
        d.day = day;
        add(d.tx, whole(r, LogField::VolumenTX));
        add(d.rx, whole(r, LogField::VolumenRX));
    }
    std::vector<DaySums> out;
    out.reserve(days.size());
    for (const auto& [day, sums] : days)
        out.push_back(sums);
    return out;
}

void HouseholdTableModel::setRows(std::vector<QVariantList> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void HouseholdTableModel::sortBy(int column, Qt::SortOrder order)
{
    // A pair that both read as numbers compares by value, so 9 comes before 10; otherwise both
    // compare as text, and stable_sort keeps tied rows in their previous order.
    const auto key = [column](const QVariantList& r) { return r.value(column); };
    const auto less = [&](const QVariantList& a, const QVariantList& b) {
        const QVariant x = key(a);
        const QVariant y = key(b);
        bool nx = false;
        bool ny = false;
        const double dx = x.toDouble(&nx);
        const double dy = y.toDouble(&ny);
        if (nx && ny)
            return order == Qt::AscendingOrder ? dx < dy : dx > dy;
        const int c = x.toString().compare(y.toString());
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    };
    beginResetModel();
    std::stable_sort(m_rows.begin(), m_rows.end(), less);
    endResetModel();
}

int HouseholdTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int HouseholdTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant HouseholdTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const QVariantList& row = m_rows[size_t(index.row())];
    // Column 0 is the PC's name as stored; every other column goes through cellText as the log
    // field one to its left.
    if (index.column() == 0)
        return row.value(0);
    return cellText(LogField(index.column() - 1), row.value(index.column()));
}

QVariant HouseholdTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Row headers count from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section == 0)
        return QStringLiteral("PC");
    const auto field = logFieldAt(section - 1);
    return field ? QVariant(logFieldName(*field)) : QVariant();
}

Qt::ItemFlags HouseholdTableModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
