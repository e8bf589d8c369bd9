#pragma once

// The windows are laid out in fixed places, drawn for one font. With the
// fonts a Linux desktop has (Liberation, DejaVu, at any scale) a caption can
// be wider than its place. These keep every text whole while the window
// keeps its arrangement.

#include <QSize>
#include <QStringList>

class QAbstractScrollArea;
class QLabel;
class QWidget;

namespace Readable {

// How much wider (x) and higher (y) `w` must be for its text to show whole; 0 when it fits.
// Labels, buttons and check boxes; other widgets always fit.
QSize missing(const QWidget* w);

// One widget as fitTexts() treats it.
void fit(QWidget* w);

// A caption laid out by its text's size that runs under the next control on
// its row is cut back to end `gap` pixels before it (fit() then finds it room).
void clipToNextOnRow(QWidget* w, int gap);

// Every label, button and check box of `window` whose text does not fit
// grows into the free room beside it (first the way its alignment points,
// never over a sibling, never out of its parent); where that is not enough,
// its font shrinks in quarter points until the text fits.
void fitTexts(QWidget* window);

// The object names of the widgets of `window` whose text is cut now (for tests).
QStringList cutTexts(const QWidget* window);

// A caption beside a control it names (its buddy): a click on the caption
// works as a click on a button or check box, as it does in most toolkits.
void clickThroughCaption(QLabel* caption);

// The text as shown, without a mnemonic's "&".
QString shownText(QString text);

// Scroll bars have no text of their own: named for their direction, so a
// screen reader says what it is on.
void nameScrollBars(QAbstractScrollArea* area);

} // namespace Readable
