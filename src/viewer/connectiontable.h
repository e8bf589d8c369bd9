#pragma once

// The connection table: the rows of the chosen period, read from the log a
// page at a time as the view asks for them, with only a few pages held, and
// the summary line of the status bar.

#include "viewer/logview.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <list>
#include <unordered_map>

// The header-click sort: one direction for all columns, flipped by every
// click; the very first click of a run sorts descending.
struct TableSort
{
    LogSort sort;          // the order in force
    QString sortDirection; // "", "Asc" or "Desc": the last header click's

    // Back to ID ascending; sortDirection stays.
    void SetupGrid() { sort = LogSort{}; }
    // A click on column `column`; false (nothing changed) outside the fields.
    bool headerClick(int column);
};

// The text a cell shows: dates as dd.mm.yyyy, times as hh:mm:ss, numbers with
// a decimal comma; a value that does not read as its field's type shows as stored.
QString cellText(LogField field, const QVariant& value);

// Panels 2 to 7 of the status bar for `s`.
QStringList summaryPanels(const ViewSummary& s);

class ConnectionTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int pageRows = 256;
    static constexpr int maxPages = 32;

    explicit ConnectionTableModel(LogView& view, QObject* parent = nullptr);

    // Shows the `count` rows passing `filter` in `sort` order.
    void setRows(const LogFilter& filter, const LogSort& sort, qint64 count);
    void clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Rows held in memory now.
    int heldRows() const;
    // The stored values of row `row`, read on demand; null outside the rows.
    const QVariantList* values(int row) const;

private:
    struct Page
    {
        std::vector<QVariantList> rows;
        std::list<qint64>::iterator age;
    };

    LogView& m_view;
    LogFilter m_filter;
    LogSort m_sort;
    int m_count = 0;
    mutable std::unordered_map<qint64, Page> m_pages;
    mutable std::list<qint64> m_ages; // most recently used first
};
