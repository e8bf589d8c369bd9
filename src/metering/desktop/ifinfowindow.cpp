#include "metering/desktop/ifinfowindow.h"

#include "common/desktop/readable.h"
#include "metering/ifinfo.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

IfInfoWindow::IfInfoWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmShowIf"));
    setWindowTitle(QStringLiteral("Interface Information"));
    setFixedSize(200, 421); // 3000 x 6315 twips

    txtIfInfo = new QPlainTextEdit(this);
    txtIfInfo->setObjectName(QStringLiteral("txtIfInfo"));
    txtIfInfo->setReadOnly(true);
    txtIfInfo->setGeometry(12, 12, 173, 377); // 180, 180, 2595 x 5655 twips
    txtIfInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtIfInfo->setAccessibleName(QStringLiteral("Werte des gemessenen Adapters"));
    Readable::nameScrollBars(txtIfInfo);

    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setGeometry(62, 392, 75, 24);
    cmdExit->setDefault(true);
    // Hidden, not closed: the tick goes on writing the text.
    connect(cmdExit, &QPushButton::clicked, this, &QDialog::hide);

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void IfInfoWindow::showFigures(const TickFigures& figures)
{
    const QString text = figures.adapterInfo.isEmpty() ? IfInfoText(figures.ifRow) : figures.adapterInfo;
    if (text.isEmpty() || text == m_text)
        return;
    m_text = text;
    // The text field breaks lines at LF; CR LF is the text's own form.
    txtIfInfo->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void IfInfoWindow::showMissing(const QString& note)
{
    // The next figures are written whatever they are.
    m_text.clear();
    if (!note.isEmpty())
        txtIfInfo->setPlainText(note);
}
