#include "router/routersettings.h"

#include "common/textforms.h"

const Setting Key::RouterInt{QStringLiteral("RouterInt"), QString::number(RouterSettings::DefaultSeconds),
                             RouterSettings::acceptsInterval};

bool RouterSettings::acceptsInterval(const QString& text)
{
    const auto seconds = TextForms::parseInteger(text);
    return seconds && *seconds >= MinSeconds && *seconds <= MaxSeconds;
}
