#pragma once

// The notification-area icon behind a small interface: QtTrayHost on the
// desktop, a stand-in in tests (offscreen runs have no tray host).

#include <QObject>
#include <QString>

#include <memory>

class QIcon;
class QMenu;
class QSystemTrayIcon;

class TrayHost : public QObject
{
    Q_OBJECT

public:
    // What the user did on the icon. Linux tray hosts report clicks only, never a mere hover.
    enum class Event { LeftClick, Other };

    using QObject::QObject;
    ~TrayHost() override = default;

    // False where the desktop has no notification area.
    virtual bool isAvailable() const = 0;
    // The menu opened by a right click; owned by the caller.
    virtual void setMenu(QMenu* menu) = 0;
    virtual void showIcon(const QIcon& icon, const QString& toolTip) = 0;
    virtual void setToolTip(const QString& toolTip) = 0;
    virtual void hideIcon() = 0;
    virtual bool isIconVisible() const = 0;
    // A balloon at the icon; false where none can be shown (no tray, or the icon is hidden).
    virtual bool showMessage(const QString& title, const QString& text, bool critical)
    {
        Q_UNUSED(title);
        Q_UNUSED(text);
        Q_UNUSED(critical);
        return false;
    }

signals:
    void activated(TrayHost::Event event);
};

class QtTrayHost final : public TrayHost
{
    Q_OBJECT

public:
    explicit QtTrayHost(QObject* parent = nullptr);
    ~QtTrayHost() override;

    bool isAvailable() const override;
    void setMenu(QMenu* menu) override;
    void showIcon(const QIcon& icon, const QString& toolTip) override;
    void setToolTip(const QString& toolTip) override;
    void hideIcon() override;
    bool isIconVisible() const override;
    bool showMessage(const QString& title, const QString& text, bool critical) override;

private:
    QSystemTrayIcon* m_icon;
};
