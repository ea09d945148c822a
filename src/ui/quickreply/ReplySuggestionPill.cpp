#include "ui/quickreply/ReplySuggestionPill.h"

#include "ui/kit/PlainText.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <cmath>
#include <QResizeEvent>

namespace qb {

ReplySuggestionPill::ReplySuggestionPill(const QString &text, QWidget *parent) : QPushButton(text, parent), m_full(text)
{
    // Always markup, so that a long suggestion wraps.
    setToolTip(plainWrappedToolTip(text));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int ReplySuggestionPill::wholeWidth() const
{
    // Rounded up, and a pixel over: the cut compares in fractions of a pixel.
    return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full))) + 1;
}

QSize ReplySuggestionPill::sizeHint() const
{
    return {wholeWidth() + 2 * padding, QPushButton::sizeHint().height()};
}

QSize ReplySuggestionPill::minimumSizeHint() const
{
    // A short suggestion stays whole: beside a long one, it is the long one that gives up its room.
    const QFontMetrics metrics(font());
    const int whole = wholeWidth();
    const int least = std::max(metrics.horizontalAdvance(QStringLiteral("Wo\u2026")), metrics.averageCharWidth() * 12);
    return {std::min(whole, least) + 2 * padding, QPushButton::minimumSizeHint().height()};
}

void ReplySuggestionPill::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    setText(QFontMetrics(font()).elidedText(m_full, Qt::ElideRight, std::max(0, width() - 2 * padding)));
}

} // namespace qb
