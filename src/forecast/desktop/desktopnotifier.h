#pragma once

// How the desktop tells of an alert: the notification server; where none
// answers, the tray's balloon; where there is no tray either, one window
// that shows the newest notice and is never modal.

#include "forecast/notifier.h"

#include <QPointer>

#include <functional>

class QDialog;
class QLabel;

class DesktopNotifier final : public Notifier
{
    Q_OBJECT

public:
    // `balloon` shows a notice at the tray icon; false where there is no tray.
    DesktopNotifier(DBusNotifier& server, std::function<bool(const Notice&)> balloon, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    void notify(const Notice& notice) override;

    // The fallback window; null until a notice needed it.
    QDialog* noticeWindow() const { return m_window; }

private:
    void fallBack(const Notice& notice);

    DBusNotifier& m_server;
    std::function<bool(const Notice&)> m_balloon;
    QPointer<QDialog> m_window;
    QLabel* m_text = nullptr;
};
