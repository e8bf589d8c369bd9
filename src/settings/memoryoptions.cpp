#include "memoryoptions.h"


QString MemoryOptions::text(TextSetting which) const
{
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
    if (m_checked.at(i) == checked)
        return;
    m_checked.at(i) = checked;
    if (m_reactions.at(i))
        m_reactions.at(i)(checked);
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
    if (index < 0 || index >= adapterCount())
        index = -1;
    if (index == m_index)
        return;
    m_index = index;
    if (index >= 0)
        if (m_settings)
            m_settings->AdapChoice = QString::number(index + 1);
}

void MemoryOptions::addAdapter(const QString& description)
{
    m_adapters.append(description);
}

void MemoryOptions::setReaction(Switch which, std::function<void(bool)> reaction)
{
    m_reactions.at(static_cast<size_t>(which)) = std::move(reaction);
}
