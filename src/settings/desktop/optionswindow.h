#pragma once

// frmOptions: the tariff, the two intervals, the billing day, the metered
// adapter and the four switches. A view of the engine's live settings: it
// shows them whenever it is shown and reports the user's accepted changes
// through OptionsReactions; it holds no setting of its own.

#include "settings/adapterlist.h"
#include "settings/settings.h"

#include <QDialog>
#include <QStringList>

#include <array>

class MessageBoxes;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace OptionsDesktop {
class Field;
class UpDown;
} // namespace OptionsDesktop

class OptionsWindow final : public QDialog
{
    Q_OBJECT

public:
    // `ifSource`: the adapter list is filled afresh from it whenever the window is shown.
    OptionsWindow(const Settings& settings, OptionsReactions& reactions, MessageBoxes& boxes,
                  AdapterListReader readAdapters, QWidget* parent = nullptr);
    ~OptionsWindow() override;

    // A reading of the engine found the chosen adapter at another position:
    // the list as that reading's table has it, `index` (0-based) selected.
    void showAdapters(const QStringList& adapters, int index);
    // An edited field that passes its check takes effect, one that fails gets
    // the live value back: before hiding, and before the settings are saved at exit.
    void settleFields();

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
    // The controls from the live settings.
    void showSettings();
    void fieldLeft(TextSetting which);
    void checkField(TextSetting which);
    void spun(TextSetting which, int value);
    void adapterActivated(int index);
    // Fills cbxAdapter from a fresh table (kept in `read` if given); false when the table cannot be read.
    bool refillAdapters(quint32* chosen = nullptr);
    void selectAdapter(int index);

    const Settings& m_settings;
    OptionsReactions& m_reactions;
    MessageBoxes& m_boxes;
    AdapterListReader m_readAdapters;
    std::array<OptionsDesktop::Field*, 6> m_fields{};
    std::array<QCheckBox*, 4> m_checks{};
    QComboBox* cbxAdapter = nullptr;
    QString m_lastSelected; // the entry last selected in the list, until the engine names the adapter
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdShowIf = nullptr;
    // Set while a rejection's message is up and the focus goes back, so the
    // focus moves it causes run no further checks.
    bool m_settling = false;
};
