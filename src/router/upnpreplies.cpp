/*
 * Turns what a gateway sends into plain values: an SSDP search answer, its device description and
 * the SOAP answers of its counters service. Any input over its size limit, holding a DTD or entity
 * reference, or shaped other than expected is refused. Both XML parsers load the reader through
 * startReader, check each token with refused, and read tokens one at a time, tracking position by
 * element names or by depth. They take element text with text(), which also consumes the end
 * element. Names shown to the user pass through cleanText, and parseCounter reads counter values
 * with an overflow check.
 */
#include "router/upnpreplies.h"

#include <QList>
#include <QStringList>
#include <QXmlStreamReader>

namespace {

// A DTD could declare entities; no gateway needs one, so its presence is a refusal.
bool startReader(QXmlStreamReader& reader, QByteArrayView xml, qsizetype limit)
{
    // The size is checked before anything is copied, so an oversized input is refused without
    // being read.
    if (xml.size() > limit)
        return false;
    reader.addData(QByteArray(xml.data(), xml.size()));
    return true;
}

bool refused(const QXmlStreamReader& reader)
{
    // Checked after every readNext, so either token makes the parse give nothing at once.
    return reader.tokenType() == QXmlStreamReader::DTD || reader.tokenType() == QXmlStreamReader::EntityReference;
}

QString text(QXmlStreamReader& reader)
{
    // Text inside nested child elements is skipped, and the surrounding blanks are trimmed.
    return reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
}

} // namespace

std::optional<SsdpReply> parseSsdpReply(QByteArrayView datagram)
{
    if (datagram.size() > Upnp::MaxSsdpReply)
        return std::nullopt;
    // Lines are split on LF and each one is trimmed, so both CRLF and bare LF endings are
    // accepted.
    const QList<QByteArray> lines = QByteArray(datagram.data(), datagram.size()).split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QByteArray status = lines.first().trimmed();
    // Only a 200 status passes; for example, "HTTP/1.1 404 Not Found" gives nothing.
    if (!(status.startsWith("HTTP/1.1 200") || status.startsWith("HTTP/1.0 200")))
        return std::nullopt;

    SsdpReply reply;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        // A blank line ends the headers, and whatever follows it is ignored.
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or with nothing before it, is skipped.
        if (colon <= 0)
            continue;
        // Names are upper-cased, so "Location" and "LOCATION" both match.
        const QByteArray name = line.left(colon).trimmed().toUpper();
        const QString value = QString::fromUtf8(line.mid(colon + 1).trimmed());
        if (name == "ST")
            reply.searchTarget = value;
        else if (name == "LOCATION")
            reply.location = QUrl(value, QUrl::StrictMode);
        else if (name == "USN")
            reply.usn = cleanText(value);
        else if (name == "SERVER")
            reply.server = cleanText(value);
    }
    // The ST must equal one of the two device types exactly; an ST naming a service is refused.
    if (reply.searchTarget != QLatin1String(Upnp::IgdV1) && reply.searchTarget != QLatin1String(Upnp::IgdV2))
        return std::nullopt;
    const QUrl& loc = reply.location;
    // Only an address: a name would be resolved by someone else's DNS to anywhere.
    if (!loc.isValid() || loc.scheme() != QLatin1String("http") || IpAddress(loc.host()).isNull() ||
        !loc.userInfo().isEmpty() || loc.toString().size() > Upnp::MaxText)
        return std::nullopt;
    return reply;
}

bool pointsAtSender(const QUrl& url, const IpAddress& sender)
{
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !url.userInfo().isEmpty())
        return false;
    const IpAddress host(url.host());
    if (host.isNull() || sender.isNull())
        return false;
    // A socket bound to both families reports an IPv4 sender as ::ffff:a.b.c.d.
    return host == sender;
}

std::optional<GatewayDescription> parseGatewayDescription(QByteArrayView xml)
{
    QXmlStreamReader reader;
    if (!startReader(reader, xml, Upnp::MaxDescription))
        return std::nullopt;

    GatewayDescription desc;
    // Only elements whose text is not taken are pushed, because text() consumes the end element of
    // the others.
    QStringList path;  // element names from the document element down
    QString serviceType;
    QString serviceControl;
    bool found = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (refused(reader))
            return std::nullopt;
        if (reader.isEndElement()) {
            if (path.isEmpty())
                return std::nullopt;
            // When a service ends, its pair is kept only if no earlier service qualified; the
            // fields are then cleared for the next service.
            if (path.last() == QLatin1String("service")) {
                if (!found && serviceType.startsWith(QLatin1String(Upnp::WanCommonPrefix)) &&
                    !serviceControl.isEmpty()) {
                    desc.wanCommonServiceType = serviceType;
                    desc.wanCommonControlUrl = serviceControl;
                    found = true;
                }
                serviceType.clear();
                serviceControl.clear();
            }
            path.removeLast();
            continue;
        }
        if (!reader.isStartElement())
            continue;
        const QString name = reader.name().toString();
        // Nesting beyond 64 levels is refused, which bounds the path.
        if (path.size() > 64)
            return std::nullopt;
        // The names count only as direct children of root/device. A friendlyName under
        // root/device/deviceList/device has a path of four elements and is ignored.
        const bool rootDevice = path.size() == 2 && path.at(0) == QLatin1String("root") &&
                                path.at(1) == QLatin1String("device");
        // serviceType and controlURL count when they are direct children of any service element,
        // at any depth.
        const bool inService = !path.isEmpty() && path.last() == QLatin1String("service");
        if (rootDevice && name == QLatin1String("friendlyName"))
            desc.friendlyName = cleanText(text(reader));
        else if (rootDevice && name == QLatin1String("manufacturer"))
            desc.manufacturer = cleanText(text(reader));
        else if (rootDevice && name == QLatin1String("modelName"))
            desc.modelName = cleanText(text(reader));
        else if (rootDevice && name == QLatin1String("modelNumber"))
            desc.modelNumber = cleanText(text(reader));
        else if (rootDevice && name == QLatin1String("UDN"))
            desc.udn = cleanText(text(reader));
        else if (inService && name == QLatin1String("serviceType"))
            serviceType = text(reader).left(Upnp::MaxText);
        else if (inService && name == QLatin1String("controlURL"))
            serviceControl = text(reader).left(Upnp::MaxText);
        else {
            // Pushed here and popped by its own end element in the branch above.
            path.append(name);
            continue;
        }
        // readElementText consumed the end element; a refusal inside it shows as an error.
        if (reader.hasError())
            return std::nullopt;
    }
    if (reader.hasError() || !found)
        return std::nullopt;
    return desc;
}

QUrl controlUrl(const GatewayDescription& desc, const QUrl& location)
{
    const QUrl relative(desc.wanCommonControlUrl, QUrl::StrictMode);
    if (!relative.isValid())
        return {};
    const QUrl url = location.resolved(relative);
    if (url.scheme() != QLatin1String("http") || url.host() != location.host() || !url.userInfo().isEmpty() ||
        IpAddress(url.host()).isNull())
        return {};
    return url;
}

std::optional<SoapAnswer> parseSoapAnswer(QByteArrayView xml, const QString& action)
{
    // Kept from one answer to the next: a poll reads one or two every few
    // seconds, and a new reader costs half as much again as reading one.
    thread_local QXmlStreamReader reader;
    // The reused reader still holds the data and any error from the previous answer, so it is
    // reset first.
    reader.clear();
    if (!startReader(reader, xml, Upnp::MaxSoapAnswer))
        return std::nullopt;

    // For example, the action "GetTotalBytesReceived" expects an element named
    // "GetTotalBytesReceivedResponse".
    const QString responseName = action + QStringLiteral("Response");
    SoapAnswer answer;
    bool answered = false;
    bool closed = false;  // past the end of the response or fault element
    int depth = 0;  // 1 Envelope, 2 Body, 3 the response or the fault
    while (!reader.atEnd()) {
        reader.readNext();
        if (refused(reader))
            return std::nullopt;
        if (reader.isEndElement()) {
            if (depth == 3)
                closed = true;
            --depth;
            continue;
        }
        if (!reader.isStartElement())
            continue;
        ++depth;
        const auto name = reader.name();
        // name() is the local name, so whatever namespace prefix the router uses is accepted.
        if ((depth == 1 && name != QLatin1String("Envelope")) || (depth == 2 && name != QLatin1String("Body")))
            return std::nullopt;
        // Only the first element inside Body decides whether this is a response or a fault.
        if (depth == 3 && !answered) {
            if (name == QLatin1String("Fault")) {
                answer.fault = true;
            } else if (name != responseName) {
                return std::nullopt;
            }
            answered = true;
        } else if (closed) {
            // Whatever follows the answer is not read as part of it.
        } else if (depth == 4 && !answer.fault) {
            // At most 32 out-arguments; a longer response is refused whole.
            if (answer.values.size() >= 32)
                return std::nullopt;
            answer.values.insert(name.toString(), text(reader));
            // text() consumed the end element, so the depth is lowered here instead of in the
            // end-element branch.
            --depth;
        } else if (answer.fault && name == QLatin1String("errorCode")) {
            bool ok = false;
            answer.upnpError = text(reader).toInt(&ok);
            // A code that is not a number is kept as 0, the same as none given.
            if (!ok)
                answer.upnpError = 0;
            --depth;
        }
        if (reader.hasError())
            return std::nullopt;
    }
    // A Body with no element in it gives nothing.
    if (reader.hasError() || !answered)
        return std::nullopt;
    return answer;
}

std::optional<quint64> parseCounter(const QString& text)
{
    const QString t = text.trimmed();
    // 2^64 - 1 has 20 digits, so any longer text cannot fit.
    if (t.isEmpty() || t.size() > 20)
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : t) {
        // Only ASCII digits are accepted; a sign or an inner space is refused.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const quint64 digit = quint64(c.unicode() - '0');
        // Overflow check. With a value of 1844674407370955161, a digit of 5 gives (2^64 - 1 - 5) /
        // 10 = 1844674407370955161, which is not exceeded, so the result is 2^64 - 1. A digit of 6
        // lowers the limit to ...160, and the input is refused.
        if (value > (~quint64(0) - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

QString cleanText(const QString& text)
{
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), Upnp::MaxText));
    for (const QChar c : text) {
        // The cut counts characters before blanks are folded, so the result can end up shorter
        // than MaxText.
        if (out.size() >= Upnp::MaxText)
            break;
        const QChar::Category cat = c.category();
        // Each such character becomes a space. simplified() then folds runs of spaces into one and
        // trims both ends.
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Separator_Line ||
            cat == QChar::Separator_Paragraph)
            out.append(QLatin1Char(' '));
        else
            out.append(c);
    }
    // A lone half of a surrogate pair left by the cut is dropped.
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out.simplified();
}
