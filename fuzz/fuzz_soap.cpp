// Any bytes as the gateway's answers: the HTTP around them, a SOAP answer to
// the counter actions and a device description, read as the router client
// reads them; a body never exceeds its limit, and a control address taken
// from a description never leaves the describing host.

#include "router/upnphttp.h"
#include "router/upnpreplies.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView xml(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const bool closed : {false, true}) {
        HttpResponse response;
        qsizetype used = 0;
        if (parseHttpResponse(xml, closed, Upnp::MaxSoapAnswer, response, &used) == HttpParse::Done) {
            if (response.body.size() > Upnp::MaxSoapAnswer || used > xml.size())
                std::abort();
            (void)parseSoapAnswer(response.body, QStringLiteral("GetTotalBytesReceived"));
        }
    }
    for (const char* action : {"GetAddonInfos", "GetTotalBytesReceived"}) {
        if (const auto answer = parseSoapAnswer(xml, QString::fromLatin1(action))) {
            for (const QString& v : answer->values)
                (void)parseCounter(v);
        }
    }
    if (const auto desc = parseGatewayDescription(xml)) {
        const QUrl location(QStringLiteral("http://10.0.0.1:5000/rootDesc.xml"));
        const QUrl control = controlUrl(*desc, location);
        if (control.isValid() && control.host() != location.host())
            std::abort();
    }
    return 0;
}
