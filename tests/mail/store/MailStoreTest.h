#pragma once

#include "mail/store/MailStore.h"

#include <QThreadPool>

namespace qb {

// What a test reaches inside the store for (the store's friend).
class MailStoreTest {
public:
    // The pool the store's restore steps take their listings in on.
    static QThreadPool &cacheWork(MailStore &store) { return store.m_cacheWork; }
};

} // namespace qb
