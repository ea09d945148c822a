#pragma once

#include "StoreFixture.h"

#include "mail/store/MailStore.h"
#include "ui/list/MessageListPane.h"
#include "ui/list/MessageListRows.h"

#include <QMenu>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>

namespace qb::test {

// The menu's item with the title, or null.
inline QAction *item(const QMenu *menu, const QString &title)
{
    for (QAction *a : menu->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

// The submenu behind the menu's item with the title, or null.
inline QMenu *submenu(const QMenu *menu, const QString &title)
{
    QAction *a = item(menu, title);
    return a ? a->menu() : nullptr;
}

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
    // Changes one stored message in place under `hints`; the message as
    // stored then, none when the store does not hold it.
    std::optional<MailMessage> changeStored(const QString &id, MailStore::ChangeHints hints,
                                            const std::function<void(MailMessageFields &)> &change)
    {
        std::optional<MailMessage> out;
        store->changeMessages(hints, [&](StoredMessages &table) {
            const auto slot = table.slotOf(id);
            if (!slot) {
                ADD_FAILURE() << "no stored message " << id.toStdString();
                return;
            }
            table.update(*slot, change);
            out = table.at(*slot);
        });
        return out;
    }

    std::unique_ptr<MessageListRows> rows;
};

// The same with the whole list pane, 400 by 700.
class PaneTest : public ListTest {
protected:
    void TearDown() override
    {
        pane.reset();
        ListTest::TearDown();
    }
    MessageListPane &makePane()
    {
        if (!store)
            standardAccounts();
        pane = std::make_unique<MessageListPane>(store.get());
        pane->resize(400, 700);
        return *pane;
    }

    std::unique_ptr<MessageListPane> pane;
};

} // namespace qb::test
