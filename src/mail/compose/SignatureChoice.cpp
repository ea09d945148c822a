/*
 * Looks the chosen signature up in the account at each call, so an edited one shows its current
 * HTML.
 */
#include "mail/compose/SignatureChoice.h"

#include "mail/compose/ComposeBuilders.h"

namespace qb {

QString SignatureChoice::html(const MailAccount &account, const Compose::AppIdentity &app) const
{
    switch (kind) {
    case Kind::own: return Compose::signatureHTML(account, app).value_or(QString());
    case Kind::named:
        if (account.moreSignatures)
            for (const NamedSignature &s : *account.moreSignatures)
                if (s.id == id)
                    return s.html;
        return {};
    case Kind::none: return {};
    }
    // Reached only if kind holds no listed value.
    return {};
}

} // namespace qb
