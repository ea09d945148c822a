// The contact book over a store restored from its database: one whole pass
// once the restore is done, built from the table the restore read, then
// change by change.

#include "ContactsFixtures.h"
#include "StoreFixture.h"
#include "StoreContacts.h"
#include "contacts/ContactBook.h"
#include "contacts/ContactIndex.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// Fills a database with one account and six messages in four folders; the test restores a store
// from it and compares the book with a whole build by contactsBuiltFrom().
class ContactRestoreTest : public StoreTest {
protected:
    void fill()
    {
        // Both objects of the round before go first, so the next round starts from what is in the
        // database and not from what was left in memory.
        store.reset();
        cache.reset();
        MailCache *c = openCache();
        using R = MailFolder::Role;
        c->saveFolders("a", {makeFolder("a/INBOX", "a", R::inbox), makeFolder("a/Sent", "a", R::sent),
                             makeFolder("a/Archive", "a", R::archive), makeFolder("a/Spam", "a", R::spam)});
        // a/INBOX|1 and a/Archive|1 carry the same Message-ID <1@x>, so they are two copies of one
        // message, with Ann under two names.
        save(*c, "a/INBOX", {mail("a/INBOX|1", "Ann Lee <ann@x.org>", {"me@home.example"}, 10, "a/INBOX", "a", "<1@x>"),
                             mail("a/INBOX|2", "bob@x.org", {"me@home.example"}, 20, "a/INBOX", "a")});
        save(*c, "a/Archive", {mail("a/Archive|1", "Ann <ann@x.org>", {"me@home.example"}, 10, "a/Archive", "a", "<1@x>"),
                               mail("a/Archive|2", "Ann A <ann@x.org>", {"me@home.example"}, 5, "a/Archive", "a")});
        save(*c, "a/Sent", {mail("a/Sent|1", "me@home.example", {"Carla <carla@y.net>", "bob@x.org"}, 30, "a/Sent", "a")});
        save(*c, "a/Spam", {mail("a/Spam|1", "Spam <spam@z.org>", {"me@home.example"}, 40, "a/Spam", "a")});
        // The writes are queued; the restore must not start before they are done.
        c->waitForQueue();
    }
    static void save(MailCache &c, const QString &folderID, QList<MailMessage> messages)
    {
        MailCache::Folder listing;
        listing.uidValidity = 9;
        listing.total = messages.size();
        listing.messages = std::move(messages);
        c.saveListing(listing, folderID, "a");
    }
    QList<Contact> built() const { return contactsBuiltFrom(*store, *prefs); }
};

} // namespace

TEST_F(ContactRestoreTest, OneWholePassAfterTheRestoreThenChangeByChange)
{
    prefs->setMailAccounts({makeAccount("a", "me@home.example")});
    for (const qsizetype firstPage : {qsizetype(0), qsizetype(1)}) {
        SCOPED_TRACE(firstPage ? "the first page before the rest" : "the inboxes, then the rest");
        fill();
        MailStore &s = makeStore(true);
        s.setFirstPageSize(firstPage);
        auto book = std::make_unique<ContactBook>(s, *prefs, *defaults, std::nullopt, std::nullopt, nullptr);
        // No delay between a change and its pass, which keeps the waits below short.
        book->setRebuildDelay(0ms);
        ASSERT_TRUE(waitUntil([&] { return book->passApplied() > 0; }, 10s));
        // The pass made before the restore is the baseline, to which the restore may add exactly
        // one.
        const qint64 whole = book->wholePassesStarted();

        runTask(s.restore());
        ASSERT_TRUE(s.isRestored());
        // The two numbers are equal only when no pass is still on its way, so the contacts
        // compared next are settled.
        ASSERT_TRUE(waitUntil([&] { return !book->contacts().isEmpty() && book->passApplied() == book->passesStarted(); }, 10s));
        EXPECT_EQ(book->wholePassesStarted(), whole + 1) << "one for the restore, however many steps it took";
        EXPECT_EQ(book->contacts(), built());
        EXPECT_EQ(book->contacts().size(), 3) << "Ann, Bob and Carla; nobody from spam";

        const qint64 passes = book->passApplied();
        put({mail("a/INBOX|3", "Dee <dee@z.org>", {"me@home.example"}, 50, "a/INBOX", "a")});
        s.changeMessages({}, [](StoredMessages &table) { table.removeIDs({"a/INBOX|1"}); });
        // The equality alone could hold at once, before the change has started a pass; the first
        // condition makes sure that a new one has landed.
        ASSERT_TRUE(waitUntil([&] { return book->passApplied() > passes && book->passApplied() == book->passesStarted(); }, 10s));
        EXPECT_EQ(book->wholePassesStarted(), whole + 1) << "changes after it are passed on one by one";
        EXPECT_EQ(book->contacts(), built());
        // Ann lost one copy of a message but still has mail in the archive, so she stays, and Dee
        // joins Bob and Carla.
        EXPECT_EQ(book->contacts().size(), 4);
        // The book was built on the store, which fill() drops at the start of the next round, so
        // the book has to go first.
        book.reset();
    }
}
