// Any text as the server's lines of the other PCs' rows, read as the shared
// household log reads them: whatever comes, every figure taken is within its
// bounds and no sum wraps; a line that breaks a rule is counted, never summed.

#include "household/othersrows.h"

#include <QByteArrayView>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One line a row, its fields split at '|'; "\N" is a Null, as psql writes one.
    const QString text = QString::fromUtf8(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    QList<QStringList> lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QStringList fields = line.split(QLatin1Char('|'));
        for (QString& f : fields) {
            if (f == QLatin1String("\\N"))
                f = QString();
        }
        lines << fields;
    }
    const QDate start(2026, 12, 1), end(2026, 12, 31), today(2026, 12, 17);
    const OthersRows::Read r = OthersRows::read(lines, start, end, today);
    const OthersFigures& f = r.figures;
    if (r.refused < 0)
        std::abort();
    if (!r.ok) {
        if (f.period.vol != 0 || f.day.vol != 0 || f.pcs != 0)
            std::abort();
        return 0;
    }
    for (const HouseholdSums& s : {f.period, f.day}) {
        if (s.volRX < 0 || s.volTX < 0 || s.vol < 0 || !(s.costs >= 0.0))
            std::abort();
    }
    if (f.day.vol > f.period.vol || f.periodLineVol > f.period.vol || f.dayLineVol > f.day.vol
        || f.dayLineVol > f.periodLineVol || f.pcs < 0 || f.pcs > lines.size())
        std::abort();
    // Figures belong to a PC.
    if (f.pcs == 0 && f.period.vol != 0)
        std::abort();
    return 0;
}
