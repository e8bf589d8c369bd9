#pragma once

// The autostart entry: an XDG autostart file that starts the running program
// at log-in with "/min", written when chkAutostart is ticked (by the user, or
// by the settings load at each start while the option is on) and deleted
// when it is unticked.

#include <QString>

class MessageBoxes;

class Autostart
{
public:
    // `folder`: $XDG_CONFIG_HOME/autostart. `programPath`: the running
    // program's absolute file path; started from a mounted image (APPIMAGE
    // set), the entry starts the image instead (see programToStart).
    Autostart(QString folder, QString programPath, MessageBoxes& boxes);

    // What the entry starts: `appImage` (the value of APPIMAGE) where it is
    // an absolute path to an existing regular file (a link to one counts),
    // else `runningProgram`.
    static QString programToStart(const QString& runningProgram, const QString& appImage);

    // The reaction to chkAutostart's click: ticked writes the entry (over any
    // existing one), unticked deletes it when there is one. A failure is told
    // in its message box.
    void chkAutostartClicked(bool checked);

    // <folder>/pegelwart.desktop
    QString entryFile() const;

    // The file's text for a program at `programPath`.
    static QString entryText(const QString& programPath);
    // The program path as one argument of an Exec line, quoted and escaped
    // where the desktop-entry rules ask for it.
    static QString execProgram(const QString& programPath);

private:
    bool writeEntry();

    QString m_folder;
    QString m_programPath;
    MessageBoxes& m_boxes;
};
