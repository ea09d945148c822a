// The counts a store keeps from change to change (each folder's stored
// tallies, the sidebar's unread counts and totals, the Smart Inbox's
// category and needs-reply counts) against a second store that is handed
// the same messages at once and counts them afresh.

#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "mail/store/MailboxCounts.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/StoredMessages.h"
#include "mail/model/MailTraits.h"

#include <QRandomGenerator>
#include <string>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// Checks counts that a store carries through many changes by building a second store from the same
// messages and comparing the two answers. freshStore makes the second store, walked counts one
// folder by hand, and sameAnswers compares what the two Smart Inboxes say of each message. The
// tests change the shared fixture's store through changeMessages, keep a list of the ids still
// stored beside it, and then compare. Both stores must have their correspondence ready before a
// comparison, and the id list must follow each arrival and removal, since slots are looked up from
// it without a check.
class KeptCountsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
    }

    // A store that sees the current messages for the first time.
    std::unique_ptr<MailStore> freshStore() const
    {
        auto fresh = std::make_unique<MailStore>(nullptr, prefs.get(), nullptr, nullptr);
        fresh->tells().setQuietWindow(0);
        fresh->directoryChanges().setAccounts(store->directory().accounts());
        fresh->directoryChanges().setFolders(store->directory().folders());
        // The messages are gathered first and appended in one change. Each is rebuilt from its
        // fields, so the new store is handed field values and not the old store's message objects.
        QList<MailMessage> all;
        store->storedMessages().forEach([&](StoredMessages::Slot, const MailMessage &m) {
            all.append(MailMessage(m.fields()));
        });
        fresh->changeMessages({}, [&](StoredMessages &t) {
            for (const MailMessage &m : std::as_const(all))
                t.append(m);
        });
        return fresh;
    }

    // Every stored message's memoised answers (kept by slot) are those a
    // store seeing the messages for the first time gives; every decided id
    // is a stored message's.
    void sameAnswers(const MailStore &fresh, const std::string &where) const
    {
        const SmartInbox &kept = store->smartInbox();
        std::size_t asked = 0;
        // An ASSERT inside this lambda leaves the lambda alone: the walk goes on with the next
        // message, and the failed one is missing from asked.
        store->storedMessages().forEach([&](StoredMessages::Slot, const MailMessage &m) {
            // The other store's message is found by id, not by slot: the kept store may have holes
            // or replaced slots, while the fresh one was filled in a single run, so the slot
            // numbers need not agree.
            const MailMessage *other = fresh.storedMessages().find(m.id());
            ASSERT_NE(other, nullptr) << m.id().toStdString() << where;
            ASSERT_EQ(kept.category(m).value(), fresh.smartInbox().category(*other).value()) << m.id().toStdString() << where;
            ASSERT_EQ(kept.needsReply(m), fresh.smartInbox().needsReply(*other)) << m.id().toStdString() << where;
            ++asked;
        });
        // This looks from the other side: the walk above meets stored messages alone, so it could
        // not notice a decision left behind by a message that was removed.
        for (const QString &id : kept.decidedCategories())
            ASSERT_TRUE(store->storedMessages().contains(id)) << id.toStdString() << where;
        // Shows that the walk compared as many messages as the table says it holds, so that a walk
        // that skipped some, or visited none, does not pass as agreement.
        ASSERT_EQ(asked, std::size_t(store->storedMessages().size()));
    }

    // What a walk over the messages says of one folder.
    FolderTally walked(const QString &folderID) const
    {
        // Counts from the messages' own folderID and isUnread, with no use of MailboxCounts, so it
        // can show a mistake that the kept and the fresh store would both make.
        FolderTally t;
        store->storedMessages().forEach([&](StoredMessages::Slot, const MailMessage &m) {
            if (m->folderID == folderID) {
                ++t.total;
                t.unread += m->isUnread ? 1 : 0;
            }
        });
        return t;
    }
};

// Makes a failed comparison readable. Two messages needing a reply and three unread in the
// category numbered 1 give "needs reply 2, unread 1:3".
std::string countsText(const store::SmartCounts &c)
{
    std::string out = "needs reply " + std::to_string(c.needsReply) + ", unread";
    for (const auto &[category, n] : c.unread)
        out += " " + std::to_string(int(category)) + ":" + std::to_string(n);
    return out;
}

} // namespace

// Random arrivals, removals, selections moved (to Trash too), read and star
// flags, senders changed and replies sent (which change what the Smart Inbox
// makes of a sender's mail), looked at every few steps.
TEST_F(KeptCountsTest, KeptCountsEqualCountsMadeAfreshAfterRandomChanges)
{
    // A fixed seed makes the same choices on each run, so a failure reported for a step can be
    // reached again.
    QRandomGenerator random(71);
    // a/INBOX stands twice, so two picks in seven fall there. a/Sent is left out: neither an
    // arrival nor a move goes to it, and it is filled by reply alone.
    const QStringList folders = {"a/INBOX", "a/INBOX", "b/INBOX", "a/Archive", "b/Archive", "a/Trash", "a/Spam"};
    const QStringList allFolders = {"a/INBOX", "b/INBOX", "a/Archive", "b/Archive", "a/Trash", "a/Spam", "a/Sent"};
    const QList<Mailbox> mailboxes = {Mailbox::allInboxes(), Mailbox::folder("a/INBOX"), Mailbox::starred(),
                                      Mailbox::all(MailFolder::Role::archive), Mailbox::all(MailFolder::Role::trash)};
    const auto sender = [&] {
        // One sender in five is automated and goes under Updates; the others
        // are people the user may have written to.
        const int who = int(random.bounded(5));
        return who == 4 ? MailAddress(QString(), QStringLiteral("noreply@example.org"))
                        : MailAddress(QStringLiteral("P%1").arg(who), QStringLiteral("p%1@example.org").arg(who));
    };
    // Recent mail, so that some of it may still need a reply.
    const Date now = Date::now();
    // One counter serves arrivals and replies, so no two messages share a uid and the ids in live
    // stay distinct.
    quint32 uid = 0;
    QStringList live;
    const auto arrival = [&] {
        const QString folder = folders[random.bounded(folders.size())];
        const double day = random.bounded(10);
        const MailMessage m = makeMessage(folder, ++uid, folder.left(1), day, [&](MailMessageFields &f) {
            // The dates count back from one moment taken before the steps, zero to nine days, so a
            // message's age does not depend on how long the run has taken.
            f.date = now.addingSeconds(-day * 86400);
            f.isUnread = random.bounded(2) == 0;
            f.isFlagged = random.bounded(4) == 0;
            f.from = sender();
            f.to = {MailAddress(QString(), f.accountID() + QStringLiteral("@example.com"))};
            // The uid goes into the Message-ID so that reply can rebuild it from a stored id.
            f.messageID = QStringLiteral("<in%1@example.org>").arg(uid);
            f.subject = random.bounded(2) == 0 ? QStringLiteral("Could you send the notes?") : QStringLiteral("Notes");
            if (random.bounded(3) == 0) {
                MailTraits t;
                t.isList = true;
                f.traits = t;
            }
        });
        live.append(m.id());
        return m;
    };
    const auto reply = [&] {
        // The user writes to someone, answering one of their messages now and then.
        const MailMessage m = makeMessage("a/Sent", ++uid, "a", 0, [&](MailMessageFields &f) {
            f.from = MailAddress(QStringLiteral("Me"), QStringLiteral("a@example.com"));
            // Picks p0 to p3, the same addresses that sender gives its people, so a reply can
            // change how mail already stored from that person is judged. The automated sender is
            // never written to.
            f.to = {MailAddress(QString(), QStringLiteral("p%1@example.org").arg(random.bounded(4)))};
            f.messageID = QStringLiteral("<out%1@example.com>").arg(uid);
            f.date = now;
            if (!live.isEmpty() && random.bounded(2) == 0)
                f.inReplyTo = QStringLiteral("<in%1@example.org>").arg(live[random.bounded(live.size())].section('|', 1));
            f.isUnread = false;
        });
        live.append(m.id());
        return m;
    };
    // Fifty arrivals, each its own change, come before the random steps, which pick from live at
    // once and need it not to be empty.
    for (int i = 0; i < 50; ++i) {
        const MailMessage m = arrival();
        store->changeMessages({}, [&](StoredMessages &t) { t.append(m); });
    }
    // Dereferences the slot without a check, so the id must be stored at that moment. Callers take
    // it from live and look it up inside the change, where earlier removals of the same change
    // already count.
    const auto slotOf = [](StoredMessages &t, const QString &id) { return *t.slotOf(id); };

    int looks = 0;
    int withNeedsReply = 0;
    QSet<int> categoriesSeen;
    for (int step = 0; step < 600; ++step) {
        const QString id = live[random.bounded(live.size())];
        // Eight kinds of step, equally likely. Kind 7 has no test of its own and takes the last
        // branch, and so does kind 1 when twenty or fewer messages are left.
        const int what = random.bounded(8);
        if (what == 0) {
            const MailMessage m = arrival();
            store->changeMessages({}, [&](StoredMessages &t) { t.append(m); });
        } else if (what == 1 && live.size() > 20) {
            // The id leaves live together with the message, or a later step would look up a slot
            // that is gone. Removing only above twenty keeps live from running empty.
            live.removeOne(id);
            store->changeMessages({}, [&](StoredMessages &t) { t.remove(slotOf(t, id)); });
        } else if (what == 2) {
            QSet<QString> chosen;
            // Counts down to and including zero, so there are one to twenty draws. The set drops
            // repeats, and at least one message is always chosen.
            for (int i = int(random.bounded(20)); i >= 0; --i)
                chosen.insert(live[random.bounded(live.size())]);
            // Drops the account letter and keeps the rest, so a message stays in its own account:
            // a pick of "b/Archive" gives "/Archive", and a message of account a goes to
            // a/Archive. The move does not touch live, because a message keeps the id it arrived
            // with.
            const QString to = folders[random.bounded(folders.size())].mid(1);
            const bool marksRead = random.bounded(2) == 0;
            store->changeMessages({}, [&](StoredMessages &t) {
                for (const QString &c : std::as_const(chosen))
                    t.update(slotOf(t, c), [&](MailMessageFields &f) {
                        f.folderID = f.accountID() + to;
                        // A move can mark messages read but never unread: a read message stays
                        // read whichever way marksRead fell.
                        f.isUnread = f.isUnread && !marksRead;
                    });
            });
        } else if (what == 3) {
            // The hints tell the store what kind of change this is, so they must fit what the
            // lambda does: here the read flag and nothing else. The other kinds of step, apart
            // from the star flag, pass no hints.
            MailStore::ChangeHints hints;
            hints.keepsMessageIndex = hints.flagsOnly = hints.readOnly = true;
            store->changeMessages(hints, [&](StoredMessages &t) {
                t.update(slotOf(t, id), [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
            });
        } else if (what == 4) {
            MailStore::ChangeHints hints;
            // readOnly stays unset because the star changes here, not the read flag.
            hints.keepsMessageIndex = hints.flagsOnly = true;
            store->changeMessages(hints, [&](StoredMessages &t) {
                t.update(slotOf(t, id), [](MailMessageFields &f) { f.isFlagged = !f.isFlagged; });
            });
        } else if (what == 5) {
            const MailAddress from = sender();
            store->changeMessages({}, [&](StoredMessages &t) {
                t.update(slotOf(t, id), [&](MailMessageFields &f) { f.from = from; });
            });
        } else if (what == 6) {
            const MailMessage m = reply();
            store->changeMessages({}, [&](StoredMessages &t) { t.append(m); });
        } else {
            // A fresh copy of the same message in its slot.
            store->changeMessages({}, [&](StoredMessages &t) {
                const StoredMessages::Slot s = slotOf(t, id);
                // The new message equals the old one, so no count may move: neither counting it
                // twice nor dropping it would agree with the fresh store.
                t.replace(s, MailMessage(t.at(s).fields()));
            });
        }
        // About one step in four goes on to compare, so the kept counts often have several changes
        // of different kinds to follow between two looks.
        if (random.bounded(4) != 0)
            continue;

        ++looks;
        const std::unique_ptr<MailStore> fresh = freshStore();
        // What the Smart Inbox makes of a sender depends on whom the user has written to.
        // Comparing before both stores have that ready could show a difference in progress, not in
        // the counts.
        ASSERT_TRUE(waitUntil([&] {
            return store->smartInbox().isCorrespondenceReady() && fresh->smartInbox().isCorrespondenceReady();
        }, 10s));
        const std::string where = " after step " + std::to_string(step) + " what " + std::to_string(what);
        for (const QString &folder : allFolders) {
            // The kept tally is held against the plain walk first and then against the fresh
            // store, so two stores that agree on a wrong number still fail.
            ASSERT_EQ(store->mailboxCounts().loadedInFolder(folder), walked(folder)) << folder.toStdString() << where;
            ASSERT_EQ(store->mailboxCounts().loadedInFolder(folder), fresh->mailboxCounts().loadedInFolder(folder))
                << folder.toStdString() << where;
        }
        for (const Mailbox &mailbox : mailboxes) {
            ASSERT_EQ(store->mailboxCounts().unreadCount(mailbox), fresh->mailboxCounts().unreadCount(mailbox))
                << "mailbox kind " << int(mailbox.kind()) << where;
            ASSERT_EQ(store->mailboxCounts().mailboxTotal(mailbox), fresh->mailboxCounts().mailboxTotal(mailbox))
                << "mailbox kind " << int(mailbox.kind()) << where;
        }
        for (const Mailbox &mailbox : {Mailbox::allInboxes(), Mailbox::folder("a/INBOX")}) {
            const store::SmartCounts kept = store->smartInbox().smartCounts(mailbox);
            const store::SmartCounts counted = fresh->smartInbox().smartCounts(mailbox);
            // Taken from the fresh store's counts, so the closing checks on what the run covered
            // do not lean on the kept counts being tested.
            withNeedsReply += counted.needsReply > 0 ? 1 : 0;
            for (const auto &[category, n] : counted.unread)
                categoriesSeen.insert(int(category));
            ASSERT_EQ(kept, counted) << "kept " << countsText(kept) << "; afresh " << countsText(counted) << " in "
                                     << "mailbox kind " << int(mailbox.kind()) << where;
        }
        sameAnswers(*fresh, where);
    }
    // The walk saw what it is about: mail needing a reply and more than one category.
    EXPECT_GT(looks, 100);
    EXPECT_GT(withNeedsReply, 0);
    EXPECT_GE(categoriesSeen.size(), 2);
}

// The kept smart counts hold their members by slot: a bulk removal that
// makes the table close its holes (renumbering every slot), removals that
// leave holes, and messages put in others' slots keep them equal to counts
// made afresh.
TEST_F(KeptCountsTest, SmartCountsFollowRemovalsReplacedSlotsAndRenumbering)
{
    QRandomGenerator random(17);
    quint32 uid = 0;
    const auto arrival = [&](const QString &folder) {
        return makeMessage(folder, ++uid, folder.left(1), random.bounded(10), [&](MailMessageFields &f) {
            f.isUnread = random.bounded(2) == 0;
            f.from = random.bounded(3) == 0 ? MailAddress(QString(), QStringLiteral("noreply@example.org"))
                                            : MailAddress(QString(), QStringLiteral("p%1@example.org").arg(random.bounded(4)));
            f.messageID = QStringLiteral("<k%1@example.org>").arg(uid);
        });
    };
    QStringList live;
    QList<MailMessage> many;
    for (int i = 0; i < 4300; ++i) {
        many.append(arrival(random.bounded(2) == 0 ? QStringLiteral("a/INBOX") : QStringLiteral("b/INBOX")));
        live.append(many.last().id());
    }
    // All 4300 messages go in as one change, unlike the single arrivals of the random test.
    store->changeMessages({}, [&](StoredMessages &t) {
        for (const MailMessage &m : std::as_const(many))
            t.append(m);
    });
    const auto same = [&](const char *after) {
        const std::unique_ptr<MailStore> fresh = freshStore();
        ASSERT_TRUE(waitUntil([&] {
            return store->smartInbox().isCorrespondenceReady() && fresh->smartInbox().isCorrespondenceReady();
        }, 10s));
        for (const Mailbox &mailbox : {Mailbox::allInboxes(), Mailbox::folder("a/INBOX")}) {
            const store::SmartCounts kept = store->smartInbox().smartCounts(mailbox);
            const store::SmartCounts counted = fresh->smartInbox().smartCounts(mailbox);
            ASSERT_EQ(kept, counted) << "kept " << countsText(kept) << "; afresh " << countsText(counted) << " after "
                                     << after << ", mailbox kind " << int(mailbox.kind());
        }
        sameAnswers(*fresh, std::string(" after ") + after);
    };
    same("arrivals");
    const auto slotOf = [](StoredMessages &t, const QString &id) { return *t.slotOf(id); };
    // A few removals (holes), then another message in a member's slot.
    store->changeMessages({}, [&](StoredMessages &t) {
        // takeAt picks an id and drops it from live in one go, so the five removals hit five
        // different messages.
        for (int i = 0; i < 5; ++i)
            t.remove(slotOf(t, live.takeAt(random.bounded(live.size()))));
    });
    same("removals");
    const MailMessage other = arrival(QStringLiteral("a/INBOX"));
    // The slot number stays while its message, id and perhaps folder change. A count that knew its
    // members by slot alone would go on counting the old message, so the slot has to be judged
    // anew.
    store->changeMessages({}, [&](StoredMessages &t) { t.replace(slotOf(t, live.takeFirst()), other); });
    live.append(other.id());
    same("a replaced slot");
    // Read before the bulk removal; the check after it proves that the slots really were
    // renumbered, without which the next comparison would not test that case.
    const quint64 generation = store->storedMessages().generation();
    QSet<QString> gone;
    // Of 4300 messages five were removed and one was replaced, which leaves 4295; this takes 4255
    // of them and keeps 40.
    while (live.size() > 40)
        gone.insert(live.takeAt(random.bounded(live.size())));
    store->changeMessages({}, [&](StoredMessages &t) { t.removeIDs(gone); });
    EXPECT_NE(store->storedMessages().generation(), generation);
    same("renumbering");
    MailStore::ChangeHints hints;
    hints.keepsMessageIndex = hints.flagsOnly = hints.readOnly = true;
    // Flips the forty that are left, with slots looked up after the renumbering. Counts still tied
    // to the old numbers would adjust the wrong members here, even if their totals had looked
    // right just before.
    store->changeMessages(hints, [&](StoredMessages &t) {
        for (const QString &id : std::as_const(live))
            t.update(slotOf(t, id), [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
    });
    same("read changes after it");
}

// A kept list or count finds the slots emptied since it last followed the
// table among the table's recent changes; a change of more slots than the
// table recalls (a read flag flipped over and over) leaves it asking every
// member, and a removal within that change leaves it all the same.
TEST_F(KeptCountsTest, ARemovalAmongMoreChangesThanTheTableRecallsLeavesKeptListsAndCounts)
{
    QRandomGenerator random(29);
    quint32 uid = 0;
    QStringList live;
    QList<MailMessage> many;
    for (int i = 0; i < 400; ++i) {
        const QString folder = random.bounded(3) == 0 ? QStringLiteral("b/INBOX") : QStringLiteral("a/INBOX");
        many.append(makeMessage(folder, ++uid, folder.left(1), random.bounded(10), [&](MailMessageFields &f) {
            f.isUnread = random.bounded(2) == 0;
            // About one in three is starred, so the starred mailbox has members to list and to
            // lose.
            f.isFlagged = random.bounded(3) == 0;
            f.from = MailAddress(QString(), QStringLiteral("p%1@example.org").arg(random.bounded(4)));
            f.messageID = QStringLiteral("<r%1@example.org>").arg(uid);
        }));
        live.append(many.last().id());
    }
    store->changeMessages({}, [&](StoredMessages &t) {
        for (const MailMessage &m : std::as_const(many))
            t.append(m);
    });
    const QList<Mailbox> mailboxes = {Mailbox::allInboxes(), Mailbox::folder("a/INBOX"), Mailbox::starred()};
    const auto same = [&](const std::string &after) {
        const std::unique_ptr<MailStore> fresh = freshStore();
        ASSERT_TRUE(waitUntil([&] {
            return store->smartInbox().isCorrespondenceReady() && fresh->smartInbox().isCorrespondenceReady();
        }, 10s));
        for (const Mailbox &mailbox : mailboxes) {
            const std::string where = " after " + after + ", mailbox kind " + std::to_string(int(mailbox.kind()));
            ASSERT_EQ(ids(store->lists().orderedMessages(mailbox)), ids(fresh->lists().orderedMessages(mailbox))) << where;
            ASSERT_EQ(store->lists().listedTally(mailbox), fresh->lists().listedTally(mailbox)) << where;
            // The starred mailbox is compared by its list and tally alone; smart counts are
            // compared for the inbox mailboxes.
            if (mailbox.kind() == Mailbox::Kind::starred)
                continue;
            const store::SmartCounts kept = store->smartInbox().smartCounts(mailbox);
            const store::SmartCounts counted = fresh->smartInbox().smartCounts(mailbox);
            ASSERT_EQ(kept, counted) << "kept " << countsText(kept) << "; afresh " << countsText(counted) << where;
        }
    };
    same("arrivals");
    const auto slotOf = [](StoredMessages &t, const QString &id) { return *t.slotOf(id); };
    // With the six removals these make 16 and 70007 changes to the table, one on each side of what
    // it recalls. Ten flips leave the read flag as it was; 70001 is odd, so that flag ends changed
    // and the unread counts must show it too.
    for (const int flips : {10, 70001}) {
        // Members removed (starred ones among them), then one message's read
        // flag flipped `flips` times in the same change.
        store->changeMessages({}, [&](StoredMessages &t) {
            // The removals come before the flips, so they are the older entries among the table's
            // changes and the ones a long run of flips pushes out of reach.
            for (int i = 0; i < 6; ++i)
                t.remove(slotOf(t, live.takeAt(random.bounded(live.size()))));
            // Looked up after the removals, so live.first() is a message still stored. The updates
            // keep it in its slot, so one lookup serves all the flips.
            const StoredMessages::Slot s = slotOf(t, live.first());
            for (int i = 0; i < flips; ++i)
                t.update(s, [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
        });
        same("removals among " + std::to_string(flips) + " changes");
    }
}
