/*
 * Turns a finished connection in MeterState into one tbl_Data row and appends it through
 * LogDatabase. Each failure shows one German message and yields false; the row is built only after
 * the price parsed.
 */
#include "log/recording.h"

#include "common/clock.h"
#include "common/messageboxes.h"
#include "common/textforms.h"
#include "log/logdatabase.h"
#include "common/meterstate.h"

namespace {

// Always false, so callers return its result directly.
bool fail(MessageBoxes& boxes, const QString& storeText)
{
    boxes.show(QStringLiteral("Beim Speichern der Verbindungsdaten ist ein Fehler aufgetreten !\n\n") +
                   storeText,
               QStringLiteral("Fehler !"), MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok);
    return false;
}

} // namespace

// The field holds 64 characters and the log keeps one fewer. Characters are
// counted as the store counts them (code points), so a surrogate pair is one
// character and never cut in half; nothing after a NUL is text.
QString InterfaceFieldText(const QString& description)
{
    const qsizetype nul = description.indexOf(QChar(u'\0'));
    const QString text = nul < 0 ? description : description.left(nul);
    qsizetype end = 0;
    // Counts at most 63 code points: for "ab", a surrogate pair, "c", end goes 1, 2, 4, 5. A high
    // surrogate without its low partner counts as one.
    for (int n = 0; n < 63 && end < text.size(); ++n)
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
    return text.left(end);
}

bool SaveConnection(LogDatabase& log, const MeterState& state, const QString& preisMB, MessageBoxes& boxes)
{
    const std::optional<double> price = TextForms::parseDecimal(preisMB);
    // A price that is not a number stops before anything reaches the log.
    if (!price)
        return fail(boxes, QStringLiteral("Der Preis pro MB \"%1\" ist keine Zahl.").arg(preisMB));

    ConnectionRecord row;
    if (state.conStartDate.isValid())
        row.Datum = state.conStartDate;
    if (state.conStartTime.isValid())
        row.Beginn = state.conStartTime;
    if (state.conEndTime.isValid())
        row.Ende = state.conEndTime;
    // Dauer is set only when the boot-clock stamps are ordered (start at least 0, end not before
    // start) or all four date and time stamps are valid; otherwise it stays Null.
    if ((state.conStartBootMs >= 0 && state.conEndBootMs >= state.conStartBootMs) ||
        (state.conStartDate.isValid() && state.conStartTime.isValid() && state.conEndDate.isValid() &&
         state.conEndTime.isValid()))
        row.Dauer = connectionSeconds(state.conStartBootMs, state.conEndBootMs, state.conStartDate,
                                      state.conStartTime, state.conEndDate, state.conEndTime);
    row.VolumenTX = state.conVolTX;
    row.VolumenRX = state.conVolRX;
    row.Volumen = state.conVolRX + state.conVolTX;
    row.PreisMB = *price;
    // Kosten is the price times the charged MB, rounded to four decimal places.
    row.Kosten = TextForms::roundHalfEven(*price * state.conMBCharged, 4);
    row.Interface = InterfaceFieldText(state.conIf);

    // The message carries appendRow's reason, SQLite's description of the failure.
    if (const Status added = log.appendRow(row); !added)
        return fail(boxes, added.reason());
    return true;
}
