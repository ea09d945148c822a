/*
 * Separates the recipients already completed in a typed text from the piece still being typed.
 */
#include "contacts/TypedRecipients.h"

#include "mail/model/MailAddress.h"
#include "platform/base/Text.h"

namespace qb {

TypedRecipients splitTypedRecipients(const QString &text)
{
    const QStringList parts = splitAddressList(text);
    // With no separator yet, the text goes back untouched, spaces included.
    if (parts.size() < 2)
        return {{}, text};
    TypedRecipients out;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString part = text::trimmedSpacesAndTabs(parts[i]);
        if (!part.isEmpty())
            out.complete.append(part);
    }
    // May be empty, as after a closing comma.
    out.rest = text::trimmedSpacesAndTabs(parts.last());
    return out;
}

} // namespace qb
