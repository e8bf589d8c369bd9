/*
 * Shows each MessageBoxes request as an application-modal QMessageBox, mapping icons, buttons and
 * answers between the two sets of enums. While a notice (an Ok box) is open, its caption and text
 * are kept in m_openNotices, so a repeat of it returns Ok at once instead of opening a second box;
 * Yes/No questions are never filtered.
 */
#include "app/qtmessageboxes.h"

#include <QMessageBox>

namespace {

// MessageBoxes::Icon::None breaks out of the switch and ends as NoIcon.
QMessageBox::Icon toQt(MessageBoxes::Icon icon)
{
    switch (icon) {
    case MessageBoxes::Icon::Information:
        return QMessageBox::Information;
    case MessageBoxes::Icon::Exclamation:
        return QMessageBox::Warning;
    case MessageBoxes::Icon::Question:
        return QMessageBox::Question;
    case MessageBoxes::Icon::Critical:
        return QMessageBox::Critical;
    case MessageBoxes::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

MessageBoxes::Answer QtMessageBoxes::show(const QString& text, const QString& caption, Icon icon,
                                          Buttons buttons, bool systemModal)
{
    const bool yesNo = buttons == Buttons::YesNo;
    const std::pair<QString, QString> notice{caption, text};
    // The caller of the repeat gets Ok without waiting, while the first box still waits for the
    // user.
    if (!yesNo && m_openNotices.contains(notice))
        return Answer::Ok;
    QMessageBox box(toQt(icon), caption, text, yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box.setObjectName(QStringLiteral("messageBox"));
    // Texts carry names from outside (adapters, routers, other PCs, servers):
    // markup in them is shown as written, never as a link.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    if (systemModal)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (yesNo) {
        box.setDefaultButton(QMessageBox::Yes);
        // Escape and the close box count as No.
        box.setEscapeButton(QMessageBox::No);
    }
    // Recorded just before exec(), whose event loop keeps timers running that may call show()
    // again with the same notice.
    if (!yesNo)
        m_openNotices.append(notice);
    const int result = box.exec();
    if (!yesNo) {
        m_openNotices.removeOne(notice);
        return Answer::Ok;
    }
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}
