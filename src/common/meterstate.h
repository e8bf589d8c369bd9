#pragma once

#include <QDate>
#include <QString>
#include <QTime>

// The running connection and what the tick keeps between ticks.
// Volumes are 64-bit throughout: a connection may pass 4 GiB.
struct MeterState
{
    qint64 conVolRX = 0;
    qint64 conVolTX = 0;
    qint64 conVol = 0;  // conVolRX + conVolTX + test amount
    qint64 prevVolRX = 0;
    qint64 prevVolTX = 0;
    qint64 prevVol = 0;
    qint64 ifBaseRX = 0;
    qint64 ifBaseTX = 0;
    QDate conStartDate;
    QTime conStartTime;
    QDate conEndDate;
    QTime conEndTime;
    // Clock::bootMsecs at the connection's start and end: its Dauer is the
    // time that really passed, whatever the wall clock did meanwhile; -1 unknown.
    qint64 conStartBootMs = -1;
    qint64 conEndBootMs = -1;
    double conMBCharged = 0.0;
    double prevMBCharged = 0.0;
    double freiVolRest = 0.0;
    double freiVolAtStart = 0.0;
    QString conIf;  // description of the metered adapter, without NUL padding
    bool forceRefresh = false;

    // Members of the main window that the tick keeps.
    double conCosts = 0.0;
    qint64 conDauer = 0;
    bool testMode = false;
    qint64 testTicks = 0;
    qint64 resetCount = 0;
    bool timeSyncStarted = false;
    bool timeSyncDone = false;
};
