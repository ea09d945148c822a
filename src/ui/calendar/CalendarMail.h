#pragma once

#include "mail/store/StoreSignals.h"

#include <QPointer>

namespace qb {

class AttachmentLoads;
class Notices;
class Sending;
class StoreDirectory;

// The parts of the mail store the calendar's invitation cards read, load and
// send through, handed in by whoever makes them. The signals object is the
// store's first member and goes last, so while it is there the others are
// too: a card checks the struct before it reaches them, again after every
// wait, and one made without a store finds nothing.
struct CalendarMail : StoreParts {
    const StoreDirectory *directory = nullptr;
    AttachmentLoads *attachments = nullptr;
    Sending *sending = nullptr;
    Notices *notices = nullptr;

};

} // namespace qb
