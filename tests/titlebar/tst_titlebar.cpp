// The overlay over scripted windows, and the text it appends.

#include "support/scriptedwindowsystem.h"
#include "titlebar/titlebar.h"

#include <QTest>

using Titles = QMap<QString, QString>;

namespace {

// Windows are named by one letter; "-" is no window at all.
WindowHandle handle(const QString& name)
{
    // "-" becomes handle 0, the value for no window at all; any other name becomes the UTF-16 code
    // of its first character, so "A" is handle 65 and only the first letter of a name tells
    // windows apart.
    return name == QLatin1String("-") ? 0 : WindowHandle(name.at(0).unicode());
}

// The period dialog's title, used both to open window Z and to expect it unchanged in the row that
// checks the dialog keeps its title.
const QString kZeitraum = QStringLiteral("Benutzerdefinierter Zeitraum");

} // namespace

// Each row of steps_data gives a set of windows and a script; steps plays that script against one
// Titlebar over a ScriptedWindowSystem.
class TstTitlebar : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
};

// Each row opens its windows and runs a script of lines:
//   front X          X comes to the front ("front -": none does)
//   show TEXT        a display refresh with TEXT ("show" alone: the box unticked)
//   restore          the shut-down
//   rename X TITLE   the window sets a title of its own
//   close X          the window goes
//   expect X TITLE   X's title now ("expect X" alone: an empty title)
//   len N            baseTitleLen now
//   synced           every title set so far was waited for
// Windows listed in `untouched` must never have had a title set.
void TstTitlebar::steps_data()
{
    QTest::addColumn<Titles>("windows");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("untouched");

    // The pair most rows open; B is the second window brought to the front when a row needs one.
    const Titles ab{{QStringLiteral("A"), QStringLiteral("Editor")}, {QStringLiteral("B"), QStringLiteral("Browser")}};
    // Builds a QStringList from C string literals, decoding them as UTF-8 so that script lines
    // such as "[geändert]" keep their umlaut.
    auto lines = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* l : list)
            out << QString::fromUtf8(l);
        return out;
    };

    // len 6 is the length of "Editor", the base the figures follow; the second show replaces the "
    // - 1 kB" suffix instead of adding a second one, and B stays untouched.
    QTest::newRow("same window twice: one overlay, the latest")
        << ab << lines({"front A", "show 1 kB", "expect A Editor - 1 kB", "len 6", "show 2 kB", "expect A Editor - 2 kB"})
        << QStringList{QStringLiteral("B")};
    // A loses its figures on the next show, not at the change of front window: right after "front
    // B" it still reads "Editor - 1 kB".
    QTest::newRow("switch A to B")
        << ab
        << lines({"front A", "show 1 kB", "front B", "expect A Editor - 1 kB", "show 2 kB", "expect A Editor",
                  "expect B Browser - 2 kB"})
        << QStringList{};
    // A title the decorated window sets itself becomes its new base; once B is in front, A gets
    // "Suche - Ergebnisse" back rather than "Editor".
    QTest::newRow("window renames itself: new title carries it and comes back")
        << ab
        << lines({"front A", "show 1 kB", "rename A Suche - Ergebnisse", "show 2 kB",
                  "expect A Suche - Ergebnisse - 2 kB", "front B", "show 3 kB", "expect A Suche - Ergebnisse"})
        << QStringList{};
    // "Doc 2" starts with the old base "Doc", yet len 5 shows the whole new title is taken as the
    // base.
    QTest::newRow("new title begins with the previous one")
        << Titles{{QStringLiteral("A"), QStringLiteral("Doc")}, {QStringLiteral("B"), QStringLiteral("Browser")}}
        << lines({"front A", "show 1 kB", "rename A Doc 2", "show 2 kB", "expect A Doc 2 - 2 kB", "len 5",
                  "front B", "show 3 kB", "expect A Doc 2"})
        << QStringList{};
    // The window's own title here still starts with the last figures; the next show rebuilds from
    // "Editor" and drops " - 1 kB [geändert]" instead of appending after it.
    QTest::newRow("window adding to the overlay never gets it twice")
        << ab
        << lines({"front A", "show 1 kB", "rename A Editor - 1 kB [geändert]", "show 2 kB", "expect A Editor - 2 kB",
                  "front B", "show 3 kB", "expect A Editor"})
        << QStringList{};
    // A renamed while behind is not written again: it keeps "Anderes" while B gets the figures.
    QTest::newRow("renamed while behind: its new title stays")
        << ab
        << lines({"front A", "show 1 kB", "front B", "rename A Anderes", "show 2 kB", "expect A Anderes",
                  "expect B Browser - 2 kB"})
        << QStringList{};
    // "show" with no text is the unticked box; the decorated window gets its base back at once.
    QTest::newRow("untick with the decorated window in front")
        << ab << lines({"front A", "show 1 kB", "show", "expect A Editor"}) << QStringList{QStringLiteral("B")};
    // Unticking with O in front still restores A; O carries figures only after a later show with
    // text.
    QTest::newRow("untick with the Options window in front")
        << Titles{{QStringLiteral("A"), QStringLiteral("Editor")}, {QStringLiteral("O"), QStringLiteral("Optionen")}}
        << lines({"front A", "show 1 kB", "front O", "show", "expect A Editor", "expect O Optionen", "show 2 kB",
                  "expect O Optionen - 2 kB"})
        << QStringList{};
    // N has an empty title and is listed as untouched, so a front window without a title never
    // gets figures, and A stays restored until it is in front again.
    QTest::newRow("front window without a title")
        << Titles{{QStringLiteral("A"), QStringLiteral("Editor")}, {QStringLiteral("N"), QString()}}
        << lines({"front A", "show 1 kB", "front N", "show 2 kB", "expect A Editor", "expect N", "show 3 kB",
                  "expect A Editor", "front A", "show 4 kB", "expect A Editor - 4 kB"})
        << QStringList{QStringLiteral("N")};
    // "front -" leaves handle 0 in front; the show then only takes the figures off A.
    QTest::newRow("no front window")
        << ab
        << lines({"front A", "show 1 kB", "front -", "show 2 kB", "expect A Editor", "front A", "show 3 kB",
                  "expect A Editor - 3 kB"})
        << QStringList{QStringLiteral("B")};
    // Closing the decorated window must not keep B from being decorated on the next show.
    QTest::newRow("window closed while decorated")
        << ab << lines({"front A", "show 1 kB", "close A", "front B", "show 2 kB", "expect B Browser - 2 kB"})
        << QStringList{};
    QTest::newRow("closed while in front, then another")
        << ab
        << lines({"front A", "show 1 kB", "close A", "show 2 kB", "front B", "show 3 kB", "expect B Browser - 3 kB"})
        << QStringList{};
    // Z is listed as untouched, so the period dialog is never written, even while it is in front
    // with the box ticked.
    QTest::newRow("the period dialog keeps its title")
        << Titles{{QStringLiteral("A"), QStringLiteral("Editor")}, {QStringLiteral("Z"), kZeitraum}}
        << lines({"front A", "show 1 kB", "front Z", "show 2 kB", "expect A Editor",
                  "expect Z Benutzerdefinierter Zeitraum", "show 3 kB", "front A", "show 4 kB",
                  "expect A Editor - 4 kB", "expect Z Benutzerdefinierter Zeitraum"})
        << QStringList{QStringLiteral("Z")};
    // Trailing blanks are dropped from the base, so the shut-down writes "Editor" and not "Editor
    // ".
    QTest::newRow("trailing blanks are not restored")
        << Titles{{QStringLiteral("A"), QStringLiteral("Editor   ")}}
        << lines({"front A", "show 1 kB", "expect A Editor - 1 kB", "restore", "expect A Editor"}) << QStringList{};
    // B is untouched: the shut-down writes only A, the window last decorated, although B is in
    // front.
    QTest::newRow("shut-down restores the last decorated window, not the front one")
        << ab << lines({"front A", "show 1 kB", "front B", "restore", "expect A Editor", "expect B Browser"})
        << QStringList{QStringLiteral("B")};
    // A title the window set itself after being decorated stays through the shut-down.
    QTest::newRow("shut-down leaves a title the window set itself")
        << ab << lines({"front A", "show 1 kB", "rename A Anderes", "restore", "expect A Anderes"}) << QStringList{};
    // "synced" compares ws.syncedSets with the count of all sets, so the restore's write must have
    // been waited for before RestoreTitle returns.
    QTest::newRow("shut-down waits until the desktop has the title")
        << ab << lines({"front A", "show 1 kB", "restore", "expect A Editor", "synced"}) << QStringList{};
    // The untick already restored A, so the shut-down finds nothing decorated and A keeps
    // "Editor".
    QTest::newRow("shut-down after untick writes nothing more")
        << ab << lines({"front A", "show 1 kB", "show", "restore", "expect A Editor"}) << QStringList{};

    // A run that could not take its figures back (killed, the desktop gone
    // first) left them in the title, once or more: they are not the window's
    // own, so they are neither kept beside the new ones nor restored.
    const QString old = QStringLiteral(" - 0,0 kB - 0,0000 € / 0,0 kB - 0,00 €");
    // The figures shown in these rows; with "Rechner" as the base, len is 7.
    const QString fig = QStringLiteral("1234,5 kB - 0,0012 € / 99,9 kB - 0,01 €");
    // One row with the leftover suffix once and one with it twice; both must come down to the base
    // "Rechner".
    for (const QString& left : {old, old + old}) {
        // old holds one " / ", so the count is the number of copies left: "figures left 1 times"
        // and "figures left 2 times".
        QTest::newRow(qPrintable(QStringLiteral("figures left %1 times").arg(left.count(QStringLiteral(" / ")))))
            << Titles{{QStringLiteral("A"), QStringLiteral("Rechner") + left},
                      {QStringLiteral("B"), QStringLiteral("Browser")}}
            << QStringList{QStringLiteral("front A"), QStringLiteral("show ") + fig, QStringLiteral("len 7"),
                           QStringLiteral("expect A Rechner - ") + fig, QStringLiteral("restore"),
                           QStringLiteral("expect A Rechner")}
            << QStringList{QStringLiteral("B")};
    }
    // A is never shown figures in this run, yet ends as "Rechner": the leftovers are dropped even
    // with the box unticked for it.
    QTest::newRow("figures left, the option unticked")
        << Titles{{QStringLiteral("A"), QStringLiteral("Rechner") + old}, {QStringLiteral("B"), QStringLiteral("Browser")}}
        << QStringList{QStringLiteral("front A"), QStringLiteral("show"), QStringLiteral("front B"),
                       QStringLiteral("show ") + fig, QStringLiteral("expect A Rechner")}
        << QStringList{};
    // A title that only looks like figures in part is the window's own.
    QTest::newRow("a title of the window's own that looks like figures")
        << Titles{{QStringLiteral("A"), QStringLiteral("Tabelle - 0,0 kB - 0,00 €")}}
        << QStringList{QStringLiteral("front A"), QStringLiteral("show 1 kB"),
                       QStringLiteral("expect A Tabelle - 0,0 kB - 0,00 € - 1 kB"), QStringLiteral("restore"),
                       QStringLiteral("expect A Tabelle - 0,0 kB - 0,00 €")}
        << QStringList{};

    const QString x300(300, QLatin1Char('x'));
    const QString x254(254, QLatin1Char('x'));
    // len 254: the base is cut at 254 characters; each show appends to the cut base, and when B
    // comes to the front A gets the 254 characters back, not its 300.
    QTest::newRow("300 characters come back cut to 254")
        << Titles{{QStringLiteral("A"), x300}, {QStringLiteral("B"), QStringLiteral("Browser")}}
        << QStringList{QStringLiteral("front A"), QStringLiteral("show 1 kB"), QStringLiteral("len 254"),
                       QStringLiteral("expect A ") + x254 + QStringLiteral(" - 1 kB"), QStringLiteral("show 2 kB"),
                       QStringLiteral("expect A ") + x254 + QStringLiteral(" - 2 kB"), QStringLiteral("front B"),
                       QStringLiteral("show 3 kB"), QStringLiteral("expect A ") + x254}
        << QStringList{};
    // U+1F4C8 is two UTF-16 units and four UTF-8 bytes: the 254th character.
    const QString chart = QString::fromUtf8("\xF0\x9F\x93\x88");
    // 253 letters plus one chart make 254 characters but 255 UTF-16 units.
    const QString a253(253, QLatin1Char('a'));
    // The cut counts the chart as one character and keeps it whole; the second chart and "ende"
    // fall away.
    QTest::newRow("character beyond the BMP at the cut stays whole")
        << Titles{{QStringLiteral("A"), a253 + chart + chart + QStringLiteral("ende")}}
        << QStringList{QStringLiteral("front A"), QStringLiteral("show 1 kB"), QStringLiteral("len 254"),
                       QStringLiteral("expect A ") + a253 + chart + QStringLiteral(" - 1 kB"), QStringLiteral("restore"),
                       QStringLiteral("expect A ") + a253 + chart}
        << QStringList{};
    // U+20AC is one UTF-16 unit but three UTF-8 bytes, so 254 bytes would hold only 84 of the 260;
    // the expected 254 shows the cut counts characters.
    QTest::newRow("characters, not bytes or units, are counted")
        << Titles{{QStringLiteral("A"), QString(260, QChar(0x20AC))}}
        << QStringList{QStringLiteral("front A"), QStringLiteral("show 1 kB"), QStringLiteral("len 254"),
                       QStringLiteral("restore"), QStringLiteral("expect A ") + QString(254, QChar(0x20AC))}
        << QStringList{};
}

void TstTitlebar::steps()
{
    QFETCH(Titles, windows);
    QFETCH(QStringList, script);
    QFETCH(QStringList, untouched);

    // Windows open in the map's key order, each under the handle from its one-letter name.
    ScriptedWindowSystem ws;
    for (auto it = windows.cbegin(); it != windows.cend(); ++it)
        ws.open(handle(it.key()), it.value());
    // Built after the windows are open, so the overlay starts over a desktop that already has
    // them.
    Titlebar overlay(ws);

    for (const QString& line : script) {
        // For "expect A Editor - 1 kB" the verb is "expect", arg "A" and rest "Editor - 1 kB",
        // since section(…, 2) keeps every word from the third on.
        const QString verb = line.section(QLatin1Char(' '), 0, 0);
        const QString arg = line.section(QLatin1Char(' '), 1, 1);
        const QString rest = line.section(QLatin1Char(' '), 2);
        if (verb == QLatin1String("front")) {
            ws.front = handle(arg);
        } else if (verb == QLatin1String("show")) {
            // Everything after the verb goes through with its spaces; "show" alone gives an empty
            // string, which stands for the unticked box.
            overlay.ShowCostsInTitle(line.section(QLatin1Char(' '), 1));
        } else if (verb == QLatin1String("restore")) {
            overlay.RestoreTitle();
        } else if (verb == QLatin1String("rename")) {
            // Writes the title directly, as the window itself would, without the overlay knowing.
            ws.titles[handle(arg)] = rest;
        } else if (verb == QLatin1String("close")) {
            ws.close(handle(arg));
        } else if (verb == QLatin1String("expect")) {
            // Checked first so that a closed window fails with the script line instead of
            // comparing against an empty default.
            QVERIFY2(ws.titles.contains(handle(arg)), qPrintable(line));
            QCOMPARE(ws.titles.value(handle(arg)), rest);
        } else if (verb == QLatin1String("synced")) {
            QCOMPARE(ws.syncedSets, int(ws.sets.size()));
        } else if (verb == QLatin1String("len")) {
            // baseTitleLen counts characters of the stored base, e.g. 6 for "Editor".
            QCOMPARE(int(overlay.baseTitleLen()), arg.toInt());
        } else {
            // An unknown verb fails the row, so a mistyped line cannot pass silently.
            QFAIL(qPrintable(QStringLiteral("unknown script line: ") + line));
        }
    }
    // After the whole script, every recorded set is checked against each untouched window, naming
    // the title it was given.
    for (const ScriptedWindowSystem::Set& set : std::as_const(ws.sets)) {
        for (const QString& w : untouched)
            QVERIFY2(set.window != handle(w), qPrintable(w + QStringLiteral(" was given ") + set.title));
    }
}

// No GUI application is needed, since the window system is scripted.
QTEST_GUILESS_MAIN(TstTitlebar)
#include "tst_titlebar.moc"
