/*
 * Builds and fills the forecast window frmPrognose: the billing period's figures, the alert
 * settings, the provider correction and the shared-log status. While it is visible it redraws
 * every second and on each change of ForecastCore. Showing it loads the alert fields from the
 * core, and hiding it writes accepted field values back through settleFields. Field filters
 * keystrokes through AlertFields, and leaving an alert field runs fieldLeft, which either stores
 * the cleaned text or shows the message and returns focus. A provider figure goes to the core,
 * which answers with a message, or with an empty text when it took the figure.
 */
#include "forecast/desktop/forecastwindow.h"

#include "common/clock.h"
#include "common/messageboxes.h"
#include "common/textforms.h"
#include "forecast/alerts.h"
#include "forecast/desktop/volumebar.h"
#include "forecast/forecastcore.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ForecastDesktop {

Field::Field(AlertFields::Field which, QWidget* parent) : LeftField(parent), m_which(which) {}

void Field::keyPressEvent(QKeyEvent* event)
{
    // Shortcuts, keys without text and the editing and dialog keys go to QLineEdit unfiltered, so
    // copying, deleting, Enter and Escape keep working.
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString typed = event->text();
    if (shortcut || typed.isEmpty() || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The selection counts as replaced. With a limit of 5, text "12345" and 2 characters selected,
    // 3 remain and one more character fits.
    const bool room = text().size() - selectedText().size() < AlertFields::typingLimit(m_which);
    // A key that yields more than one character is refused like a character AlertFields rejects.
    if (typed.size() == 1 && room && AlertFields::letsThrough(m_which, typed.at(0), text())) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The refused key is accepted and dropped, so it neither edits the text nor goes on to the
    // parent.
    event->accept();
}

} // namespace ForecastDesktop

using ForecastDesktop::Field;

namespace {

QString signedMB(double mb)
{
    // Only zero and up get a plus, since a negative figure already carries its sign: 12.5 MB reads
    // "+12,50 MB".
    return (mb >= 0 ? QStringLiteral("+") : QString()) + mbText(mb);
}

QString mbOfBytes(qint64 bytes)
{
    // Bytes become MB by dividing by 1024 twice: 1572864 bytes give "1,50 MB".
    return mbText(double(bytes) / 1024.0 / 1024.0);
}

} // namespace

ForecastWindow::ForecastWindow(ForecastCore& core, MessageBoxes& boxes, const Clock& clock, QWidget* parent)
    : QDialog(parent), m_core(core), m_boxes(boxes), m_clock(clock)
{
    setObjectName(QStringLiteral("frmPrognose"));
    setWindowTitle(QStringLiteral("Prognose"));
    buildLayout();
    // The timer is only started in showEvent, so a hidden window does no work each second.
    m_everySecond.setInterval(1000);
    connect(&m_everySecond, &QTimer::timeout, this, &ForecastWindow::refresh);
    // Core changes only redraw a visible window, because showEvent redraws on showing anyway.
    connect(&m_core, &ForecastCore::changed, this, [this] {
        if (isVisible())
            refresh();
    });
}

ForecastWindow::~ForecastWindow() = default;

void ForecastWindow::buildLayout()
{
    auto* top = new QVBoxLayout(this);

    auto* period = new QGroupBox(QStringLiteral("Abrechnungszeitraum"), this);
    auto* pv = new QVBoxLayout(period);
    // Each label in the period box is plain text and is stacked in the order of creation, which is
    // its order on screen.
    auto label = [this, pv](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        pv->addWidget(l);
        return l;
    };
    lblZeitraum = label("lblZeitraum");
    lblVerbraucht = label("lblVerbraucht");
    barVolumen = new VolumeBar(this);
    barVolumen->setObjectName(QStringLiteral("barVolumen"));
    barVolumen->setAccessibleName(QStringLiteral("Verbrauch"));
    pv->addWidget(barVolumen);
    lblFrei = label("lblFrei");
    lblHaushalt = label("lblHaushalt");
    // lblHaushalt stays hidden until refresh finds household figures, or pending ones, to report.
    lblHaushalt->hide();
    lblAbgleich = label("lblAbgleich");
    lblKosten = label("lblKosten");
    lblPrognose = label("lblPrognose");
    lblReicht = label("lblReicht");
    lblProTag = label("lblProTag");
    lblRate = label("lblRate");
    top->addWidget(period);

    auto* alerts = new QGroupBox(QStringLiteral("Warnungen"), this);
    auto* af = new QFormLayout(alerts);
    chkWarnungen = new QCheckBox(QStringLiteral("&Warnungen anzeigen"), this);
    chkWarnungen->setObjectName(QStringLiteral("chkWarnungen"));
    af->addRow(chkWarnungen);
    txtWarnProzent = new Field(AlertFields::Field::WarnProzent, this);
    txtWarnProzent->setObjectName(QStringLiteral("txtWarnProzent"));
    af->addRow(QStringLiteral("&Schwellen (% des Freivolumens):"), txtWarnProzent);
    txtBudget = new Field(AlertFields::Field::Budget, this);
    txtBudget->setObjectName(QStringLiteral("txtBudget"));
    af->addRow(QStringLiteral("&Budget in EUR (leer = aus):"), txtBudget);
    top->addWidget(alerts);

    auto* provider = new QGroupBox(QStringLiteral("Abgleich mit dem Anbieter"), this);
    auto* prf = new QFormLayout(provider);
    txtAnbieterMB = new Field(AlertFields::Field::ProviderMB, this);
    txtAnbieterMB->setObjectName(QStringLiteral("txtAnbieterMB"));
    prf->addRow(QStringLiteral("&Volumen laut Anbieter (MB):"), txtAnbieterMB);
    dtpAbgelesen = new QDateEdit(this);
    dtpAbgelesen->setObjectName(QStringLiteral("dtpAbgelesen"));
    dtpAbgelesen->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    dtpAbgelesen->setCalendarPopup(true);
    prf->addRow(QStringLiteral("&abgelesen am:"), dtpAbgelesen);
    auto* prButtons = new QHBoxLayout;
    cmdAbgleich = new QPushButton(QStringLiteral("Ü&bernehmen"), this);
    cmdAbgleich->setObjectName(QStringLiteral("cmdAbgleich"));
    cmdAbgleichLoeschen = new QPushButton(QStringLiteral("Abgleich &verwerfen"), this);
    cmdAbgleichLoeschen->setObjectName(QStringLiteral("cmdAbgleichLoeschen"));
    prButtons->addWidget(cmdAbgleich);
    prButtons->addWidget(cmdAbgleichLoeschen);
    prf->addRow(prButtons);
    top->addWidget(provider);

    auto* shared = new QGroupBox(QStringLiteral("Gemeinsames Protokoll im Haushalt"), this);
    auto* sh = new QHBoxLayout(shared);
    lblProtokoll = new QLabel(QStringLiteral("Gemeinsames Protokoll aus"), this);
    lblProtokoll->setObjectName(QStringLiteral("lblProtokoll"));
    lblProtokoll->setWordWrap(true);
    // The household's status quotes the server and names other PCs: shown as written.
    lblProtokoll->setTextFormat(Qt::PlainText);
    sh->addWidget(lblProtokoll, 1);
    cmdProtokoll = new QPushButton(QStringLiteral("&Einrichten…"), this);
    cmdProtokoll->setObjectName(QStringLiteral("cmdProtokoll"));
    cmdProtokoll->setAutoDefault(false);
    sh->addWidget(cmdProtokoll);
    top->addWidget(shared);

    auto* bottom = new QHBoxLayout;
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setAutoDefault(false);
    bottom->addStretch();
    bottom->addWidget(cmdOK);
    top->addLayout(bottom);
    // Enter in a field must not close the window before the field is checked.
    for (QPushButton* b : {cmdAbgleich, cmdAbgleichLoeschen})
        b->setAutoDefault(false);

    // Only the two alert fields report their leaving. txtAnbieterMB is read only when cmdAbgleich
    // is pressed.
    for (Field* f : {txtWarnProzent, txtBudget})
        f->onLeft = [this, f] { fieldLeft(f); };
    // The handler listens to clicked, not toggled, so setChecked in showEvent does not write the
    // setting back.
    connect(chkWarnungen, &QCheckBox::clicked, this, [this](bool checked) {
        AlertSettings s = m_core.alertSettings();
        // The setting is kept as the text "1" or "0".
        s.Warnungen = checked ? QStringLiteral("1") : QStringLiteral("0");
        m_core.setAlertSettings(s);
    });
    connect(cmdAbgleich, &QPushButton::clicked, this, &ForecastWindow::takeProviderFigure);
    connect(cmdAbgleichLoeschen, &QPushButton::clicked, this, [this] { m_core.clearCorrection(); });
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::hide);
    connect(cmdProtokoll, &QPushButton::clicked, this, &ForecastWindow::sharedLogClicked);
}

void ForecastWindow::setSharedLogStatus(const QString& text)
{
    lblProtokoll->setText(text);
}

void ForecastWindow::showWindow()
{
    show();
    raise();
    activateWindow();
}

void ForecastWindow::showEvent(QShowEvent* event)
{
    // Each show reloads the fields from the stored settings and sets the reading date to today.
    const AlertSettings& s = m_core.alertSettings();
    chkWarnungen->setChecked(s.on());
    txtWarnProzent->setText(s.WarnProzent);
    txtBudget->setText(s.Budget);
    dtpAbgelesen->setDate(m_clock.today());
    refresh();
    // refresh runs before the timer starts, so the window shows figures from its first moment.
    m_everySecond.start();
    QDialog::showEvent(event);
}

void ForecastWindow::hideEvent(QHideEvent* event)
{
    // A value typed but never left is settled here before the timer stops: kept if valid,
    // otherwise the field goes back to the stored value.
    settleFields();
    m_everySecond.stop();
    QDialog::hideEvent(event);
}

void ForecastWindow::fieldLeft(Field* field)
{
    // Leaving a field as the window hides is settleFields' job. m_settling keeps a leave reported
    // while the message box is up from opening a second box.
    if (!isVisible() || m_settling)
        return;
    const AlertFields::Check c = AlertFields::check(field->which(), field->text());
    if (!c.accepted) {
        m_settling = true;
        m_boxes.show(c.message, programTitle(), MessageBoxes::Icon::Information, MessageBoxes::Buttons::Ok);
        // Focus goes back to the field only if the window is still shown after the box.
        if (isVisible()) {
            activateWindow();
            field->setFocus(Qt::OtherFocusReason);
        }
        m_settling = false;
        return;
    }
    // The cleaned text replaces the typed one. The core is told only when the stored value
    // differs, so leaving an unchanged field sets nothing.
    field->setText(c.text);
    AlertSettings s = m_core.alertSettings();
    // value refers into the copy s, so assigning it changes the field's own setting.
    QString& value = field == txtWarnProzent ? s.WarnProzent : s.Budget;
    if (value != c.text) {
        value = c.text;
        m_core.setAlertSettings(s);
    }
}

// Unlike fieldLeft, this shows no message. A rejected entry silently reverts to the stored value,
// and accepted ones go to the core in one setAlertSettings call.
void ForecastWindow::settleFields()
{
    AlertSettings s = m_core.alertSettings();
    bool changed = false;
    for (Field* f : {txtWarnProzent, txtBudget}) {
        QString& value = f == txtWarnProzent ? s.WarnProzent : s.Budget;
        const AlertFields::Check c = AlertFields::check(f->which(), f->text());
        if (!c.accepted) {
            f->setText(value);
            continue;
        }
        f->setText(c.text);
        // changed stays true once any field differs, so a later unchanged field cannot reset it.
        changed = changed || value != c.text;
        value = c.text;
    }
    if (changed)
        m_core.setAlertSettings(s);
}

void ForecastWindow::takeProviderFigure()
{
    // An empty message means the core took the figure, and the field is cleared. On a message the
    // typed text stays and gets focus for correcting.
    const QString message = m_core.enterProviderFigure(txtAnbieterMB->text(), dtpAbgelesen->date());
    if (!message.isEmpty()) {
        m_boxes.show(message, programTitle(), MessageBoxes::Icon::Information, MessageBoxes::Buttons::Ok);
        txtAnbieterMB->setFocus(Qt::OtherFocusReason);
        return;
    }
    txtAnbieterMB->clear();
}

void ForecastWindow::refresh()
{
    // Without figures only the period line changes, and the other labels keep what they showed.
    if (!m_core.hasFigures()) {
        lblZeitraum->setText(QStringLiteral("Noch keine Messung in diesem Zeitraum."));
        return;
    }
    const BillingPeriod& p = m_core.use().period;
    const Tariff& t = m_core.tariff();
    const Forecast f = m_core.forecast();
    // A daysLeft of 1 reads "noch 1 Tag"; any other count reads "Tage".
    lblZeitraum->setText(QStringLiteral("%1 bis %2, noch %3 %4")
                             .arg(TextForms::shortDate(p.periodStart), TextForms::shortDate(p.periodEnd))
                             .arg(f.daysLeft)
                             .arg(f.daysLeft == 1 ? QStringLiteral("Tag") : QStringLiteral("Tage")));
    // With usedMB 6144 of freiVol 8192 the label shows 75 % and the bar gets 0.75, together with
    // the alert thresholds.
    if (t.freiVol > 0.0) {
        lblVerbraucht->setText(QStringLiteral("Verbraucht: %1 von %2 (%3 %)")
                                   .arg(mbText(f.usedMB), mbText(t.freiVol),
                                        TextForms::formatNumber(f.usedMB / t.freiVol * 100.0, 0)));
        lblFrei->setText(QStringLiteral("Frei: ") + mbText(f.freeLeftMB));
        barVolumen->setFigures(f.usedMB / t.freiVol, m_core.alertSettings().thresholds());
        barVolumen->show();
    } else {
        lblVerbraucht->setText(QStringLiteral("Verbraucht: %1 (kein Freivolumen)").arg(mbText(f.usedMB)));
        lblFrei->setText(QStringLiteral("Frei: 0,00 MB"));
        barVolumen->hide();
    }
    // With a shared log the figures above are the line's: this PC's part beside the others'.
    const auto& others = m_core.others();
    lblHaushalt->setVisible(others.has_value());
    if (others) {
        // With a line figure the label splits the line into these PCs and other devices. Without
        // one it counts this PC plus others->pcs, so 2 other PCs give "mit 3 PCs".
        const LineShare share = others->share(m_core.thisPc().vol);
        if (share.hasLine())
            lblHaushalt->setText(QStringLiteral("Leitung %1, davon diese PCs %2, andere Geräte %3")
                                     .arg(mbOfBytes(share.line), mbOfBytes(share.pcs), mbOfBytes(share.otherDevices())));
        else
            lblHaushalt->setText(QStringLiteral("Haushalt mit %1 PCs: davon dieser PC %2, die anderen %3")
                                     .arg(others->pcs + 1)
                                     .arg(mbOfBytes(m_core.thisPc().vol), mbOfBytes(others->vol)));
    }
    // The shared log runs but the others' figures are not read yet: said, and the figures above are this PC's.
    if (!others && m_core.householdPending()) {
        lblHaushalt->setVisible(true);
        // A set correction that does not apply yet waits for the others' figures, and the label
        // says so.
        lblHaushalt->setText(m_core.correction().isSet() && !m_core.correctionApplies()
                                 ? QStringLiteral("Zahlen der anderen PCs liegen noch nicht vor: oben zählt nur "
                                                  "dieser PC, der Abgleich gilt erst mit ihnen.")
                                 : QStringLiteral("Zahlen der anderen PCs liegen noch nicht vor: oben zählt nur "
                                                  "dieser PC."));
    }
    const ProviderCorrection& c = m_core.correction();
    // lblAbgleich shows only while the correction applies; otherwise its old text stays hidden.
    lblAbgleich->setVisible(m_core.correctionApplies());
    if (m_core.correctionApplies())
        lblAbgleich->setText(QStringLiteral("davon Abgleich mit dem Anbieter: %1 (%2 laut Anbieter am %3)")
                                 .arg(signedMB(double(c.bytes) / 1024.0 / 1024.0), mbText(c.providerMB),
                                      TextForms::shortDate(c.readOn)));
    lblKosten->setText(QStringLiteral("Kosten bisher: ") + euroText(f.costsSoFar));
    lblPrognose->setText(QStringLiteral("Bei diesem Verbrauch am Ende: %1, %2")
                             .arg(mbText(f.volumeAtEndMB), euroText(f.costsAtEnd)));
    switch (f.freeVolume) {
    case Forecast::FreeVolume::None:
        lblReicht->setText(QStringLiteral("Kein Freivolumen: jedes MB kostet."));
        lblProTag->clear();
        break;
    case Forecast::FreeVolume::UsedUp:
        lblReicht->setText(QStringLiteral("Freivolumen aufgebraucht."));
        lblProTag->clear();
        break;
    case Forecast::FreeVolume::Lasts:
        lblReicht->setText(QStringLiteral("Freivolumen reicht bis zum Ende des Zeitraums."));
        break;
    case Forecast::FreeVolume::RunsOut:
        lblReicht->setText(QStringLiteral("Freivolumen reicht voraussichtlich bis %1.")
                               .arg(TextForms::shortDate(f.runOutDate())));
        break;
    }
    // The per-day limit appears only where free volume remains; None and UsedUp cleared it above.
    if (f.freeVolume == Forecast::FreeVolume::Lasts || f.freeVolume == Forecast::FreeVolume::RunsOut)
        lblProTag->setText(QStringLiteral("Im Freivolumen bleiben: höchstens %1 pro Tag").arg(mbText(f.perDayLeftMB)));
    const LiveRate::Rate r = m_core.rate();
    // Once household figures are shown above, " (dieser PC)" marks the rate as this PC's own.
    lblRate->setText(QStringLiteral("Jetzt%1: %2 kB/s empfangen, %3 kB/s gesendet")
                         .arg(others ? QStringLiteral(" (dieser PC)") : QString(),TextForms::formatNumber(r.rxKBs, 1), TextForms::formatNumber(r.txKBs, 1)));
}
