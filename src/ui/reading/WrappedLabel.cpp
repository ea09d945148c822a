#include "ui/reading/WrappedLabel.h"

#include <QEvent>

namespace qb {

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Subjects and mail text: markup only where an owner builds it and says so.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void WrappedLabel::setWrappedText(const QString &text)
{
    setText(text);
    forget();
    updateGeometry();
}

void WrappedLabel::forget()
{
    m_heights.clear();
    m_sizeHint = {};
    m_minimumSizeHint = {};
}

int WrappedLabel::heightForWidth(int width) const
{
    if (const auto found = m_heights.constFind(width); found != m_heights.constEnd())
        return *found;
    // A pane dragged wider asks for many widths: keep the last few dozen.
    if (m_heights.size() > 32)
        m_heights.clear();
    const int height = QLabel::heightForWidth(width);
    m_heights.insert(width, height);
    return height;
}

QSize WrappedLabel::sizeHint() const
{
    // A wrapping label's height follows the width it gets, so its hint only
    // needs a sensible width: about eighty characters, as QLabel takes, but
    // found without laying the text out at several trial widths.
    if (!m_sizeHint.isValid()) {
        const QMargins m = contentsMargins();
        const int width = fontMetrics().averageCharWidth() * 80 + m.left() + m.right();
        m_sizeHint = QSize(width, heightForWidth(width));
    }
    return m_sizeHint;
}

QSize WrappedLabel::minimumSizeHint() const
{
    // Any width will do (the text wraps); QLabel's own answer lays the text
    // out one word per line to find the widest word.
    if (!m_minimumSizeHint.isValid()) {
        const QMargins m = contentsMargins();
        m_minimumSizeHint = QSize(fontMetrics().averageCharWidth() * 4 + m.left() + m.right(),
                                  fontMetrics().height() + m.top() + m.bottom());
    }
    return m_minimumSizeHint;
}

void WrappedLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
        forget();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

} // namespace qb
