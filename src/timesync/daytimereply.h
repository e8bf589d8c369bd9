#pragma once

// The reply of a daytime server (RFC 867), read as "dd Mon yyyy hh:mm:ss":
//
//   positions  1-2   day of the month, two digits
//              4-6   month, English three-letter abbreviation, any letter case
//              8-11  year, four digits
//              13-20 time of day hh:mm:ss, the server's local time
//
// Positions 3, 7 and 12 separate and are not examined; anything after
// position 20 (a zone name, the line end) is ignored.

#include <QByteArrayView>
#include <QDate>
#include <QTime>

#include <optional>

// No more of a reply is ever read.
inline constexpr qsizetype DaytimeReplyMaxChars = 26;

struct DaytimeReading
{
    QDate date;
    QTime time; // whole seconds, local time of the server
};

// The date and time of a reply, or nothing unless its first 26 bytes hold a
// real date and time in the layout above. Pure: no clock, no time zone.
std::optional<DaytimeReading> parseDaytimeReply(QByteArrayView reply);
