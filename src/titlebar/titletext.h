#pragma once

// The figures the overlay appends to the front window's title.

#include <QString>
#include <QtGlobal>

struct TitleFigures
{
    qint64 conVol = 0;       // running connection, bytes
    double conCosts = 0.0;   // running connection, EUR
    qint64 dayVol = 0;       // today's logged connections, bytes
    double dayCosts = 0.0;   // today's logged connections, EUR
};

// "1536,0 kB - 0,0123 € / 20480,5 kB - 1,25 €": the running connection, then
// today including the running connection.
QString ComposeTitleText(const TitleFigures& figures);
