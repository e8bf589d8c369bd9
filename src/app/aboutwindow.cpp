/*
 * Builds the fixed-size About dialog from absolute twip positions: a grey frame holding the title
 * with the version, a credit line under the title's right end, a read-only note and an Exit
 * button. The credit line's place and font size are worked out from the title's geometry, so the
 * title must be placed first. Exit only hides the dialog, so showAbout can show the same window
 * again.
 */
#include "app/aboutwindow.h"

#include "common/desktop/readable.h"
#include "common/version.h"
#include "common/desktop/twips.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

// Copies the widget's palette, changes one role and sets it back, so the widget keeps its other
// colours.
void colour(QWidget* w, QPalette::ColorRole role, const QColor& c)
{
    QPalette pal = w->palette();
    pal.setColor(role, c);
    w->setPalette(pal);
}

// The note's fixed German text, set once into the read-only box.
QString note()
{
    return QStringLiteral(
        "Nun, was soll ich sagen ?\n"
        "Dies ist die erste öffentliche Beta-Version des Pegelwarts. Geschrieben haben wir ihn, weil "
        "uns nach dem Umstieg vom Analogmodem auf ein Kabelmodem kein zuverlässiger Zähler für "
        "Datenvolumen und Gebühren zur Verfügung stand. Inzwischen stecken weit über hundert Stunden "
        "Arbeit darin; als frühe Beta kann er aber noch Fehler enthalten. Wir freuen uns über jede "
        "Rückmeldung.");
}

} // namespace

AboutWindow::AboutWindow(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About..."));
    setFixedSize(315, 206); // 4725 x 3090 twips

    auto* fraAbout = new QFrame(this);
    fraAbout->setObjectName(QStringLiteral("fraAbout"));
    fraAbout->setGeometry(twRect(0, -60, 4695, 3135));
    // Without this the Window colour set next would not be painted behind the frame.
    fraAbout->setAutoFillBackground(true);
    colour(fraAbout, QPalette::Window, QColor(0xE0, 0xE0, 0xE0));

    auto* lblPegelwart = new QLabel(QStringLiteral("Pegelwart ") + programVersion(), fraAbout);
    lblPegelwart->setObjectName(QStringLiteral("lblPegelwart"));
    lblPegelwart->setGeometry(twRect(180, 300, 4335, 675));
    lblPegelwart->setFrameShape(QFrame::Box);
    lblPegelwart->setAlignment(Qt::AlignCenter);
    QFont title(QStringLiteral("Times New Roman"));
    title.setPointSizeF(24);
    title.setBold(true);
    title.setStyleHint(QFont::Serif);
    lblPegelwart->setFont(title);
    lblPegelwart->setAutoFillBackground(true);
    colour(lblPegelwart, QPalette::WindowText, QColor(0xFF, 0xFF, 0xFF));
    colour(lblPegelwart, QPalette::Window, QColor(0xA0, 0xA0, 0xA0));

    auto* lblName = new QLabel(QStringLiteral(" by das Pegelwart-Team"), fraAbout);
    lblName->setObjectName(QStringLiteral("lblName"));
    lblName->setWordWrap(true);
    QFont small(QStringLiteral("Arial"));
    small.setPointSizeF(6.75);
    small.setStyleHint(QFont::SansSerif);
    lblName->setFont(small);
    // Drawn to sit in the title's lower right corner, where a title wider than
    // Windows' would run under it: it hangs just below the title instead, at
    // its right end, as wide as its line and never narrower than drawn.
    const QRect titlePlace = lblPegelwart->geometry();
    // The credit line keeps at least its drawn width of 1455 twips, or more if its text needs it,
    // but is never wider than the title.
    const int nameWidth = std::min(titlePlace.width(), std::max(tw(1455), lblName->sizeHint().width()));
    // It ends where the note begins.
    const int room = tw(1140) - (titlePlace.bottom() + 1);
    // Shrinks the font in 0.25-point steps until the wrapped text fits that room, stopping at 5
    // points.
    while (lblName->heightForWidth(nameWidth) > room && small.pointSizeF() > 5) {
        small.setPointSizeF(small.pointSizeF() - 0.25);
        lblName->setFont(small);
    }
    // If 5 points still does not fit, the label is cut to the room rather than overlapping the
    // note.
    const int nameHeight = std::min(room, lblName->heightForWidth(nameWidth));
    // Left edge at title right + 1 − width, so the credit line's right edge meets the title's
    // right edge.
    lblName->setGeometry(titlePlace.right() + 1 - nameWidth, titlePlace.bottom() + 1, nameWidth, nameHeight);
    lblName->setAutoFillBackground(true);
    colour(lblName, QPalette::Window, QColor(0xC0, 0xC0, 0xC0));

    auto* txtAbout = new QPlainTextEdit(fraAbout);
    txtAbout->setObjectName(QStringLiteral("txtAbout"));
    txtAbout->setGeometry(twRect(180, 1140, 4335, 1515));
    txtAbout->setReadOnly(true);
    txtAbout->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    colour(txtAbout, QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    txtAbout->setPlainText(note());
    txtAbout->setAccessibleName(QStringLiteral("Über den Pegelwart"));
    Readable::nameScrollBars(txtAbout);

    auto* cmdExit = new QPushButton(QStringLiteral("E&xit"), fraAbout);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setGeometry(twRect(1800, 2735, 1095, 315));
    cmdExit->setDefault(true);
    // Hides instead of closing, so the dialog keeps its widgets for the next showAbout.
    connect(cmdExit, &QPushButton::clicked, this, &QDialog::hide);
    Readable::fitTexts(this);

    // Centres the dialog on the screen's free area; with no screen the dialog keeps its default
    // position.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

// Shows the dialog, raises it and gives it the focus, whether it was hidden or already open.
void AboutWindow::showAbout()
{
    show();
    raise();
    activateWindow();
}
