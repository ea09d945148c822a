// Checks the sending side shares: the provider's size limit with large
// attachments counted as they travel. And the store's sounds.

#include "mail/store/MailStore.h"

#include "mail/compose/DraftChecks.h"
#include "mail/model/Localized.h"
#include "mail/model/MailProvider.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/Sending.h"

namespace qb {

namespace {

std::optional<qint64> sizeLimit(MailProvider provider)
{
    switch (provider) {
    case MailProvider::gmail:
    case MailProvider::yahoo:
    case MailProvider::aol: return 25'000'000;
    case MailProvider::icloud: return 20'000'000;
    default: return std::nullopt;
    }
}

// An attachment travels base64 encoded in lines of 76 characters, each
// ended by CRLF: that, not its raw size, is what counts against a limit.
qint64 encodedSize(qint64 raw)
{
    const qint64 encoded = (raw + 2) / 3 * 4;
    const qint64 lines = (encoded + 75) / 76;
    return encoded + 2 * lines;
}

} // namespace

std::optional<QString> checkSendSize(const Draft &draft, const MailAccount &account)
{
    const MailProvider provider = MailProvider::of(account);
    const auto limit = sizeLimit(provider);
    if (!limit)
        return std::nullopt;
    qint64 size = draft.body.toUtf8().size();
    if (draft.html)
        size += draft.html->toUtf8().size();
    for (const OutgoingAttachment &a : draft.attachments)
        size += encodedSize(a.data.size());
    if (size <= *limit)
        return std::nullopt;
    return localized("Not sent: with its attachments this message is %@, and %@ takes up to %@. Remove an attachment, "
                     "or share a large file as a link.",
                     "Not sent: with its attachments this message is %@, and %@ takes up to %@. Remove an attachment, "
                     "or share a large file as a link.",
                     "First placeholder: the message's size; second: the provider; third: its limit.",
                     {Compose::sizeText(size), provider.title(), Compose::sizeText(*limit)});
}

void MailStore::playSound(SoundEvent event)
{
    if (m_hooks.onSound)
        m_hooks.onSound(event);
}

} // namespace qb
