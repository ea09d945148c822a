/*
 * Gives the localized word shown beside a folder in Move To, or an empty string when the value
 * matches no enumerator.
 */
#include "mail/store/MoveTypes.h"

#include "mail/model/Localized.h"

namespace qb::store {

QString title(MoveHint hint)
{
    switch (hint) {
    case MoveHint::usual:
        return localized("Usually", "Usually", "Beside a folder in Move To: where this sender's mail was moved last.");
    case MoveHint::recent:
        return localized("Recent", "Recent", "Beside a folder in Move To: one used lately.");
    }
    return {};
}

} // namespace qb::store
