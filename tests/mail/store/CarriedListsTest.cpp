// The ordered and visible lists a store carries from change to change
// against the lists a second store, fed the same changes, makes afresh.

#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "mail/database/MailCache.h"
#include "mail/database/MailDatabase.h"
#include "mail/store/TellPacer.h"
#include "mail/store/ConversationThreads.h"
#include "mail/model/MailTraits.h"
#include "mail/store/GrowthRoom.h"
#include "mail/store/ListState.h"
#include "mail/store/ListMemos.h"
#include "mail/store/OrderEdits.h"
#include "mail/store/Searches.h"
#include "mail/store/Snoozes.h"
#include "mail/store/SmartInbox.h"
#include "platform/base/WorkPools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThreadPool>
#include <QThread>
#include <gtest/gtest.h>
#include <limits>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

class CarriedListsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        afresh = std::make_unique<MailStore>(nullptr, prefs.get(), nullptr, nullptr);
        afresh->tells().setQuietWindow(0);
        afresh->directoryChanges().setAccounts(store->directory().accounts());
        afresh->directoryChanges().setFolders(store->directory().folders());
    }

    // The same change in both stores.
    void both(MailStore::ChangeHints hints, const std::function<void(StoredMessages &)> &change)
    {
        store->changeMessages(hints, change);
        afresh->changeMessages(hints, change);
    }

    // One change of arrivals, removals and edits, in both stores.
    void bothTake(const QList<MailMessage> &arrivals, const QStringList &gone,
                  const QHash<QString, std::function<void(MailMessageFields &)>> &edits)
    {
        both({}, [&](StoredMessages &t) {
            for (const MailMessage &m : arrivals)
                t.append(m);
            for (const QString &id : gone)
                t.remove(*t.slotOf(id));
            for (auto it = edits.cbegin(); it != edits.cend(); ++it)
                t.update(*t.slotOf(it.key()), it.value());
        });
    }

    // Both stores' correspondences (the fixture's own or `other`, and the one
    // made afresh) are built off the GUI thread: waits until they are, so
    // that both know the user's addresses.
    bool bothCorrespondencesBuilt(MailStore *other = nullptr)
    {
        MailStore &one = other ? *other : *store;
        const auto built = [&] {
            return one.smartInbox().isCorrespondenceReady() && afresh->smartInbox().isCorrespondenceReady();
        };
        QElapsedTimer waited;
        waited.start();
        while (!built() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return built();
    }

    // What a list says: each message's id, and that it is the stored message
    // itself rather than a copy of it from before a change.
    QStringList said(const QList<MailMessage> &list) const
    {
        QStringList out;
        for (const MailMessage &m : list) {
            const auto stored = store->message(m.id());
            const bool current = stored && stored->sharesStorageWith(m);
            out.append(m.id() + (current ? QString() : QStringLiteral(" (not the stored one)")));
        }
        return out;
    }

    // A store restored from a cache that holds both accounts' folders and,
    // for each folder, the listing given; `stored` runs on the file once
    // they are in it.
    MailStore &restoredFrom(const QHash<QString, QList<MailMessage>> &byFolder,
                            const std::function<void(MailDatabase &)> &stored = {})
    {
        const QList<MailFolder> folderList = store->directory().folders();
        MailCache *c = openCache();
        for (const QString &account : {QStringLiteral("a"), QStringLiteral("b")}) {
            QList<MailFolder> own;
            for (const MailFolder &f : folderList)
                if (f.accountID() == account)
                    own.append(f);
            c->saveFolders(account, own);
        }
        for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
            MailCache::Folder listing;
            listing.uidValidity = 1;
            listing.total = it->size();
            listing.messages = *it;
            c->saveListing(listing, it.key(), it.key().left(1));
        }
        c->waitForQueue();
        if (stored) {
            MailDatabase db(c->root() + QLatin1Char('/') + QLatin1String(MailCache::fileName), false);
            stored(db);
        }
        MailStore &restored = makeStore(true);
        runTask(restored.restore());
        return restored;
    }

    // The same: and `afresh` fed `all`, the same mail, as it would arrive.
    MailStore &restoredBesideAfresh(const QHash<QString, QList<MailMessage>> &byFolder, const QList<MailMessage> &all)
    {
        MailStore &restored = restoredFrom(byFolder);
        afresh->changeMessages({}, [&](StoredMessages &t) {
            for (const MailMessage &m : all)
                t.append(m);
        });
        return restored;
    }

    std::unique_ptr<MailStore> afresh;
};

FolderTally tallyOf(const QList<MailMessage> &list)
{
    FolderTally t;
    t.total = list.size();
    for (const MailMessage &m : list)
        t.unread += m->isUnread ? 1 : 0;
    return t;
}

StoredMessages::Slot slotOf(StoredMessages &t, const QString &id)
{
    return *t.slotOf(id);
}

} // namespace

// Thousands of random changes (arrivals, removals, moves, read and star
// flags, dates, replaced copies, previews) on carried lists of three
// mailboxes, with the smart inbox on (its lists one category of the ordered
// list) and then off.
TEST_F(CarriedListsTest, CarriedListsEqualListsMadeAfreshAfterRandomChanges)
{
    QRandomGenerator random(29);
    const QStringList folders = {"a/INBOX", "a/INBOX", "b/INBOX", "a/Archive", "b/Archive", "a/Trash"};
    const QList<Mailbox> mailboxes = {Mailbox::allInboxes(), Mailbox::folder("a/INBOX"),
                                      Mailbox::all(MailFolder::Role::archive)};
    quint32 uid = 0;
    QStringList live;
    const auto arrival = [&] {
        const QString folder = folders[random.bounded(folders.size())];
        const QString account = folder.left(1);
        const double day = random.bounded(20);   // many equal dates
        const MailMessage m = makeMessage(folder, ++uid, account, day, [&](MailMessageFields &f) {
            f.isUnread = random.bounded(2) == 0;
            // One sender in six is automated: the smart inbox files it under Updates.
            const int who = int(random.bounded(6));
            f.from = MailAddress(QString(), (who == 5 ? QStringLiteral("noreply%1@example.org") : QStringLiteral("p%1@example.org")).arg(who));
        });
        live.append(m.id());
        return m;
    };
    for (int i = 0; i < 40; ++i) {
        const MailMessage m = arrival();
        both({}, [&](StoredMessages &t) { t.append(m); });
    }
    const auto slotOf = [](StoredMessages &t, const QString &id) { return *t.slotOf(id); };

    for (int step = 0; step < 2500; ++step) {
        if (step == 1250)
            prefs->setSmartInbox(false);
        const QString id = live.isEmpty() ? QString() : live[random.bounded(live.size())];
        const int what = live.isEmpty() ? 0 : random.bounded(8);
        if (what == 0) {
            const MailMessage m = arrival();
            both({}, [&](StoredMessages &t) { t.append(m); });
        } else if (what == 1) {
            live.removeOne(id);
            both({}, [&](StoredMessages &t) { t.remove(slotOf(t, id)); });
        } else if (what == 2) {
            const QString to = folders[random.bounded(folders.size())];
            both({}, [&](StoredMessages &t) {
                t.update(slotOf(t, id), [&](MailMessageFields &f) { f.folderID = f.accountID() + to.mid(1); });
            });
        } else if (what == 3) {
            MailStore::ChangeHints hints;
            hints.keepsMessageIndex = hints.flagsOnly = hints.readOnly = true;
            both(hints, [&](StoredMessages &t) {
                t.update(slotOf(t, id), [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
            });
        } else if (what == 4) {
            MailStore::ChangeHints hints;
            hints.keepsMessageIndex = hints.flagsOnly = true;
            both(hints, [&](StoredMessages &t) {
                t.update(slotOf(t, id), [](MailMessageFields &f) { f.isFlagged = !f.isFlagged; });
            });
        } else if (what == 5) {
            const double day = random.bounded(20);
            both({}, [&](StoredMessages &t) {
                t.update(slotOf(t, id), [&](MailMessageFields &f) { f.date = Date::fromSecondsSince1970(1700000000 - day * 86400); });
            });
        } else if (what == 6) {
            // A fresh copy of the same message in its slot.
            both({}, [&](StoredMessages &t) {
                const StoredMessages::Slot s = slotOf(t, id);
                t.replace(s, MailMessage(t.at(s).fields()));
            });
        } else {
            MailStore::ChangeHints hints;
            hints.keepsMessageIndex = hints.contentOnly = true;
            both(hints, [&](StoredMessages &t) {
                t.update(slotOf(t, id), [&](MailMessageFields &f) { f.snippet = QStringLiteral("seen %1").arg(step); });
            });
        }
        // Several changes now and then between two looks.
        if (random.bounded(3) == 0)
            continue;
        afresh->directoryChanges().setFolders(afresh->directory().folders());   // its lists made anew
        for (const Mailbox &mailbox : mailboxes) {
            ASSERT_EQ(said(store->lists().orderedMessages(mailbox)), ids(afresh->lists().orderedMessages(mailbox)))
                << "after step " << step;
            ASSERT_EQ(said(store->lists().visibleMessages(mailbox)), ids(afresh->lists().visibleMessages(mailbox)))
                << "after step " << step;
        }
    }
}

// Changes of many messages at once (a move of a selection, a batch of
// arrivals, removals and new dates together), each brought into the carried
// lists in one pass, with the smart inbox's kept category list on and then
// off. Replies of the user's own among them change the correspondence, and
// with it the categories and needs-reply answers of the mail already there.
TEST_F(CarriedListsTest, CarriedListsEqualListsMadeAfreshAfterChangesOfManyAtOnce)
{
    QRandomGenerator random(41);
    const QStringList folders = {"a/INBOX", "a/INBOX", "b/INBOX", "a/Archive", "b/Archive", "a/Trash"};
    const QList<Mailbox> mailboxes = {Mailbox::allInboxes(), Mailbox::folder("a/INBOX"), Mailbox::folder("b/INBOX"),
                                      Mailbox::all(MailFolder::Role::archive)};
    quint32 uid = 0;
    QStringList live;
    const auto arrival = [&] {
        const QString folder = folders[random.bounded(folders.size())];
        const MailMessage m = makeMessage(folder, ++uid, folder.left(1), random.bounded(10), [&](MailMessageFields &f) {
            f.isUnread = random.bounded(2) == 0;
            const int who = int(random.bounded(12));
            f.from = MailAddress(QString(), (who == 11 ? QStringLiteral("noreply%1@example.org") : QStringLiteral("p%1@example.org")).arg(who));
            // Recent, so that a question asked may need a reply.
            f.date = Date::now().addingSeconds(-86400.0 * random.bounded(10));
            // A list's mail is filed under Updates until the user writes to its sender.
            if (who < 8 && random.bounded(2) == 0) {
                MailTraits traits;
                traits.isList = true;
                f.traits = traits;
            }
            f.snippet = random.bounded(2) == 0 ? QStringLiteral("Could you send it?") : QStringLiteral("Done.");
        });
        live.append(m.id());
        return m;
    };
    // The user's answer to a message there: its sender is written to, and the message answered.
    const auto reply = [&](const QString &to) {
        const MailMessage answered = *store->message(to);   // in the store
        const MailMessage m = makeMessage("a/Sent", ++uid, "a", random.bounded(10), [&](MailMessageFields &f) {
            f.from = MailAddress(QString(), QStringLiteral("a@example.com"));
            // Now and then to someone else (a forward): answered by its Message-ID alone.
            f.to = {random.bounded(3) == 0 ? MailAddress(QString(), QStringLiteral("p7@example.org")) : answered->from.value()};
            f.inReplyTo = answered->messageID;
        });
        live.append(m.id());
        return m;
    };
    const auto counts = [](MailStore &s, const Mailbox &mailbox) {
        const SmartInbox::SmartCounts c = s.smartInbox().smartCounts(mailbox);
        QStringList out{QStringLiteral("needs reply %1").arg(c.needsReply)};
        for (const auto &[category, n] : c.unread)
            out.append(QStringLiteral("%1 %2").arg(MailCategory(category).rawValue()).arg(n));
        return out;
    };
    for (int i = 0; i < 300; ++i) {
        const MailMessage m = arrival();
        both({}, [&](StoredMessages &t) { t.append(m); });
    }
    ASSERT_TRUE(bothCorrespondencesBuilt());
    int askedBySlot = 0;
    for (int step = 0; step < 300; ++step) {
        if (step == 150)
            prefs->setSmartInbox(false);
        // From a few to more than the kept category list follows edit by edit.
        const int many = 2 + int(random.bounded(step % 3 == 0 ? 400 : 40));
        QList<MailMessage> arrivals;
        QStringList gone;
        QHash<QString, std::function<void(MailMessageFields &)>> edits;
        for (int i = 0; i < many && !live.isEmpty(); ++i) {
            const QString id = live[random.bounded(live.size())];
            if (gone.contains(id) || edits.contains(id))
                continue;
            switch (random.bounded(6)) {
            case 0: arrivals.append(arrival()); break;
            case 5:
                // Not to this change's own arrivals, nor to the user's own mail.
                if (const auto m = store->message(id); m && !(*m)->from->email.startsWith(QLatin1String("a@")))
                    arrivals.append(reply(id));
                break;
            case 1:
                gone.append(id);
                live.removeOne(id);
                break;
            case 2: {
                const QString to = folders[random.bounded(folders.size())].mid(1);
                edits.insert(id, [to](MailMessageFields &f) { f.folderID = f.accountID() + to; });
                break;
            }
            case 3: {
                const double day = random.bounded(10);
                edits.insert(id, [day](MailMessageFields &f) { f.date = Date::fromSecondsSince1970(1700000000 - day * 86400); });
                break;
            }
            default: edits.insert(id, [](MailMessageFields &f) { f.isUnread = !f.isUnread; }); break;
            }
        }
        bothTake(arrivals, gone, edits);
        afresh->directoryChanges().setFolders(afresh->directory().folders());   // its lists made anew
        for (const Mailbox &mailbox : mailboxes) {
            ASSERT_EQ(said(store->lists().orderedMessages(mailbox)), ids(afresh->lists().orderedMessages(mailbox)))
                << "after step " << step;
            ASSERT_EQ(said(store->lists().visibleMessages(mailbox)), ids(afresh->lists().visibleMessages(mailbox)))
                << "after step " << step;
            ASSERT_EQ(counts(*store, mailbox), counts(*afresh, mailbox)) << "after step " << step;
            // Asked by slot (a removal's hole, a slot past the table), a
            // carried list tells what asking by the id does.
            // Both tell what the list made afresh holds.
            const auto byID = store->lists().listedNow(mailbox);
            const QStringList listedAfresh = ids(afresh->lists().orderedMessages(mailbox));
            const QSet<QString> listed(listedAfresh.begin(), listedAfresh.end());
            if (const auto bySlot = store->lists().listedNowAt(mailbox)) {
                ++askedBySlot;
                const StoredMessages &t = store->storedMessages();
                for (StoredMessages::Slot at = 0; at <= t.endSlot(); ++at) {
                    ASSERT_EQ(bySlot(at), t.isLive(at) && byID(t.at(at).id())) << "slot " << at << " after step " << step;
                    ASSERT_EQ(bySlot(at), t.isLive(at) && listed.contains(t.at(at).id()))
                        << "slot " << at << " after step " << step;
                }
            }
        }
    }
    EXPECT_GT(askedBySlot, 0);
}

// Runs of the newest messages archived at once, from the top of All Inboxes
// or below it, among many sharing a date (placed by their ids), then moved
// back as an undo does: the carried lists are the lists made afresh after
// each, and the undo brings every list back as it was, in its order.
TEST_F(CarriedListsTest, RunsArchivedFromTheTopAndBroughtBackAreCarriedAsListsMadeAfresh)
{
    QRandomGenerator random(79);
    const QList<Mailbox> mailboxes = {Mailbox::allInboxes(), Mailbox::folder("a/INBOX"), Mailbox::folder("b/Archive"),
                                      Mailbox::all(MailFolder::Role::archive)};
    QList<MailMessage> arrivals;
    for (quint32 uid = 1; uid <= 700; ++uid) {
        const QString folder = random.bounded(3) == 0 ? QStringLiteral("b/INBOX")
                                                      : (random.bounded(5) == 0 ? QStringLiteral("a/Archive") : QStringLiteral("a/INBOX"));
        arrivals.append(makeMessage(folder, uid, folder.left(1), random.bounded(25)));
    }
    bothTake(arrivals, {}, {});
    const auto lists = [&] {
        QList<QStringList> out;
        for (const Mailbox &mailbox : mailboxes)
            out.append(said(store->lists().orderedMessages(mailbox)));
        return out;
    };
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(QStringLiteral("round %1").arg(round).toStdString());
        const QList<QStringList> before = lists();
        const QStringList inboxes = ids(store->lists().orderedMessages(Mailbox::allInboxes()));
        const qsizetype first = round % 3 == 2 ? qsizetype(random.bounded(int(inboxes.size() / 2))) : 0;
        const qsizetype count = std::min<qsizetype>(inboxes.size() - first, 1 + random.bounded(320));
        QHash<QString, std::function<void(MailMessageFields &)>> archiving, undoing;
        for (qsizetype i = first; i < first + count; ++i) {
            const QString id = inboxes[i];
            const QString from = (*store->message(id))->folderID;
            archiving.insert(id, [](MailMessageFields &f) { f.folderID = f.accountID() + QStringLiteral("/Archive"); });
            undoing.insert(id, [from](MailMessageFields &f) { f.folderID = from; });
        }
        bothTake({}, {}, archiving);
        afresh->directoryChanges().setFolders(afresh->directory().folders());   // its lists made anew
        for (const Mailbox &mailbox : mailboxes)
            ASSERT_EQ(said(store->lists().orderedMessages(mailbox)), ids(afresh->lists().orderedMessages(mailbox)));
        bothTake({}, {}, undoing);
        afresh->directoryChanges().setFolders(afresh->directory().folders());
        for (const Mailbox &mailbox : mailboxes)
            ASSERT_EQ(said(store->lists().orderedMessages(mailbox)), ids(afresh->lists().orderedMessages(mailbox)));
        EXPECT_EQ(lists(), before);
    }
}

// Moves of many messages at once among folders whose lists are all kept:
// each folder's list takes the messages moved into it, and an inbox that
// shows snoozed mail takes those moved into its snooze folder, as lists
// made afresh do.
TEST_F(CarriedListsTest, MovesAmongKeptFolderListsAndIntoTheSnoozeFolderAreCarriedAsListsMadeAfresh)
{
    QList<MailFolder> folders = store->directory().folders();
    folders << makeFolder("a/snz", "a", MailFolder::Role::custom, "Snoozed");
    store->directoryChanges().setFolders(folders);
    afresh->directoryChanges().setFolders(folders);
    const QStringList targets = {"a/INBOX", "a/Archive", "a/snz", "b/INBOX", "b/Archive"};
    QList<Mailbox> mailboxes = {Mailbox::allInboxes(), Mailbox::all(MailFolder::Role::archive)};
    for (const QString &f : targets)
        mailboxes.append(Mailbox::folder(f));
    QRandomGenerator random(31);
    QList<MailMessage> arrivals;
    for (quint32 uid = 1; uid <= 400; ++uid) {
        const QString folder = targets[random.bounded(targets.size())];
        arrivals.append(makeMessage(folder, uid, folder.left(1), random.bounded(25)));
    }
    bothTake(arrivals, {}, {});
    // Account a's mail put in its snooze folder is snoozed from its inbox.
    QList<Snooze> snoozes;
    for (const MailMessage &m : std::as_const(arrivals))
        if (m.accountID() == QLatin1String("a") && m->messageID)
            snoozes.append(Snooze{"a", m->messageID->text(), Date::now(), "INBOX", m->subject});
    store->snoozing().setRecords(snoozes);
    afresh->snoozing().setRecords(snoozes);
    for (const bool snoozedShown : {true, false}) {
        prefs->setShowsSnoozedInInbox(snoozedShown);
        for (int round = 0; round < 16; ++round) {
            SCOPED_TRACE(QStringLiteral("snoozed shown %1, round %2").arg(snoozedShown).arg(round).toStdString());
            for (const Mailbox &mailbox : mailboxes)
                store->lists().orderedMessages(mailbox);   // every list kept, and carried through the move
            // Some of one account's mail, from any of its folders, into one of them.
            const QString account = random.bounded(2) == 0 ? QStringLiteral("a") : QStringLiteral("b");
            const QStringList own = targets.filter(QRegularExpression(QStringLiteral("^") + account + QStringLiteral("/")));
            const QString to = own[random.bounded(own.size())];
            QHash<QString, std::function<void(MailMessageFields &)>> moving;
            const StoredMessages &table = store->storedMessages();
            for (StoredMessages::Slot s = 0; s < table.endSlot(); ++s)
                if (table.isLive(s) && table.at(s).accountID() == account && random.bounded(4) == 0)
                    moving.insert(table.at(s).id(), [to](MailMessageFields &f) { f.folderID = to; });
            bothTake({}, {}, moving);
            afresh->directoryChanges().setFolders(afresh->directory().folders());   // its lists made anew
            for (const Mailbox &mailbox : mailboxes)
                ASSERT_EQ(said(store->lists().orderedMessages(mailbox)), ids(afresh->lists().orderedMessages(mailbox)))
                    << qPrintable(mailbox.id()) << " after a move to " << qPrintable(to);
        }
    }
}

// A first list of several folders (those of a role, the inboxes) is their
// members merged, each folder's kept in order already: nothing of it is
// sorted but by date, so a first visit costs what the folders hold.
TEST_F(CarriedListsTest, AFirstListOfSeveralFoldersMergesTheirMembersUnsorted)
{
    QRandomGenerator random(11);
    const QStringList folders = {"a/INBOX", "b/INBOX", "a/Archive", "b/Archive"};
    QList<MailMessage> arrivals;
    for (quint32 uid = 1; uid <= 400; ++uid) {
        const QString folder = folders[random.bounded(folders.size())];
        // Some starred, a few of them copies of another (one Message-ID).
        const bool starred = random.bounded(3) == 0;
        const int copyOf = random.bounded(4) == 0 ? int(random.bounded(20)) : -1;
        arrivals.append(makeMessage(folder, uid, folder.left(1), random.bounded(60), [&](MailMessageFields &f) {
            f.isFlagged = starred;
            if (copyOf >= 0)
                f.messageID = QStringLiteral("<copy%1@example.com>").arg(copyOf);
        }));
    }
    bothTake(arrivals, {}, {});
    const auto newestFirst = [&](const QStringList &in) {
        QList<MailMessage> list;
        for (const MailMessage &m : std::as_const(arrivals))
            if (in.contains(m->folderID))
                list.append(m);
        std::sort(list.begin(), list.end(), [](const MailMessage &a, const MailMessage &b) {
            return a->date != b->date ? a->date > b->date : OrderEdits::tiesBefore(a, b);
        });
        return ids(list);
    };
    const quint64 sorted = OrderedLists::candidateSlotsSorted();
    EXPECT_EQ(said(store->lists().orderedMessages(Mailbox::allInboxes())), newestFirst({"a/INBOX", "b/INBOX"}));
    EXPECT_EQ(said(store->lists().orderedMessages(Mailbox::all(MailFolder::Role::archive))),
              newestFirst({"a/Archive", "b/Archive"}));
    EXPECT_EQ(OrderedLists::candidateSlotsSorted(), sorted);
    // The starred list keeps the first of each Message-ID in its order,
    // made on its first visit as its members are.
    QStringList starredFirst;
    QSet<QString> seen;
    for (const QString &id : newestFirst(folders)) {
        const MailMessage m = *store->message(id);
        if (!m->isFlagged || seen.contains(*m->messageID))
            continue;
        seen.insert(*m->messageID);
        starredFirst.append(id);
    }
    const QList<MailMessage> starred = store->lists().orderedMessages(Mailbox::starred());
    EXPECT_EQ(said(starred), starredFirst);
    EXPECT_LT(starred.size(), qsizetype(std::count_if(arrivals.begin(), arrivals.end(), [](const MailMessage &m) { return m->isFlagged; })));
    EXPECT_EQ(said(afresh->lists().orderedMessages(Mailbox::starred())), starredFirst);
}

// The lists of mailboxes not shown are carried through a move a turn later:
// read before that turn, after a second change or after it, they are what
// lists made afresh hold.
TEST_F(CarriedListsTest, ListsNotShownCarriedLaterAreReadAsListsMadeAfresh)
{
    enum class Then { readAtOnce, anotherChange, laterTurn };
    const QStringList folders = {"a/INBOX", "b/INBOX", "a/Archive", "b/Archive"};
    const QList<Mailbox> mailboxes = {Mailbox::folder("a/INBOX"), Mailbox::folder("a/Archive"), Mailbox::folder("b/INBOX"),
                                      Mailbox::all(MailFolder::Role::archive), Mailbox::allInboxes()};
    QRandomGenerator random(67);
    QList<MailMessage> arrivals;
    for (quint32 uid = 1; uid <= 300; ++uid) {
        const QString folder = folders[random.bounded(folders.size())];
        arrivals.append(makeMessage(folder, uid, folder.left(1), random.bounded(40)));
    }
    bothTake(arrivals, {}, {});
    ASSERT_EQ(store->listState().selectedMailbox(), Mailbox::allInboxes());
    const auto archiveSome = [&] {
        QHash<QString, std::function<void(MailMessageFields &)>> moving;
        const StoredMessages &table = store->storedMessages();
        for (StoredMessages::Slot s = 0; s < table.endSlot(); ++s)
            if (table.isLive(s) && table.at(s)->folderID.endsWith(QLatin1String("/INBOX")) && random.bounded(3) == 0)
                moving.insert(table.at(s).id(), [](MailMessageFields &f) { f.folderID = f.accountID() + QStringLiteral("/Archive"); });
        bothTake({}, {}, moving);
    };
    for (const Then then : {Then::readAtOnce, Then::anotherChange, Then::laterTurn, Then::readAtOnce}) {
        SCOPED_TRACE(int(then));
        for (const Mailbox &mailbox : mailboxes)
            store->lists().orderedMessages(mailbox);   // kept, and carried from here on
        archiveSome();
        ASSERT_TRUE(store->lists().owesOrders());
        if (then == Then::anotherChange) {
            // Back to the inbox and on to be read: owed beside what the
            // first left owed, every list not shown carried once for both,
            // a turn later (an Undo's second change carried them all in
            // the key's turn, and again after it).
            QHash<QString, std::function<void(MailMessageFields &)>> edits;
            const StoredMessages &table = store->storedMessages();
            for (StoredMessages::Slot s = 0; s < table.endSlot(); ++s)
                if (table.isLive(s) && random.bounded(5) == 0)
                    edits.insert(table.at(s).id(), [](MailMessageFields &f) {
                        f.folderID = f.accountID() + QStringLiteral("/INBOX");
                        f.isUnread = !f.isUnread;
                    });
            const auto change = [&](StoredMessages &t) {
                for (auto it = edits.cbegin(); it != edits.cend(); ++it)
                    t.update(*t.slotOf(it.key()), it.value());
            };
            afresh->lists().settleOrders();
            const quint64 carried = OrderedLists::listsCarried();
            store->changeMessages({}, change);
            EXPECT_EQ(OrderedLists::listsCarried() - carried, 1u);   // the list shown
            while (store->lists().owesOrders())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            EXPECT_EQ(OrderedLists::listsCarried() - carried, quint64(mailboxes.size()));
            afresh->changeMessages({}, change);
        } else if (then == Then::laterTurn) {
            while (store->lists().owesOrders())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        afresh->directoryChanges().setFolders(afresh->directory().folders());   // its lists made anew
        for (const Mailbox &mailbox : mailboxes) {
            ASSERT_EQ(said(store->lists().orderedMessages(mailbox)), ids(afresh->lists().orderedMessages(mailbox)))
                << qPrintable(mailbox.id());
            ASSERT_EQ(said(store->lists().visibleMessages(mailbox)), ids(afresh->lists().visibleMessages(mailbox)))
                << qPrintable(mailbox.id());
        }
    }
}

// Several changes of many messages each between two reads of the lists: the
// kept category list takes every change's edits together when next read
// (removals and insertions in runs), and lists what a store made afresh does.
TEST_F(CarriedListsTest, KeptCategoryListTakesSeveralChangesOfManyBetweenReads)
{
    QRandomGenerator random(53);
    const QStringList folders = {"a/INBOX", "a/INBOX", "b/INBOX", "a/Archive", "b/Archive"};
    const QList<Mailbox> mailboxes = {Mailbox::allInboxes(), Mailbox::folder("a/INBOX")};
    quint32 uid = 0;
    QStringList live;
    const auto arrival = [&] {
        const QString folder = folders[random.bounded(folders.size())];
        const MailMessage m = makeMessage(folder, ++uid, folder.left(1), random.bounded(30), [&](MailMessageFields &f) {
            f.isUnread = random.bounded(2) == 0;
            const int who = int(random.bounded(6));
            f.from = MailAddress(QString(), (who == 5 ? QStringLiteral("noreply%1@example.org") : QStringLiteral("p%1@example.org")).arg(who));
        });
        live.append(m.id());
        return m;
    };
    for (int i = 0; i < 600; ++i) {
        const MailMessage m = arrival();
        both({}, [&](StoredMessages &t) { t.append(m); });
    }
    ASSERT_TRUE(bothCorrespondencesBuilt());
    for (int round = 0; round < 40; ++round) {
        // One to four changes, of up to 120 messages each, before the lists are read.
        const int changes = 1 + int(random.bounded(4));
        for (int c = 0; c < changes; ++c) {
            const int many = 1 + int(random.bounded(120));
            QList<MailMessage> arrivals;
            QSet<QString> touched;
            QStringList gone;
            QHash<QString, std::function<void(MailMessageFields &)>> edits;
            for (int i = 0; i < many; ++i) {
                const QString id = live[random.bounded(live.size())];
                if (touched.contains(id))
                    continue;
                touched.insert(id);
                switch (random.bounded(5)) {
                case 0: arrivals.append(arrival()); break;
                case 1:
                    gone.append(id);
                    live.removeOne(id);
                    break;
                case 2: {
                    const QString to = folders[random.bounded(folders.size())].mid(1);
                    edits.insert(id, [to](MailMessageFields &f) { f.folderID = f.accountID() + to; });
                    break;
                }
                default: edits.insert(id, [](MailMessageFields &f) { f.isUnread = !f.isUnread; }); break;
                }
            }
            bothTake(arrivals, gone, edits);
        }
        afresh->directoryChanges().setFolders(afresh->directory().folders());   // its lists made anew
        for (const Mailbox &mailbox : mailboxes)
            ASSERT_EQ(said(store->lists().visibleMessages(mailbox)), ids(afresh->lists().visibleMessages(mailbox))) << "after round " << round;
    }
}

// A message marked read where it stands is written into the kept category's
// list at its place: the rows moved do not grow with the list (at a million
// messages opening one moved every member after it, twice).
TEST_F(CarriedListsTest, AMemberChangedWhereItStandsMovesNoOtherRowOfTheKeptCategory)
{
    quint32 uid = 0;
    const auto rowsMovedByOneRead = [&](int size) {
        QList<MailMessage> arrivals;
        for (int i = 0; i < size; ++i)
            arrivals.append(makeMessage("a/INBOX", ++uid, "a", double(i) / size, [](MailMessageFields &f) {
                f.isUnread = true;
                f.from = MailAddress(QString(), QStringLiteral("p@example.org"));
            }));
        bothTake(arrivals, {}, {});
        EXPECT_TRUE(bothCorrespondencesBuilt());
        const QList<MailMessage> before = store->lists().visibleMessages(Mailbox::allInboxes());
        EXPECT_GT(before.size(), size / 2);
        const QString middle = before.at(before.size() / 2).id();
        const quint64 was = OrderedLists::categoryRowsMoved();
        bothTake({}, {}, {{middle, [](MailMessageFields &f) { f.isUnread = false; }}});
        const QList<MailMessage> after = store->lists().visibleMessages(Mailbox::allInboxes());
        EXPECT_EQ(said(after), ids(afresh->lists().visibleMessages(Mailbox::allInboxes())));
        EXPECT_FALSE(after.at(before.size() / 2)->isUnread);
        return OrderedLists::categoryRowsMoved() - was;
    };
    const quint64 small = rowsMovedByOneRead(1000);
    const quint64 large = rowsMovedByOneRead(10000);
    EXPECT_LE(small, 2u);
    EXPECT_LE(large, 2u);
}

namespace {

// Each conversation's members' ids, a line a conversation.
QStringList members(const QList<Conversation> &list)
{
    QStringList out;
    for (const Conversation &c : list) {
        QStringList row;
        for (const MailMessage &m : c.messages)
            row.append(m.id());
        out.append(row.join(QLatin1Char(' ')));
    }
    return out;
}

} // namespace

// Grouped, a message marked read regroups its list without looking up the
// slot of each listed message: the kept category's list (or the ordered
// list) holds them in order, so what the look-ups cost does not grow with
// the list (at a million messages they were most of the regrouping).
TEST_F(CarriedListsTest, AReadChangeRegroupsWithoutLookingUpEveryListedMessage)
{
    for (MailStore *s : {store.get(), afresh.get()}) {
        s->lists().setGroupsOnWorkerFrom(std::numeric_limits<qsizetype>::max());
        s->listState().setGroupsConversations(true);
    }
    quint32 uid = 0;
    const auto lookedUpByOneRead = [&](int size) {
        QList<MailMessage> arrivals;
        for (int i = 0; i < size; ++i)
            arrivals.append(makeMessage("a/INBOX", ++uid, "a", double(i) / size, [&](MailMessageFields &f) {
                f.isUnread = true;
                f.from = MailAddress(QString(), QStringLiteral("p@example.org"));
                f.subject = QStringLiteral("Topic %1").arg(uid);
            }));
        bothTake(arrivals, {}, {});
        EXPECT_TRUE(bothCorrespondencesBuilt());
        const QList<Conversation> before = store->lists().conversations(Mailbox::allInboxes());
        EXPECT_GT(before.size(), size / 2);
        const QString middle = before.at(before.size() / 2).messages.first().id();
        bothTake({}, {}, {{middle, [](MailMessageFields &f) { f.isUnread = false; }}});
        const quint64 was = OrderedLists::shownMessagesLookedUp();
        const QList<Conversation> after = store->lists().conversations(Mailbox::allInboxes());
        const quint64 lookedUp = OrderedLists::shownMessagesLookedUp() - was;
        EXPECT_EQ(members(after), members(afresh->lists().conversations(Mailbox::allInboxes())));
        EXPECT_FALSE((*store->message(middle))->isUnread);
        return lookedUp;
    };
    const quint64 small = lookedUpByOneRead(1000);
    const quint64 large = lookedUpByOneRead(10000);
    EXPECT_EQ(small, 0u);
    EXPECT_EQ(large, 0u);
}

// Grouped, the shown slots of the kept category's list are read off the
// ordered list's members and categories: whatever the pattern of the
// category down the list, a regrouping after a read change shows the
// category's messages, as a store grouping afresh does, with no listed
// message looked up. (Both stores read them off alike: only the rows
// against the list itself tell a wrong slot.)
TEST_F(CarriedListsTest, TheKeptCategorysShownSlotsAreReadOffWhateverItsPattern)
{
    for (MailStore *s : {store.get(), afresh.get()}) {
        s->lists().setGroupsOnWorkerFrom(std::numeric_limits<qsizetype>::max());
        s->listState().setGroupsConversations(true);
        s->listState().setSmartFilter(store::SmartFilter::ofCategory(MailCategory::primary));
    }
    QRandomGenerator random(53);
    // Whether the i-th newest of n is a list's mail (Updates, not shown).
    struct Case {
        const char *name;
        int count;
        std::function<bool(int i, int n)> isList;
    };
    const std::vector<Case> cases = {
        {"none a list", 203, [](int, int) { return false; }},
        {"every other", 203, [](int i, int) { return i % 2 == 1; }},
        {"runs of eight", 203, [](int i, int) { return (i / 8) % 2 == 1; }},
        {"runs of three", 203, [](int i, int) { return (i / 3) % 2 == 1; }},
        {"one in eight", 203, [](int i, int) { return i % 8 != 5; }},
        {"the first and last only shown", 203, [](int i, int n) { return i != 0 && i != n - 1; }},
        {"at random", 1001, [&](int, int) { return random.bounded(3) == 0; }},
        {"a short list", 7, [](int i, int) { return i == 3; }},
    };
    quint32 uid = 0;
    for (const Case &c : cases) {
        QList<MailMessage> arrivals;
        QStringList made;
        for (int i = 0; i < c.count; ++i) {
            const bool list = c.isList(i, c.count);
            arrivals.append(makeMessage("a/INBOX", ++uid, "a", double(i) / c.count, [&](MailMessageFields &f) {
                f.isUnread = true;
                f.from = MailAddress(QString(), QStringLiteral("p%1@example.org").arg(uid % 7));
                f.subject = QStringLiteral("Topic %1").arg(uid);
                if (list) {
                    MailTraits traits;
                    traits.isList = true;
                    f.traits = traits;
                }
            }));
            made.append(arrivals.back().id());
        }
        bothTake(arrivals, {}, {});
        EXPECT_TRUE(bothCorrespondencesBuilt());
        const QList<Conversation> before = store->lists().conversations(Mailbox::allInboxes());
        ASSERT_FALSE(before.isEmpty()) << c.name;
        const QString middle = before.at(before.size() / 2).messages.first().id();
        bothTake({}, {}, {{middle, [](MailMessageFields &f) { f.isUnread = false; }}});
        const quint64 was = OrderedLists::shownMessagesLookedUp();
        const QList<Conversation> after = store->lists().conversations(Mailbox::allInboxes());
        EXPECT_EQ(OrderedLists::shownMessagesLookedUp() - was, 0u) << c.name;
        EXPECT_EQ(members(after), members(afresh->lists().conversations(Mailbox::allInboxes()))) << c.name;
        // Each a conversation of its own (no two share a topic): the rows are the category's messages.
        EXPECT_EQ(members(after).join(QLatin1Char(',')).toStdString(),
                  ids(store->lists().visibleMessages(Mailbox::allInboxes())).join(QLatin1Char(',')).toStdString())
            << c.name;
        bothTake({}, made, {});
    }
}

// The restore decides its inboxes' mail on several threads, in shares of
// the inboxes' members: every category and needs-reply answer is what a
// store fed the same mail decides one message at a time, also where the
// user wrote to the sender, answered the message or lower-cased an address
// the sender wrote in capitals.
TEST_F(CarriedListsTest, InboxesDecidedInSharesAtRestoreAreWhatOneMessageAtATimeDecides)
{
    QRandomGenerator random(29);
    QHash<QString, QList<MailMessage>> byFolder;
    QList<MailMessage> all;
    quint32 uid = 0;
    const auto sender = [&](quint32 n) {
        return n % 5 == 0 ? QStringLiteral("P%1@Example.org").arg(n) : QStringLiteral("p%1@example.org").arg(n);
    };
    // Enough inbox mail for several shares of 2,048 decided, and for more
    // than one share of the 4,096 the user's own mail is picked out of.
    for (int i = 0; i < 14000; ++i) {
        const int kind = int(random.bounded(10));
        const QString folder = kind < 7 ? (kind % 2 ? QStringLiteral("a/INBOX") : QStringLiteral("b/INBOX"))
            : kind < 9 ? QStringLiteral("a/Sent") : QStringLiteral("a/Archive");
        const quint32 topic = random.bounded(300);
        const quint32 person = random.bounded(60);
        MailMessage m = makeMessage(folder, ++uid, folder.left(1), 0, [&](MailMessageFields &f) {
            f.isUnread = random.bounded(2) == 0;
            // Some within the fortnight a message waits for its answer.
            f.date = Date::now().addingSeconds(-86400.0 * random.bounded(20));
            f.subject = (random.bounded(3) == 0 ? QStringLiteral("Re: Topic %1") : QStringLiteral("Topic %1")).arg(topic);
            f.messageID = QStringLiteral("<m%1@x>").arg(uid);
            // The user's own mail in Sent, and some in the inboxes too (a copy to themselves).
            if (folder == QStringLiteral("a/Sent") || (kind < 7 && random.bounded(8) == 0)) {
                f.from = MailAddress(QStringLiteral("Me"), QStringLiteral("a@example.com"));
                // Written to half of the senders: their list mail is primary.
                f.to = {MailAddress(QString(), sender(person % 30).toLower())};
                if (!all.isEmpty() && random.bounded(2) == 0)
                    f.inReplyTo = *all[random.bounded(all.size())]->messageID;
            } else {
                f.from = MailAddress(QStringLiteral("P %1").arg(person), sender(person));
                f.to = {MailAddress(QStringLiteral("Me"), folder.left(1) + QStringLiteral("@example.com"))};
            }
            if (random.bounded(4) == 0) {
                MailTraits traits;
                traits.isList = true;
                f.traits = traits;
            }
            f.snippet = random.bounded(2) == 0 ? QStringLiteral("Could you send it?") : QStringLiteral("Done.");
        });
        byFolder[folder].append(m);
        all.append(m);
    }
    MailStore &restored = restoredBesideAfresh(byFolder, all);
    ASSERT_EQ(restored.storedMessages().size(), all.size());
    ASSERT_TRUE(bothCorrespondencesBuilt(&restored));
    int inboxMail = 0, answered = 0, needingReply = 0;
    QSet<int> categories;
    restored.storedMessages().forEach([&](StoredMessages::Slot, const MailMessage &m) {
        if (!m->folderID.endsWith(QStringLiteral("/INBOX")))
            return;
        ++inboxMail;
        const MailMessage &alone = afresh->storedMessages().at(*afresh->storedMessages().slotOf(m.id()));
        const MailCategory category = restored.smartInbox().category(m);
        EXPECT_EQ(category, afresh->smartInbox().category(alone)) << m.id().toStdString();
        const bool needs = restored.smartInbox().needsReply(m);
        EXPECT_EQ(needs, afresh->smartInbox().needsReply(alone)) << m.id().toStdString();
        categories.insert(int(category.value()));
        needingReply += needs ? 1 : 0;
        answered += restored.smartInbox().correspondence().wasAnswered(m) ? 1 : 0;
    });
    // The mail made every kind of answer.
    EXPECT_GT(inboxMail, 2 * 4096);
    EXPECT_GT(categories.size(), 1);
    EXPECT_GT(needingReply, 0);
    EXPECT_GT(answered, 0);
    // The lists and counts made of those decisions, also over slices of
    // each order's members, are the ones made afresh.
    for (const Mailbox &mailbox : {Mailbox::allInboxes(), Mailbox::folder("a/INBOX"), Mailbox::folder("b/INBOX")}) {
        const SmartInbox::SmartCounts mine = restored.smartInbox().smartCounts(mailbox);
        const SmartInbox::SmartCounts theirs = afresh->smartInbox().smartCounts(mailbox);
        EXPECT_EQ(mine.needsReply, theirs.needsReply) << mailbox.id().toStdString();
        EXPECT_EQ(mine.unread, theirs.unread) << mailbox.id().toStdString();
        EXPECT_EQ(said(restored.lists().visibleMessages(mailbox)), ids(afresh->lists().visibleMessages(mailbox)))
            << mailbox.id().toStdString();
    }
    // The sender and correspondent indexes, built beside those decisions,
    // are the ones mail fed afresh gives (the spelling and name kept are the
    // first seen, which the order of the mail decides: left out).
    const auto people = [](const StoredMessages &t) {
        QStringList out;
        for (auto it = t.correspondents().cbegin(); it != t.correspondents().cend(); ++it) {
            QStringList from;
            for (const StoredMessages::Slot s : t.fromSender(it.key()))
                from << t.at(s).id();
            from.sort();
            out << QStringLiteral("%1 %2: %3").arg(it.key()).arg(it->count).arg(from.join(','));
        }
        out.sort();
        return out.join('\n').toStdString();
    };
    EXPECT_EQ(people(restored.storedMessages()), people(afresh->storedMessages()));
    EXPECT_GT(restored.storedMessages().correspondents().size(), 60);
}

// The restore orders All Inboxes and decides its mail on the worker that
// reads the database: what it lists and counts is what a store fed the same
// mail makes afresh, and it is carried like any list afterwards.
TEST_F(CarriedListsTest, AllInboxesRestoredFromTheDatabaseEqualsListsMadeAfreshAndIsCarriedOn)
{
    QRandomGenerator random(17);
    const QStringList folders = {"a/INBOX", "b/INBOX", "a/Archive", "b/Archive"};
    QHash<QString, QList<MailMessage>> byFolder;
    quint32 uid = 0;
    const auto made = [&](const QString &folder) {
        return makeMessage(folder, ++uid, folder.left(1), 0, [&](MailMessageFields &f) {
            f.isUnread = random.bounded(2) == 0;
            f.from = MailAddress(QString(), QStringLiteral("p%1@example.org").arg(random.bounded(10)));
            // Few dates, so that many are ordered by id.
            f.date = Date::now().addingSeconds(-86400.0 * random.bounded(4));
            if (random.bounded(3) == 0) {
                MailTraits traits;
                traits.isList = true;
                f.traits = traits;
            }
            f.snippet = random.bounded(2) == 0 ? QStringLiteral("Could you send it?") : QStringLiteral("Done.");
        });
    };
    QList<MailMessage> all;
    for (int i = 0; i < 400; ++i) {
        const QString folder = folders[random.bounded(folders.size())];
        byFolder[folder].append(made(folder));
        all.append(byFolder[folder].last());
    }
    MailStore &restored = restoredBesideAfresh(byFolder, all);
    ASSERT_EQ(restored.storedMessages().size(), all.size());
    const auto counts = [](MailStore &s, const Mailbox &mailbox) {
        const SmartInbox::SmartCounts c = s.smartInbox().smartCounts(mailbox);
        QStringList out{QStringLiteral("needs reply %1").arg(c.needsReply)};
        for (const auto &[category, n] : c.unread)
            out.append(QStringLiteral("%1 %2").arg(MailCategory(category).rawValue()).arg(n));
        return out;
    };
    const Mailbox inboxes = Mailbox::allInboxes();
    ASSERT_EQ(said(restored.lists().orderedMessages(inboxes)), ids(afresh->lists().orderedMessages(inboxes)));
    ASSERT_TRUE(bothCorrespondencesBuilt(&restored));
    for (int step = 0; step < 20; ++step) {
        // Some arrive, some are archived, some read.
        QList<MailMessage> arrivals;
        QStringList archived, read;
        for (int i = 0; i < 1 + int(random.bounded(30)); ++i) {
            const QString id = all[random.bounded(all.size())].id();
            switch (random.bounded(3)) {
            case 0: arrivals.append(made(folders[random.bounded(2)])); break;
            case 1: archived.append(id); break;
            default: read.append(id); break;
            }
        }
        all.append(arrivals);
        const auto change = [&](StoredMessages &t) {
            for (const MailMessage &m : std::as_const(arrivals))
                t.append(m);
            for (const QString &id : std::as_const(archived))
                t.update(*t.slotOf(id), [](MailMessageFields &f) { f.folderID = f.accountID() + "/Archive"; });
            for (const QString &id : std::as_const(read))
                t.update(*t.slotOf(id), [](MailMessageFields &f) { f.isUnread = false; });
        };
        restored.changeMessages({}, change);
        afresh->changeMessages({}, change);
        afresh->directoryChanges().setFolders(afresh->directory().folders());   // its lists made anew
        ASSERT_EQ(said(restored.lists().orderedMessages(inboxes)), ids(afresh->lists().orderedMessages(inboxes))) << "after step " << step;
        ASSERT_EQ(said(restored.lists().visibleMessages(inboxes)), ids(afresh->lists().visibleMessages(inboxes))) << "after step " << step;
        ASSERT_EQ(counts(restored, inboxes), counts(*afresh, inboxes)) << "after step " << step;
    }
}

// The restore makes the starred count and the shown category's lists of All
// Inboxes and each inbox for the table it takes in, off the GUI thread: they
// equal what a store fed the same mail makes afresh, and are carried on
// through changes (stars, moves into and out of the trash, arrivals,
// removals, reads, new categories, a preview changed under the same list
// revision), each read twice: the second read, with nothing changed since,
// hands out the list checked at the first.
TEST_F(CarriedListsTest, StarredCountAndShownListMadeAtRestoreEqualOnesMadeAfreshAndAreCarriedOn)
{
    QRandomGenerator random(41);
    const QStringList folders = {"a/INBOX", "b/INBOX", "a/Archive", "b/Archive", "a/Trash"};
    QHash<QString, QList<MailMessage>> byFolder;
    quint32 uid = 0;
    const auto made = [&](const QString &folder) {
        return makeMessage(folder, ++uid, folder.left(1), 0, [&](MailMessageFields &f) {
            f.isUnread = random.bounded(2) == 0;
            f.isFlagged = random.bounded(3) == 0;
            // One sender in four is automated: filed under Updates.
            const int who = int(random.bounded(8));
            f.from = MailAddress(QString(), (who >= 6 ? QStringLiteral("noreply%1@example.org") : QStringLiteral("p%1@example.org")).arg(who));
            f.date = Date::now().addingSeconds(-86400.0 * random.bounded(4));
            // Copies across folders share a Message-ID: the starred count takes one of each.
            if (random.bounded(4) != 0)
                f.messageID = QStringLiteral("<m%1@example.org>").arg(random.bounded(120));
        });
    };
    QList<MailMessage> all;
    for (int i = 0; i < 300; ++i) {
        const QString folder = folders[random.bounded(folders.size())];
        byFolder[folder].append(made(folder));
        all.append(byFolder[folder].last());
    }
    MailStore &restored = restoredBesideAfresh(byFolder, all);
    ASSERT_EQ(restored.storedMessages().size(), all.size());
    const Mailbox inboxes = Mailbox::allInboxes();
    const Mailbox starred = Mailbox::starred();
    ASSERT_EQ(restored.lists().listedTally(starred), tallyOf(afresh->lists().orderedMessages(starred)));
    ASSERT_TRUE(bothCorrespondencesBuilt(&restored));
    const Mailbox inbox = Mailbox::folder("b/INBOX");
    ASSERT_EQ(said(restored.lists().visibleMessages(inboxes)), ids(afresh->lists().visibleMessages(inboxes)));
    ASSERT_EQ(said(restored.lists().visibleMessages(inbox)), ids(afresh->lists().visibleMessages(inbox)));
    QStringList live;
    for (const MailMessage &m : std::as_const(all))
        live.append(m.id());
    for (int step = 0; step < 60; ++step) {
        const QString id = live[random.bounded(live.size())];
        MailStore::ChangeHints hints;
        std::function<void(StoredMessages &)> change;
        switch (random.bounded(7)) {
        case 0: {
            const MailMessage m = made(folders[random.bounded(folders.size())]);
            live.append(m.id());
            change = [m](StoredMessages &t) { t.append(m); };
            break;
        }
        case 1:
            live.removeOne(id);
            change = [id](StoredMessages &t) { t.remove(*t.slotOf(id)); };
            break;
        case 2: {
            const QString to = folders[random.bounded(folders.size())].mid(1);
            change = [id, to](StoredMessages &t) {
                t.update(*t.slotOf(id), [&](MailMessageFields &f) { f.folderID = f.accountID() + to; });
            };
            break;
        }
        case 3:
            hints.keepsMessageIndex = hints.flagsOnly = true;
            change = [id](StoredMessages &t) { t.update(*t.slotOf(id), [](MailMessageFields &f) { f.isFlagged = !f.isFlagged; }); };
            break;
        case 4:
            hints.keepsMessageIndex = hints.flagsOnly = hints.readOnly = true;
            change = [id](StoredMessages &t) { t.update(*t.slotOf(id), [](MailMessageFields &f) { f.isUnread = !f.isUnread; }); };
            break;
        case 5: {
            // A new sender: its category may change.
            const MailAddress from(QString(), QStringLiteral("noreply%1@example.org").arg(random.bounded(3)));
            change = [id, from](StoredMessages &t) { t.update(*t.slotOf(id), [&](MailMessageFields &f) { f.from = from; }); };
            break;
        }
        default:
            hints.keepsMessageIndex = hints.contentOnly = true;
            change = [id, step](StoredMessages &t) {
                t.update(*t.slotOf(id), [&](MailMessageFields &f) { f.snippet = QStringLiteral("seen %1").arg(step); });
            };
            break;
        }
        restored.changeMessages(hints, change);
        afresh->changeMessages(hints, change);
        afresh->directoryChanges().setFolders(afresh->directory().folders());   // its lists made anew
        for (int look = 0; look < 2; ++look) {
            ASSERT_EQ(restored.lists().listedTally(starred), tallyOf(afresh->lists().orderedMessages(starred)))
                << "after step " << step << ", look " << look;
            ASSERT_EQ(said(restored.lists().visibleMessages(inboxes)), ids(afresh->lists().visibleMessages(inboxes)))
                << "after step " << step << ", look " << look;
            ASSERT_EQ(said(restored.lists().orderedMessages(inboxes)), ids(afresh->lists().orderedMessages(inboxes)))
                << "after step " << step << ", look " << look;
            ASSERT_EQ(said(restored.lists().visibleMessages(inbox)), ids(afresh->lists().visibleMessages(inbox)))
                << "after step " << step << ", look " << look;
        }
    }
}

// A search leaves other lists unfollowed for a change that keeps their
// revision (a read flag): once the search is cleared they are followed again.
TEST_F(CarriedListsTest, AListLeftUnfollowedDuringASearchIsFollowedAgainAfterIt)
{
    const Mailbox archive = Mailbox::folder("a/Archive");
    for (quint32 uid = 1; uid <= 6; ++uid) {
        const MailMessage m = makeMessage("a/Archive", uid, "a", uid);
        both({}, [&](StoredMessages &t) { t.append(m); });
    }
    ASSERT_EQ(said(store->lists().orderedMessages(archive)).size(), 6);
    store->search().setSearchText("Subject");
    MailStore::ChangeHints read;
    read.keepsMessageIndex = read.flagsOnly = read.readOnly = true;
    both(read, [](StoredMessages &t) {
        t.update(*t.slotOf("a/Archive|3"), [](MailMessageFields &f) { f.isUnread = false; });
    });
    store->search().setSearchText({});
    const MailMessage late = makeMessage("a/Archive", 7, "a", 3.5);
    both({}, [&](StoredMessages &t) {
        t.append(late);
        t.remove(*t.slotOf("a/Archive|2"));
        t.update(*t.slotOf("a/Archive|5"), [](MailMessageFields &f) { f.date = Date::fromSecondsSince1970(1700000000); });
    });
    afresh->directoryChanges().setFolders(afresh->directory().folders());
    EXPECT_EQ(said(store->lists().orderedMessages(archive)), ids(afresh->lists().orderedMessages(archive)));
    EXPECT_EQ(said(store->lists().visibleMessages(archive)), ids(afresh->lists().visibleMessages(archive)));
}

// A whole selection holds the visible list for long. The store then takes a
// copy of its own (made in the background), so its next change need not
// copy the list on the spot. Whether the copy lands before a change, after
// one whose edits wait to be applied, or after the list was brought up to
// date already, what the selection holds stays as it was and the store's
// list equals one made afresh.
TEST_F(CarriedListsTest, AListHeldForLongStaysAsItWasWhileTheStoresOwnCopyFollowsChanges)
{
    const Mailbox inboxes = Mailbox::allInboxes();
    for (quint32 uid = 1; uid <= 30; ++uid) {
        const MailMessage m = makeMessage(uid % 2 ? "a/INBOX" : "b/INBOX", uid, uid % 2 ? "a" : "b", uid);
        both({}, [&](StoredMessages &t) { t.append(m); });
    }
    quint32 uid = 100;
    const auto change = [&] {
        const MailMessage late = makeMessage("a/INBOX", ++uid, "a", 0.5);
        const QString gone = store->lists().visibleMessages(inboxes).at(3).id();
        both({}, [&](StoredMessages &t) {
            t.append(late);
            t.remove(*t.slotOf(gone));
        });
    };
    const auto same = [&] {
        afresh->directoryChanges().setFolders(afresh->directory().folders());
        return said(store->lists().visibleMessages(inboxes)) == ids(afresh->lists().visibleMessages(inboxes));
    };
    const auto landed = [] {
        longJobs().waitForDone();
        QCoreApplication::sendPostedEvents();
    };
    enum class When { beforeAChange, afterAChangeNotYetApplied, afterTheListFollowedAChange };
    for (const When when : {When::beforeAChange, When::afterAChangeNotYetApplied, When::afterTheListFollowedAChange}) {
        SCOPED_TRACE(int(when));
        const QList<MailMessage> held = store->lists().visibleMessages(inboxes);
        const QStringList heldIDs = ids(held);
        ASSERT_GE(heldIDs.size(), 30);
        store->lists().unshareKeptLists(inboxes);
        if (when == When::beforeAChange) {
            landed();
            change();
        } else {
            longJobs().waitForDone();
            change();
            if (when == When::afterTheListFollowedAChange) {
                EXPECT_TRUE(same());
            }
            QCoreApplication::sendPostedEvents();
        }
        EXPECT_TRUE(same());
        change();
        EXPECT_TRUE(same());
        EXPECT_EQ(ids(held), heldIDs) << "the held list is untouched";
    }
}

// A build that answers while the mail is decided has those decisions made
// again off the GUI thread, the old ones kept meanwhile. Random changes made
// while the new decisions are on their way (arrivals, the user's replies,
// removals, moves, read flags) leave the decisions, counts and lists equal to
// those of a store that decides afresh.
TEST_F(CarriedListsTest, DecisionsMadeAgainAfterABuildEqualFreshOnesThroughChangesMeanwhile)
{
    store->smartInbox().setDecidingAfarFrom(1);
    QThreadPool &pool = longJobs();
    const struct Restore {
        QThreadPool &pool;
        int threads;
        ~Restore() { pool.setMaxThreadCount(threads); }
    } restore{pool, pool.maxThreadCount()};
    pool.setMaxThreadCount(1);   // in order: the builds, a blocker, then the decisions
    QRandomGenerator random(54);
    const QStringList folders = {"a/INBOX", "a/INBOX", "b/INBOX", "a/Archive"};
    const QList<Mailbox> mailboxes = {Mailbox::allInboxes(), Mailbox::folder("a/INBOX")};
    quint32 uid = 0;
    QList<MailMessage> all;
    const auto received = [&] {
        const QString folder = folders[random.bounded(folders.size())];
        return makeMessage(folder, ++uid, folder.left(1), 0, [&](MailMessageFields &f) {
            f.isUnread = random.bounded(2) == 0;
            const int who = int(random.bounded(12));
            f.from = MailAddress(QString(), QStringLiteral("p%1@example.org").arg(who));
            f.date = Date::now().addingSeconds(-86400.0 * random.bounded(10));
            if (random.bounded(2) == 0) {
                MailTraits traits;
                traits.isList = true;   // Updates until the user writes to its sender
                f.traits = traits;
            }
            f.snippet = random.bounded(2) == 0 ? QStringLiteral("Could you send it?") : QStringLiteral("Done.");
        });
    };
    const auto reply = [&](const MailMessage &answered) {
        return makeMessage("a/Sent", ++uid, "a", 0, [&](MailMessageFields &f) {
            f.from = MailAddress(QString(), QStringLiteral("a@example.com"));
            f.to = {answered->from};
            f.inReplyTo = answered->messageID;
        });
    };
    const auto counts = [](MailStore &s, const Mailbox &mailbox) {
        const SmartInbox::SmartCounts c = s.smartInbox().smartCounts(mailbox);
        QStringList out{QStringLiteral("needs reply %1").arg(c.needsReply)};
        for (const auto &[category, n] : c.unread)
            out.append(QStringLiteral("%1 %2").arg(MailCategory(category).rawValue()).arg(n));
        return out.join(QStringLiteral(", ")).toStdString();
    };
    const auto decisions = [](MailStore &s) {
        QStringList out;
        for (const MailMessage &m : s.lists().orderedMessages(Mailbox::all(MailFolder::Role::archive))
                                        + s.lists().orderedMessages(Mailbox::allInboxes()))
            out.append(QStringLiteral("%1 %2 %3")
                           .arg(m.id(), s.smartInbox().category(m).rawValue())
                           .arg(s.smartInbox().needsReply(m)));
        return out.join(QLatin1Char('\n')).toStdString();
    };
    const auto settled = [&] {
        return waitUntil([&] {
            return store->smartInbox().isCorrespondenceReady() && afresh->smartInbox().isCorrespondenceReady();
        }, 60s);
    };
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // The mail anew: a whole change, so both correspondences are built again.
        all.clear();
        for (int i = 0; i < 150; ++i)
            all.append(received());
        for (int i = 0; i < 25; ++i)
            all.append(reply(all[random.bounded(150)]));
        QSemaphore started, first, second;
        pool.start([&] { started.release(); first.tryAcquire(1, 60000); });
        ASSERT_TRUE(started.tryAcquire(1, 60000));
        both({}, [&](StoredMessages &t) {
            t.clear();
            for (const MailMessage &m : std::as_const(all))
                t.append(m);
        });
        pool.start([&] { second.tryAcquire(1, 60000); });
        // Decided against the correspondence before the builds.
        for (const Mailbox &mailbox : mailboxes)
            counts(*store, mailbox);
        decisions(*store);
        first.release();
        // The builds answered; the new decisions wait behind the blocker.
        ASSERT_TRUE(waitUntil([&] { return !store->smartInbox().correspondence().written.isEmpty(); }, 60s));
        EXPECT_FALSE(store->smartInbox().isCorrespondenceReady()) << "decided again off the GUI thread";
        for (int i = 0; i < 60; ++i) {
            const MailMessage &some = all[random.bounded(all.size())];
            const QString id = some.id();
            if (!store->message(id))
                continue;
            switch (random.bounded(6)) {
            case 0: {
                const MailMessage m = random.bounded(2) ? received() : reply(*store->message(id));
                both({}, [&](StoredMessages &t) { t.append(m); });
                all.append(m);
                break;
            }
            case 1: both({}, [&](StoredMessages &t) { t.remove(*t.slotOf(id)); }); break;
            case 2: {
                const QString to = folders[random.bounded(folders.size())].mid(1);
                both({}, [&](StoredMessages &t) {
                    t.update(*t.slotOf(id), [&](MailMessageFields &f) { f.folderID = f.accountID() + to; });
                });
                break;
            }
            case 3:
                // Another preview: asks something, or stops asking.
                both({}, [&](StoredMessages &t) {
                    t.update(*t.slotOf(id), [](MailMessageFields &f) {
                        f.snippet = f.snippet == QLatin1String("Done.") ? QStringLiteral("Could you send it?") : QStringLiteral("Done.");
                    });
                });
                break;
            default:
                both({}, [&](StoredMessages &t) { t.update(*t.slotOf(id), [](MailMessageFields &f) { f.isUnread = !f.isUnread; }); });
                break;
            }
            if (i % 2 == 0) {   // read while the decisions are on their way
                for (const Mailbox &mailbox : mailboxes)
                    counts(*store, mailbox);
                decisions(*store);
            }
        }
        second.release();
        ASSERT_TRUE(settled());
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
        afresh->directoryChanges().setFolders(afresh->directory().folders());   // its lists made anew
        EXPECT_EQ(decisions(*store), decisions(*afresh));
        for (const Mailbox &mailbox : mailboxes) {
            EXPECT_EQ(counts(*store, mailbox), counts(*afresh, mailbox));
            EXPECT_EQ(said(store->lists().orderedMessages(mailbox)).join(' ').toStdString(),
                      ids(afresh->lists().orderedMessages(mailbox)).join(' ').toStdString());
            EXPECT_EQ(said(store->lists().visibleMessages(mailbox)).join(' ').toStdString(),
                      ids(afresh->lists().visibleMessages(mailbox)).join(' ').toStdString());
        }
    }
}

// The kept counts of the mailboxes counted by their members (starred, VIPs)
// and the counts read off carried lists, after random changes one at a time
// and of many at once (a selection moved, to Trash too), against the lists
// a second store makes afresh. Copies share Message-IDs, within an account
// and across both, and count once as their list shows one of them.
TEST_F(CarriedListsTest, ListedCountsEqualCountsOfListsMadeAfreshAfterRandomMoves)
{
    QRandomGenerator random(53);
    prefs->setVipSenders({"p1@example.org", "p3@example.org"});
    const QStringList folders = {"a/INBOX", "a/INBOX", "b/INBOX", "a/Archive", "b/Archive", "a/Trash"};
    const QList<Mailbox> mailboxes = {Mailbox::starred(), Mailbox::vip(), Mailbox::allInboxes(),
                                      Mailbox::all(MailFolder::Role::archive), Mailbox::folder("a/INBOX")};
    quint32 uid = 0;
    QStringList live;
    const auto arrival = [&] {
        const QString folder = folders[random.bounded(folders.size())];
        const MailMessage m = makeMessage(folder, ++uid, folder.left(1), random.bounded(10), [&](MailMessageFields &f) {
            f.isUnread = random.bounded(2) == 0;
            f.isFlagged = random.bounded(3) == 0;
            f.from = MailAddress(QString(), QStringLiteral("p%1@example.org").arg(random.bounded(5)));
            if (random.bounded(4) != 0)
                f.messageID = QStringLiteral("<m%1@example.org>").arg(random.bounded(25));
        });
        live.append(m.id());
        return m;
    };
    for (int i = 0; i < 60; ++i) {
        const MailMessage m = arrival();
        both({}, [&](StoredMessages &t) { t.append(m); });
    }
    for (int step = 0; step < 1500; ++step) {
        const QString id = live[random.bounded(live.size())];
        const int what = random.bounded(7);
        if (what == 0) {
            const MailMessage m = arrival();
            both({}, [&](StoredMessages &t) { t.append(m); });
        } else if (what == 1 && live.size() > 20) {
            live.removeOne(id);
            both({}, [&](StoredMessages &t) { t.remove(slotOf(t, id)); });
        } else if (what == 2) {
            // A selection of up to thirty moved (and marked read) at once.
            QSet<QString> chosen;
            for (int i = int(random.bounded(30)); i >= 0; --i)
                chosen.insert(live[random.bounded(live.size())]);
            const QString to = folders[random.bounded(folders.size())].mid(1);
            const bool marksRead = random.bounded(2) == 0;
            both({}, [&](StoredMessages &t) {
                for (const QString &c : std::as_const(chosen))
                    t.update(slotOf(t, c), [&](MailMessageFields &f) {
                        f.folderID = f.accountID() + to;
                        f.isUnread = f.isUnread && !marksRead;
                    });
            });
        } else if (what == 3) {
            MailStore::ChangeHints hints;
            hints.keepsMessageIndex = hints.flagsOnly = hints.readOnly = true;
            both(hints, [&](StoredMessages &t) {
                t.update(slotOf(t, id), [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
            });
        } else if (what == 4) {
            MailStore::ChangeHints hints;
            hints.keepsMessageIndex = hints.flagsOnly = true;
            both(hints, [&](StoredMessages &t) {
                t.update(slotOf(t, id), [](MailMessageFields &f) { f.isFlagged = !f.isFlagged; });
            });
        } else if (what == 5) {
            const double day = random.bounded(10);
            both({}, [&](StoredMessages &t) {
                t.update(slotOf(t, id), [&](MailMessageFields &f) { f.date = Date::fromSecondsSince1970(1700000000 - day * 86400); });
            });
        } else {
            const MailAddress from(QString(), QStringLiteral("p%1@example.org").arg(random.bounded(5)));
            both({}, [&](StoredMessages &t) { t.update(slotOf(t, id), [&](MailMessageFields &f) { f.from = from; }); });
        }
        if (random.bounded(3) == 0)
            continue;
        afresh->directoryChanges().setFolders(afresh->directory().folders());   // its lists made anew
        for (const Mailbox &mailbox : mailboxes)
            ASSERT_EQ(store->lists().listedTally(mailbox), tallyOf(afresh->lists().orderedMessages(mailbox)))
                << "mailbox kind " << int(mailbox.kind()) << " after step " << step << " what " << what;
    }
}

// A count read off a folder's list is kept from one question to the next,
// brought up to date by the members changed (the sidebar asks for the
// inboxes' and spam folders' counts after every change, a thousand archived
// from an inbox or put back among them): each change below is told between
// two questions, and the count is what the list made afresh counts.
TEST_F(CarriedListsTest, CountsReadOffListsFollowChangesToTheirMembers)
{
    const QList<Mailbox> mailboxes = {Mailbox::folder("a/Spam"), Mailbox::all(MailFolder::Role::spam),
                                      Mailbox::allInboxes()};
    quint32 uid = 0;
    const auto arrival = [&](const QString &folder, bool unread) {
        ++uid;
        return makeMessage(folder, uid, folder.left(1), uid % 7, [&](MailMessageFields &f) { f.isUnread = unread; });
    };
    QStringList spam, inbox;
    for (int i = 0; i < 12; ++i) {
        const MailMessage s = arrival(i % 3 == 2 ? "b/Spam" : "a/Spam", i % 2 == 0);
        const MailMessage m = arrival(i % 3 == 2 ? "b/INBOX" : "a/INBOX", i % 2 == 1);
        spam.append(s.id());
        inbox.append(m.id());
        both({}, [&](StoredMessages &t) {
            t.append(s);
            t.append(m);
        });
    }
    const auto move = [](const QString &to) {
        return [to](MailMessageFields &f) { f.folderID = f.accountID() + to; };
    };
    const auto flip = [](MailMessageFields &f) { f.isUnread = !f.isUnread; };
    struct Case {
        const char *what;
        MailStore::ChangeHints hints;
        std::function<void(StoredMessages &)> change;
    };
    MailStore::ChangeHints readOnly;
    readOnly.keepsMessageIndex = readOnly.flagsOnly = readOnly.readOnly = true;
    QList<MailMessage> passing;
    for (int i = 0; i < 40; ++i)
        passing.append(arrival("b/INBOX", true));
    const QList<Case> cases = {
        {"an inbox message read", readOnly, [&](StoredMessages &t) { t.update(slotOf(t, inbox[0]), flip); }},
        {"inbox mail archived", {}, [&](StoredMessages &t) {
             for (int i = 1; i < 6; ++i)
                 t.update(slotOf(t, inbox[i]), move("/Archive"));
         }},
        {"a spam message read", readOnly, [&](StoredMessages &t) { t.update(slotOf(t, spam[0]), flip); }},
        {"a spam message read among inbox ones", readOnly, [&](StoredMessages &t) {
             t.update(slotOf(t, inbox[6]), flip);
             t.update(slotOf(t, spam[1]), flip);
             t.update(slotOf(t, inbox[7]), flip);
         }},
        {"archived inbox mail put back, one of it read on the way", {}, [&](StoredMessages &t) {
             for (int i = 1; i < 6; ++i)
                 t.update(slotOf(t, inbox[i]), move("/INBOX"));
             t.update(slotOf(t, inbox[2]), flip);
         }},
        {"an inbox message read and unread again", readOnly, [&](StoredMessages &t) {
             t.update(slotOf(t, inbox[0]), flip);
             t.update(slotOf(t, inbox[0]), flip);
             t.update(slotOf(t, inbox[3]), flip);
         }},
        {"an inbox message sent to spam", {}, [&](StoredMessages &t) { t.update(slotOf(t, inbox[8]), move("/Spam")); }},
        {"a spam message archived", {}, [&](StoredMessages &t) { t.update(slotOf(t, spam[3]), move("/Archive")); }},
        {"one in and one out of spam at once", {}, [&](StoredMessages &t) {
             t.update(slotOf(t, spam[4]), move("/INBOX"));
             t.update(slotOf(t, inbox[9]), move("/Spam"));
         }},
        {"a spam message removed", {}, [&](StoredMessages &t) { t.remove(slotOf(t, spam[6])); }},
        {"spam arriving", {}, [&](StoredMessages &t) { t.append(arrival("a/Spam", true)); }},
        {"many arriving in an inbox", {}, [&](StoredMessages &t) {
             for (const MailMessage &m : std::as_const(passing))
                 t.append(m);
         }},
        {"a spam message read after many others changed", readOnly, [&](StoredMessages &t) {
             for (const MailMessage &m : std::as_const(passing))
                 t.update(slotOf(t, m.id()), flip);
             t.update(slotOf(t, spam[7]), flip);
         }},
    };
    for (const Case &c : cases) {
        for (const Mailbox &mailbox : mailboxes)
            store->lists().listedTally(mailbox);
        both(c.hints, c.change);
        afresh->directoryChanges().setFolders(afresh->directory().folders());   // its lists made anew
        for (const Mailbox &mailbox : mailboxes)
            for (int asked = 0; asked < 2; ++asked)
                ASSERT_EQ(store->lists().listedTally(mailbox), tallyOf(afresh->lists().orderedMessages(mailbox)))
                    << c.what << ", mailbox kind " << int(mailbox.kind()) << ", asked " << asked + 1 << " times";
    }
    // Made again for another scope with no message changed: counted as they list now.
    for (const auto &scope : {std::optional(MailStore::AccountScope::ofAccount("b")), std::optional<MailStore::AccountScope>()}) {
        for (const Mailbox &mailbox : mailboxes)
            store->lists().listedTally(mailbox);
        for (MailStore *s : {store.get(), afresh.get()})
            s->listState().setAccountScope(scope);
        for (const Mailbox &mailbox : mailboxes)
            ASSERT_EQ(store->lists().listedTally(mailbox), tallyOf(afresh->lists().orderedMessages(mailbox)))
                << "scoped " << scope.has_value() << ", mailbox kind " << int(mailbox.kind());
    }
}

// The kept counts of starred and VIP mail where the copies a list shows
// change in other ways: pinned copies shown first, Message-IDs changed
// (and so regrouped) or empty, copies replaced in place, and the table
// renumbered under the counts by a bulk removal.
TEST_F(CarriedListsTest, ListedCountsFollowPinsChangedMessageIDsAndRenumbering)
{
    QRandomGenerator random(61);
    prefs->setVipSenders({"p1@example.org"});
    for (MailStore *s : {store.get(), afresh.get()})
        s->listState().setPins({"a|<m1@example.org>", "b|<m2@example.org>"});
    const QStringList folders = {"a/INBOX", "b/INBOX", "a/Archive", "a/Trash"};
    const QList<Mailbox> mailboxes = {Mailbox::starred(), Mailbox::vip()};
    const auto messageID = [&]() -> std::optional<QString> {
        const int n = int(random.bounded(8));
        if (n == 0)
            return std::nullopt;
        return n == 1 ? QString() : QStringLiteral("<m%1@example.org>").arg(n % 4);
    };
    quint32 uid = 0;
    QStringList live;
    const auto arrival = [&](bool flagged) {
        const QString folder = folders[random.bounded(folders.size())];
        const MailMessage m = makeMessage(folder, ++uid, folder.left(1), random.bounded(3), [&](MailMessageFields &f) {
            f.isUnread = random.bounded(2) == 0;
            f.isFlagged = flagged;
            f.from = MailAddress(QString(), QStringLiteral("p%1@example.org").arg(random.bounded(2)));
            f.messageID = messageID();
        });
        return m;
    };
    for (int i = 0; i < 40; ++i) {
        const MailMessage m = arrival(random.bounded(2) == 0);
        live.append(m.id());
        both({}, [&](StoredMessages &t) { t.append(m); });
    }
    const quint64 generation = store->storedMessages().generation();
    for (int step = 0; step < 400; ++step) {
        const QString id = live[random.bounded(live.size())];
        const int what = step % 100 == 50 ? 4 : int(random.bounded(4));
        if (what == 0) {
            const std::optional<QString> mid = messageID();
            both({}, [&](StoredMessages &t) { t.update(slotOf(t, id), [&](MailMessageFields &f) { f.messageID = mid; }); });
        } else if (what == 1) {
            MailStore::ChangeHints hints;
            hints.keepsMessageIndex = hints.flagsOnly = hints.readOnly = true;
            both(hints, [&](StoredMessages &t) {
                t.update(slotOf(t, id), [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
            });
        } else if (what == 2) {
            const double day = random.bounded(3);
            both({}, [&](StoredMessages &t) {
                t.update(slotOf(t, id), [&](MailMessageFields &f) {
                    f.date = Date::fromSecondsSince1970(1700000000 - day * 86400);
                    f.isFlagged = !f.isFlagged;
                });
            });
        } else if (what == 3) {
            // Another message in the slot: a new id in its place.
            const MailMessage m = arrival(true);
            live.replace(live.indexOf(id), m.id());
            both({}, [&](StoredMessages &t) { t.replace(slotOf(t, id), m); });
        } else {
            // Thousands come and go at once: the table closes its holes and
            // renumbers every slot.
            QList<MailMessage> passing;
            QSet<QString> passingIDs;
            for (int i = 0; i < 4200; ++i) {
                passing.append(arrival(false));
                passingIDs.insert(passing.last().id());
            }
            both({}, [&](StoredMessages &t) {
                for (const MailMessage &m : std::as_const(passing))
                    t.append(m);
            });
            for (const Mailbox &mailbox : mailboxes)
                store->lists().listedTally(mailbox);
            both({}, [&](StoredMessages &t) { t.removeIDs(passingIDs); });
        }
        if (random.bounded(2) == 0)
            continue;
        afresh->directoryChanges().setFolders(afresh->directory().folders());   // its lists made anew
        for (const Mailbox &mailbox : mailboxes)
            ASSERT_EQ(store->lists().listedTally(mailbox), tallyOf(afresh->lists().orderedMessages(mailbox)))
                << "mailbox kind " << int(mailbox.kind()) << " after step " << step << " what " << what;
    }
    EXPECT_NE(store->storedMessages().generation(), generation);
}

namespace {

// A carried list's column, which keeps room at its front, against a plain
// vector given the same removals and insertions one element at a time.

// The column's elements, read through its own index and iterators.
std::vector<int> columnRead(const OrderColumn<int> &column)
{
    std::vector<int> out;
    for (std::size_t i = 0; i < column.size(); ++i)
        out.push_back(column[i]);
    EXPECT_EQ(std::vector<int>(column.begin(), column.end()), out);
    return out;
}

// Positions to take out of a list of `n`: ascending, each once, bunched at
// the top, at the bottom, in the middle or spread.
std::vector<qsizetype> removalsIn(QRandomGenerator &random, qsizetype n)
{
    std::vector<qsizetype> out;
    if (n == 0)
        return out;
    const qsizetype count = random.bounded(qint64(1), qint64(std::min<qsizetype>(n, 40)) + 1);
    qsizetype from = 0;
    switch (random.bounded(4)) {
    case 0: from = 0; break;
    case 1: from = std::max<qsizetype>(0, n - count * 2); break;
    case 2: from = n / 2 - std::min(n / 2, count); break;
    default:
        for (qsizetype i = 0; i < n; ++i)
            if (random.bounded(qint64(n)) < count)
                out.push_back(i);
        return out;
    }
    for (qsizetype i = from; i < n && qsizetype(out.size()) < count; ++i)
        if (random.bounded(3) != 0)
            out.push_back(i);
    return out;
}

// Places to put elements in a list of `n`, not decreasing, bunched or spread.
std::vector<qsizetype> placesToPutIn(QRandomGenerator &random, qsizetype n)
{
    const qsizetype count = random.bounded(1, 40);
    std::vector<qsizetype> out;
    const int where = random.bounded(4);
    for (qsizetype j = 0; j < count; ++j) {
        switch (where) {
        case 0: out.push_back(random.bounded(qint64(std::min<qsizetype>(n, 3)) + 1)); break;
        case 1: out.push_back(n - random.bounded(qint64(std::min<qsizetype>(n, 3)) + 1)); break;
        case 2: out.push_back(n / 2); break;
        default: out.push_back(random.bounded(qint64(n) + 1)); break;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(OrderColumn, TakesOutAndPutsInAsAPlainVectorWouldFromEitherEnd)
{
    // Made short and long (a long one made empty keeps room at its front),
    // and from nothing, each through the same edits as the plain vector.
    for (const int made : {0, 50, 5000}) {
        SCOPED_TRACE(made);
        QRandomGenerator random(quint32(made + 7));
        OrderColumn<int> column;
        std::vector<int> plain;
        column.reserve(std::size_t(made));
        int next = 0;
        for (int i = 0; i < made; ++i) {
            column.push_back(next);
            plain.push_back(next++);
        }
        ASSERT_EQ(columnRead(column), plain);
        for (int round = 0; round < 400; ++round) {
            SCOPED_TRACE(round);
            const auto n = qsizetype(plain.size());
            if (random.bounded(2) == 0 && n > 0) {
                const std::vector<qsizetype> gone = removalsIn(random, n);
                for (std::size_t k = gone.size(); k-- > 0;)
                    plain.erase(plain.begin() + gone[k]);
                column.takeOut(gone);
            } else {
                const std::vector<qsizetype> at = placesToPutIn(random, n);
                std::vector<int> values;
                for (std::size_t j = 0; j < at.size(); ++j)
                    values.push_back(next++);
                // Each before the element at its place in the list as it
                // stood: the ones put in before it go first.
                for (std::size_t j = 0; j < at.size(); ++j)
                    plain.insert(plain.begin() + at[j] + qsizetype(j), values[j]);
                column.putIn(at, [&](std::size_t j) { return values[j]; });
            }
            ASSERT_EQ(columnRead(column), plain);
            EXPECT_GE(column.capacity(), column.size());
            if (round % 97 == 0) {
                // Grown by one at the end between edits, as a list made
                // afresh and carried on is.
                column.push_back(next);
                plain.push_back(next++);
                ASSERT_EQ(columnRead(column), plain);
            }
        }
        column.clear();
        EXPECT_TRUE(column.empty());
        EXPECT_EQ(column.begin(), column.end());
    }
}

// A long list kept for new mail at its top gets room at its front of an
// eighth of its length, and keeps its room at the end, without the block
// doubling; a list shared elsewhere is copied, the other holder's left as
// it was; a short one stays as it is.
TEST(GrowthRoom, ALongListGetsAnEighthMoreRoomAtItsFrontWithoutDoubling)
{
    for (const bool shared : {false, true}) {
        for (const qsizetype n : {qsizetype(100), qsizetype(10000), qsizetype(100000)}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(n).arg(shared ? "shared" : "own").toStdString());
            QStringList list;
            list.reserve(qsizetype(roomFor(std::size_t(n))));
            for (qsizetype i = 0; i < n; ++i)
                list.append(QString::number(i));
            const qsizetype room = list.capacity() - n;
            const QStringList before = list;
            QStringList other = shared ? list : QStringList();
            if (!shared)
                list.detach();
            const QString *was = list.constData();
            makeFrontRoom(list);
            ASSERT_EQ(list, before);
            if (shared) {
                EXPECT_EQ(other, before);
                EXPECT_TRUE(list.isDetached() || n <= 4096);
            }
            if (n <= 4096) {
                EXPECT_EQ(list.constData(), was);
                continue;
            }
            EXPECT_GE(list.capacity() - n, room + n / 8);
            EXPECT_LE(list.capacity(), n + room + n / 8 + 64);
            // New mail at the top goes into the room: the rest stays where it is.
            const QString *first = list.constData();
            for (qsizetype i = 0; i < n / 8; ++i)
                list.prepend(QStringLiteral("new"));
            EXPECT_EQ(list.constData() + n / 8, first);
            EXPECT_EQ(list.mid(n / 8), before);
            // And at the end, as before it.
            for (qsizetype i = 0; i < room; ++i)
                list.append(QStringLiteral("later"));
            EXPECT_EQ(list.constData() + n / 8, first);
        }
    }
}

// The restore's readers work out each message's index keys (its id's hash,
// its links', its normalised subject and its hash, its correspondents) as
// they decode it; the take-in only places them. A table restored so, with
// rows that no longer decode (their messages dropped), the first page held
// before the inboxes come (their copies read again are left out) and the
// inboxes kept when the other folders come, is indexed as a store fed the
// same mail one message at a time indexes it.
TEST_F(CarriedListsTest, KeysMadeWhereTheRestoreDecodesIndexTheTableAsOneMessageAtATimeDoes)
{
    QRandomGenerator random(53);
    // Subjects the normalising changes, and some it leaves (also wide and empty ones).
    const QStringList subjects = {QStringLiteral("Topic %1"),       QStringLiteral("Re: Topic %1"),
                                  QStringLiteral("Fwd: RE: topic %1"), QStringLiteral("  Topic %1  "),
                                  QStringLiteral("Тема %1"),         QStringLiteral("Re: Тема %1"),
                                  QStringLiteral("AW: Thème %1"),    QString()};
    const QStringList folders = {"a/INBOX", "b/INBOX", "a/Archive", "b/Sent", "a/Trash"};
    QHash<QString, QList<MailMessage>> byFolder;
    QList<MailMessage> all;
    quint32 uid = 0;
    // Several shares of every long folder (each of at most 4,096 rows).
    for (int i = 0; i < 12000; ++i) {
        const QString folder = folders[int(random.bounded(10)) % folders.size()];
        const quint32 topic = random.bounded(400);
        const quint32 person = random.bounded(80);
        MailMessage m = makeMessage(folder, ++uid, folder.left(1), 0, [&](MailMessageFields &f) {
            f.date = Date::now().addingSeconds(-3600.0 * random.bounded(2000));
            const QString &form = subjects[random.bounded(subjects.size())];
            f.subject = form.isEmpty() ? form : form.arg(topic);
            switch (random.bounded(8)) {
            case 0: f.messageID = std::nullopt; break;
            case 1: f.messageID = QString(); break;
            default: f.messageID = QStringLiteral("<m%1@x>").arg(uid); break;
            }
            if (!all.isEmpty() && random.bounded(3) == 0) {
                if (random.bounded(10) == 0)
                    f.inReplyTo = QStringLiteral("<gone%1@x>").arg(topic);
                else
                    f.inReplyTo = all[random.bounded(all.size())]->messageID;
            }
            f.from = MailAddress(QStringLiteral("P %1").arg(person),
                                 person % 3 ? QStringLiteral("p%1@example.org").arg(person)
                                            : QStringLiteral("P%1@Example.org").arg(person));
            f.to = {MailAddress(QString(), folder.left(1) + QStringLiteral("@example.com"))};
            QList<MailAddress> cc;
            for (quint32 k = random.bounded(3); k > 0; --k)
                cc.append(MailAddress(QString(), QStringLiteral("c%1@example.net").arg(random.bounded(40))));
            f.cc = cc;
        });
        byFolder[folder].append(m);
        all.append(m);
    }
    // Rows that no longer decode: in the middle of an inbox's shares, an
    // archive's first, and one that others reply to.
    QSet<QString> undecodable;
    for (const QString &folder : {QStringLiteral("a/INBOX"), QStringLiteral("a/Archive"), QStringLiteral("b/INBOX")})
        undecodable.insert(byFolder[folder][folder == QStringLiteral("a/Archive") ? 0 : 1500].id());
    const auto repliedTo = std::find_if(all.cbegin(), all.cend(), [&](const MailMessage &m) {
        return m->messageID && !m->messageID->isEmpty() && m->folderID == QStringLiteral("b/Sent")
            && std::any_of(all.cbegin(), all.cend(), [&](const MailMessage &r) { return r->inReplyTo == m->messageID; });
    });
    ASSERT_NE(repliedTo, all.cend());
    undecodable.insert(repliedTo->id());
    QList<MailMessage> kept;
    for (const MailMessage &m : std::as_const(all))
        if (!undecodable.contains(m.id()))
            kept.append(m);
    MailStore &restored = restoredFrom(byFolder, [&](MailDatabase &db) {
        for (const QString &id : std::as_const(undecodable))
            db.run(QStringLiteral("UPDATE messages SET json = '{\"id\": 1}' WHERE id = ?"), {id});
    });
    afresh->changeMessages({}, [&](StoredMessages &t) {
        for (const MailMessage &m : std::as_const(kept))
            t.append(m);
    });
    const StoredMessages &mine = restored.storedMessages();
    const StoredMessages &theirs = afresh->storedMessages();
    ASSERT_EQ(mine.size(), kept.size());
    // What the indexes say of each message, by id (the tables' orders differ).
    const auto indexed = [&](const StoredMessages &t, const QString &id) {
        const auto s = t.slotOf(id);
        if (!s)
            return QStringLiteral("missing");
        const MailMessage &m = t.at(*s);
        const QString subject = t.subjectAt(*s).toString();
        QStringList out{QStringLiteral("subject '%1': %2").arg(subject, sortedIDsOf(t, t.withSubject(m.accountID(), subject))),
                        QStringLiteral("group %1").arg(sortedIDsOf(t, t.subjectGroup(t.subjectNumberAt(*s)))),
                        QStringLiteral("from %1").arg(sortedIDsOf(t, t.fromSender(m->from->email.toLower())))};
        if (m->messageID && !m->messageID->isEmpty()) {
            const QString mid = m->messageID->text();
            out << QStringLiteral("holders %1").arg(sortedIDsOf(t, t.withMessageID(mid)))
                << QStringLiteral("repliers %1").arg(sortedIDsOf(t, t.replyingTo(mid)));
        }
        if (m->inReplyTo && !m->inReplyTo->isEmpty())
            out << QStringLiteral("siblings %1").arg(sortedIDsOf(t, t.replyingTo(m->inReplyTo->text())));
        return out.join('\n');
    };
    int replied = 0, grouped = 0;
    for (const MailMessage &m : std::as_const(kept)) {
        ASSERT_EQ(indexed(mine, m.id()).toStdString(), indexed(theirs, m.id()).toStdString()) << m.id().toStdString();
        if (m->messageID && !m->messageID->isEmpty())
            replied += mine.replyingTo(m->messageID->text()).size() > 0 ? 1 : 0;
        grouped += mine.withSubject(m.accountID(), mine.subjectAt(*mine.slotOf(m.id()))).size() > 1 ? 1 : 0;
    }
    EXPECT_GT(replied, 100);
    EXPECT_GT(grouped, 1000);
    const auto people = [](const StoredMessages &t) {
        QStringList out;
        for (auto it = t.correspondents().cbegin(); it != t.correspondents().cend(); ++it)
            out << QStringLiteral("%1 %2").arg(it.key()).arg(it->count);
        out.sort();
        return out.join('\n').toStdString();
    };
    EXPECT_EQ(people(mine), people(theirs));
    // And so the conversations made of those indexes (threaded here, not on a worker).
    const auto threads = [](MailStore &s, const Mailbox &mailbox) {
        s.lists().setGroupsOnWorkerFrom(std::numeric_limits<qsizetype>::max());
        QStringList out;
        for (const Conversation &c : s.lists().conversations(mailbox)) {
            QStringList members;
            for (const MailMessage &m : c.messages)
                members.append(m.id());
            members.sort();
            out.append(members.join(','));
        }
        out.sort();
        return out.join('\n').toStdString();
    };
    for (const Mailbox &mailbox : {Mailbox::allInboxes(), Mailbox::folder("a/Archive"), Mailbox::folder("b/Sent")})
        EXPECT_EQ(threads(restored, mailbox), threads(*afresh, mailbox)) << mailbox.id().toStdString();
}

// Changes of a few to many members at once in lists long enough that many
// are found by walking the list and few by their keys: moves out and back,
// new dates (a member no longer where its key was), removals, among pinned
// mail and many sharing a date (placed by their ids). Each list is the one
// a store fed the same changes makes afresh.
TEST_F(CarriedListsTest, ManyChangedInLongListsAreFoundAndPlacedAsListsMadeAfresh)
{
    QRandomGenerator random(83);
    const QList<Mailbox> mailboxes = {Mailbox::allInboxes(), Mailbox::folder("a/INBOX"), Mailbox::folder("b/INBOX"),
                                      Mailbox::folder("a/Archive"), Mailbox::all(MailFolder::Role::archive)};
    QList<MailMessage> arrivals;
    QStringList pins;
    for (quint32 uid = 1; uid <= 6000; ++uid) {
        const QString folder = random.bounded(4) == 0 ? QStringLiteral("b/INBOX")
                                                      : (random.bounded(6) == 0 ? QStringLiteral("a/Archive") : QStringLiteral("a/INBOX"));
        arrivals.append(makeMessage(folder, uid, folder.left(1), random.bounded(30)));
        if (random.bounded(40) == 0)
            pins.append(OrderedLists::messageKey(arrivals.last()));
    }
    for (MailStore *s : {store.get(), afresh.get()})
        s->listState().setPins(pins);
    bothTake(arrivals, {}, {});
    QStringList live = ids(arrivals);
    for (const Mailbox &mailbox : mailboxes)
        ASSERT_EQ(said(store->lists().orderedMessages(mailbox)), ids(afresh->lists().orderedMessages(mailbox)));
    enum class Edit { archive, redate, remove, mixed };
    const struct {
        const char *name;
        int count;
        Edit edit;
    } cases[] = {
        {"one archived", 1, Edit::archive},
        {"a few archived", 63, Edit::archive},
        {"enough to walk archived", 64, Edit::archive},
        {"a thousand archived", 1000, Edit::archive},
        {"a thousand given new dates", 1000, Edit::redate},
        {"a few given new dates", 40, Edit::redate},
        {"a thousand removed", 1000, Edit::remove},
        {"many moved, redated and removed", 900, Edit::mixed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList chosen;
        while (chosen.size() < c.count) {
            const QString id = live[random.bounded(live.size())];
            if (!chosen.contains(id))
                chosen.append(id);
        }
        QStringList gone;
        QHash<QString, std::function<void(MailMessageFields &)>> edits, undoing;
        for (const QString &id : chosen) {
            const Edit edit = c.edit == Edit::mixed ? Edit(random.bounded(3)) : c.edit;
            const MailMessage m = *store->message(id);
            if (edit == Edit::remove) {
                gone.append(id);
                live.removeOne(id);
            } else if (edit == Edit::redate) {
                const double day = random.bounded(30);
                edits.insert(id, [day](MailMessageFields &f) { f.date = Date::fromSecondsSince1970(1700000000 - day * 86400); });
            } else {
                const QString from = m->folderID;
                const QString to = from.endsWith(QLatin1String("/Archive")) ? from.left(1) + QStringLiteral("/INBOX")
                                                                           : from.left(1) + QStringLiteral("/Archive");
                edits.insert(id, [to](MailMessageFields &f) { f.folderID = to; });
                undoing.insert(id, [from](MailMessageFields &f) { f.folderID = from; });
            }
        }
        for (const auto &change : {std::pair(gone, edits), std::pair(QStringList(), undoing)}) {
            bothTake({}, change.first, change.second);
            afresh->directoryChanges().setFolders(afresh->directory().folders());   // its lists made anew
            for (const Mailbox &mailbox : mailboxes) {
                ASSERT_EQ(said(store->lists().orderedMessages(mailbox)), ids(afresh->lists().orderedMessages(mailbox)));
                ASSERT_EQ(said(store->lists().visibleMessages(mailbox)), ids(afresh->lists().visibleMessages(mailbox)));
            }
        }
    }
}
