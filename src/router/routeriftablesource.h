#pragma once

// The router as one more row of the interface table, after the local
// adapters, so the whole metering (connections, the split when the counters
// fall back, the log, the backup, the totals) works on it unchanged.
//
// The row's description is "Router: " and the device's friendly name, which
// is what the adapter choice remembers. Its 64-bit byte counters are the
// router's, wraps counted (RouterCounters); its low 32 bits sit in the row as
// for a local adapter. Each new connection of the line gets a new, higher
// index, as a re-created interface does, so the tick ends the connection
// however the new counters compare. While the router does not answer, or its
// counters are stuck or impossible, the row keeps the last counters (nothing
// moves, nothing is logged as a fall-back) and reads as not operational. Until the first
// answer there is no row, and a chosen router counts as a failed reading.

#include "metering/iftable.h"

class RouterClient;

class RouterIfTableSource final : public IfTableSource
{
public:
    // Far above any kernel interface index, so the row stays last.
    static constexpr quint32 IndexBase = 0x7F000000;
    static inline const QString Prefix = QStringLiteral("Router: ");

    RouterIfTableSource(IfTableSource& local, const RouterClient& router) : m_local(local), m_router(router) {}

    bool read(IfTable& table) override;
    std::optional<quint32> defaultRouteIndex() override { return m_local.defaultRouteIndex(); }

private:
    IfTableSource& m_local;
    const RouterClient& m_router;
    // The router's row, built again only when more than its counters changed
    // (the device's names, the connection, the state); the counters are
    // written in at each reading.
    QString m_friendlyName;
    QString m_modelName;
    IfTable m_row;
};

// The adapter list as the Options window reads it: the same rows, and a
// router not found yet is searched for once at the reading, so opening the
// window finds a router that nobody meters (and that is otherwise left alone).
class RouterListSource final : public IfTableSource
{
public:
    RouterListSource(IfTableSource& rows, RouterClient& router) : m_rows(rows), m_router(router) {}

    bool read(IfTable& table) override;
    std::optional<quint32> defaultRouteIndex() override { return m_rows.defaultRouteIndex(); }

private:
    IfTableSource& m_rows;
    RouterClient& m_router;
};

// "Router: " and the friendly name (the model's name when it has none).
QString RouterDescription(const RouterClient& router);
// True when the description names the router's row.
bool IsRouterDescription(const QString& description);
