#pragma once

// frmShowIf: the raw figures of the metered adapter's interface row, written
// on every display step of the tick whether the window is shown or not.

#include "metering/tickfigures.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class IfInfoWindow final : public QDialog
{
    Q_OBJECT

public:
    explicit IfInfoWindow(QWidget* parent = nullptr);

    // The display step of a tick: the text from the row it read (or the
    // adapter's own text).
    void showFigures(const TickFigures& figures);
    // The text as the tick wrote it, lines separated by CR LF.
    QString infoText() const { return m_text; }
    // The chosen adapter is not there: `note` says so in place of figures
    // that no longer hold; empty once it is back, when the tick writes again.
    void showMissing(const QString& note);

private:
    QPlainTextEdit* txtIfInfo = nullptr;
    QPushButton* cmdExit = nullptr;
    QString m_text;
};
