#include "mail/compose/SignatureChoice.h"

#include "mail/compose/ComposeBuilders.h"

namespace qb {

QString SignatureChoice::html(const MailAccount &account) const
{
    switch (kind) {
    case Kind::own: return Compose::signatureHTML(account).value_or(QString());
    case Kind::named:
        if (account.moreSignatures)
            for (const NamedSignature &s : *account.moreSignatures)
                if (s.id == id)
                    return s.html;
        return {};
    case Kind::none: return {};
    }
    return {};
}

} // namespace qb
