/*
 * Holds the Options controls in plain members and raises the same reactions a user's action would,
 * whenever reactions() gives a receiver.
 */
#include "settings/memoryoptions.h"

#include "settings/optionfields.h"


QString MemoryOptions::text(TextSetting which) const
{
    // at() throws std::out_of_range for an index beyond the six entries.
    return m_texts.at(static_cast<size_t>(which));
}

void MemoryOptions::setText(TextSetting which, const QString& text)
{
    m_texts.at(static_cast<size_t>(which)) = text;
}

bool MemoryOptions::isChecked(Switch which) const
{
    return m_checked.at(static_cast<size_t>(which));
}

void MemoryOptions::setChecked(Switch which, bool checked)
{
    const auto i = static_cast<size_t>(which);
    // Only a change reports: setting a box to its current state sends no switchClicked.
    if (m_checked.at(i) == checked)
        return;
    m_checked.at(i) = checked;
    if (reactions())
        reactions()->switchClicked(which, checked);
}

int MemoryOptions::adapterCount() const
{
    return static_cast<int>(m_adapters.size());
}

int MemoryOptions::adapterIndex() const
{
    return m_index;
}

void MemoryOptions::setAdapterIndex(int index)
{
    // An index out of range, such as 3 in a list of three, clears the selection; setting it alone
    // reports nothing.
    if (index < 0 || index >= adapterCount())
        index = -1;
    if (index == m_index)
        return;
    m_index = index;
}

void MemoryOptions::pickAdapter(int index)
{
    setAdapterIndex(index);
    // Reported even when the index was already selected; an out-of-range pick reports nothing.
    if (m_index >= 0 && reactions())
        reactions()->adapterPicked(m_index);
}

void MemoryOptions::addAdapter(const QString& description)
{
    m_adapters.append(description);
}

bool MemoryOptions::leaveField(TextSetting which, const QString& typed)
{
    const OptionFields::Check c = OptionFields::check(which, typed);
    // The check's text is stored whether it was accepted or not.
    setText(which, c.text);
    if (c.accepted && reactions())
        reactions()->textAccepted(which, c.text);
    return c.accepted;
}
