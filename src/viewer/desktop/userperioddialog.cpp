/*
 * Builds the modal dialog for a user-defined period and runs it: ask presets the two date pickers,
 * blocks in exec, and hands back both dates only if OK passed the order check in cmdOK_Click.
 * m_loaded decides whether the pickers are preset again, and only closeEvent clears it, so OK and
 * Cancel leave the last dates in place for the next call. m_periodValid is cleared before each
 * showing and by reject, and is set only by a valid OK.
 */
#include "viewer/desktop/userperioddialog.h"

#include "common/desktop/readable.h"
#include "common/messageboxes.h"
#include "common/desktop/twips.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace {

// Boxed, bold, centred caption on white; auto-fill is what makes the label paint its Window colour
// at all.
QLabel* makeCaption(QWidget* parent, const QString& name, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(12);
    font.setBold(true);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, Qt::white);
    label->setPalette(pal);
    label->setAutoFillBackground(true);
    label->setFrameShape(QFrame::Box);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(place);
    return label;
}

// Date picker that shows and parses days as dd.MM.yyyy in the German locale, with a calendar to
// drop down.
QDateEdit* makePicker(QWidget* parent, const QString& name, const QRect& place)
{
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    picker->setLocale(QLocale(QLocale::German, QLocale::Germany));
    picker->setGeometry(place);
    return picker;
}

} // namespace

UserPeriodDialog::UserPeriodDialog(MessageBoxes& boxes, QWidget* parent) : QDialog(parent), m_boxes(boxes)
{
    setObjectName(QStringLiteral("frmUserPeriod"));
    setWindowTitle(QStringLiteral("Benutzerdefinierter Zeitraum"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    // Fixed in twips, so the user cannot resize the dialog, and every control below is placed at
    // absolute twip positions inside it.
    setFixedSize(tw(3045), tw(1905));

    auto* fraMain = new QFrame(this);
    fraMain->setObjectName(QStringLiteral("fraMain"));
    fraMain->setGeometry(twRect(0, -60, 3015, 1935));
    auto* fraPeriodSelect = new QFrame(fraMain);
    fraPeriodSelect->setObjectName(QStringLiteral("fraPeriodSelect"));
    fraPeriodSelect->setFrameShape(QFrame::StyledPanel);
    fraPeriodSelect->setGeometry(twRect(120, 120, 2775, 1275));
    QLabel* lblVon =
        makeCaption(fraPeriodSelect, QStringLiteral("lblVon"), QStringLiteral(" Von :"), twRect(120, 300, 1155, 315));
    QLabel* lblBis =
        makeCaption(fraPeriodSelect, QStringLiteral("lblBis"), QStringLiteral(" Bis  :"), twRect(120, 780, 1155, 315));
    DTPickerFrom = makePicker(fraPeriodSelect, QStringLiteral("DTPickerFrom"), twRect(1500, 300, 1155, 315));
    DTPickerTo = makePicker(fraPeriodSelect, QStringLiteral("DTPickerTo"), twRect(1500, 780, 1155, 315));
    lblVon->setBuddy(DTPickerFrom);
    lblBis->setBuddy(DTPickerTo);
    // A date picker narrower than its date grows to the left, into its caption's spare room.
    for (auto [caption, picker] : {std::pair{lblVon, DTPickerFrom}, std::pair{lblBis, DTPickerTo}}) {
        // Example: a picker 77 px wide whose hint asks for 100 gets extra 23; if its caption is 77
        // wide and needs 60, spare is 17, so the caption gives up 17 and the picker moves 17 left
        // and widens by 23, unless that would reach past two pixels before the frame's right edge.
        const int extra = picker->sizeHint().width() - picker->width();
        if (extra <= 0)
            continue;
        const int spare = std::max(0, caption->width() - caption->sizeHint().width());
        const int take = std::min(extra, spare);
        caption->resize(caption->width() - take, caption->height());
        picker->setGeometry(picker->x() - take, picker->y(),
                            std::min(picker->width() + extra, fraPeriodSelect->width() - 2 - (picker->x() - take)),
                            picker->height());
    }

    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), fraMain);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Only OK is the default button, so Enter confirms even while Cancel has the focus.
    cmdCancel->setAutoDefault(false);
    cmdCancel->setGeometry(twRect(240, 1500, 1155, 315));
    cmdOK = new QPushButton(QStringLiteral("&OK"), fraMain);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setGeometry(twRect(1620, 1500, 1155, 315));

    Readable::fitTexts(this);
    connect(cmdOK, &QPushButton::clicked, this, &UserPeriodDialog::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &UserPeriodDialog::reject);
}

std::optional<DateRange> UserPeriodDialog::ask(const DateRange& billingPeriod)
{
    if (!m_loaded) {
        DTPickerFrom->setDate(billingPeriod.first);
        DTPickerTo->setDate(billingPeriod.last);
        m_loaded = true;
    }
    // Cleared before each showing, so leaving the dialog any way but a valid OK yields no period.
    m_periodValid = false;
    exec();
    if (!m_periodValid)
        return std::nullopt;
    return DateRange{DTPickerFrom->date(), DTPickerTo->date()};
}

void UserPeriodDialog::cmdOK_Click()
{
    // Equal dates pass as a one-day period; a start after the end shows the message and keeps the
    // dialog open.
    if (DTPickerFrom->date() > DTPickerTo->date()) {
        m_boxes.inform(QStringLiteral("Start-Datum liegt hinter Ende-Datum !\nBitte korrigieren..."),
                       QStringLiteral("Fehler !"), MessageBoxes::Icon::Information);
        return;
    }
    m_periodValid = true;
    accept();
}

void UserPeriodDialog::reject()
{
    m_periodValid = false;
    QDialog::reject();
}

void UserPeriodDialog::closeEvent(QCloseEvent* event)
{
    // Closed with the close box: the next showing starts from the billing period again.
    m_loaded = false;
    // QDialog's own close handling rejects a visible dialog, so the close box also passes through
    // reject and leaves m_periodValid false.
    QDialog::closeEvent(event);
}
