#pragma once

// frmHaushalt: where the user sets the shared household log (HaushaltDB, a
// libpq connection string without its password, and HaushaltName) and reads
// its state. A view on the live settings that reports accepted changes to the
// engine; built at its first use and then only hidden.

#include "common/desktop/leftfield.h"
#include "household/householdsettings.h"

#include <QDialog>
#include <QLineEdit>

#include <functional>

struct Settings;
class MessageBoxes;
class QLabel;
class QPushButton;

namespace HouseholdDesktop {

// A text field that reports being left for another control of the same window.
class Field final : public LeftField
{
public:
    Field(HouseholdField which, QWidget* parent);
    HouseholdField which() const { return m_which; }

private:
    HouseholdField m_which;
};

} // namespace HouseholdDesktop

class HouseholdWindow final : public QDialog
{
    Q_OBJECT

public:
    HouseholdWindow(const Settings& settings, HouseholdReactions& reactions, MessageBoxes& boxes,
                    QWidget* parent = nullptr);
    ~HouseholdWindow() override;

    void showWindow();
    // The shared log's state, one German line.
    void setStatus(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fieldLeft(HouseholdDesktop::Field* field);
    // Accepted fields go to the engine; a refused one goes back to the live value.
    void settleFields();
    void take(HouseholdDesktop::Field* field, const QString& text);
    void fitHeight();

    const Settings& m_settings;
    HouseholdReactions& m_reactions;
    MessageBoxes& m_boxes;
    bool m_settling = false;
    bool m_fitting = false;

    HouseholdDesktop::Field* txtHaushaltDB;
    HouseholdDesktop::Field* txtHaushaltName;
    QLabel* lblHinweis;
    QLabel* lblStatus;
    QPushButton* cmdOK;
};
