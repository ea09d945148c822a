#pragma once

#include "mail/store/MailStore.h"
#include "ui/labels/LabelMail.h"

namespace qb {

// The parts of the store the label menus are given; none without one.
inline LabelMail labelMailOf(MailStore *store)
{
    if (!store)
        return {};
    return {&store->storeSignals(), &store->directory(), &store->storedMessages(), &store->labels(),
            &store->marks(), &store->gmailLabels(), &store->folderManagement(), &store->requests()};
}

} // namespace qb
