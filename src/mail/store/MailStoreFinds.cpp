// The queries a smart folder's server finds ask.

#include "mail/store/MailStore.h"
#include "mail/model/SmartRule.h"

#include "platform/base/Text.h"

namespace qb {

QList<QPair<QString, QString>> smartFolderQueries(bool matchesAll, const QList<SmartRule> &rules)
{
    using F = SmartRule::Field;
    QList<QPair<QString, QString>> pairs;
    for (const SmartRule &r : rules) {
        if (r.isNegated || !(r.field == F::from || r.field == F::to || r.field == F::subject || r.field == F::words))
            continue;
        const QString value = qb::text::trimmedWhitespaceAndNewlines(r.value);
        if (value.isEmpty())
            continue;
        pairs.append({r.id, r.field == F::from ? QStringLiteral("from:") + value : value});
    }
    if (!matchesAll || pairs.isEmpty())
        return pairs;
    for (const auto &p : pairs)
        if (p.second.startsWith(QLatin1String("from:")))
            return {p};
    return {pairs.first()};
}

} // namespace qb
