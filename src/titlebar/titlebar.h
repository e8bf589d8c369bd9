#pragma once

// The overlay: the tool's figures appended to the title of the window in
// front, " - " between the window's own title and the figures. It follows the
// front window only when called: the metering tick calls ShowCostsInTitle on
// every display refresh while the option is ticked, unticking calls it with
// an empty text, and the shut-down calls RestoreTitle.

#include "metering/tickfigures.h"
#include "titlebar/windowsystem.h"

#include <QString>

class Titlebar
{
public:
    explicit Titlebar(WindowSystem& windows) : m_windows(windows) {}
    // Whatever way the program ends, the decorated window gets its title back.
    ~Titlebar() { RestoreTitle(); }
    Titlebar(const Titlebar&) = delete;
    Titlebar& operator=(const Titlebar&) = delete;

    // Decorates the front window with `text`, giving the previously decorated
    // window its own title back when another one has come to the front. An
    // empty text takes the overlay away.
    void ShowCostsInTitle(const QString& text);
    // The display step of a tick: its title text, while the option is ticked.
    void showFigures(const TickFigures& figures)
    {
        if (!figures.titleText.isEmpty())
            ShowCostsInTitle(figures.titleText);
    }

    // The last decorated window gets its own title back, wherever the user
    // works now, and the overlay forgets it. For the shut-down: returns once
    // the desktop has carried the title out, so it holds when the process
    // ends right after.
    void RestoreTitle();

    WindowHandle foreWnd() const { return m_foreWnd; }
    WindowHandle titleWnd() const { return m_titleWnd; }
    const QString& baseTitle() const { return m_baseTitle; }
    qint16 baseTitleLen() const { return m_baseTitleLen; }

    // A title as the overlay keeps it: at most kTitleReadChars characters
    // (a character outside the BMP counts once and is never split), trailing
    // blanks removed.
    static QString ownTitleForm(const QString& title);

    // `title` without the figures a run of ours appended and could not take
    // back (killed, or the desktop gone first): " - " and the tick's title
    // text at its end, as often as it is there.
    static QString withoutOurFigures(const QString& title);

    // The caption of the tool's own period dialog, whose title is never changed.
    static QString untouchedTitle() { return QStringLiteral("Benutzerdefinierter Zeitraum"); }

private:
    // The window's title in its own-title form; empty when it has none.
    QString readTitle(WindowHandle window);
    // `title` is the window's own title and shows as such.
    void adoptTitle(WindowHandle window, const QString& title);
    // Whether `title`, read from titleWnd, still shows baseTitle with or
    // without our figures, rather than a title the window set itself since.
    bool showsOwnTitleOrOverlay(const QString& title) const;
    // titleWnd gets baseTitle back, unless it has set a title of its own
    // meanwhile or is gone.
    void restoreTitleWnd();
    void decorate(const QString& text);
    void undecorate();

    WindowSystem& m_windows;
    WindowHandle m_foreWnd = 0;
    WindowHandle m_titleWnd = 0;
    QString m_baseTitle;
    qint16 m_baseTitleLen = 0;
    // Whether titleWnd carries figures we wrote, and that title in own-title
    // form: reading it back tells our decoration from a title the window set
    // itself.
    bool m_decorated = false;
    QString m_shownTitle;
};
