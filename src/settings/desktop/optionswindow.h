#pragma once

// frmOptions: the tariff, the two intervals, the billing day, the metered
// adapter and the four switches. Its controls are the live settings while
// the program runs: it is built hidden before the settings load and only
// ever hidden again, never destroyed.

#include "settings/settings.h"

#include <QDialog>

#include <array>

class IfTableSource;
class MessageBoxes;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace OptionsDesktop {
class Field;
class UpDown;
} // namespace OptionsDesktop

class OptionsWindow final : public QDialog, public OptionsControls
{
    Q_OBJECT

public:
    // `ifSource`: the adapter list is filled afresh from it whenever the window is shown.
    OptionsWindow(MessageBoxes& boxes, IfTableSource& ifSource, QWidget* parent = nullptr);
    ~OptionsWindow() override;

    // A field holding a value its check rejects gives the last accepted text,
    // so a bad value never reaches the save at exit.
    QString text(TextSetting which) const override;
    void setText(TextSetting which, const QString& text) override;
    bool isChecked(Switch which) const override;
    void setChecked(Switch which, bool checked) override;
    int adapterCount() const override;
    int adapterIndex() const override;
    void setAdapterIndex(int index) override;
    void addAdapter(const QString& description) override;

signals:
    // "Interface Info"
    void cmdShowIfClicked();
    // "OK" hid the window; the main window's "OK" takes the focus if it is shown.
    void cmdOKClicked();

public slots:
    // Close box and Escape: hidden as by "OK", without the focus hand-over.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    void fieldLeft(TextSetting which);
    void checkField(TextSetting which);
    // Before hiding: an edited field that passes its check takes effect, one that fails is dropped.
    void settleFields();
    void spun(TextSetting which, int value);
    void adapterActivated(int index);
    // Fills cbxAdapter from a fresh table; false when the table cannot be read.
    bool refillAdapters();
    void selectAdapter(int index);

    MessageBoxes& m_boxes;
    IfTableSource& m_ifSource;
    std::array<OptionsDesktop::Field*, 6> m_fields{};
    std::array<QString, 6> m_accepted;
    std::array<QCheckBox*, 4> m_checks{};
    QComboBox* cbxAdapter = nullptr;
    QString m_lastSelected; // the chosen adapter's name, as last selected in the list
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdShowIf = nullptr;
    // Set while a rejection's message is up and the focus goes back, so the
    // focus moves it causes run no further checks.
    bool m_settling = false;
};
