/*
 * Turns a fetched body into the fields a message stores. filledBody decides what to keep without
 * touching the message, and applyFilledBody then writes that result over the old body.
 */
#include "mail/store/BodyFill.h"

#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"

namespace qb {

namespace {

QString trimmed(const std::optional<QString> &s) { return s ? qb::text::trimmedWhitespaceAndNewlines(*s) : QString(); }

} // namespace

std::optional<QString> keptHTML(const std::optional<QString> &html, const std::optional<QString> &text)
{
    if (!html)
        return std::nullopt;
    // Without text the HTML is kept unexamined, even if it shows nothing; beside the text "Hi", an
    // empty "<div></div>" is dropped.
    if (trimmed(text).isEmpty())
        return html;
    if (trimmed(html).isEmpty())
        return std::nullopt;
    // Tested before flattening, since a body of pictures alone would leave no text and be lost.
    if (html->contains(QLatin1String("<img"), Qt::CaseInsensitive))
        return html;
    if (!qb::text::trimmedWhitespaceAndNewlines(flatTextFromHTML(*html)).isEmpty())
        return html;
    return std::nullopt;
}

FilledBody filledBody(const RemoteBody &body)
{
    FilledBody filled;
    filled.text = body.text.value_or(QString());
    filled.html = keptHTML(body.html, body.text);
    filled.attachments = body.attachments;
    if (filled.text.isEmpty() && body.html)
        filled.snippetFromHTML = snippetFromBody(flatTextFromHTML(*body.html));
    return filled;
}

void applyFilledBody(MailMessageFields &message, const FilledBody &filled)
{
    message.body = filled.text;
    message.html = filled.html;
    message.attachments = filled.attachments;
    message.hasAttachments = !filled.attachments.isEmpty();
    message.isBodyLoaded = true;
    // A snippet the message already has wins over one made from the HTML.
    if (message.snippet.isEmpty() && filled.snippetFromHTML)
        message.snippet = *filled.snippetFromHTML;
}

bool isBlankBody(const std::optional<QString> &text, const std::optional<QString> &html)
{
    return trimmed(text).isEmpty() && trimmed(html).isEmpty();
}

} // namespace qb
