/*
 * Picks the attachment that stands for a message's invitation in one pass over the list: a
 * text/calendar part ends the search at once, even after another candidate was found, while any
 * other candidate is only remembered.
 */
#include "mail/model/InvitationPart.h"

#include "mail/model/MailMessage.h"

namespace qb {

std::optional<MailAttachment> invitationPart(const MailMessage &message)
{
    std::optional<MailAttachment> first;
    for (const MailAttachment &a : message->attachments) {
        const QString type = a.mimeType.toLower();
        const bool calendarType = type.startsWith(QLatin1String("text/calendar"));
        if (!calendarType && type != QLatin1String("application/ics") && !a.filename.toLower().endsWith(QLatin1String(".ics")))
            continue;
        if (calendarType)
            return a;
        if (!first)
            first = a;
    }
    return first;
}

} // namespace qb
