#pragma once

#include "mail/model/MailTraits.h"
#include "mail/model/MailUnsubscribe.h"

#include <optional>

namespace qb {

// What a message's list and bulk-mail headers say.
struct ListHeaders {
    std::optional<MailUnsubscribe> unsubscribe;
    MailTraits traits;

    friend bool operator==(const ListHeaders &, const ListHeaders &) = default;
};

inline size_t qHash(const ListHeaders &h, size_t seed = 0)
{
    return qHashMulti(seed, h.unsubscribe.has_value(), h.unsubscribe ? qHash(*h.unsubscribe) : 0, h.traits);
}

} // namespace qb
