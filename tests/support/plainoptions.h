#pragma once

// The Options window's live controls as plain values, for tests of the
// settings load that need no reactions and no window.

#include "settings/settings.h"

#include <QStringList>

#include <array>

class PlainOptions final : public OptionsControls
{
public:
    QString text(TextSetting which) const override { return texts[size_t(which)]; }
    void setText(TextSetting which, const QString& text) override { texts[size_t(which)] = text; }
    bool isChecked(Switch which) const override { return checked[size_t(which)]; }
    void setChecked(Switch which, bool on) override { checked[size_t(which)] = on; }
    int adapterCount() const override { return int(adapters.size()); }
    int adapterIndex() const override { return index; }
    void setAdapterIndex(int i) override { index = i; }
    void addAdapter(const QString& description) override { adapters.append(description); }

    std::array<QString, 6> texts;
    std::array<bool, 4> checked{};
    QStringList adapters;
    int index = -1;
};
