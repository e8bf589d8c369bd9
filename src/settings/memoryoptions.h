#pragma once

// The live controls of the Options window held in memory: for runs without
// that window and for tests. Boxes start unticked, the list empty, nothing selected.

#include "settings.h"

#include <QStringList>

#include <array>
#include <functional>

class MemoryOptions final : public OptionsControls
{
public:
    MemoryOptions() = default;
    explicit MemoryOptions(Settings& settings) : m_settings(&settings) {}
    // The settings whose AdapChoice follows the selection; the engine that
    // owns them may be built after the controls it is handed.
    void attachSettings(Settings& settings) { m_settings = &settings; }

    QString text(TextSetting which) const override;
    void setText(TextSetting which, const QString& text) override;
    bool isChecked(Switch which) const override;
    void setChecked(Switch which, bool checked) override;
    int adapterCount() const override;
    int adapterIndex() const override;
    void setAdapterIndex(int index) override;
    void addAdapter(const QString& description) override;

    // Runs on every change of the box's state, as a click would.
    void setReaction(Switch which, std::function<void(bool)> reaction);
    const QStringList& adapters() const { return m_adapters; }

private:
    Settings* m_settings = nullptr;
    std::array<QString, 6> m_texts;
    std::array<bool, 4> m_checked{};
    std::array<std::function<void(bool)>, 4> m_reactions;
    QStringList m_adapters;
    int m_index = -1;
};
