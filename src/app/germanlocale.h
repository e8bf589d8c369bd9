#pragma once

class QCoreApplication;

// The interface is German whatever the system's locale: Qt's own German
// translation for standard buttons (Ja, Nein, Abbrechen) and the German
// locale for date pickers and month names. False when the translation file
// is missing; the tool runs on with Qt's English button texts then.
bool useGermanInterface(QCoreApplication& app);
