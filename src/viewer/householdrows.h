#pragma once

// The viewer's "alle PCs": the connections of every PC of a household, read
// from the shared server by a reader the program hands in (the viewer knows
// no server), held in memory for the period shown, with the PC's name in a
// column of its own before the log's eleven fields.

#include "viewer/logview.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QVariantList>

#include <functional>
#include <vector>

// What "alle PCs" holds at most; the reader cuts the PCs' names and adapters
// short as well, so the rows held stay a few megabytes.
inline constexpr int kMaxHouseholdRows = 20'000;

struct HouseholdRows
{
    bool ok = false;
    QString error;                      // why they could not be read
    std::vector<QVariantList> rows;     // the PC's name, then the eleven fields as the log stores them
    bool cut = false;                   // more rows than asked for: the first ones came
};

class HouseholdRowsReader
{
public:
    virtual ~HouseholdRowsReader() = default;
    // The rows whose Datum lies in [from, to], by day and time, at most
    // `limit`; never blocks: `done` runs later in the caller's thread.
    virtual void read(const QDate& from, const QDate& to, int limit, std::function<void(const HouseholdRows&)> done) = 0;
};

// Count and sums of the rows, as the status bar shows them.
ViewSummary householdSummary(const std::vector<QVariantList>& rows);
// Bytes sent and received per Datum, by day.
std::vector<DaySums> householdDaySums(const std::vector<QVariantList>& rows);

class HouseholdTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int columns = 1 + logFieldCount;
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(std::vector<QVariantList> rows);
    const std::vector<QVariantList>& rows() const { return m_rows; }
    // Numbers as numbers, texts as texts; rows that tie keep their order.
    void sortBy(int column, Qt::SortOrder order);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<QVariantList> m_rows;
};
