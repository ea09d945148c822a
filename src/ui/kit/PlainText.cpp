/*
 * Makes Qt show text literally where it would otherwise detect and render markup.
 */
#include "ui/kit/PlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace qb {

QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? plainWrappedToolTip(text) : text;
}

// Escaping keeps tags visible as typed, and pre-wrap keeps line breaks and runs of spaces.
QString plainWrappedToolTip(const QString &text)
{
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void plainMessageBox(QMessageBox *box)
{
    if (!box)
        return;
    box->setTextFormat(Qt::PlainText);
    // Reaches only labels that exist now, so call this after the box's texts are set.
    for (auto *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
}

} // namespace qb
