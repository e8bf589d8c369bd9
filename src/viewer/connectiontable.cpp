/*
 * Shows the connection log in a table: TableSort turns header clicks into a LogSort, cellText
 * formats stored values for display, and ConnectionTableModel fetches rows from a LogView page by
 * page on demand. setRows fixes filter, sort and row count and drops every cached page; values
 * keeps up to maxPages pages, evicting the least recently used.
 */
#include "viewer/connectiontable.h"

#include "common/textforms.h"

#include <limits>

bool TableSort::headerClick(int column)
{
    const auto field = logFieldAt(column);
    // A column that maps to no log field leaves the sort unchanged and reports false.
    if (!field)
        return false;
    // The direction flips on every click whatever the column: after Desc the next click sorts
    // ascending, and any other previous value, including an empty one, gives descending.
    if (sortDirection == QLatin1String("Desc")) {
        sort = {*field, Qt::AscendingOrder};
        sortDirection = QStringLiteral("Asc");
    } else {
        sort = {*field, Qt::DescendingOrder};
        sortDirection = QStringLiteral("Desc");
    }
    return true;
}

QString cellText(LogField field, const QVariant& value)
{
    // A null value shows as an empty cell; a stored text that does not parse as its field's type
    // is shown as stored.
    if (value.isNull())
        return QString();
    const QString stored = value.toString();
    switch (field) {
    case LogField::Datum: {
        const QDate d = QDate::fromString(stored, Qt::ISODate);
        return d.isValid() ? TextForms::shortDate(d) : stored;
    }
    case LogField::Beginn:
    case LogField::Ende: {
        const QTime t = QTime::fromString(stored, Qt::ISODate);
        return t.isValid() ? TextForms::longTime(t) : stored;
    }
    case LogField::PreisMB:
    case LogField::Kosten: {
        bool ok = false;
        const double x = value.toDouble(&ok);
        return ok ? TextForms::formatTrimmed(x, 8) : stored;
    }
    default:
        return stored;
    }
}

QStringList summaryPanels(const ViewSummary& s)
{
    // Byte totals divided by 1024 twice give MB, e.g. 1572864 is 1.5 MB; Dauer divided by 3600
    // gives the hours panel.
    const auto mb = [](qint64 bytes) { return static_cast<double>(bytes) / 1024.0 / 1024.0; };
    return {QStringLiteral("Verb.: ") + QString::number(s.count) + QLatin1Char(' '),
            QStringLiteral("Zeit: ") + TextForms::formatNumber(static_cast<double>(s.totals.Dauer) / 60.0 / 60.0, 1) +
                QStringLiteral(" h "),
            QStringLiteral("TX: ") + TextForms::formatNumber(mb(s.totals.VolTX), 1) + QStringLiteral(" MB "),
            QStringLiteral("RX: ") + TextForms::formatNumber(mb(s.totals.VolRX), 1) + QStringLiteral(" MB "),
            QStringLiteral("Vol: ") + TextForms::formatNumber(mb(s.totals.Vol), 1) + QStringLiteral(" MB "),
            QStringLiteral("Preis: ") + TextForms::formatNumber(s.totals.Costs, 2) + QStringLiteral(" € ")};
}

ConnectionTableModel::ConnectionTableModel(LogView& view, QObject* parent)
    : QAbstractTableModel(parent), m_view(view)
{
}

void ConnectionTableModel::setRows(const LogFilter& filter, const LogSort& sort, qint64 count)
{
    beginResetModel();
    m_filter = filter;
    m_sort = sort;
    // A view addresses rows with int; a log beyond that shows its first 2^31 - 1.
    m_count = static_cast<int>(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
    // Cached pages belong to the old filter and sort, so all go with the reset.
    m_pages.clear();
    m_ages.clear();
    endResetModel();
}

void ConnectionTableModel::clear()
{
    setRows(LogFilter::none(), LogSort{}, 0);
}

int ConnectionTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int ConnectionTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : logFieldCount;
}

const QVariantList* ConnectionTableModel::values(int row) const
{
    if (row < 0 || row >= m_count)
        return nullptr;
    // Rows sit in pages of pageRows: the page number is row / pageRows and the place in it row %
    // pageRows.
    const qint64 number = row / pageRows;
    auto it = m_pages.find(number);
    if (it == m_pages.end()) {
        // At capacity the page at the back of m_ages, the one used longest ago, is evicted before
        // the new one is loaded.
        if (static_cast<int>(m_pages.size()) >= maxPages) {
            m_pages.erase(m_ages.back());
            m_ages.pop_back();
        }
        m_ages.push_front(number);
        it = m_pages.emplace(number, Page{m_view.rows(m_filter, m_sort, number * pageRows, pageRows, m_count),
                                          m_ages.begin()})
                 .first;
    } else if (it->second.age != m_ages.begin()) {
        // splice moves the page's age entry to the front without invalidating the iterator stored
        // in the Page.
        m_ages.splice(m_ages.begin(), m_ages, it->second.age);
    }
    const auto& rows = it->second.rows;
    const std::size_t inPage = static_cast<std::size_t>(row % pageRows);
    // A page the view returned short leaves its last rows without values.
    return inPage < rows.size() ? &rows[inPage] : nullptr;
}

QVariant ConnectionTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const QVariantList* row = values(index.row());
    if (!row || index.column() >= row->size())
        return QVariant();
    return cellText(static_cast<LogField>(index.column()), row->at(index.column()));
}

QVariant ConnectionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Row headers number rows from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    const auto field = logFieldAt(section);
    return field ? QVariant(logFieldName(*field)) : QVariant();
}

Qt::ItemFlags ConnectionTableModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

int ConnectionTableModel::heldRows() const
{
    int n = 0;
    for (const auto& [number, page] : m_pages)
        n += static_cast<int>(page.rows.size());
    return n;
}
