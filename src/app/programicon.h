#pragma once

#include <QIcon>

// The program icon: a level meter, drawn in code at the sizes desktops ask for.
// Needs a running QGuiApplication.
QIcon programIcon();
