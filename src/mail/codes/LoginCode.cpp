/*
 * Hashes the three fields that equality compares; each optional adds its presence first, so absent
 * and empty values feed different input.
 */
#include "mail/codes/LoginCode.h"

namespace qb {

size_t qHash(const LoginCode &code, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, code.code.has_value());
    if (code.code)
        seed = combine(seed, *code.code);
    seed = combine(seed, code.link.has_value());
    if (code.link)
        seed = combine(seed, *code.link);
    return combine(seed, code.confirms);
}

} // namespace qb
