/*
 * Shows the engine's live settings in a fixed-size tool dialog and passes the user's accepted
 * edits on through OptionsReactions. Leaving a field queues checkField, which rewrites or refuses
 * the text. settleFields does the same for every changed field when OK or reject hides the window.
 * Each show reloads the fields and switches from Settings and refills the adapter list from the
 * reader. m_lastSelected carries the user's pick by name across refills.
 */
#include "settings/desktop/optionswindow.h"

#include "common/messageboxes.h"
#include "settings/desktop/optionwidgets.h"
#include "settings/optionfields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

#include <utility>

using OptionsDesktop::Field;

namespace {

// Index into m_fields: buildLayout stores each field at its TextSetting value.
size_t slot(TextSetting which)
{
    return static_cast<size_t>(which);
}

} // namespace

OptionsWindow::OptionsWindow(const Settings& settings, OptionsReactions& reactions, MessageBoxes& boxes,
                             AdapterListReader readAdapters, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_settings(settings), m_reactions(reactions), m_boxes(boxes), m_readAdapters(std::move(readAdapters))
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Optionen"));
    setFixedSize(449, 232); // 6735 x 3480 twips
    buildLayout();

    for (Field* field : m_fields)
        field->onLeft = [this, which = field->which()] { fieldLeft(which); };
    // Switch(i) relies on buildLayout storing each box at its Switch value's index, so box i
    // reports the switch of the same number.
    for (size_t i = 0; i < m_checks.size(); ++i)
        connect(m_checks[i], &QCheckBox::clicked, this,
                [this, i](bool checked) { m_reactions.switchClicked(Switch(i), checked); });
    connect(cbxAdapter, &QComboBox::activated, this, &OptionsWindow::adapterActivated);
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        settleFields();
        hide();
        emit cmdOKClicked();
    });
    connect(cmdShowIf, &QPushButton::clicked, this, &OptionsWindow::cmdShowIfClicked);

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    showSettings();
}

OptionsWindow::~OptionsWindow() = default;

void OptionsWindow::showSettings()
{
    for (Field* field : m_fields)
        field->setText(m_settings[settingOf(field->which())]);
    for (size_t i = 0; i < m_checks.size(); ++i)
        m_checks[i]->setChecked(m_settings.isOn(Switch(i)));
}

void OptionsWindow::showAdapters(const QStringList& adapters, int index)
{
    {
        const QSignalBlocker block(cbxAdapter);
        cbxAdapter->clear();
        cbxAdapter->addItems(adapters);
    }
    selectAdapter(index);
}

void OptionsWindow::reject()
{
    settleFields();
    hide();
}

void OptionsWindow::showEvent(QShowEvent* event)
{
    showSettings();
    // The list shows the adapters as they are now, the chosen one selected by
    // its name; a pick not yet named by a reading by its entry.
    quint32 chosen = 0;
    // When the table cannot be read, the list and its selection stay as they were.
    if (refillAdapters(&chosen)) {
        // chosen is 1-based with 0 for none: chosen 3 selects entry 2. With no adapter chosen and
        // no earlier pick, nothing is selected. An earlier pick missing from the new list gets
        // findText's -1, so nothing is selected either.
        selectAdapter(chosen > 0                 ? int(chosen) - 1
                      : m_lastSelected.isNull() ? -1
                                                : cbxAdapter->findText(m_lastSelected, Qt::MatchExactly));
    }
    QDialog::showEvent(event);
}

void OptionsWindow::fieldLeft(TextSetting which)
{
    if (m_settling)
        return;
    // After the focus has moved on: a box shown inside the focus change would be shown in its midst.
    QMetaObject::invokeMethod(this, [this, which] { checkField(which); }, Qt::QueuedConnection);
}

void OptionsWindow::checkField(TextSetting which)
{
    Field* field = m_fields[slot(which)];
    // Hidden meanwhile (OK, Escape, close box): the hiding has settled the field.
    if (!isVisible() || m_settling)
        return;
    // An accepted text may come back rewritten, and the field then shows that form; a refused one
    // comes back as typed.
    const OptionFields::Check c = OptionFields::check(which, field->text());
    if (field->text() != c.text)
        field->setText(c.text);
    if (c.accepted) {
        m_reactions.textAccepted(which, c.text);
        return;
    }
    // The message box may move the focus out of the field and back into it; while m_settling is
    // set, those moves start no check of their own.
    m_settling = true;
    m_boxes.show(c.message, programTitle(), MessageBoxes::Icon::Information, MessageBoxes::Buttons::Ok);
    // The box may be answered after the window was hidden; only a visible window takes the focus
    // back to the failing field.
    if (isVisible()) {
        activateWindow();
        field->setFocus(Qt::OtherFocusReason);
    }
    m_settling = false;
}

void OptionsWindow::settleFields()
{
    for (Field* field : m_fields) {
        const QString& live = m_settings[settingOf(field->which())];
        // Unchanged fields report nothing, so closing without edits sends no textAccepted.
        if (field->text() == live)
            continue;
        const OptionFields::Check c = OptionFields::check(field->which(), field->text());
        if (!c.accepted) {
            field->setText(live);
            continue;
        }
        field->setText(c.text);
        m_reactions.textAccepted(field->which(), c.text);
    }
}

void OptionsWindow::spun(TextSetting which, int value)
{
    // The billing day's spinner only changes the text; it takes effect through the field's check.
    if (which != TextSetting::AbTag)
        m_reactions.intervalSpun(which, value);
}

void OptionsWindow::adapterActivated(int index)
{
    // The user picked from the list as it was shown; the adapter is the one of that name.
    const QString picked = cbxAdapter->itemText(index);
    const QString before = m_lastSelected;
    // Unreadable table: the index stays as picked in the list the user saw.
    if (!refillAdapters()) {
        selectAdapter(index);
    } else {
        const int now = cbxAdapter->findText(picked, Qt::MatchExactly);
        if (now < 0) {
            // Gone meanwhile: the choice stays as it was.
            selectAdapter(cbxAdapter->findText(before, Qt::MatchExactly));
            return;
        }
        selectAdapter(now);
    }
    m_reactions.adapterPicked(cbxAdapter->currentIndex());
}

bool OptionsWindow::refillAdapters(quint32* chosen)
{
    const std::optional<AdapterList> list = m_readAdapters();
    if (!list)
        return false;
    const QSignalBlocker block(cbxAdapter);
    cbxAdapter->clear();
    cbxAdapter->addItems(list->entries);
    // A refill selects nothing; the caller chooses the entry, by position or by name.
    cbxAdapter->setCurrentIndex(-1);
    if (chosen)
        *chosen = list->chosen;
    return true;
}

void OptionsWindow::selectAdapter(int index)
{
    const QSignalBlocker block(cbxAdapter);
    // Any index outside the list clears the selection.
    cbxAdapter->setCurrentIndex(index >= 0 && index < cbxAdapter->count() ? index : -1);
    // A cleared selection keeps the previous name, so a later refill can still find the last pick.
    if (cbxAdapter->currentIndex() >= 0)
        m_lastSelected = cbxAdapter->currentText();
}
