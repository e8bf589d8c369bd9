/*
 * Defines the two router keys with their defaults and the checks that accept a stored value: the
 * poll interval in whole seconds, and the device text of at most 600 characters.
 */
#include "router/routersettings.h"

#include "common/textforms.h"

const Setting Key::RouterInt{QStringLiteral("RouterInt"), QString::number(RouterSettings::DefaultSeconds),
                             RouterSettings::acceptsInterval};
const Setting Key::RouterGeraet{QStringLiteral("RouterGeraet"), QString(), RouterSettings::acceptsDevice,
                                Setting::NoDefault};

bool RouterSettings::acceptsInterval(const QString& text)
{
    const auto seconds = TextForms::parseInteger(text);
    // Text that is not an integer is refused, and so are numbers outside MinSeconds..MaxSeconds:
    // "0" and "16" fail, "5" passes.
    return seconds && *seconds >= MinSeconds && *seconds <= MaxSeconds;
}

bool RouterSettings::acceptsDevice(const QString& text)
{
    return text.size() <= 600;
}
