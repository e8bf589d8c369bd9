#pragma once

// frmUserPeriod: the modal dialog that asks for the first and last day of a
// user-defined period. OK and Cancel only hide it, so it keeps its dates for
// the next time; closed with its close box, it starts again from the current
// billing period.

#include "viewer/viewperiod.h"

#include <QDialog>

#include <optional>

class MessageBoxes;
class QDateEdit;
class QPushButton;

class UserPeriodDialog final : public QDialog
{
    Q_OBJECT

public:
    UserPeriodDialog(MessageBoxes& boxes, QWidget* parent = nullptr);

    // Shows the dialog and waits; the chosen days, or empty when it was
    // cancelled or closed. `billingPeriod` presets the dates on its first
    // showing and after it was closed with its close box.
    std::optional<DateRange> ask(const DateRange& billingPeriod);

    bool periodValid() const { return m_periodValid; }

    void reject() override; // Cancel and Escape

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cmdOK_Click();

    MessageBoxes& m_boxes;
    QDateEdit* DTPickerFrom;
    QDateEdit* DTPickerTo;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    bool m_loaded = false;
    bool m_periodValid = false;
};
