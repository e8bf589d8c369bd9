#pragma once

// The key store's files as bytes, for tests that compare them whole.

#include <QByteArray>
#include <QFile>
#include <QString>

// The head of the program key's file, before its first value.
inline const QByteArray kKeyHead =
    "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Larimoor\\Pegelwart]\n";

// The file's bytes; empty when it cannot be read.
inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
