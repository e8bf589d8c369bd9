#pragma once

// What an Internet gateway sends over the local network, read as outside
// input: the SSDP answer to a search, its device description and the SOAP
// answers of its WANCommonInterfaceConfig service. Every parser here is pure
// (no socket, no file), bounded in what it reads, and rejects rather than
// guesses. None of these answers may decide where anything is written; the
// only address taken from them is checked against the host that answered.

#include "common/netsocket.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

namespace Upnp {

inline constexpr char IgdV1[] = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
inline constexpr char IgdV2[] = "urn:schemas-upnp-org:device:InternetGatewayDevice:2";
inline constexpr char WanCommonPrefix[] = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:";

// No more of an answer is read; a longer one is refused whole.
inline constexpr qsizetype MaxSsdpReply = 2048;
inline constexpr qsizetype MaxDescription = 64 * 1024;
inline constexpr qsizetype MaxSoapAnswer = 16 * 1024;
// Texts taken from a description (names shown to the user, addresses).
inline constexpr qsizetype MaxText = 256;

} // namespace Upnp

struct SsdpReply
{
    QString searchTarget;  // ST
    QUrl location;         // LOCATION: the device description
    QString usn;
    QString server;
};

// An answer to an M-SEARCH for an Internet gateway (HTTP/1.x 200 with an ST of
// InternetGatewayDevice:1 or :2 and an http LOCATION whose host is an IP
// address); nothing for anything else.
std::optional<SsdpReply> parseSsdpReply(QByteArrayView datagram);

// True when `url` is plain http to exactly the address `sender`: a reply may
// only name the host that sent it.
bool pointsAtSender(const QUrl& url, const IpAddress& sender);

struct GatewayDescription
{
    QString friendlyName;
    QString manufacturer;
    QString modelName;
    QString modelNumber;
    QString udn;
    QString wanCommonServiceType;  // urn:...:WANCommonInterfaceConfig:N
    QString wanCommonControlUrl;   // as written, absolute or relative
};

// The root device's names and the first WANCommonInterfaceConfig service
// anywhere below it; nothing when the XML is not well-formed, carries a DTD,
// is longer than Upnp::MaxDescription, or names no such service.
std::optional<GatewayDescription> parseGatewayDescription(QByteArrayView xml);

// The control address of `desc` resolved against the description's address;
// invalid unless it is http on the same host as `location`.
QUrl controlUrl(const GatewayDescription& desc, const QUrl& location);

struct SoapAnswer
{
    bool fault = false;
    int upnpError = 0;  // errorCode of a UPnPError fault, 0 if none given
    QHash<QString, QString> values;  // out-arguments of the response element, trimmed
};

// The answer to `action`: the out-arguments of its <actionResponse> element,
// or a fault; nothing for anything else (not well-formed, a DTD, too long,
// the response of another action).
std::optional<SoapAnswer> parseSoapAnswer(QByteArrayView xml, const QString& action);

// A counter as the router writes it: unsigned decimal, up to 2^64 - 1.
std::optional<quint64> parseCounter(const QString& text);

// A text from a description made safe to show and to store as an adapter
// name: control characters dropped, blanks folded, at most Upnp::MaxText.
QString cleanText(const QString& text);
