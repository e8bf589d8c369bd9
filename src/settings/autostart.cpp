#include "settings/autostart.h"

#include "common/messageboxes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

Autostart::Autostart(QString folder, QString programPath, MessageBoxes& boxes)
    : m_folder(std::move(folder)),
      m_programPath(programToStart(programPath, qEnvironmentVariable("APPIMAGE"))),
      m_boxes(boxes)
{
}

QString Autostart::programToStart(const QString& runningProgram, const QString& appImage)
{
    // A program run from a mounted image sits at a mount point that is gone
    // at the next log-in: the image file is what starts it again. Taken only
    // when it names a file that is there, so a stray variable cannot point
    // the entry at nothing.
    if (appImage.isEmpty() || !QDir::isAbsolutePath(appImage))
        return runningProgram;
    const QFileInfo image(appImage);
    if (!image.isFile())
        return runningProgram;
    return QDir::cleanPath(image.absoluteFilePath());
}

QString Autostart::entryFile() const
{
    return m_folder + QStringLiteral("/pegelwart.desktop");
}

QString Autostart::execProgram(const QString& programPath)
{
    // The characters that make an argument need quotes, and those that need a
    // backslash inside them.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    static const QString escapedInQuotes = QStringLiteral("\"`$\\");

    bool quote = false;
    for (const QChar c : programPath)
        quote = quote || reserved.contains(c);

    QString arg;
    for (const QChar c : programPath) {
        if (quote && escapedInQuotes.contains(c))
            arg += QLatin1Char('\\');
        arg += c;
    }
    // A literal "%" would start a field code.
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (quote)
        arg = QLatin1Char('"') + arg + QLatin1Char('"');

    // The value's own escapes come on top of the Exec quoting.
    QString value;
    for (const QChar c : arg) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

QString Autostart::entryText(const QString& programPath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Pegelwart\n"
                          "Comment=Volumen und Kosten der Internetverbindung\n"
                          "Exec=%1 /min\n"
                          "Icon=pegelwart\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execProgram(programPath));
}

void Autostart::chkAutostartClicked(bool checked)
{
    if (checked) {
        if (!writeEntry())
            m_boxes.show(QStringLiteral("Der Autostart-Eintrag konnte nicht angelegt werden !"), QStringLiteral("ERROR !"),
                         MessageBoxes::Icon::Critical, MessageBoxes::Buttons::Ok);
        return;
    }
    // Nothing to remove, nothing to say.
    const QFileInfo entry(entryFile());
    if (!entry.exists() && !entry.isSymLink())
        return;
    if (!QFile::remove(entryFile()))
        m_boxes.show(QStringLiteral("Der Autostart-Eintrag konnte nicht gelöscht werden !"), QStringLiteral("ERROR !"),
                     MessageBoxes::Icon::Critical, MessageBoxes::Buttons::Ok);
}

bool Autostart::writeEntry()
{
    if (!QDir().mkpath(m_folder))
        return false;
    // Replaced whole or not at all: a half-written entry could start nothing, or something else.
    QSaveFile file(entryFile());
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = entryText(m_programPath).toUtf8();
    if (file.write(text) != text.size())
        return false;
    return file.commit();
}
