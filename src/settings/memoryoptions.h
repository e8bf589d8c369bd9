#pragma once

// The live controls of the Options window held in memory: for runs without
// that window and for tests. Boxes start unticked, the list empty, nothing selected.

#include "settings/settings.h"

#include <QStringList>

#include <array>

class MemoryOptions final : public OptionsControls
{
public:
    QString text(TextSetting which) const override;
    void setText(TextSetting which, const QString& text) override;
    bool isChecked(Switch which) const override;
    void setChecked(Switch which, bool checked) override;
    int adapterCount() const override;
    int adapterIndex() const override;
    void setAdapterIndex(int index) override;
    void addAdapter(const QString& description) override;

    // The user picks an entry, as a click in the list would.
    void pickAdapter(int index);
    // The user types `typed` into a field and leaves it: the field's check,
    // and on acceptance the rewritten text and its reaction. The check's result.
    bool leaveField(TextSetting which, const QString& typed);
    const QStringList& adapters() const { return m_adapters; }

private:
    std::array<QString, 6> m_texts;
    std::array<bool, 4> m_checked{};
    QStringList m_adapters;
    int m_index = -1;
};
