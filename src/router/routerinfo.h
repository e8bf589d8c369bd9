#pragma once

// The texts about the router: the information window's lines (the local
// adapters keep their own) and the state in a few words for the tooltip.

#include <QDateTime>
#include <QString>

class RouterClient;

// Friendly name, maker and model, the control address, which counters are
// read (32 or 64 bit), the router's counters, the last reading and its age,
// the state, and the other devices that answered the search; lines separated
// by CR LF.
QString RouterInfoText(const RouterClient& router, const QDateTime& now);

// "Router antwortet nicht seit 13:05:12", "Zähler des Routers stehen seit …",
// "Router meldet unmögliche Zählerstände seit …", "Zählersprung des Routers
// um … verworfen: …", "Router wird gesucht", "Kein Router gefunden"; empty
// while all is well.
QString RouterStatusText(const RouterClient& router, const QDateTime& now);
