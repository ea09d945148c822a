#include "ui/quickreply/ReplySuggestionPill.h"

#include "ui/kit/PlainText.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace qb {

ReplySuggestionPill::ReplySuggestionPill(const QString &text, QWidget *parent) : QPushButton(text, parent), m_full(text)
{
    // Always markup, so that a long suggestion wraps.
    setToolTip(plainWrappedToolTip(text));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ReplySuggestionPill::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(m_full) + 2 * padding, QPushButton::sizeHint().height()};
}

QSize ReplySuggestionPill::minimumSizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("Wo\u2026")) + 2 * padding,
            QPushButton::minimumSizeHint().height()};
}

void ReplySuggestionPill::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    setText(QFontMetrics(font()).elidedText(m_full, Qt::ElideRight, std::max(0, width() - 2 * padding)));
}

} // namespace qb
