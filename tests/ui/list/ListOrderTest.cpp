// The store's ordered lists and smart categories are kept across changes
// message by message; after thousands of random changes they must still be
// what a fresh sort and a fresh category filter give.

#include "ListFixture.h"
#include "mail/store/SmartInbox.h"

#include <QRandomGenerator>
#include <algorithm>
#include "mail/store/OrderedLists.h"

namespace qb::test {

namespace {

class ListOrderTest : public ListTest {
protected:
    // The oracle: the messages of the given folders, newest first, equal
    // dates by the Message-ID (those with one first), then the lesser id.
    QStringList freshOrder(const QStringList &folders) const
    {
        QList<MailMessage> kept;
        for (const MailMessage &m : std::as_const(mirror))
            if (folders.contains(m->folderID))
                kept.append(m);
        std::sort(kept.begin(), kept.end(), [](const MailMessage &a, const MailMessage &b) {
            if (a->date != b->date)
                return a->date > b->date;
            const QString x = a->messageID.value_or(QString());
            const QString y = b->messageID.value_or(QString());
            if (x.isEmpty() != y.isEmpty())
                return !x.isEmpty();
            if (x != y)
                return x < y;
            return a.id() < b.id();
        });
        return ids(kept);
    }

    // The list as the smart filter would make it from a freshly sorted list.
    QStringList freshVisible(const Mailbox &mailbox)
    {
        return ids(store->lists().applySmartFilter(store->lists().orderedMessages(mailbox), mailbox, store->lists().smartCategory(mailbox)));
    }

    QHash<QString, MailMessage> mirror;
};

} // namespace

TEST_F(ListOrderTest, KeptOrdersAndCategoriesMatchAFreshSortAfterRandomChanges)
{
    prefs->setSmartInbox(true);
    prefs->setSmartInboxLayout(SmartInboxLayout::tabs);
    standardAccounts();
    QRandomGenerator random(29);
    const QStringList folders{QStringLiteral("a/INBOX"), QStringLiteral("b/INBOX"), QStringLiteral("a/Archive"),
                              QStringLiteral("b/Archive"), QStringLiteral("a/Sent")};
    const QStringList senders{QStringLiteral("ann@example.com"), QStringLiteral("news@shop.example"),
                              QStringLiteral("list@forum.example"), QStringLiteral("noreply@bank.example"),
                              QStringLiteral("bob@example.com")};
    quint32 nextUID = 1;
    // Dates repeat on purpose: equal dates are ordered by Message-ID, then id.
    const double base = Date::now().secondsSince1970();
    const auto someDate = [&] { return Date::fromSecondsSince1970(base - double(random.bounded(40)) * 21600); };
    const auto fresh = [&](const QString &folder) {
        const QString account = folder.left(1);
        return makeMessage(folder, nextUID++, account, 0, [&](MailMessageFields &f) {
            f.date = someDate();
            const QString sender = senders[random.bounded(int(senders.size()))];
            if (folder.endsWith(QStringLiteral("/Sent"))) {
                f.from = MailAddress(QString(), QStringLiteral("a@example.com"));
                f.to = {MailAddress(QString(), sender)};
            } else {
                f.from = MailAddress(QString(), sender);
            }
            MailTraits t;
            t.isBulk = random.bounded(3) == 0;
            t.unsubscribes = random.bounded(4) == 0;
            t.isDiscussion = random.bounded(4) == 0;
            f.traits = t;
        });
    };
    const Mailbox inboxes = Mailbox::allInboxes();
    const Mailbox aInbox = Mailbox::folder(QStringLiteral("a/INBOX"));
    const Mailbox archives = Mailbox::all(MailFolder::Role::archive);
    QList<MailMessage> first;
    for (int i = 0; i < 60; ++i)
        first << fresh(folders[random.bounded(int(folders.size()))]);
    for (const MailMessage &m : first)
        mirror.insert(m.id(), m);
    put(first);
    const QList<MailCategory> tabs{MailCategory::primary, MailCategory::updates, MailCategory::promotions,
                                   MailCategory::forums};
    int filtered = 0;   // checks where the tab left some messages out, and some in
    for (int step = 0; step < 2500; ++step) {
        const int what = random.bounded(6);
        const QStringList present = mirror.keys();
        const QString victim = present.isEmpty() ? QString() : present[random.bounded(int(present.size()))];
        if (what <= 1 || present.size() < 10) {
            const MailMessage m = fresh(folders[random.bounded(int(folders.size()))]);
            mirror.insert(m.id(), m);
            put({m});
        } else if (what == 2) {
            mirror.remove(victim);
            store->changeMessages({}, [&](StoredMessages &table) { table.removeIDs({victim}); });
        } else {
            // A new date, flags or traits for a stored message.
            const Date date = someDate();
            const bool bulk = random.bounded(2) == 0;
            const bool flagsOnly = what == 5;
            MailStore::ChangeHints hints;
            hints.keepsMessageIndex = true;
            hints.flagsOnly = flagsOnly;
            const auto changed = changeStored(victim, hints, [&](MailMessageFields &f) {
                if (flagsOnly) {
                    f.isUnread = !f.isUnread;
                    return;
                }
                if (what == 3)
                    f.date = date;
                MailTraits t = f.traits.value_or(MailTraits{});
                t.isBulk = bulk;
                f.traits = t;
            });
            ASSERT_TRUE(changed);
            mirror.insert(victim, *changed);
        }
        if (step % 7 == 0)
            store->smartInbox().smartFilterMailbox(store::SmartFilter::ofCategory(tabs[random.bounded(int(tabs.size()))]));
        // Lists are asked for between changes, as the list does, so that the
        // kept ones are carried rather than made afresh.
        if (step % 3 == 0 || step % 50 == 49) {
            ASSERT_EQ(ids(store->lists().orderedMessages(inboxes)),
                      freshOrder({QStringLiteral("a/INBOX"), QStringLiteral("b/INBOX")}))
                << "step " << step;
            ASSERT_EQ(ids(store->lists().orderedMessages(aInbox)), freshOrder({QStringLiteral("a/INBOX")})) << "step " << step;
            ASSERT_EQ(ids(store->lists().orderedMessages(archives)),
                      freshOrder({QStringLiteral("a/Archive"), QStringLiteral("b/Archive")}))
                << "step " << step;
            ASSERT_EQ(ids(store->lists().visibleMessages(inboxes)), freshVisible(inboxes)) << "step " << step;
            ASSERT_EQ(ids(store->lists().visibleMessages(aInbox)), freshVisible(aInbox)) << "step " << step;
            const qsizetype shown = store->lists().visibleMessages(inboxes).size();
            filtered += shown > 0 && shown < store->lists().orderedMessages(inboxes).size() ? 1 : 0;
        }
    }
    EXPECT_GT(filtered, 100);
}

} // namespace qb::test
