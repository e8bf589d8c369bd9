#include "forecast/desktop/desktopnotifier.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DesktopNotifier::DesktopNotifier(DBusNotifier& server, std::function<bool(const Notice&)> balloon, QObject* parent)
    : Notifier(parent), m_server(server), m_balloon(std::move(balloon))
{
    connect(&m_server, &DBusNotifier::unavailable, this, &DesktopNotifier::fallBack);
    connect(&m_server, &Notifier::openViewerRequested, this, &Notifier::openViewerRequested);
}

DesktopNotifier::~DesktopNotifier()
{
    delete m_window;
}

void DesktopNotifier::notify(const Notice& notice)
{
    m_server.notify(notice);
}

void DesktopNotifier::fallBack(const Notice& notice)
{
    if (m_balloon && m_balloon(notice))
        return;
    if (!m_window) {
        m_window = new QDialog;
        m_window->setObjectName(QStringLiteral("frmWarnung"));
        m_window->setModal(false);
        // Without a notification server and a tray this window is the only
        // word of the alert: above the program's other windows until it is
        // read, not hidden under the main window that was in front.
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint);
        auto* layout = new QVBoxLayout(m_window);
        m_text = new QLabel(m_window);
        m_text->setObjectName(QStringLiteral("lblWarnung"));
        m_text->setWordWrap(true);
        m_text->setTextFormat(Qt::PlainText);
        m_text->setMinimumWidth(360);
        layout->addWidget(m_text);
        auto* buttons = new QHBoxLayout;
        auto* show = new QPushButton(QStringLiteral("&Verbindungen anzeigen"), m_window);
        show->setObjectName(QStringLiteral("cmdVerbindungen"));
        auto* ok = new QPushButton(QStringLiteral("OK"), m_window);
        ok->setObjectName(QStringLiteral("cmdOK"));
        ok->setDefault(true);
        buttons->addStretch();
        buttons->addWidget(show);
        buttons->addWidget(ok);
        layout->addLayout(buttons);
        connect(ok, &QPushButton::clicked, m_window, &QDialog::hide);
        connect(show, &QPushButton::clicked, this, [this] {
            m_window->hide();
            emit openViewerRequested();
        });
    }
    // One window, the newest notice in it, as the server replaces its own.
    m_window->setWindowTitle(QStringLiteral("Pegelwart: ") + notice.summary);
    m_text->setText(notice.body);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
