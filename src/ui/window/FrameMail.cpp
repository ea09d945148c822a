#include "ui/window/FrameMail.h"

namespace qb {

std::optional<MailAccount> FrameMail::account(const QString &id) const
{
    for (const auto &a : accounts())
        if (a.id == id)
            return a;
    return std::nullopt;
}

void FrameMail::dismissNotice(const QUuid &id)
{
    const auto shown = notice();
    if (shown && shown->id == id)
        setNotice(std::nullopt);
}

} // namespace qb
