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

// The two fields of the window "Gemeinsames Protokoll", in its order.
enum class HouseholdField { HaushaltDB, HaushaltName };
const Setting& settingOf(HouseholdField field);

namespace HouseholdFields {

int typingLimit(HouseholdField field);

// A field's check when it is left.
struct Check
{
    bool accepted = false;
    QString text;    // the form that is taken; as typed when refused
    QString message; // why it was refused, or what was changed on taking it
};
// A connection string libpq cannot read is refused; a password in it is
// taken out (Pegelwart stores none) and the rest is taken, with a message.
// An empty name is refused.
Check check(HouseholdField field, const QString& typed);

} // namespace HouseholdFields

// What the engine does when the user changes a field of the shared log.
class HouseholdReactions
{
public:
    virtual ~HouseholdReactions() = default;
    // The check accepted `text`: the live value takes it and is stored, and
    // the link to the server starts anew with it.
    virtual void householdFieldAccepted(HouseholdField which, const QString& text) = 0;
};
