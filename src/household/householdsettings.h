#pragma once

// The settings of the shared household log, values of the program key
// written with their defaults when missing: HaushaltDB, a libpq connection
// string (empty: off; passwords and TLS come from libpq's own files, never
// from here), and HaushaltName, this PC's name among the household's (the
// host name). The PC's identity and the last acknowledged row live beside
// the log's recovery values, in a key of their own (householdKey).

#include <QString>

class AppRegistry;

struct HouseholdSettings
{
    QString HaushaltDB;
    QString HaushaltName;
};

HouseholdSettings LoadHouseholdSettings(AppRegistry& app);

// The key of this log's identity and acknowledgement: a "/DEV" run's log is another log.
QString householdKey(bool devMode);
