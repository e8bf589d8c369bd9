#include "timesync/daytimereply.h"

#include <algorithm>

namespace {

constexpr char Months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Letters compared as ASCII only: the reply is bytes, not text in a locale.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// `count` ASCII digits from `from` as a number; -1 when any is not a digit.
int digitsAt(QByteArrayView s, qsizetype from, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = s[from + i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// 1-based place of the first month that matches, 0 when none does.
int monthAt(QByteArrayView s, qsizetype from)
{
    for (int m = 0; m < 12; ++m) {
        bool same = true;
        for (int i = 0; i < 3 && same; ++i)
            same = asciiLower(s[from + i]) == asciiLower(Months[m][i]);
        if (same)
            return m + 1;
    }
    return 0;
}

} // namespace

std::optional<DaytimeReading> parseDaytimeReply(QByteArrayView reply)
{
    const QByteArrayView r = reply.first(std::min(reply.size(), DaytimeReplyMaxChars));
    if (r.size() < 20)
        return std::nullopt;

    const int day = digitsAt(r, 0, 2);
    const int month = monthAt(r, 3);
    const int year = digitsAt(r, 7, 4);
    const int hour = digitsAt(r, 12, 2);
    const int minute = digitsAt(r, 15, 2);
    const int second = digitsAt(r, 18, 2);
    if (day < 0 || month == 0 || year < 0 || hour < 0 || minute < 0 || second < 0 || r[14] != ':' ||
        r[17] != ':')
        return std::nullopt;

    // QDate and QTime refuse 31 Feb, year 0000, 24:00:00 and 23:59:60.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return DaytimeReading{date, time};
}
