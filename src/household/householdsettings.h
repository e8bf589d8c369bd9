#pragma once

// The settings of the shared household log: HaushaltDB, a libpq connection
// string (empty: off; passwords and TLS come from libpq's own files, never
// from here), and HaushaltName, this PC's name among the household's (the
// host name). The PC's identity and the last acknowledged row live beside
// the log's recovery values, in a key of their own (householdKey).

#include "settings/setting.h"

#include <QString>

namespace Key {
extern const Setting HaushaltDB;
extern const Setting HaushaltName;
} // namespace Key

// The key of this log's identity and acknowledgement: a "/DEV" run's log is another log.
QString householdKey(bool devMode);
