#include "ui/quickreply/ReplySuggestionPill.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace qb {

ReplySuggestionPill::ReplySuggestionPill(const QString &text, QWidget *parent) : QPushButton(text, parent), m_full(text)
{
    // Qt reads a tooltip with tags as markup: this one is escaped markup of the plain text.
    setToolTip(QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>"));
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
