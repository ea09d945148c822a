#pragma once

#include "mail/store/StoreSignals.h"
#include "ui/labels/LabelMail.h"

#include <QPointer>

namespace qb {

class AccountChanges;
class NewMail;
class Notices;
class StoreDirectory;

// The parts of the mail store the account sheets use, handed in by whoever
// makes them. The signals object is the store's first member and goes
// last, so while it is there the others are too: a sheet checks the struct
// again after every wait, and one made without a store finds nothing.
struct AccountMail : StoreParts {
    const StoreDirectory *directory = nullptr;
    AccountChanges *accountChanges = nullptr;
    Notices *notices = nullptr;
    const NewMail *newMail = nullptr;
    // The account's role folders in the edit step.
    LabelMail folders;

};

} // namespace qb
