/*
 * Builds the frmHaushalt dialog with its two fields, a hint, the status line and an OK button that
 * only hides it. showEvent loads the fields from the live settings. Leaving a field checks it
 * against the HouseholdFields rules, writes back the rewritten text and hands a changed value to
 * the reactions; a refusal shows a message and puts the focus back. Hiding settles both fields,
 * keeping what passes and restoring the live value otherwise. fitHeight keeps the window tall
 * enough for a status that wraps.
 */
#include "household/desktop/householdwindow.h"

#include "common/messageboxes.h"
#include "settings/settings.h"

#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace HouseholdDesktop {

Field::Field(HouseholdField which, QWidget* parent) : LeftField(parent), m_which(which)
{
    // The field rules also set how many characters may be typed.
    setMaxLength(HouseholdFields::typingLimit(which));
}

} // namespace HouseholdDesktop

using HouseholdDesktop::Field;

HouseholdWindow::HouseholdWindow(const Settings& settings, HouseholdReactions& reactions, MessageBoxes& boxes,
                                 QWidget* parent)
    : QDialog(parent), m_settings(settings), m_reactions(reactions), m_boxes(boxes)
{
    setObjectName(QStringLiteral("frmHaushalt"));
    setWindowTitle(QStringLiteral("Gemeinsames Protokoll"));

    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    txtHaushaltDB = new Field(HouseholdField::HaushaltDB, this);
    txtHaushaltDB->setObjectName(QStringLiteral("txtHaushaltDB"));
    // Wide enough for about 48 average characters of a connection string.
    txtHaushaltDB->setMinimumWidth(fontMetrics().averageCharWidth() * 48);
    form->addRow(QStringLiteral("&Datenbank (libpq):"), txtHaushaltDB);
    lblHinweis = new QLabel(QStringLiteral("z. B. host=nas dbname=pegelwart user=familie sslmode=verify-full; leer = aus.\n"
                                           "Das Passwort gehört in ~/.pgpass, nicht hierher."),
                            this);
    lblHinweis->setObjectName(QStringLiteral("lblHinweis"));
    form->addRow(QString(), lblHinweis);
    txtHaushaltName = new Field(HouseholdField::HaushaltName, this);
    txtHaushaltName->setObjectName(QStringLiteral("txtHaushaltName"));
    form->addRow(QStringLiteral("&Name dieses PCs:"), txtHaushaltName);
    lblStatus = new QLabel(QStringLiteral("Gemeinsames Protokoll aus"), this);
    lblStatus->setTextFormat(Qt::PlainText); // the server's own words
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    form->addRow(QStringLiteral("Zustand:"), lblStatus);
    top->addLayout(form);

    auto* bottom = new QHBoxLayout;
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Enter in a field must not close the window before the field is checked.
    cmdOK->setAutoDefault(false);
    bottom->addStretch();
    bottom->addWidget(cmdOK);
    top->addLayout(bottom);

    // Each field checks itself when the focus moves to another control of this window.
    for (Field* f : {txtHaushaltDB, txtHaushaltName})
        f->onLeft = [this, f] { fieldLeft(f); };
    // Hiding runs hideEvent, which settles both fields before the window goes.
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::hide);
}

HouseholdWindow::~HouseholdWindow() = default;

void HouseholdWindow::showWindow()
{
    show();
    raise();
    activateWindow();
}

void HouseholdWindow::setStatus(const QString& text)
{
    lblStatus->setText(text);
    fitHeight();
}

// A top-level window does not follow the height a wrapped label needs at its
// width: a status that wraps to more lines would squeeze the hint and itself.
void HouseholdWindow::fitHeight()
{
    QLayout* l = layout();
    // resize() below raises a resize event that calls back in here; the flag stops that round.
    if (!l || m_fitting)
        return;
    m_fitting = true;
    l->activate();
    // With a wrapping label the layout gives the height needed at the current width; otherwise the
    // plain size hint is used.
    const int needed = l->hasHeightForWidth() ? l->totalHeightForWidth(width()) : l->totalSizeHint().height();
    setMinimumHeight(needed);
    if (height() < needed)
        resize(width(), needed);
    m_fitting = false;
}

void HouseholdWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Narrower, the status may wrap once more; wider, the window may be lower again.
    if (event->size().width() != event->oldSize().width())
        fitHeight();
}

void HouseholdWindow::showEvent(QShowEvent* event)
{
    // Each opening shows the live values, so text left over from an earlier opening is dropped.
    txtHaushaltDB->setText(m_settings[Key::HaushaltDB]);
    txtHaushaltName->setText(m_settings[Key::HaushaltName]);
    QDialog::showEvent(event);
    fitHeight();
}

void HouseholdWindow::hideEvent(QHideEvent* event)
{
    settleFields();
    QDialog::hideEvent(event);
}

void HouseholdWindow::take(Field* field, const QString& text)
{
    field->setText(text);
    // An accepted text equal to the live value raises no reaction, so leaving a field unchanged
    // does nothing.
    if (m_settings[settingOf(field->which())] != text)
        m_reactions.householdFieldAccepted(field->which(), text);
}

void HouseholdWindow::fieldLeft(Field* field)
{
    // While the message box is open the focus leaves the field, which would start this check
    // again; a hidden window checks nothing, as settleFields does that work.
    if (!isVisible() || m_settling)
        return;
    const HouseholdFields::Check c = HouseholdFields::check(field->which(), field->text());
    if (c.accepted)
        take(field, c.text);
    // Only a text that is refused, or accepted with a remark, shows a message; accepted without
    // one ends here.
    if (c.message.isEmpty())
        return;
    m_settling = true;
    // An accepted text with a remark is shown as information, a refusal as a warning.
    m_boxes.show(c.message, programTitle(), c.accepted ? MessageBoxes::Icon::Information : MessageBoxes::Icon::Exclamation,
                 MessageBoxes::Buttons::Ok);
    // The window may have been hidden while the box was open; only a visible one gets the focus
    // back.
    if (!c.accepted && isVisible()) {
        activateWindow();
        field->setFocus(Qt::OtherFocusReason);
    }
    m_settling = false;
}

void HouseholdWindow::settleFields()
{
    for (Field* f : {txtHaushaltDB, txtHaushaltName}) {
        const HouseholdFields::Check c = HouseholdFields::check(f->which(), f->text());
        // A refused text, a password perhaps, is not kept in the field either.
        if (c.accepted)
            take(f, c.text);
        else
            f->setText(m_settings[settingOf(f->which())]);
    }
}
