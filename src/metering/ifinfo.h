#pragma once

// The text of the interface information window: the raw figures of one
// interface row, one value a line.

#include <QByteArray>
#include <QString>

// The 27 lines for an 860-byte row, separated by CR LF, with no line break
// after the last. Empty for a row of another size.
QString IfInfoText(const QByteArray& row);
