#pragma once

#include "mail/model/MailAttachment.h"
#include "mail/model/MailMessage.h"
#include "mail/model/RemoteBody.h"

#include <QList>
#include <QString>
#include <optional>

namespace qb {

// A body made ready for display: the text to store, the HTML worth keeping
// beside it, the attachments, and a preview made from the HTML when the body
// had no text.
struct FilledBody {
    QString text;
    std::optional<QString> html;
    QList<MailAttachment> attachments;
    std::optional<QString> snippetFromHTML;
    bool operator==(const FilledBody &) const = default;
};

// The HTML to keep: the HTML when the text is blank; otherwise only HTML
// that shows something (a picture or visible text).
std::optional<QString> keptHTML(const std::optional<QString> &html, const std::optional<QString> &text);
FilledBody filledBody(const RemoteBody &body);
// Writes the body into the message's fields; the message counts as loaded.
void applyFilledBody(MailMessageFields &message, const FilledBody &filled);
bool isBlankBody(const std::optional<QString> &text, const std::optional<QString> &html);

} // namespace qb
