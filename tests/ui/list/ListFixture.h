#pragma once

#include "StoreFixture.h"

#include "ui/list/MessageListRows.h"

#include <memory>

namespace qb::test {

// A store with two standard accounts and the list's rows over it.
class ListTest : public StoreTest {
protected:
    void TearDown() override
    {
        rows.reset();
        StoreTest::TearDown();
    }
    MessageListRows &makeRows()
    {
        if (!store)
            standardAccounts();
        rows = std::make_unique<MessageListRows>(store.get());
        return *rows;
    }
    // `count` messages in a's inbox, newest first by uid.
    QList<MailMessage> inbox(int count, const std::function<void(MailMessageFields &)> &edit = {})
    {
        QList<MailMessage> out;
        for (int i = 0; i < count; ++i)
            out << makeMessage(QStringLiteral("a/INBOX"), quint32(i + 1), QStringLiteral("a"), i * 0.01, edit);
        return out;
    }
    QStringList rowIDs() { return rows->content().ids; }

    std::unique_ptr<MessageListRows> rows;
};

} // namespace qb::test
