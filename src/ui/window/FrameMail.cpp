/*
 * Finds an account by scanning accounts() for the first matching id.
 */
#include "ui/window/FrameMail.h"

namespace qb {

std::optional<MailAccount> FrameMail::account(const QString &id) const
{
    for (const auto &a : accounts())
        if (a.id == id)
            return a;
    return std::nullopt;
}

} // namespace qb
