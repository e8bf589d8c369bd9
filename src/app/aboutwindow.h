#pragma once

// frmAbout: the program's name and version, the credit line and a short note.

#include <QDialog>

class AboutWindow final : public QDialog
{
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // "About": shows the one window, brought to the front if it is already open.
    void showAbout();
};
