// The controls of frmOptions and their places. Places are in twips, the unit
// the window was drawn in; 15 twips make one pixel.

#include "common/desktop/readable.h"
#include "settings/desktop/optionswindow.h"
#include "settings/desktop/optionwidgets.h"
#include "settings/optionfields.h"
#include "common/desktop/twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <iterator>

using OptionsDesktop::Field;
using OptionsDesktop::UpDown;

namespace {

const QColor FieldBack(0xD8, 0xD8, 0xD8);

void setBack(QWidget* w, QPalette::ColorRole role)
{
    QPalette pal = w->palette();
    pal.setColor(role, FieldBack);
    w->setPalette(pal);
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption, int left, int top)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->adjustSize();
    label->move(tw(left), tw(top));
    // Never beyond its parent's right edge; buildLayout() finds it room or a smaller font.
    label->resize(std::min(label->width(), parent->width() - 4 - label->x()), label->height());
    return label;
}

struct FieldPlace
{
    TextSetting which;
    const char* name;
    const char* tip;
    bool tariffLook; // "Times New Roman" 9 pt, centred
    QRect place;
};

} // namespace

void OptionsWindow::buildLayout()
{
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);
    auto* fraOptionen = new QGroupBox(QStringLiteral("Gebühren / Abrechnung"), this);
    fraOptionen->setObjectName(QStringLiteral("fraOptionen"));
    fraOptionen->setGeometry(twRect(420, 360, 2655, 2055));

    // Each field's caption, in the fields' order below.
    QLabel* captions[6] = {
        makeLabel(fraOptionen, "lblGrundGeb", QStringLiteral("Grundgebühr"), 240, 360),
        makeLabel(fraOptionen, "lblPreisMB", QStringLiteral("EUR / MB"), 1500, 360),
        makeLabel(fraOptionen, "lblFreiVol", QStringLiteral("Freivolumen (MB)"), 120, 1140),
        makeLabel(fraOptionen, "lblAbTag", QStringLiteral("Abrechnung"), 1440, 1140),
        makeLabel(this, "lblReadIfInt", QStringLiteral("Interface Intervall (ms) :"), 600, 2670),
        makeLabel(this, "lblBAKInt", QStringLiteral("Daten Backup - Intervall  (s) :"), 180, 3090),
    };

    // In the order the Tab key visits them.
    const FieldPlace fields[6] = {
        {TextSetting::GrundGeb, "txtGrundGeb", "Grundgebühr pro Abrechnungsmonat", true,
         twRect(300, 660, 795, 315)},
        {TextSetting::PreisMB, "txtPreisMB", "Kosten des Datenvolumens in Euro pro Megabyte", true,
         twRect(1560, 660, 795, 315)},
        {TextSetting::FreiVol, "txtFreiVol", "Freivolumen pro Abrechnungsmonat", true,
         twRect(300, 1440, 795, 315)},
        {TextSetting::AbTag, "txtAbTag", "Erster Tag der Abrechnungsperiode", true, twRect(1560, 1440, 645, 330)},
        {TextSetting::ReadIfInt, "txtReadIfInt", "Zeit in Millisekunden für Abfrage des Netzwerkadapters", false,
         twRect(2340, 2610, 525, 315)},
        {TextSetting::BAKInt, "txtBAKInt",
         "Zeit in Sekunden für Zwischenspeicherung der aktuellen Verbindungsdaten in Registry (Backup)", false,
         twRect(2340, 3030, 525, 315)},
    };
    for (size_t i = 0; i < std::size(fields); ++i) {
        const FieldPlace& f = fields[i];
        QWidget* parent = f.tariffLook ? static_cast<QWidget*>(fraOptionen) : this;
        auto* field = new Field(f.which, parent);
        field->setObjectName(QString::fromLatin1(f.name));
        field->setToolTip(QString::fromUtf8(f.tip));
        field->setGeometry(f.place);
        setBack(field, QPalette::Base);
        if (f.tariffLook) {
            QFont font(QStringLiteral("Times New Roman"));
            font.setPointSizeF(9);
            font.setStyleHint(QFont::Serif);
            field->setFont(font);
            field->setAlignment(Qt::AlignCenter);
        }
        m_fields[static_cast<size_t>(f.which)] = field;
        // The caption names the field for a screen reader.
        captions[i]->setBuddy(field);
    }

    // Each spinner sits at its field's right edge, as high as the field.
    const std::pair<TextSetting, const char*> spinners[3] = {{TextSetting::AbTag, "UpDownAbTag"},
                                                             {TextSetting::ReadIfInt, "UpDownReadIfInt"},
                                                             {TextSetting::BAKInt, "UpDownBAKInt"}};
    for (const auto& [which, name] : spinners) {
        Field* field = m_fields[static_cast<size_t>(which)];
        auto* upDown = new UpDown(*field, field->parentWidget());
        upDown->setObjectName(QString::fromLatin1(name));
        upDown->setGeometry(field->geometry().right() + 1, field->y(), 17, field->height());
        upDown->onSpun = [this, which = which](int value) { spun(which, value); };
        const QLabel* caption = *std::find_if(std::begin(captions), std::end(captions),
                                              [field](const QLabel* l) { return l->buddy() == field; });
        upDown->setAccessibleName(Readable::shownText(caption->text()));
    }

    struct CheckPlace
    {
        Switch which;
        const char* name;
        const char* labelName;
        const char* caption;
        int top;
    };
    const CheckPlace checks[4] = {
        {Switch::Titlebar, "chkTitlebar", "lblTitlebar", "&Gebühren in Titelleisten einblenden", 480},
        {Switch::TimeSync, "chkTimeSync", "lblZeitSync", "&Rechnerzeit über Internet stellen", 720},
        {Switch::HideToTray, "chkHideToTray", "lblHideToTray", "&Minimieren in Tray", 960},
        {Switch::Autostart, "chkAutostart", "lblAutostart", "Automatisch bei der &Anmeldung starten", 1200},
    };
    for (const CheckPlace& c : checks) {
        // A bare box with its text in a label to the right.
        auto* box = new QCheckBox(this);
        box->setObjectName(QString::fromLatin1(c.name));
        box->setGeometry(twRect(3480, c.top, 195, 195).adjusted(0, 0, 2, 2));
        setBack(box, QPalette::Base);
        QLabel* label = makeLabel(this, c.labelName, QString::fromUtf8(c.caption), 3480 + 255, c.top);
        label->move(label->x(), box->geometry().center().y() - label->height() / 2);
        // The box carries its caption: named by it, ticked by a click on it or its mnemonic.
        label->setBuddy(box);
        Readable::clickThroughCaption(label);
        m_checks[static_cast<size_t>(c.which)] = box;
    }

    QLabel* label3 = makeLabel(this, "Label3", QStringLiteral("Adapter :"), 3490, 1560);
    cbxAdapter = new QComboBox(this);
    label3->setBuddy(cbxAdapter);
    cbxAdapter->setObjectName(QStringLiteral("cbxAdapter"));
    cbxAdapter->setEditable(false);
    cbxAdapter->setGeometry(tw(3480), tw(1800), tw(2895), cbxAdapter->sizeHint().height());

    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twRect(3540, 2940, 1275, 375));
    cmdOK->setDefault(true);
    cmdShowIf = new QPushButton(QStringLiteral("Interface &Info"), this);
    cmdShowIf->setObjectName(QStringLiteral("cmdShowIf"));
    cmdShowIf->setGeometry(twRect(5100, 2940, 1275, 375));
    cmdShowIf->setAutoDefault(false);

    // Drawn for a smaller font: a caption ends before the control beside it,
    // and where its text then does not fit, it takes the free room or a smaller font.
    for (QLabel* caption : findChildren<QLabel*>()) {
        Readable::clipToNextOnRow(caption, 4);
        Readable::fit(caption);
    }
    Readable::fitTexts(this);
}
