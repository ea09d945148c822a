#pragma once

#include "mail/compose/ComposeMailOf.h"
#include "ui/compose/ComposerMail.h"

namespace qb {

// The parts of the store the composer's views are given; none without one.
inline ComposerMail composerMailOf(MailStore *store)
{
    if (!store)
        return {};
    return {composeMailOf(store), &store->requests(), &store->drafting()};
}

} // namespace qb
