#pragma once

// frmPrognose: the billing period so far and at its end at this pace, the
// live rate, the alert settings and the provider's figure. A view on the
// forecast's engine; built at its first use and then only hidden.

#include "common/desktop/leftfield.h"
#include "forecast/forecastsettings.h"

#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include <functional>

class Clock;
class ForecastCore;
class MessageBoxes;
class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class VolumeBar;

namespace ForecastDesktop {

// A text field with the typing filter of its alert field that reports being left.
class Field final : public LeftField
{
public:
    Field(AlertFields::Field which, QWidget* parent);
    AlertFields::Field which() const { return m_which; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    AlertFields::Field m_which;
};

} // namespace ForecastDesktop

class ForecastWindow final : public QDialog
{
    Q_OBJECT

public:
    ForecastWindow(ForecastCore& core, MessageBoxes& boxes, const Clock& clock, QWidget* parent = nullptr);
    ~ForecastWindow() override;

    void showWindow();
    // Rewrites every figure from the engine.
    void refresh();
    // The shared household log's state, one German line.
    void setSharedLogStatus(const QString& text);

signals:
    // "Gemeinsames Protokoll…": its settings are asked for.
    void sharedLogClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildLayout();
    void fieldLeft(ForecastDesktop::Field* field);
    void takeProviderFigure();
    // Accepted fields go to the engine; a bad one goes back to its last accepted text.
    void settleFields();

    ForecastCore& m_core;
    MessageBoxes& m_boxes;
    const Clock& m_clock;
    QTimer m_everySecond;
    bool m_settling = false;

    QLabel* lblZeitraum;
    QLabel* lblVerbraucht;
    QLabel* lblFrei;
    QLabel* lblHaushalt;
    QLabel* lblAbgleich;
    VolumeBar* barVolumen;
    QLabel* lblKosten;
    QLabel* lblPrognose;
    QLabel* lblReicht;
    QLabel* lblProTag;
    QLabel* lblRate;
    QCheckBox* chkWarnungen;
    ForecastDesktop::Field* txtWarnProzent;
    ForecastDesktop::Field* txtBudget;
    ForecastDesktop::Field* txtAnbieterMB;
    QDateEdit* dtpAbgelesen;
    QPushButton* cmdAbgleich;
    QPushButton* cmdAbgleichLoeschen;
    QLabel* lblProtokoll;
    QPushButton* cmdProtokoll;
    QPushButton* cmdOK;
};
