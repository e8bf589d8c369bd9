#include "titlebar/titlebar.h"

#include <QRegularExpression>

namespace {

const QString kSeparator = QStringLiteral(" - ");

// Characters counted as code points; a surrogate pair is one character.
qsizetype codePoints(const QString& s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (!(s.at(i).isLowSurrogate() && i > 0 && s.at(i - 1).isHighSurrogate()))
            ++n;
    }
    return n;
}

} // namespace

QString Titlebar::ownTitleForm(const QString& title)
{
    qsizetype end = 0;
    for (int chars = 0; end < title.size() && chars < WindowSystem::kTitleReadChars; ++chars) {
        const bool pair = title.at(end).isHighSurrogate() && end + 1 < title.size() &&
                          title.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    while (end > 0 && title.at(end - 1) == QLatin1Char(' '))
        --end;
    return title.left(end);
}

QString Titlebar::readTitle(WindowHandle window)
{
    return window ? ownTitleForm(m_windows.windowTitle(window)) : QString();
}

QString Titlebar::withoutOurFigures(const QString& title)
{
    // The tick's title text: "12,3 kB - 0,0012 € / 45,6 kB - 0,01 €".
    static const QRegularExpression figures(QStringLiteral(
        " - \\d+,\\d kB - \\d+,\\d{4} € / \\d+,\\d kB - \\d+,\\d{2} €$"));
    QString own = title;
    for (QRegularExpressionMatch m = figures.match(own); m.hasMatch() && m.capturedStart() > 0;
         m = figures.match(own))
        own.truncate(m.capturedStart());
    return own;
}

void Titlebar::adoptTitle(WindowHandle window, const QString& title)
{
    m_titleWnd = window;
    m_baseTitle = withoutOurFigures(title);
    m_baseTitleLen = qint16(codePoints(m_baseTitle));
    // Figures left by an earlier run are ours to take back.
    m_decorated = m_baseTitle != title;
    m_shownTitle = title;
}

bool Titlebar::showsOwnTitleOrOverlay(const QString& title) const
{
    // The last alternative keeps a window that adds to our decoration from
    // ever getting the figures twice.
    return title == m_shownTitle || title == m_baseTitle || title.startsWith(m_baseTitle + kSeparator);
}

void Titlebar::decorate(const QString& text)
{
    const QString title = m_baseTitle + kSeparator + text;
    m_windows.setWindowTitle(m_titleWnd, title);
    m_decorated = true;
    m_shownTitle = ownTitleForm(title);
}

void Titlebar::undecorate()
{
    m_windows.setWindowTitle(m_titleWnd, m_baseTitle);
    m_decorated = false;
    m_shownTitle = m_baseTitle;
}

void Titlebar::restoreTitleWnd()
{
    if (!m_decorated)
        return;
    const QString current = readTitle(m_titleWnd);
    if (current.isEmpty())
        return; // gone, or it cleared its title: nothing of ours shows
    if (showsOwnTitleOrOverlay(current))
        undecorate();
    else
        m_decorated = false; // it has set a title of its own since
}

void Titlebar::ShowCostsInTitle(const QString& text)
{
    m_foreWnd = m_windows.foregroundWindow();

    if (m_titleWnd != 0 && m_titleWnd == m_foreWnd && m_baseTitleLen > 0) {
        // The same window as last time. A title that is neither ours nor its
        // previous own one was set by the window itself: that is its own title now.
        const QString current = readTitle(m_foreWnd);
        if (current.isEmpty())
            return;
        if (!showsOwnTitleOrOverlay(current))
            adoptTitle(m_foreWnd, current);
    } else {
        // Another window is in front: the previous one gets its own title back.
        if (m_titleWnd != 0)
            restoreTitleWnd();
        // A front window without a title is never decorated; the previous
        // window stays titleWnd.
        const QString current = readTitle(m_foreWnd);
        if (current.isEmpty())
            return;
        adoptTitle(m_foreWnd, current);
    }

    if (m_baseTitle == untouchedTitle())
        return;
    if (!text.isEmpty())
        decorate(text);
    else if (m_decorated)
        undecorate();
}

void Titlebar::RestoreTitle()
{
    if (m_titleWnd != 0) {
        restoreTitleWnd();
        m_windows.sync();
    }
    m_foreWnd = 0;
    m_titleWnd = 0;
    m_baseTitle.clear();
    m_baseTitleLen = 0;
    m_decorated = false;
    m_shownTitle.clear();
}
