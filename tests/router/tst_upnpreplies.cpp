// The parsers of what a gateway sends: SSDP answers, device descriptions,
// SOAP answers and the HTTP around them, with answers as real gateways give
// them and as they must not be taken.

#include "router/upnphttp.h"
#include "router/upnpreplies.h"

#include <QtTest>

namespace {

// First sample SSDP answer, with CRLF lines and a LOCATION on a numeric IPv4 host with a port;
// many rows change one piece of it through replaced().
const QByteArray MiniupnpdReply = QByteArrayLiteral(
    "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
    "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
    "USN: uuid:3e8f1b7a-1c2d-4e5f-8a9b-0c1d2e3f4a5b::urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
    "EXT:\r\nSERVER: Debian/12 UPnP/1.1 MiniUPnPd/2.3.1\r\nLOCATION: http://10.77.1.1:5000/rootDesc.xml\r\n"
    "OPT: \"http://schemas.upnp.org/upnp/1/0/\"; ns=01\r\n01-NLS: 1797513231\r\n\r\n");

// The shape of the common maker's boxes: port 49000, IGD:1, header order of their own.
const QByteArray BoxReply = QByteArrayLiteral(
    "HTTP/1.1 200 OK\r\nLOCATION: http://192.168.178.1:49000/igddesc.xml\r\n"
    "SERVER: Box 7590 UPnP/1.0 Maker Box 7590 154.07.57\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n"
    "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:2\r\n"
    "USN: uuid:75802409-bccb-40e7-8e6c-3431C4A1B2C3::urn:schemas-upnp-org:device:InternetGatewayDevice:2\r\n\r\n");

// Takes the text by value, so the shared constants stay unchanged. QByteArray::replace changes
// every occurrence, so each pattern must match only the part meant.
QByteArray replaced(QByteArray text, const char* from, const char* to)
{
    return text.replace(from, to);
}

// The description miniupnpd 2.3.1 gives, shortened to what matters.
const QByteArray MiniupnpdDescription = QByteArrayLiteral(
    "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\" configId=\"1337\">"
    "<specVersion><major>1</major><minor>1</minor></specVersion><device>"
    "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:2</deviceType>"
    "<friendlyName>Testrouter</friendlyName><manufacturer>Debian</manufacturer>"
    "<modelName>Debian router</modelName><modelNumber>1</modelNumber>"
    "<UDN>uuid:3e8f1b7a-1c2d-4e5f-8a9b-0c1d2e3f4a5b</UDN><serviceList><service>"
    "<serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>"
    "<controlURL>/ctl/L3F</controlURL></service></serviceList><deviceList><device>"
    "<deviceType>urn:schemas-upnp-org:device:WANDevice:2</deviceType><friendlyName>WANDevice</friendlyName>"
    "<manufacturer>MiniUPnP</manufacturer><serviceList><service>"
    "<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>"
    "<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId><SCPDURL>/WANCfg.xml</SCPDURL>"
    "<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL></service></serviceList>"
    "</device></deviceList><presentationURL>http://10.77.1.1/</presentationURL></device></root>");

// Wraps a body in a SOAP Envelope and Body using the s: prefix, so that rows only spell out the
// element inside.
QByteArray envelope(const QByteArray& body)
{
    return QByteArrayLiteral("<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                             "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>") +
           body + QByteArrayLiteral("</s:Body></s:Envelope>");
}

} // namespace

// Each slot pair feeds rows of raw bytes to one parser and checks whether it accepts them and what
// it extracts.
class TestUpnpReplies : public QObject
{
    Q_OBJECT

private slots:
    // An empty expected location means the parser must return no value for that datagram.
    void ssdpReply_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("location");  // empty: refused

        QTest::newRow("miniupnpd") << MiniupnpdReply << "http://10.77.1.1:5000/rootDesc.xml";
        QTest::newRow("box, IGD:2") << BoxReply << "http://192.168.178.1:49000/igddesc.xml";
        // Header names must match in any case, and bare LF line ends must be accepted like CRLF.
        QTest::newRow("lower-case names, LF only")
            << QByteArray(MiniupnpdReply).replace("\r\n", "\n").replace("LOCATION:", "location:").replace("ST:", "st:")
            << "http://10.77.1.1:5000/rootDesc.xml";
        // An HTTP/1.0 status line is accepted just like 1.1.
        QTest::newRow("HTTP/1.0") << replaced(MiniupnpdReply, "HTTP/1.1 200", "HTTP/1.0 200")
                                  << "http://10.77.1.1:5000/rootDesc.xml";
        // A NOTIFY request line is refused even though every header is valid.
        QTest::newRow("a NOTIFY") << replaced(MiniupnpdReply, "HTTP/1.1 200 OK", "NOTIFY * HTTP/1.1") << "";
        QTest::newRow("not 200") << replaced(MiniupnpdReply, "200 OK", "404 Not Found") << "";
        // Only an ST naming an InternetGatewayDevice is accepted.
        QTest::newRow("another device")
            << replaced(MiniupnpdReply, "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                        "ST: urn:schemas-upnp-org:device:MediaServer:1")
            << "";
        // The pattern includes "\r\nUSN", so only the ST line changes and the USN still says
        // version 2. Version 3 is refused, while versions 1 and 2 pass above.
        QTest::newRow("IGD:3") << replaced(BoxReply, "InternetGatewayDevice:2\r\nUSN", "InternetGatewayDevice:3\r\nUSN")
                               << "";
        // Rows from here through "a file" show that LOCATION must be plain http to a numeric
        // address without user info.
        QTest::newRow("https") << replaced(MiniupnpdReply, "http://10.77", "https://10.77") << "";
        QTest::newRow("a host name") << replaced(BoxReply, "192.168.178.1", "box.home") << "";
        QTest::newRow("user info") << replaced(BoxReply, "http://192", "http://admin:x@192") << "";
        QTest::newRow("a file") << replaced(BoxReply, "http://192.168.178.1:49000", "file://") << "";
        // The header name X-LOCATION contains "LOCATION:", yet it is refused, so a header name is
        // matched whole rather than as a suffix.
        QTest::newRow("no location") << replaced(BoxReply, "LOCATION:", "X-LOCATION:") << "";
        // Replacing "\r\nST:" renames only the header at a line start, not text inside other
        // lines.
        QTest::newRow("no ST") << replaced(BoxReply, "\r\nST:", "\r\nXST:") << "";
        // Appending MaxSsdpReply bytes to a valid answer pushes it past the limit, so it is
        // refused.
        QTest::newRow("too long") << MiniupnpdReply + QByteArray(Upnp::MaxSsdpReply, 'x') << "";
        QTest::newRow("empty") << QByteArray() << "";
        // The explicit size of 15 keeps the leading NUL and the byte 0xff, which a plain C string
        // would cut off.
        QTest::newRow("binary") << QByteArray("\x00\xff\x13HTTP/1.1 200", 15) << "";
    }

    void ssdpReply()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, location);
        const auto reply = parseSsdpReply(datagram);
        // Acceptance must match whether a location is expected, and an accepted location must read
        // back exactly.
        QCOMPARE(reply.has_value(), !location.isEmpty());
        if (reply)
            QCOMPARE(reply->location.toString(), location);
    }

    // The URL's host must be the very address the answer came from.
    void pointsAtSender_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("ok");
        QTest::newRow("the sender") << "http://10.77.1.1:5000/rootDesc.xml" << "10.77.1.1" << true;
        // An IPv4-mapped IPv6 sender matches the plain IPv4 host.
        QTest::newRow("mapped sender") << "http://10.77.1.1:5000/x" << "::ffff:10.77.1.1" << true;
        QTest::newRow("another host") << "http://10.77.1.2:5000/x" << "10.77.1.1" << false;
        QTest::newRow("https") << "https://10.77.1.1/x" << "10.77.1.1" << false;
        // A host name is refused even when the sender is a loopback address, so names are not
        // compared as addresses.
        QTest::newRow("a name") << "http://localhost/x" << "127.0.0.1" << false;
    }

    void pointsAtSender()
    {
        QFETCH(QString, url);
        QFETCH(QString, sender);
        QFETCH(bool, ok);
        QCOMPARE(::pointsAtSender(QUrl(url), IpAddress(sender)), ok);
    }

    // An empty friendlyName means refused; control is the expected WAN common control URL, kept as
    // the description gives it.
    void description_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("friendlyName");  // empty: refused
        QTest::addColumn<QString>("control");

        QTest::newRow("miniupnpd") << MiniupnpdDescription << "Testrouter" << "/ctl/CmnIfCfg";
        // An absolute control URL is returned as written, without resolving it here.
        QTest::newRow("absolute control address")
            << replaced(MiniupnpdDescription, "<controlURL>/ctl/CmnIfCfg", "<controlURL>http://10.77.1.1:5000/ctl/CmnIfCfg")
            << "Testrouter" << "http://10.77.1.1:5000/ctl/CmnIfCfg";
        // The tab and newline references and the raw UTF-8 bytes after them come out as spaces,
        // with two adjacent ones collapsing into a single space: "Test router x".
        QTest::newRow("control characters in the name")
            << replaced(MiniupnpdDescription, "Testrouter", "Test&#x9;router&#xA;\xe2\x80\xa8x") << "Test router x"
            << "/ctl/CmnIfCfg";
        // A description without the WANCommonInterfaceConfig service is refused as a whole.
        QTest::newRow("no WAN common service")
            << replaced(MiniupnpdDescription, "WANCommonInterfaceConfig", "WANIPConnection") << "" << "";
        // Any DTD is refused, even one that declares only a harmless internal entity.
        QTest::newRow("a DTD")
            << replaced(MiniupnpdDescription, "<root ", "<!DOCTYPE root [<!ENTITY a \"aaaa\">]><root ") << "" << "";
        // An undeclared entity reference makes the document unreadable, and it is refused.
        QTest::newRow("an entity") << replaced(MiniupnpdDescription, "Testrouter", "&ext;") << "" << "";
        // Rows from here through "not closed" show that a document must be complete and
        // well-formed to be accepted.
        QTest::newRow("cut off") << MiniupnpdDescription.left(MiniupnpdDescription.size() / 2) << "" << "";
        QTest::newRow("not closed") << replaced(MiniupnpdDescription, "</root>", "") << "" << "";
        // A trailing comment keeps the XML well-formed, but it pushes the size past
        // MaxDescription, so the document is refused.
        QTest::newRow("too long")
            << replaced(MiniupnpdDescription, "</root>", "</root><!--" + QByteArray(Upnp::MaxDescription, 'x') + "-->")
            << "" << "";
        // HTTP header bytes handed over in place of XML are refused.
        QTest::newRow("not XML") << QByteArrayLiteral("HTTP/1.1 200 OK\r\n\r\n") << "" << "";
    }

    void description()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, friendlyName);
        QFETCH(QString, control);
        const auto desc = parseGatewayDescription(xml);
        QCOMPARE(desc.has_value(), !friendlyName.isEmpty());
        if (!desc)
            return;
        QCOMPARE(desc->friendlyName, friendlyName);
        QCOMPARE(desc->manufacturer, QStringLiteral("Debian"));  // the root device's, not the WAN device's
        QCOMPARE(desc->wanCommonControlUrl, control);
        // The service type is taken from the same service element as the control URL.
        QCOMPARE(desc->wanCommonServiceType, QStringLiteral("urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1"));
    }

    // The control URL is resolved against the description's address and must stay on that http
    // host.
    void controlUrl_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("resolved");  // empty: refused
        QTest::newRow("relative") << "/ctl/CmnIfCfg" << "http://10.77.1.1:5000/ctl/CmnIfCfg";
        // A path without a leading slash resolves against the directory of /rootDesc.xml, which
        // gives /ctl/x.
        QTest::newRow("relative, no slash") << "ctl/x" << "http://10.77.1.1:5000/ctl/x";
        // Only the host must match, so another port is accepted.
        QTest::newRow("same host, other port") << "http://10.77.1.1:49000/ctl" << "http://10.77.1.1:49000/ctl";
        QTest::newRow("another host") << "http://10.77.1.9:5000/ctl" << "";
        // "//host" resolves to another host and is therefore refused like an absolute one.
        QTest::newRow("scheme-relative elsewhere") << "//10.77.1.9/ctl" << "";
        QTest::newRow("https") << "https://10.77.1.1/ctl" << "";
        QTest::newRow("a file") << "file:///etc/passwd" << "";
        QTest::newRow("user info") << "http://u:p@10.77.1.1:5000/ctl" << "";
    }

    void controlUrl()
    {
        QFETCH(QString, control);
        QFETCH(QString, resolved);
        GatewayDescription d;
        d.wanCommonControlUrl = control;
        const QUrl url = ::controlUrl(d, QUrl(QStringLiteral("http://10.77.1.1:5000/rootDesc.xml")));
        // An invalid QUrl is the refusal and is compared as an empty string.
        QCOMPARE(url.isValid() ? url.toString() : QString(), resolved);
    }

    // ok means an answer came back, fault means it is a SOAP fault, and name and value give one
    // out-argument expected among the values.
    void soapAnswer_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("fault");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");

        QTest::newRow("received") << envelope(
            "<u:GetTotalBytesReceivedResponse xmlns:u=\"urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1\">"
            "<NewTotalBytesReceived>586</NewTotalBytesReceived></u:GetTotalBytesReceivedResponse>")
                                  << "GetTotalBytesReceived" << true << false << "NewTotalBytesReceived" << "586";
        // Values are keyed by element name, so the 32-bit and 64-bit received totals sit side by
        // side. Only the 64-bit one is checked here.
        QTest::newRow("64-bit addon infos") << envelope(
            "<u:GetAddonInfosResponse xmlns:u=\"urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1\">"
            "<NewByteSendRate>12</NewByteSendRate><NewTotalBytesReceived>705032704</NewTotalBytesReceived>"
            "<NewX_AVM_DE_TotalBytesReceived64>5000000000</NewX_AVM_DE_TotalBytesReceived64>"
            "</u:GetAddonInfosResponse>")
                                            << "GetAddonInfos" << true << false
                                            << "NewX_AVM_DE_TotalBytesReceived64" << "5000000000";
        // A fault is still an answer (ok), and its UPnP errorCode 401 is read from the detail.
        QTest::newRow("fault 401") << envelope(
            "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
            "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>401</errorCode>"
            "<errorDescription>Invalid Action</errorDescription></UPnPError></detail></s:Fault>")
                                   << "GetAddonInfos" << true << true << "" << "";
        // The element must be the requested action's response; an answer to another action is
        // refused.
        QTest::newRow("another action's answer") << envelope(
            "<u:GetTotalBytesSentResponse xmlns:u=\"x\"><NewTotalBytesSent>1</NewTotalBytesSent>"
            "</u:GetTotalBytesSentResponse>")
                                                 << "GetTotalBytesReceived" << false << false << "" << "";
        // Only the first element in Body is read, so the later <x> with 2 is ignored and the value
        // stays 1.
        QTest::newRow("a second element after the answer") << envelope(
            "<u:GetTotalBytesSentResponse xmlns:u=\"x\"><NewTotalBytesSent>1</NewTotalBytesSent>"
            "</u:GetTotalBytesSentResponse><x><NewTotalBytesSent>2</NewTotalBytesSent></x>")
                                                           << "GetTotalBytesSent" << true << false
                                                           << "NewTotalBytesSent" << "1";
        // A bare response without the SOAP Envelope is refused.
        QTest::newRow("no envelope") << QByteArrayLiteral("<GetTotalBytesSentResponse><NewTotalBytesSent>1"
                                                          "</NewTotalBytesSent></GetTotalBytesSentResponse>")
                                     << "GetTotalBytesSent" << false << false << "" << "";
        // left(120) cuts the document inside the envelope prefix, so it is incomplete and refused.
        QTest::newRow("cut off") << envelope("<u:GetTotalBytesSentResponse><NewTotalBytesSent>1").left(120)
                                 << "GetTotalBytesSent" << false << false << "" << "";
        // A DTD placed before the envelope is refused, like in descriptions.
        QTest::newRow("a DTD") << "<!DOCTYPE s [<!ENTITY a \"1\">]>" + envelope(
            "<u:GetTotalBytesSentResponse><NewTotalBytesSent>&a;</NewTotalBytesSent></u:GetTotalBytesSentResponse>")
                               << "GetTotalBytesSent" << false << false << "" << "";
        // A comment of MaxSoapAnswer bytes makes the whole answer too long, and it is refused even
        // though the response inside is valid.
        QTest::newRow("too long") << envelope("<!--" + QByteArray(Upnp::MaxSoapAnswer, 'y') +
                                              "--><u:GetTotalBytesSentResponse><NewTotalBytesSent>1"
                                              "</NewTotalBytesSent></u:GetTotalBytesSentResponse>")
                                  << "GetTotalBytesSent" << false << false << "" << "";
    }

    void soapAnswer()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, action);
        QFETCH(bool, ok);
        QFETCH(bool, fault);
        QFETCH(QString, name);
        QFETCH(QString, value);
        const auto answer = parseSoapAnswer(xml, action);
        QCOMPARE(answer.has_value(), ok);
        if (!answer)
            return;
        QCOMPARE(answer->fault, fault);
        if (fault)
            QCOMPARE(answer->upnpError, 401);
        else
            QCOMPARE(answer->values.value(name), value);
    }

    // Accepted text is ASCII decimal digits from 0 to 2^64 - 1, with whitespace around them
    // allowed.
    void counter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint64>("value");
        QTest::newRow("zero") << "0" << true << quint64(0);
        QTest::newRow("2^32 - 1") << "4294967295" << true << quint64(4294967295u);
        QTest::newRow("2^64 - 1") << "18446744073709551615" << true << quint64(18446744073709551615u);
        // One beyond 2^64 - 1 would overflow and is refused rather than wrapped.
        QTest::newRow("2^64") << "18446744073709551616" << false << quint64(0);
        QTest::newRow("blanks") << " 12\n" << true << quint64(12);
        QTest::newRow("negative") << "-1" << false << quint64(0);
        // A sign, an exponent or empty text is refused, so only bare digits count.
        QTest::newRow("plus") << "+5" << false << quint64(0);
        QTest::newRow("exponent") << "1e5" << false << quint64(0);
        QTest::newRow("empty") << "" << false << quint64(0);
        // Digits outside ASCII are refused.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0661\u0662") << false << quint64(0);
    }

    void counter()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(quint64, value);
        const auto c = parseCounter(text);
        QCOMPARE(c.has_value(), ok);
        if (c)
            QCOMPARE(*c, value);
    }

    // The HTTP of an answer: framed by its length, in chunks or by the
    // close; kept open or not; what is too long or not HTTP is refused.
    void httpResponse_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("parse");  // HttpParse
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("keepAlive");
        QTest::addColumn<int>("left");  // bytes after the answer: the next one
        // The enum values are stored as int so they fit an int column and can be compared after a
        // cast.
        const int done = int(HttpParse::Done), more = int(HttpParse::Incomplete), bad = int(HttpParse::Bad);
        // Every body limit below refers to the 64 passed to parseHttpResponse in httpResponse().
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        QTest::newRow("length, kept open") << ok + "Content-Length: 5\r\n\r\nhello" << false << done << 200
                                           << QByteArray("hello") << true << 0;
        // Connection: close makes keepAlive false even on HTTP/1.1.
        QTest::newRow("length, Connection: close (miniupnpd)")
            << ok + "Content-Type: text/xml\r\nConnection: close\r\nContent-Length: 2\r\n\r\nab" << false << done << 200
            << QByteArray("ab") << false << 0;
        // HTTP/1.0 is not kept alive unless it asks for it.
        QTest::newRow("1.0 without keep-alive") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx") << false
                                                << done << 200 << QByteArray("x") << false << 0;
        // Fewer body bytes than the length while the connection is still open is Incomplete.
        QTest::newRow("part of the body") << ok + "Content-Length: 5\r\n\r\nhel" << false << more << 0 << QByteArray()
                                          << false << 0;
        // The same bytes once the connection has closed can never complete, so they are Bad.
        QTest::newRow("closed short of its length") << ok + "Content-Length: 5\r\n\r\nhel" << true << bad << 0
                                                    << QByteArray() << false << 0;
        // The chunk extension is skipped and the trailer after the 0 chunk is consumed; 3 + 2
        // bytes give "abcde".
        QTest::newRow("chunked with extension and trailer")
            << ok + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nX-T: 1\r\n\r\n" << false << done
            << 200 << QByteArray("abcde") << true << 0;
        QTest::newRow("chunked, last chunk missing") << ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n" << false
                                                     << more << 0 << QByteArray() << false << 0;
        // With no length and no chunking, the body runs to the close. Bare LF lines are accepted,
        // and a 500 status is still Done.
        QTest::newRow("framed by the close") << QByteArray("HTTP/1.1 500 Internal Server Error\n\n<fault/>") << true
                                             << done << 500 << QByteArray("<fault/>") << false << 0;
        QTest::newRow("framed by the close, still open") << ok + "\r\n<a/>" << false << more << 0 << QByteArray()
                                                         << false << 0;
        // The interim 100 answer is skipped, and the final 200 is the one returned.
        QTest::newRow("100 Continue first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") + ok + "Content-Length: 1\r\n\r\nz" << false << done << 200
            << QByteArray("z") << true << 0;
        // A declared length of 65 is over the limit of 64, so it is Bad before any body byte
        // arrives.
        QTest::newRow("length over the limit") << ok + "Content-Length: 65\r\n\r\n" << false << bad << 0
                                               << QByteArray() << false << 0;
        // Chunk sizes are hexadecimal: 0x20 = 32 bytes, then 0x21 = 33 more would make 65, over
        // 64.
        QTest::newRow("chunks over the limit")
            << ok + "Transfer-Encoding: chunked\r\n\r\n20\r\n" + QByteArray(32, 'a') + "\r\n21\r\n" << false << bad
            << 0 << QByteArray() << false << 0;
        // Two differing Content-Length headers are Bad.
        QTest::newRow("two different lengths") << ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab" << false
                                               << bad << 0 << QByteArray() << false << 0;
        QTest::newRow("negative length") << ok + "Content-Length: -1\r\n\r\n" << false << bad << 0 << QByteArray()
                                         << false << 0;
        // Any transfer coding other than chunked is Bad.
        QTest::newRow("gzip") << ok + "Transfer-Encoding: gzip\r\n\r\n" << false << bad << 0 << QByteArray() << false << 0;
        // 9000 header bytes with no blank line are Bad rather than Incomplete.
        QTest::newRow("headers without end") << ok + QByteArray(9000, 'h') << false << bad << 0 << QByteArray() << false << 0;
        // The first answer ends where the second begins. The second is 17 + 21 + 1 = 39 bytes, so
        // used must be data.size() - 39.
        QTest::newRow("two answers back to back: the first")
            << ok + "Content-Length: 2\r\n\r\nab" + ok + "Content-Length: 1\r\n\r\nc" << false << done << 200
            << QByteArray("ab") << true << 39;
        // An HTTP/1.0 answer is kept alive when a Connection: Keep-Alive header in any case asks
        // for it.
        QTest::newRow("header names and values in any case")
            << QByteArray("HTTP/1.0 200 OK\r\nCONTENT-length: 2\r\nconnection: Keep-Alive\r\n\r\nab") << false << done
            << 200 << QByteArray("ab") << true << 0;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << false << bad << 0 << QByteArray()
                                  << false << 0;
        // A status with a non-digit is Bad; closed is set so the result cannot be Incomplete.
        QTest::newRow("status not a number") << QByteArray("HTTP/1.1 2x0 OK\r\n\r\n") << true << bad << 0
                                             << QByteArray() << false << 0;
    }

    void httpResponse()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, closed);
        QFETCH(int, parse);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, keepAlive);
        QFETCH(int, left);
        HttpResponse r;
        // used starts at -1, so a Done that never sets it fails the final comparison.
        qsizetype used = -1;
        QCOMPARE(int(parseHttpResponse(data, closed, 64, r, &used)), parse);
        if (parse != int(HttpParse::Done))
            return;
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, body);
        QCOMPARE(r.keepAlive, keepAlive);
        // used is the number of bytes the first answer took, leaving the rest for the next one.
        QCOMPARE(used, data.size() - left);
    }
};

QTEST_GUILESS_MAIN(TestUpnpReplies)
#include "tst_upnpreplies.moc"
