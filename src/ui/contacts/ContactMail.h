#pragma once

#include "mail/store/StoreSignals.h"

#include <QPointer>

namespace qb {

class ListShown;
class ListState;
class Notices;
class StoreDirectory;
class StoredMessages;
class WindowRequests;

// The parts of the mail store the contacts screen reads and asks, handed in
// by whoever makes it. The signals object is the store's first member and
// goes last, so while it is there the others are too: a pane checks the
// struct before it reaches them, and one made without a store finds nothing.
struct ContactMail : StoreParts {
    const StoreDirectory *directory = nullptr;
    Notices *notices = nullptr;
    WindowRequests *requests = nullptr;
    ListState *list = nullptr;
    ListShown *lists = nullptr;
    const StoredMessages *stored = nullptr;

};

} // namespace qb
