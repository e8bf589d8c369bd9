/*
 * Collects every Setting declaration, as it is constructed, into one process-wide list and
 * supplies the checks a declaration can name. Each constructor takes its id from the list's size
 * just before appending itself, so id() indexes its own entry in declared().
 */
#include "settings/setting.h"

#include "common/textforms.h"

#include <limits>

namespace {

// Built at its first use, so declarations in any file find it there.
std::vector<const Setting*>& list()
{
    static std::vector<const Setting*> declarations;
    return declarations;
}

} // namespace

Setting::Setting(QString name, QString defaultText, Check check, int flags)
    : m_name(std::move(name)), m_default(std::move(defaultText)), m_check(check), m_flags(flags),
      m_id(list().size())
{
    list().push_back(this);
}

const std::vector<const Setting*>& Setting::declared()
{
    return list();
}

namespace SettingCheck {

bool decimal(const QString& text)
{
    return TextForms::parseDecimal(text).has_value();
}

bool whole(const QString& text)
{
    const auto n = TextForms::parseInteger(text);
    // A text that parses but lies outside int's range, such as 3000000000, fails here, so a later
    // conversion of an accepted value to int cannot overflow.
    return n && *n >= std::numeric_limits<int>::min() && *n <= std::numeric_limits<int>::max();
}

bool billingDay(const QString& text)
{
    const auto day = TextForms::parseBillingDay(text);
    return day && *day >= 1 && *day <= 31;
}

bool onOff(const QString& text)
{
    return text == QLatin1String("0") || text == QLatin1String("1");
}

bool any(const QString&)
{
    return true;
}

} // namespace SettingCheck
