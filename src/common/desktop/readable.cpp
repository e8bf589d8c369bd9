/*
 * Makes labels, buttons and check boxes big enough for their text. needed() measures the text, and
 * missing() compares that with the widget's size. growWidth() and growHeight() then move the
 * widget's edges into free room, up to its parent and the siblings beside it. fit() shrinks the
 * font for what is still short, and fitTexts() and cutTexts() run over one window.
 */
#include "common/desktop/readable.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

// Example: "Save && &Quit" becomes "Save & Quit". The pairs are parked as U+0001 first, so
// removing single ampersands cannot take them.
QString Readable::shownText(QString text)
{
    // A mnemonic's "&" is drawn as an underline, "&&" as one "&".
    text.replace(QLatin1String("&&"), QString(QChar(0x1)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0x1), QLatin1Char('&'));
    return text;
}

namespace {

// An invalid (empty) size means there is nothing to measure: an empty or word-wrapped label, a
// button without a caption, or any other kind of widget.
QSize needed(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty() || label->wordWrap())
            return {};
        return label->sizeHint();
    }
    if (const auto* check = qobject_cast<const QCheckBox*>(w))
        return check->sizeHint();
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        if (button->text().isEmpty())
            return {};
        // Only the caption counts: the style's preferred width of a button is wider than it needs.
        const QFontMetrics fm(button->font());
        const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // Width is the caption's advance plus frame and margin on each side; height is one line
        // plus the frame above and below.
        return {fm.horizontalAdvance(Readable::shownText(button->text())) + 2 * (frame + margin),
                fm.height() + 2 * frame};
    }
    return {};
}

// Grows `w` by `extra` pixels along x, first toward `first` (-1 left, +1 right), as far as
// its parent and its siblings on the same rows leave room. Returns what could not be had.
int growWidth(QWidget* w, int extra, int first)
{
    const QWidget* parent = w->parentWidget();
    if (!parent || extra <= 0)
        return extra;
    QRect r = w->geometry();
    // A few pixels stay free at the parent's edges.
    int leftLimit = parent->contentsRect().left() + 2;
    int rightLimit = parent->contentsRect().right() + 1 - 2;
    for (const QObject* o : parent->children()) {
        const auto* s = qobject_cast<const QWidget*>(o);
        if (!s || s == w || s->isWindow() || s->isHidden())
            continue;
        const QRect g = s->geometry();
        // Only siblings sharing w's rows bound it. A sibling to the right caps rightLimit 3 pixels
        // before it, but never inside w's current right edge. One to the left raises leftLimit the
        // same way, but never past w's left edge. A sibling overlapping w along x bounds neither
        // side.
        if (g.bottom() < r.top() || g.top() > r.bottom())
            continue;
        // A few pixels stay between neighbours too.
        if (g.left() >= r.right() + 1)
            rightLimit = std::min(rightLimit, std::max(r.right() + 1, g.left() - 3));
        else if (g.right() + 1 <= r.left())
            leftLimit = std::min(r.left(), std::max(leftLimit, g.right() + 1 + 3));
    }
    // Example: extra 30, first +1, 20 pixels free on the right. The right edge moves 20, the left
    // edge takes up to 10, and whatever is left is returned.
    for (const int side : {first, -first}) {
        if (extra <= 0)
            break;
        if (side > 0) {
            const int take = std::clamp(rightLimit - (r.right() + 1), 0, extra);
            r.setRight(r.right() + take);
            extra -= take;
        } else {
            const int take = std::clamp(r.left() - leftLimit, 0, extra);
            r.setLeft(r.left() - take);
            extra -= take;
        }
    }
    w->setGeometry(r);
    return extra;
}

// Works like growWidth along y, against siblings sharing w's columns, but with no margin at the
// parent's edges or between neighbours.
int growHeight(QWidget* w, int extra)
{
    const QWidget* parent = w->parentWidget();
    if (!parent || extra <= 0)
        return extra;
    QRect r = w->geometry();
    int topLimit = parent->contentsRect().top();
    int bottomLimit = parent->contentsRect().bottom() + 1;
    for (const QObject* o : parent->children()) {
        const auto* s = qobject_cast<const QWidget*>(o);
        if (!s || s == w || s->isWindow() || s->isHidden())
            continue;
        const QRect g = s->geometry();
        if (g.right() < r.left() || g.left() > r.right())
            continue;
        if (g.top() >= r.bottom() + 1)
            bottomLimit = std::min(bottomLimit, g.top());
        else if (g.bottom() + 1 <= r.top())
            topLimit = std::max(topLimit, g.bottom() + 1);
    }
    // Half above, half below, so a caption stays centred on its row.
    const int up = std::clamp((extra + 1) / 2, 0, r.top() - topLimit);
    r.setTop(r.top() - up);
    // Below gets the rest, including what the top had no room for. Example: extra 5 with both
    // sides free moves the top up 3 and the bottom down 2.
    const int down = std::clamp(extra - up, 0, bottomLimit - (r.bottom() + 1));
    r.setBottom(r.bottom() + down);
    w->setGeometry(r);
    return extra - up - down;
}

// A label aligned right, after mirroring for right-to-left layouts, grows left first; every other
// widget grows right first.
int firstSide(const QWidget* w)
{
    Qt::Alignment align = Qt::AlignLeft;
    if (const auto* label = qobject_cast<const QLabel*>(w))
        align = QStyle::visualAlignment(w->layoutDirection(), label->alignment());
    return (align & Qt::AlignRight) ? -1 : 1;
}

} // namespace

namespace Readable {

void fit(QWidget* w)
{
    QSize miss = Readable::missing(w);
    if (miss.width() <= 0 && miss.height() <= 0)
        return;
    if (miss.width() > 0)
        growWidth(w, miss.width(), firstSide(w));
    if (miss.height() > 0)
        growHeight(w, miss.height());
    // What the room could not give, a smaller font does.
    QFont font = w->font();
    // Measured again after each quarter-point step. The loop stops at 5 points even if the text is
    // still cut.
    while ((Readable::missing(w).width() > 0 || Readable::missing(w).height() > 0) && font.pointSizeF() > 5) {
        font.setPointSizeF(font.pointSizeF() - 0.25);
        w->setFont(font);
    }
}

QSize missing(const QWidget* w)
{
    const QSize need = needed(w);
    if (need.isEmpty())
        return {0, 0};
    // Each axis is clamped at zero on its own, so a widget that is wide enough but too low reports
    // only its height.
    return {std::max(0, need.width() - w->width()), std::max(0, need.height() - w->height())};
}

void fitTexts(QWidget* window)
{
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Widgets of a child window, such as a dialog parented here, are left for their own
        // window.
        if (w->window() == window)
            fit(w);
    }
}

QStringList cutTexts(const QWidget* window)
{
    QStringList cut;
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (const QWidget* w : all) {
        if (w->window() != window || !w->isVisibleTo(window))
            continue;
        const QSize miss = missing(w);
        if (miss.width() > 0 || miss.height() > 0)
            cut << QStringLiteral("%1 (%2 x %3 short)").arg(w->objectName()).arg(miss.width()).arg(miss.height());
    }
    return cut;
}

void clipToNextOnRow(QWidget* w, int gap)
{
    const QWidget* parent = w->parentWidget();
    if (!parent)
        return;
    QRect r = w->geometry();
    for (const QObject* o : parent->children()) {
        const auto* s = qobject_cast<const QWidget*>(o);
        if (!s || s == w || s->isWindow() || s->isHidden())
            continue;
        const QRect g = s->geometry();
        if (g.bottom() < r.top() || g.top() > r.bottom())
            continue;
        // The edge already cut is what each later sibling is checked against, so the nearest
        // sibling wins. Example: a sibling at x 200 with gap 4 leaves w's last pixel at 195.
        if (g.left() > r.left() && g.left() - gap <= r.right())
            r.setRight(g.left() - gap - 1);
    }
    w->setGeometry(r);
}

namespace {

class CaptionClick final : public QObject
{
public:
    using QObject::QObject;

protected:
    // Only installed on labels by clickThroughCaption, so the casts hold. Acting on a release
    // inside the label lets a drag off the caption cancel, as on a button. Returning true keeps
    // the label from handling that release.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const auto* label = static_cast<QLabel*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(label->buddy());
        if (mouse->button() == Qt::LeftButton && button && button->isEnabled() &&
            label->rect().contains(mouse->position().toPoint())) {
            // Focus goes to the button first, then click() toggles a check box or emits a push
            // button's clicked signal.
            button->setFocus(Qt::MouseFocusReason);
            button->click();
            return true;
        }
        return false;
    }
};

} // namespace

void clickThroughCaption(QLabel* caption)
{
    // The filter is parented to the caption and is deleted with it.
    caption->installEventFilter(new CaptionClick(caption));
}

void nameScrollBars(QAbstractScrollArea* area)
{
    area->verticalScrollBar()->setAccessibleName(QStringLiteral("Bildlaufleiste senkrecht"));
    area->horizontalScrollBar()->setAccessibleName(QStringLiteral("Bildlaufleiste waagerecht"));
}

} // namespace Readable
