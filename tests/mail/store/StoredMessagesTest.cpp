#include "StoreFixture.h"

#include "mail/model/IDQuickKeys.h"
#include "mail/store/ListingSignature.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoredMessages.h"
#include "mail/text/ConversationSubject.h"
#include "platform/base/WorkPools.h"

#include <QHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>

using namespace qb;
using namespace qb::test;

namespace {

QStringList idsIn(const StoredMessages &t, const std::vector<StoredMessages::Slot> &members)
{
    QStringList out;
    for (auto s : members)
        out.append(t.at(s).id());
    return out;
}

} // namespace

TEST(StoredMessages, IndexesFollowAppendUpdateAndRemove)
{
    StoredMessages t;
    const auto a = t.append(makeMessage("f1", 1, "acc", 0, [](MailMessageFields &f) { f.isFlagged = true; }));
    t.append(makeMessage("f1", 2, "acc", 0, [](MailMessageFields &f) {
        f.isUnread = false;
        f.inReplyTo = QStringLiteral("<f1.1@example.com>");
        f.subject = QStringLiteral("Re: Subject 1");
    }));
    t.append(makeMessage("f2", 3, "acc"));

    EXPECT_EQ(t.size(), 3);
    EXPECT_EQ(t.tally("f1"), (FolderTally{2, 1}));
    EXPECT_EQ(t.unreadCount(), 2);
    EXPECT_EQ(idsIn(t, t.withMessageID("<f1.1@example.com>")), QStringList{"f1|1"});
    EXPECT_EQ(idsIn(t, t.replyingTo("<f1.1@example.com>")), QStringList{"f1|2"});
    EXPECT_EQ(idsIn(t, t.withSubject("acc", "subject 1")), (QStringList{"f1|1", "f1|2"}));
    EXPECT_EQ(t.flagged().size(), 1);
    EXPECT_EQ(t.correspondents().value("ann@example.com").count, 3);

    // Moving a message to another folder and reading it moves it in every index.
    const quint64 before = t.folderRevision("f2");
    t.update(a, [](MailMessageFields &f) {
        f.folderID = QStringLiteral("f2");
        f.isUnread = false;
        f.isFlagged = false;
    });
    EXPECT_EQ(t.tally("f1"), (FolderTally{1, 0}));
    EXPECT_EQ(t.tally("f2"), (FolderTally{2, 1}));
    EXPECT_NE(t.folderRevision("f2"), before);
    EXPECT_EQ(idsIn(t, t.inFolder("f2")), (QStringList{"f1|1", "f2|3"}));   // stored order kept
    EXPECT_TRUE(t.flagged().isEmpty());

    EXPECT_EQ(t.removeIDs({"f1|2", "nope"}), 1);
    EXPECT_FALSE(t.contains("f1|2"));
    EXPECT_TRUE(t.replyingTo("<f1.1@example.com>").empty());
    EXPECT_TRUE(t.inFolder("f1").empty());
    EXPECT_EQ(t.correspondents().value("ann@example.com").count, 2);
}

TEST(StoredMessages, DuplicateIDsKeepTheFirstAndSurviveRemoval)
{
    StoredMessages t;
    const auto first = t.append(makeMessage("f1", 1, "acc", 0, [](MailMessageFields &f) { f.subject = "first"; }));
    t.append(makeMessage("f1", 1, "acc", 0, [](MailMessageFields &f) { f.subject = "second"; }));
    EXPECT_EQ(t.find("f1|1")->fields().subject, "first");
    t.remove(first);
    ASSERT_TRUE(t.find("f1|1"));
    EXPECT_EQ(t.find("f1|1")->fields().subject, "second");
    EXPECT_EQ(t.removeIDs({"f1|1"}), 1);
    EXPECT_TRUE(t.isEmpty());
}

TEST(StoredMessages, ManyRemovalsCloseTheHolesAndKeepOrderAndIndexes)
{
    StoredMessages t;
    for (quint32 i = 0; i < 20000; ++i)
        t.append(makeMessage(i % 2 ? "odd" : "even", i, "acc"));
    const quint64 generation = t.generation();
    QSet<QString> gone;
    for (quint32 i = 0; i < 20000; i += 2)
        gone.insert(QStringLiteral("even|%1").arg(i));
    EXPECT_EQ(t.removeIDs(gone), 10000);
    EXPECT_NE(t.generation(), generation);
    EXPECT_EQ(t.endSlot(), 10000);   // compacted
    EXPECT_EQ(t.tally("odd").total, 10000);
    EXPECT_TRUE(t.inFolder("even").empty());
    QStringList order;
    t.forEach([&](StoredMessages::Slot, const MailMessage &m) {
        if (order.size() < 3)
            order.append(m.id());
    });
    EXPECT_EQ(order, (QStringList{"odd|1", "odd|3", "odd|5"}));
    EXPECT_EQ(t.at(*t.slotOf("odd|19999")).id(), "odd|19999");
}

namespace {

// Each folder's members and tally.
QStringList foldersOf(const StoredMessages &t)
{
    QStringList out;
    QStringList folders = t.folderIDs();
    folders.sort();
    for (const QString &f : folders)
        out << f + ": " + idsIn(t, t.inFolder(f)).join(',') + QString(" %1/%2").arg(t.tally(f).total).arg(t.tally(f).unread);
    return out;
}

// Every index of `t` as the ids it answers, to compare with a table built whole.
QStringList indexesOf(const StoredMessages &t)
{
    QStringList out = foldersOf(t);
    QHash<QString, StoredMessages::Slot> firstOf;
    t.forEach([&](StoredMessages::Slot s, const MailMessage &m) {
        if (!firstOf.contains(m.id()))
            firstOf.insert(m.id(), s);
        // An id held twice answers with its first stored copy.
        out << m.id() + " at " + t.at(*t.slotOf(m.id())).id() + (t.slotOf(m.id()) == firstOf.value(m.id()) ? " first" : " later")
                + (t.contains(m.id()) ? "" : " missing");
        out << "mid " + idsIn(t, t.withMessageID(m->messageID.value_or(QString()))).join(',');
        out << "irt " + idsIn(t, t.replyingTo(m->messageID.value_or(QString()))).join(',');
        out << "from " + idsIn(t, t.fromSender(m->from->email.toLower())).join(',');
        out << "subject " + t.subjectAt(s).toString() + ": " + idsIn(t, t.withSubject(m.accountID(), t.subjectAt(s))).join(',');
    });
    QStringList flagged;
    for (auto s : t.flagged())
        flagged << t.at(s).id();
    flagged.sort();
    out << "flagged " + flagged.join(',') + QString(" unread %1").arg(t.unreadCount());
    QStringList people;
    for (auto it = t.correspondents().cbegin(); it != t.correspondents().cend(); ++it)
        people << QString("%1 %2 %3 %4").arg(it.key(), it->name, it->address).arg(it->count);
    people.sort();
    out << people;
    return out;
}

} // namespace

// A replace re-files a message only in the indexes whose keys changed; every
// index must still read as one built from scratch.
TEST(StoredMessages, ReplaceKeepsEveryIndexAsIfBuiltWhole)
{
    const std::vector<std::pair<const char *, std::function<void(MailMessageFields &)>>> changes = {
        {"folder", [](MailMessageFields &f) { f.folderID = QStringLiteral("f2"); }},
        {"read", [](MailMessageFields &f) { f.isUnread = !f.isUnread; }},
        {"flag", [](MailMessageFields &f) { f.isFlagged = !f.isFlagged; }},
        {"message-id", [](MailMessageFields &f) { f.messageID = QStringLiteral("<other@example.com>"); }},
        {"in-reply-to", [](MailMessageFields &f) { f.inReplyTo = QStringLiteral("<f1.2@example.com>"); }},
        {"sender", [](MailMessageFields &f) { f.from = MailAddress("Bo", "Bo@Example.com"); }},
        {"sender, upper case beyond ASCII", [](MailMessageFields &f) { f.from = MailAddress("Öz", "bo.ÖZ@Example.com"); }},
        {"sender's name", [](MailMessageFields &f) { f.from.edit().name = QStringLiteral("Ann B."); }},
        {"subject", [](MailMessageFields &f) { f.subject = QStringLiteral("Re: Subject 2"); }},
        {"recipients", [](MailMessageFields &f) { f.cc = {MailAddress("Cy", "cy@example.com")}; }},
        {"date and body", [](MailMessageFields &f) {
             f.date = Date(f.date.secondsSinceReferenceDate() + 60);
             f.body = QStringLiteral("text");
         }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        StoredMessages t;
        t.append(makeMessage("f1", 1, "acc"));
        const auto b = t.append(makeMessage("f1", 2, "acc", 0, [](MailMessageFields &f) {
            f.inReplyTo = QStringLiteral("<f1.1@example.com>");
            f.subject = QStringLiteral("Re: Subject 1");
        }));
        t.append(makeMessage("f2", 3, "acc"));
        t.update(b, change);
        const StoredMessages whole = StoredMessages::loaded([&] {
            std::vector<MailMessage> all;
            t.forEach([&](StoredMessages::Slot, const MailMessage &m) { all.push_back(m); });
            return all;
        }());
        EXPECT_EQ(indexesOf(t), indexesOf(whole));
        // And once more under another id: a new message in the old one's place.
        t.replace(b, MailMessage([&] {
            MailMessageFields f(QStringLiteral("f1|9"), QStringLiteral("acc"));
            f.assignFieldsFrom(t.at(b).fields());
            return f;
        }()));
        std::vector<MailMessage> again;
        t.forEach([&](StoredMessages::Slot, const MailMessage &m) { again.push_back(m); });
        EXPECT_EQ(indexesOf(t), indexesOf(StoredMessages::loaded(std::move(again))));
    }
}

namespace {

// The links by number and the first holder of each id, as ids in stored
// order: what threads and lookups read beside indexesOf.
QStringList linksOf(const StoredMessages &t)
{
    QHash<StoredMessages::Slot, int> position;
    t.forEach([&](StoredMessages::Slot s, const MailMessage &) { position.insert(s, int(position.size())); });
    QStringList out;
    t.forEach([&](StoredMessages::Slot s, const MailMessage &m) {
        out << QString("%1 first at %2").arg(m.id()).arg(position.value(*t.slotOf(m.id())));
        out << "holders " + idsIn(t, t.holdersOf(t.messageIDNumberAt(s))).join(',');
        out << "repliers " + idsIn(t, t.repliersTo(t.messageIDNumberAt(s))).join(',');
        out << "parent " + idsIn(t, t.holdersOf(t.inReplyToNumberAt(s))).join(',');
        out << "answered by " + idsIn(t, t.repliersTo(t.inReplyToNumberAt(s))).join(',');
        out << "group " + idsIn(t, t.subjectGroup(t.subjectNumberAt(s))).join(',');
    });
    return out;
}

// One line each, so that a difference reads as a diff.
std::string lines(const QStringList &list) { return list.join('\n').toStdString(); }

StoredMessages builtWhole(const StoredMessages &t)
{
    std::vector<MailMessage> all;
    t.forEach([&](StoredMessages::Slot, const MailMessage &m) { all.push_back(m); });
    return StoredMessages::loaded(std::move(all));
}

} // namespace

// A table built whole tells a subject's group by the account of its first
// member as that message holds it: the same subject in accounts whose ids
// differ only in case or script, or are equal texts made apart, gives one
// group for each account, as a table built message by message does, also in
// a table built for threading alone.
TEST(StoredMessages, ASubjectBuiltWholeIsGroupedByItsAccountAsAppended)
{
    std::mt19937 random(19);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const QStringList accounts = {QStringLiteral("acc"), QStringLiteral("Acc"), QStringLiteral("ACC"),
                                  QStringLiteral("\u8d26\u6237"), QStringLiteral("j\u00f6rg"), QStringLiteral("J\u00d6RG")};
    const QStringList subjects = {QStringLiteral("Topic %1"), QStringLiteral("Re: topic %1"), QStringLiteral("FWD: TOPIC %1"),
                                  QStringLiteral("\u4f1a\u8bae %1"), QStringLiteral("Re: \u4f1a\u8bae %1"),
                                  QStringLiteral("\u00c9t\u00e9 %1"), QStringLiteral("aw: \u00e9t\u00e9 %1")};
    StoredMessages appended;
    std::vector<MailMessage> all;
    for (int i = 0; i < 6000; ++i) {
        // The account's id as a text of its own now and then: equal texts, apart.
        const QString &shared = accounts[pick(int(accounts.size()))];
        const QString account = pick(3) ? shared : QString(shared.constData(), shared.size());
        MailMessageFields f(QStringLiteral("id%1").arg(i), account);
        f.folderID = QStringLiteral("f%1").arg(pick(3));
        f.subject = subjects[pick(int(subjects.size()))].arg(pick(40));
        if (pick(3))
            f.messageID = QStringLiteral("<m%1@example.com>").arg(i);
        all.push_back(MailMessage(std::move(f)));
        appended.append(all.back());
    }
    // Subjects of one message and of two, beside the many of more.
    for (int i = 0; i < 120; ++i) {
        MailMessageFields f(QStringLiteral("few%1").arg(i), accounts[(i / 2) % 2]);
        f.folderID = QStringLiteral("f0");
        f.subject = i < 40 ? QStringLiteral("Alone %1").arg(i) : QStringLiteral("Pair %1").arg(i / 2);
        all.push_back(MailMessage(std::move(f)));
        appended.append(all.back());
    }
    const StoredMessages whole = StoredMessages::loaded(all);
    ASSERT_EQ(lines(indexesOf(appended)), lines(indexesOf(whole)));
    ASSERT_EQ(lines(linksOf(appended)), lines(linksOf(whole)));
    std::vector<StoredMessages::ThreadingKeys> keys;
    for (StoredMessages::Slot s = 0; s < appended.endSlot(); ++s)
        keys.push_back(appended.threadingKeysAt(s));
    StoredMessages threading = StoredMessages::loadedForThreading(all, keys);
    // No reply here: no subject's text until the threading asks for it;
    // then those it asked for are the store's, the others still none.
    std::vector<int> shared;
    for (StoredMessages::Slot s = 0; s < appended.endSlot(); ++s) {
        EXPECT_EQ(threading.subjectAt(s), SubjectText()) << s;
        if (appended.subjectGroup(appended.subjectNumberAt(s)).size() > 1)
            shared.push_back(threading.subjectNumberAt(s));
    }
    threading.normaliseSubjectsForThreading(shared);
    qsizetype grouped = 0;
    // Groups of one, of two (held in place) and of more (made at their size) all met.
    std::array<qsizetype, 3> bySize{};
    for (StoredMessages::Slot s = 0; s < appended.endSlot(); ++s) {
        const StoredMessages::Slots group = appended.subjectGroup(appended.subjectNumberAt(s));
        EXPECT_EQ(threading.subjectAt(s), group.size() > 1 ? appended.subjectAt(s) : SubjectText()) << s;
        EXPECT_EQ(threading.subjectGroup(threading.subjectNumberAt(s)), group) << s;
        for (const StoredMessages::Slot member : group)
            EXPECT_EQ(appended.at(member).accountID(), appended.at(s).accountID()) << s;
        grouped += group.size() > 1;
        ++bySize[std::min<std::size_t>(group.size(), 3) - 1];
    }
    EXPECT_GT(grouped, 5000);
    EXPECT_GE(bySize[0], 40);
    EXPECT_GE(bySize[1], 80);
    EXPECT_GT(bySize[2], 5000);
}


// Random appends, replaces and removals over few keys (so ids, Message-IDs,
// subjects and senders are shared and come and go), with enough removals to
// close the holes: after each round every index reads as a table built whole.
TEST(StoredMessages, RandomChangesKeepEveryIndexAsIfBuiltWhole)
{
    std::mt19937 random(7);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const auto fields = [&](MailMessageFields &f) {
        f.folderID = QStringLiteral("f%1").arg(pick(3));
        f.isUnread = pick(2);
        f.isFlagged = pick(4) == 0;
        if (pick(5))
            f.messageID = QStringLiteral("<m%1@example.com>").arg(pick(40));
        else
            f.messageID.reset();
        if (pick(2))
            f.inReplyTo = QStringLiteral("<m%1@example.com>").arg(pick(40));
        else
            f.inReplyTo.reset();
        f.subject = pick(8) ? QStringList{"", "Re: ", "Fwd: "}[pick(3)] + QStringLiteral("Topic %1").arg(pick(6))
                            : QString();
        // One name per address: the correspondents keep the name first met,
        // which a table built whole meets in another order.
        const int sender = pick(5);
        f.from = MailAddress(QStringLiteral("P%1").arg(sender), QStringLiteral("P%1@Example.com").arg(sender));
        f.cc = pick(3) ? QList<MailAddress>{} : QList<MailAddress>{MailAddress("", "cc@example.com")};
    };
    const auto message = [&](int keySpace) {
        MailMessageFields f(QStringLiteral("id%1").arg(pick(keySpace)), QStringLiteral("acc%1").arg(pick(2)));
        fields(f);
        return MailMessage(std::move(f));
    };
    const auto liveSlot = [&](const StoredMessages &t) {
        std::vector<StoredMessages::Slot> live;
        t.forEach([&](StoredMessages::Slot s, const MailMessage &) { live.push_back(s); });
        return live[std::size_t(pick(int(live.size())))];
    };

    StoredMessages t;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        for (int step = 0; step < 150; ++step) {
            const int what = t.size() < 10 ? 0 : pick(6);
            if (what <= 1)
                t.append(message(60));
            else if (what == 2)
                t.update(liveSlot(t), fields);
            else if (what == 3)
                t.replace(liveSlot(t), message(60));
            else if (what == 4)
                t.remove(liveSlot(t));
            else
                t.removeIDs({QStringLiteral("id%1").arg(pick(60))});
        }
        const StoredMessages whole = builtWhole(t);
        ASSERT_EQ(lines(indexesOf(t)), lines(indexesOf(whole)));
        ASSERT_EQ(lines(linksOf(t)), lines(linksOf(whole)));
    }

    // Thousands of removals renumber the members; the indexes follow.
    for (int i = 0; i < 9000; ++i)
        t.append(message(100000));
    const quint64 generation = t.generation();
    while (t.size() > 300)
        t.remove(StoredMessages::Slot(pick(int(t.endSlot()))));
    EXPECT_NE(t.generation(), generation);
    for (int step = 0; step < 300; ++step)
        pick(2) ? t.update(liveSlot(t), fields) : void(t.append(message(100000)));
    const StoredMessages whole = builtWhole(t);
    EXPECT_EQ(lines(indexesOf(t)), lines(indexesOf(whole)));
    EXPECT_EQ(lines(linksOf(t)), lines(linksOf(whole)));

    // Many messages moved between large folders in one go (an archive of a
    // selection), some twice, some only marked read, with appends, removals
    // and a folder read part way.
    for (int i = 0; i < 6000; ++i)
        t.append(message(100000));
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const int moves = 1 + pick(1500);
        for (int step = 0; step < moves; ++step) {
            const int what = pick(20);
            const StoredMessages::Slot slot = liveSlot(t);
            if (what == 0)
                t.append(message(100000));
            else if (what == 1)
                t.remove(slot);
            else if (what == 2)
                t.update(slot, [&](MailMessageFields &f) { f.isUnread = !f.isUnread; });
            else if (what == 3)
                (void)t.inFolder(QStringLiteral("f%1").arg(pick(3)));
            else
                t.update(slot, [&](MailMessageFields &f) { f.folderID = QStringLiteral("f%1").arg(pick(3)); });
        }
        ASSERT_EQ(lines(foldersOf(t)), lines(foldersOf(builtWhole(t))));
    }
}

// Subjects are kept in one run of text: many let go of are written out of
// it, and every subject still kept reads as before, also after more come.
// A table built whole splits its work over threads and its sender and people
// indexes by key: built from the same messages in the same order it reads as
// the table they were appended to one by one, also where an address comes in
// several cases and its first names are empty.
TEST(StoredMessages, ATableBuiltWholeReadsAsOneAppendedMessageByMessage)
{
    std::mt19937 random(11);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const auto cased = [&](int person) {
        const QString address = QStringLiteral("person%1@example.com").arg(person);
        return pick(3) ? address : address.toUpper();
    };
    const auto named = [&](int person) { return pick(4) ? QString() : QStringLiteral("Person %1 %2").arg(person).arg(pick(3)); };
    std::vector<MailMessage> all;
    StoredMessages appended;
    for (int i = 0; i < 6000; ++i) {
        MailMessageFields f(QStringLiteral("id%1").arg(pick(5500)), QStringLiteral("acc%1").arg(pick(2)));
        f.folderID = QStringLiteral("f%1").arg(pick(7));
        f.isUnread = pick(2);
        f.isFlagged = pick(9) == 0;
        f.messageID = QStringLiteral("<m%1@example.com>").arg(pick(4000));
        if (pick(2))
            f.inReplyTo = QStringLiteral("<m%1@example.com>").arg(pick(4000));
        f.subject = pick(6) ? QStringLiteral("Re: Topic %1").arg(pick(300)) : QString();
        const int sender = pick(40);
        f.from = MailAddress(named(sender), cased(sender));
        for (int k = pick(4); k > 0; --k) {
            const int person = pick(200);
            if (pick(2))
                f.to.append(MailAddress(named(person), cased(person)));
            else
                f.cc.append(MailAddress(named(person), cased(person)));
        }
        all.push_back(MailMessage(std::move(f)));
        appended.append(all.back());
    }
    const StoredMessages whole = StoredMessages::loaded(all);
    EXPECT_EQ(lines(indexesOf(whole)), lines(indexesOf(appended)));
    EXPECT_EQ(lines(linksOf(whole)), lines(linksOf(appended)));
    EXPECT_EQ(whole.correspondents().size(), appended.correspondents().size());
}

// As the restore's pool gives them, the addresses and names of many messages
// share one storage each: a build that works each stored address out once
// still reads as the table appended message by message, where one address
// comes in several cases (each a storage of its own), where a text equal to
// a shared one lies elsewhere, and with more storages than a build keeps in
// front of it.
TEST(StoredMessages, ATableBuiltWholeFromSharedAddressTextsReadsAsOneAppendedMessageByMessage)
{
    std::mt19937 random(23);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    constexpr int people = 3000;
    std::vector<std::array<QString, 3>> addresses(people);
    std::vector<std::array<QString, 3>> names(people);
    for (int p = 0; p < people; ++p) {
        const QString address = QStringLiteral("person%1@example.com").arg(p);
        addresses[std::size_t(p)] = {address, address.toUpper(), QStringLiteral("Person%1@Example.com").arg(p)};
        names[std::size_t(p)] = {QString(), QStringLiteral("Person %1").arg(p), QStringLiteral("P. %1").arg(p)};
    }
    // Mostly a few busy people; now and then the same text in a storage of its own.
    const auto person = [&] { return pick(3) ? pick(30) : pick(people); };
    const auto address = [&](int p) {
        const QString &shared = addresses[std::size_t(p)][std::size_t(pick(5) ? 0 : 1 + pick(2))];
        return pick(10) ? shared : QString(shared.constData(), shared.size());
    };
    const auto name = [&](int p) { return names[std::size_t(p)][std::size_t(pick(3))]; };
    std::vector<MailMessage> all;
    StoredMessages appended;
    for (int i = 0; i < 20000; ++i) {
        MailMessageFields f(QStringLiteral("id%1").arg(i), QStringLiteral("acc%1").arg(pick(2)));
        f.folderID = QStringLiteral("f%1").arg(pick(5));
        f.subject = QStringLiteral("Topic %1").arg(pick(500));
        const int sender = person();
        f.from = MailAddress(name(sender), address(sender));
        for (int k = pick(4); k > 0; --k) {
            const int p = person();
            (pick(2) ? f.to : f.cc).append(MailAddress(name(p), address(p)));
        }
        all.push_back(MailMessage(std::move(f)));
        appended.append(all.back());
    }
    const StoredMessages whole = StoredMessages::loaded(all);
    EXPECT_EQ(lines(indexesOf(whole)), lines(indexesOf(appended)));
    EXPECT_EQ(whole.correspondents().size(), appended.correspondents().size());
    // And once most are removed: the holes are closed and the indexes built whole again.
    QSet<QString> gone;
    for (int i = 0; i < 20000; ++i)
        if (i % 4 != 0)
            gone.insert(QStringLiteral("id%1").arg(i));
    StoredMessages compacted = StoredMessages::loaded(all);
    const quint64 generation = compacted.generation();
    compacted.removeIDs(gone);
    EXPECT_NE(compacted.generation(), generation);
    std::vector<MailMessage> kept;
    for (std::size_t i = 0; i < all.size(); i += 4)
        kept.push_back(all[i]);
    StoredMessages keptAppended;
    for (const MailMessage &m : kept)
        keptAppended.append(m);
    EXPECT_EQ(lines(indexesOf(compacted)), lines(indexesOf(keptAppended)));
}

// The restore hashes each id once, for the listing's signature and the id
// index alike: a table given those hashes reads as the one appended message
// by message, every id found by its text, over ids held a byte a character,
// as UTF-16 (accents past Latin-1, CJK folders, emoji), in mixed case and
// held twice; and a signature fed the same hashes is the one fed the ids,
// whether read as texts or compactly.
// The quick test before a set look-up: an id gives one key whether read as
// a text or as a compact text, so a set marked from texts misses none of
// its ids met compact; ids not marked mostly fall through.
TEST(StoredMessages, AnIDsQuickKeyIsTheSameAsTextOrCompactAndAMarkedSetMissesNoneOfItsIDs)
{
    QStringList ids = {QString(), QStringLiteral("a"), QStringLiteral("ab|"), QStringLiteral("Caf\u00e9|7"),
                       QStringLiteral("\u6771\u4eac|\u4f1a"), QStringLiteral("x|\U0001F600"), QStringLiteral("MiXeD|Case")};
    for (int i = 0; i < 400; ++i)
        ids.append(QStringLiteral("acc%1/%2|%3").arg(i % 3).arg(i % 2 ? QStringLiteral("INBOX") : QStringLiteral("Stra\u00dfe")).arg(i));
    IDQuickKeys marked;
    for (qsizetype i = 0; i < ids.size(); i += 2)
        marked.mark(ids[i]);
    qsizetype unmarkedHeld = 0;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString &id = ids[i];
        ASSERT_EQ(IDQuickKeys::of(id), IDQuickKeys::of(CompactText(id))) << id.toStdString();
        if (i % 2 == 0)
            EXPECT_TRUE(marked.mayHold(CompactText(id))) << id.toStdString();
        else
            unmarkedHeld += marked.mayHold(CompactText(id));
    }
    EXPECT_LT(unmarkedHeld, ids.size() / 8);
}

TEST(StoredMessages, IDsHashedAheadIndexAndSignAsTheirTexts)
{
    const QStringList folders = {QStringLiteral("INBOX"), QStringLiteral("Caf\u00e9"), QStringLiteral("\u6771\u4eac/\u4f1a\u8b70"),
                                 QStringLiteral("Stra\u00dfe \u0130stanbul"), QStringLiteral("\U0001F600 Party"),
                                 QStringLiteral("MiXeD CaSe"), QStringLiteral("mixed case")};
    std::mt19937 random(41);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    std::vector<MailMessage> all;
    StoredMessages appended;
    QStringList ids;
    for (int i = 0; i < 9000; ++i) {
        // Now and then an id held twice (a copy found by a search).
        const QString id = i > 100 && pick(30) == 0 ? ids[pick(int(ids.size()))]
                                                    : QStringLiteral("acc%1/%2|%3").arg(pick(2)).arg(folders[pick(int(folders.size()))]).arg(i);
        ids.append(id);
        MailMessageFields f(id, QStringLiteral("acc"));
        f.folderID = QStringLiteral("f%1").arg(pick(3));
        f.messageID = QStringLiteral("<m%1@example.com>").arg(pick(4000));
        f.subject = QStringLiteral("Topic %1").arg(pick(900));
        f.from = MailAddress(QString(), QStringLiteral("person%1@example.com").arg(pick(900)));
        all.push_back(MailMessage(std::move(f)));
        appended.append(all.back());
    }
    std::vector<quint32> hashes;
    for (const MailMessage &m : all)
        hashes.push_back(StoredMessages::idHashOf(m.id()));
    const StoredMessages hashed = StoredMessages::loaded(all, hashes);
    EXPECT_EQ(lines(indexesOf(hashed)), lines(indexesOf(appended)));
    EXPECT_EQ(lines(linksOf(hashed)), lines(linksOf(appended)));
    for (const QString &id : std::as_const(ids)) {
        ASSERT_EQ(StoredMessages::textHash(id), StoredMessages::textHash(CompactText(id))) << id.toStdString();
        ASSERT_TRUE(hashed.slotOf(id)) << id.toStdString();
        EXPECT_EQ(hashed.slotOf(id), appended.slotOf(id)) << id.toStdString();
        EXPECT_EQ(hashed.slotOf(CompactText(id)), appended.slotOf(id)) << id.toStdString();
    }
    EXPECT_FALSE(hashed.slotOf(QStringLiteral("acc0/caf\u00e9|1")));

    const auto signatureOf = [&](const std::function<void(ListingSignature &, const QString &)> &add) {
        ListingSignature signature(7, qint64(ids.size()), ids.size());
        for (const QString &id : std::as_const(ids))
            add(signature, id);
        return signature.finish(42);
    };
    const qint64 byText = signatureOf([](ListingSignature &s, const QString &id) { s.addID(id); });
    EXPECT_EQ(signatureOf([](ListingSignature &s, const QString &id) { s.addID(CompactText(id)); }), byText);
    EXPECT_EQ(signatureOf([](ListingSignature &s, const QString &id) { s.addIDHash(StoredMessages::textHash(CompactText(id))); }),
              byText);
    QStringList swapped = ids;
    swapped.swapItemsAt(10, 11);
    ListingSignature other(7, qint64(ids.size()), ids.size());
    for (const QString &id : std::as_const(swapped))
        other.addID(id);
    EXPECT_NE(other.finish(42), byText) << "the order counts";
}

// A table built whole normalises each subject from where the message holds
// it (a byte a character for Latin-1): every kind of subject keys its group
// as the normalised text of that subject does.
TEST(StoredMessages, ATableBuiltWholeKeysEverySubjectAsItsTextNormalised)
{
    const QStringList subjects = {
        QStringLiteral("Re: Caf\u00e9 au lait"), QStringLiteral("RE:  \u00dcber   die Stra\u00dfe "),
        QStringLiteral("Fwd[2]: \u6771\u4eac\u306e\u4f1a\u8b70"), QStringLiteral("Re: \U0001F600 party"),
        QStringLiteral("  Hello   World "), QStringLiteral("\u0130lt: T\u00fcrk\u00e7e"), QStringLiteral("AW: Gr\u00d6\u00dfe"),
        QStringLiteral("Re:\tTabs\tand  spaces"), QStringLiteral("plain already"), QStringLiteral("\u00a0non-breaking\u00a0space"),
        QStringLiteral("Re: Re: Re:"), QString(), QStringLiteral("")};
    std::vector<MailMessage> all;
    for (qsizetype i = 0; i < subjects.size(); ++i) {
        MailMessageFields f(QStringLiteral("id%1").arg(i), QStringLiteral("acc"));
        f.folderID = QStringLiteral("f");
        f.subject = subjects[i];
        all.push_back(MailMessage(std::move(f)));
    }
    const StoredMessages whole = StoredMessages::loaded(all);
    ASSERT_EQ(whole.size(), subjects.size());
    whole.forEach([&](StoredMessages::Slot s, const MailMessage &m) {
        EXPECT_EQ(whole.subjectAt(s).toString(), normalizedSubject(m->subject.text())) << m->subject.text().toStdString();
    });
}

// Built whole, the subjects are normalised in shares on several threads and
// seen where each share wrote them; compacted, they are read back from the
// table. Either way every slot keys and groups as a table grown one message
// at a time does.
TEST(StoredMessages, ATableBuiltWholeOrCompactedGroupsSubjectsAsOneGrownByMessage)
{
    const QStringList forms = {QStringLiteral("Re: Caf\u00e9 %1"), QStringLiteral("RE:  \u00dcber   %1 "),
                               QStringLiteral("Fwd[2]: \u6771\u4eac %1"), QStringLiteral("Topic %1"),
                               QStringLiteral("\u0130lt: T\u00fcrk %1"), QStringLiteral("AW: \U0001F600 %1")};
    constexpr int count = 30000;
    std::vector<MailMessage> all;
    StoredMessages grown;
    for (int i = 0; i < count; ++i) {
        MailMessage m = makeMessage("f", quint32(i + 1), i % 3 ? "acc" : "other", i, [&](MailMessageFields &f) {
            // Some empty or missing, the rest a few hundred topics in several forms.
            if (i % 97 == 0)
                f.subject = i % 2 ? QString() : QStringLiteral("");
            else
                f.subject = forms[i % forms.size()].arg((i * 31) % 400);
        });
        grown.append(m);
        all.push_back(std::move(m));
    }
    const auto agrees = [&](const StoredMessages &table, const char *what) {
        table.forEach([&](StoredMessages::Slot s, const MailMessage &m) {
            const QString key = normalizedSubject(m->subject.text());
            ASSERT_EQ(table.subjectAt(s).toString(), key) << what << " " << m.id().text().toStdString();
            const auto other = grown.slotOf(m.id());
            ASSERT_TRUE(other) << what;
            QStringList mine = idsIn(table, table.withSubject(m.accountID(), key));
            QStringList plain = idsIn(grown, grown.withSubject(m.accountID(), key));
            mine.sort();
            plain.sort();
            ASSERT_EQ(mine, plain) << what << " " << key.toStdString();
            ASSERT_EQ(mine.contains(m.id().text()), !key.isEmpty()) << what;
        });
    };
    StoredMessages whole = StoredMessages::loaded(all);
    ASSERT_EQ(whole.size(), count);
    agrees(whole, "built whole");
    // Most removed from both: the whole one compacts its slots.
    QSet<QString> gone;
    for (int i = 0; i < count; ++i)
        if (i % 5)
            gone.insert(QStringLiteral("f|%1").arg(i + 1));
    whole.removeIDs(gone);
    grown.removeIDs(gone);
    ASSERT_EQ(whole.endSlot(), whole.size());
    agrees(whole, "compacted");
}

namespace {

// Every slot's subject number and text, each number's members and what
// withSubject finds by the key: the numbering itself, not only the groups.
QStringList subjectNumbersOf(const StoredMessages &t)
{
    QStringList out;
    QSet<int> seen;
    t.forEach([&](StoredMessages::Slot s, const MailMessage &m) {
        const int number = t.subjectNumberAt(s);
        out << QString("%1 #%2 '%3'").arg(m.id()).arg(number).arg(t.subjectAt(s).toString());
        if (number < 0 || seen.contains(number))
            return;
        seen.insert(number);
        out << QString("#%1 ").arg(number) + idsIn(t, t.subjectGroup(number)).join(',') + " found "
                + idsIn(t, t.withSubject(m.accountID(), t.subjectAt(s))).join(',');
    });
    return out;
}

// The same for the links: every slot's Message-ID and In-Reply-To numbers,
// each number's holders and repliers once, and what the lookups find.
QStringList linkNumbersOf(const StoredMessages &t)
{
    QStringList out;
    QSet<int> seen;
    const auto number = [&](int n) {
        if (n < 0 || seen.contains(n))
            return;
        seen.insert(n);
        out << QString("#%1 holders ").arg(n) + idsIn(t, t.holdersOf(n)).join(',') + " repliers "
                + idsIn(t, t.repliersTo(n)).join(',');
    };
    t.forEach([&](StoredMessages::Slot s, const MailMessage &m) {
        out << QString("%1 mid #%2 irt #%3 found %4")
                   .arg(m.id())
                   .arg(t.messageIDNumberAt(s))
                   .arg(t.inReplyToNumberAt(s))
                   .arg(idsIn(t, t.withMessageID(m->messageID.value_or(QString()))).join(','));
        number(t.messageIDNumberAt(s));
        number(t.inReplyToNumberAt(s));
    });
    return out;
}

// The first line where the two differ, or nothing: lists this long are not
// diffed whole.
std::string firstDifference(const QStringList &a, const QStringList &b)
{
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
        if (a.value(i) != b.value(i))
            return QString("line %1: %2 | %3").arg(i).arg(a.value(i), b.value(i)).toStdString();
    return {};
}

} // namespace

// A table large enough to number its subjects and links on several threads
// numbers them as one numbered on one thread, slot by slot: empty and
// missing subjects and Message-IDs, ids held twice and replied to by many,
// the reply and forward forms of one topic, one subject in accounts whose
// ids differ in case or are equal texts made apart, keys met once and keys
// met thousands of times; also when the table is compacted after removals
// and when messages are added after the build.
TEST(StoredMessages, SubjectsAndLinksNumberedOnManyThreadsAsOnOne)
{
    std::mt19937 random(23);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const QStringList accounts = {QStringLiteral("acc"), QStringLiteral("Acc"), QStringLiteral("other")};
    const QStringList forms = {QStringLiteral("Topic %1"), QStringLiteral("Re: topic %1"), QStringLiteral("RE: RE:  Topic %1 "),
                               QStringLiteral("Fwd[2]: \u6771\u4eac %1"), QStringLiteral("aw: \u00e9t\u00e9 %1")};
    std::vector<MailMessage> all;
    for (int i = 0; i < 50000; ++i) {
        const QString &shared = accounts[pick(int(accounts.size()))];
        const QString account = pick(4) ? shared : QString(shared.constData(), shared.size());
        all.push_back(makeMessage("f", quint32(i + 1), account, i, [&](MailMessageFields &f) {
            switch (pick(10)) {
            case 0: f.subject = pick(2) ? QString() : QStringLiteral("Re: "); break;
            case 1: f.subject = QStringLiteral("Once %1").arg(i); break;
            case 2: f.subject = QStringLiteral("Re: Weekly"); break;
            default: f.subject = forms[pick(int(forms.size()))].arg(pick(3000));
            }
            // Message-IDs mostly their own, some held twice, some missing or
            // empty; replies to ids held or not, some to their own id, and
            // a few threads of hundreds of replies.
            switch (pick(8)) {
            case 0: break;
            case 1: f.messageID = QString(); break;
            case 2: f.messageID = QStringLiteral("<d%1@x>").arg(pick(2000)); break;
            default: f.messageID = QStringLiteral("<m%1@x>").arg(i);
            }
            switch (pick(6)) {
            case 0: f.inReplyTo = QStringLiteral("<m%1@x>").arg(pick(i + 1)); break;
            case 1: f.inReplyTo = QStringLiteral("<d%1@x>").arg(pick(2000)); break;
            case 2: f.inReplyTo = QStringLiteral("<root%1@x>").arg(pick(20)); break;
            case 3: f.inReplyTo = f.messageID; break;
            case 4: f.inReplyTo = QString(); break;
            default: break;
            }
        }));
    }
    const auto built = [&](int threads) {
        std::optional<ThreadsAtMost> fewer;
        if (threads > 0)
            fewer.emplace(threads);
        return StoredMessages::loaded(all);
    };
    StoredMessages one = built(1);
    StoredMessages many = built(0);
    ASSERT_EQ(firstDifference(subjectNumbersOf(one), subjectNumbersOf(many)), "");
    ASSERT_EQ(firstDifference(linkNumbersOf(one), linkNumbersOf(many)), "");
    // Half removed: both compact and build their indexes again.
    QSet<QString> gone;
    for (int i = 0; i < int(all.size()); ++i)
        if (i % 2)
            gone.insert(all[std::size_t(i)].id().text());
    {
        const ThreadsAtMost single(1);
        one.removeIDs(gone);
    }
    many.removeIDs(gone);
    ASSERT_EQ(many.endSlot(), many.size());
    ASSERT_EQ(firstDifference(subjectNumbersOf(one), subjectNumbersOf(many)), "");
    ASSERT_EQ(firstDifference(linkNumbersOf(one), linkNumbersOf(many)), "");
    // Added after: old keys join their numbers, new ones take the next.
    for (int i = 0; i < 200; ++i) {
        const MailMessage m = makeMessage("g", quint32(i + 1), accounts[i % 3], i, [&](MailMessageFields &f) {
            f.subject = i % 2 ? forms[i % forms.size()].arg(i) : QStringLiteral("New %1").arg(i / 4);
        });
        one.append(m);
        many.append(m);
    }
    ASSERT_EQ(firstDifference(subjectNumbersOf(one), subjectNumbersOf(many)), "");
    ASSERT_EQ(firstDifference(linkNumbersOf(one), linkNumbersOf(many)), "");
}

TEST(StoredMessages, SubjectsLetGoOfLeaveTheRestReadable)
{
    StoredMessages t;
    for (int i = 0; i < 12000; ++i)
        t.append(makeMessage("f1", quint32(i + 1), "acc", 0,
                             [&](MailMessageFields &f) { f.subject = QStringLiteral("Re: Long Topic Number %1").arg(i); }));
    for (int i = 0; i < 12000; ++i)
        if (i % 10)
            t.removeIDs({QStringLiteral("f1|%1").arg(i + 1)});
    t.append(makeMessage("f1", 20000, "acc", 0, [](MailMessageFields &f) { f.subject = QStringLiteral("Fwd: Later"); }));
    for (int i = 0; i < 12000; i += 10) {
        const QString subject = QStringLiteral("long topic number %1").arg(i);
        const auto slot = t.slotOf(QStringLiteral("f1|%1").arg(i + 1));
        ASSERT_TRUE(slot) << i;
        EXPECT_EQ(t.subjectAt(*slot), subject) << i;
        EXPECT_EQ(idsIn(t, t.withSubject("acc", subject)), QStringList{QStringLiteral("f1|%1").arg(i + 1)}) << i;
    }
    EXPECT_EQ(t.subjectAt(*t.slotOf("f1|20000")), QStringLiteral("later"));
    EXPECT_TRUE(t.withSubject("acc", "long topic number 1").empty());
}

// A reply read with its parent names the parent's Message-ID by the same
// text; it keeps that text, and its link, once the parent is gone.
TEST(StoredMessages, AReplyKeepsTheMessageIDItNamesWhenItsParentGoes)
{
    const CompactText mid(QStringLiteral("<parent@example.com>"));
    MailMessage parent = makeMessage("f1", 1, "acc", 0, [&](MailMessageFields &f) { f.messageID = mid; });
    MailMessage reply = makeMessage("f1", 2, "acc", 0, [&](MailMessageFields &f) { f.inReplyTo = mid; });
    ASSERT_EQ(parent->messageID->storage(), reply->inReplyTo->storage());
    StoredMessages t = StoredMessages::loaded({parent, reply});
    parent = makeMessage("f0", 9, "acc");
    reply = parent;
    EXPECT_EQ(t.removeIDs({"f1|1"}), 1);
    const MailMessage *kept = t.find("f1|2");
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)->inReplyTo, QStringLiteral("<parent@example.com>"));
    EXPECT_EQ(idsIn(t, t.replyingTo(QStringLiteral("<parent@example.com>"))), QStringList{"f1|2"});
    EXPECT_TRUE(t.withMessageID(QStringLiteral("<parent@example.com>")).empty());
}

// What follows the table asks which slots changed since it last looked; the
// table answers for its own recent stamps only, and never for a stamp given
// before its members were renumbered or by another table.
TEST(StoredMessages, ChangedSinceNamesTheChangedSlotsOfItsOwnRecentStamps)
{
    StoredMessages t;
    for (quint32 i = 0; i < 4; ++i)
        t.append(makeMessage("f", i, "acc"));
    const auto since = [&](quint64 stamp) -> std::optional<std::vector<StoredMessages::Slot>> {
        std::vector<StoredMessages::Slot> changed;
        if (!t.changedSince(stamp, changed))
            return std::nullopt;
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        return changed;
    };
    using Slots = std::vector<StoredMessages::Slot>;
    const quint64 start = t.stamp();
    EXPECT_EQ(since(start), Slots{});
    t.update(2, [](MailMessageFields &f) { f.isUnread = false; });
    const quint64 afterRead = t.stamp();
    EXPECT_NE(afterRead, start);
    t.append(makeMessage("f", 9, "acc"));
    t.update(2, [](MailMessageFields &f) { f.folderID = QStringLiteral("g"); });
    EXPECT_TRUE(t.remove(0));
    EXPECT_EQ(since(start), (Slots{0, 2, 4}));
    EXPECT_EQ(since(afterRead), (Slots{0, 2, 4}));
    EXPECT_EQ(since(t.stamp()), Slots{});

    StoredMessages other;
    other.append(makeMessage("f", 1, "acc"));
    EXPECT_FALSE(since(other.stamp()));
    EXPECT_FALSE(since(0));

    // Far more changes than it keeps: the oldest stamps are no longer told.
    for (int i = 0; i < 70000; ++i)
        t.update(1, [i](MailMessageFields &f) { f.isUnread = i % 2 != 0; });
    EXPECT_FALSE(since(afterRead));
    const quint64 late = t.stamp();
    t.update(3, [](MailMessageFields &f) { f.isFlagged = true; });
    EXPECT_EQ(since(late), Slots{3});

    // Renumbered: nothing from before is told.
    t.clear();
    EXPECT_FALSE(since(late));
    EXPECT_EQ(since(t.stamp()), Slots{});
}

// What follows a change takes each journal id's slot from where the change
// put it, rather than looking the id up in the whole table: that slot must
// be the one the look-up gives, after removals, a slot taken under another
// id and an id held twice (the lowest slot is the first).
TEST(StoredMessages, AJournalsPlacesGiveTheSlotsLookingTheIDsUpGives)
{
    std::mt19937 random(11);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const auto message = [&](int keySpace) {
        return makeMessage(QStringLiteral("f%1").arg(pick(3)), quint32(pick(keySpace)), "acc");
    };
    const auto liveSlot = [&](const StoredMessages &t) {
        std::vector<StoredMessages::Slot> live;
        t.forEach([&](StoredMessages::Slot s, const MailMessage &) { live.push_back(s); });
        return live[std::size_t(pick(int(live.size())))];
    };
    StoredMessages t;
    for (int i = 0; i < 400; ++i)
        t.append(message(300));
    (void)t.takeJournal();
    qsizetype placesChecked = 0, heldTwice = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const quint64 generation = t.generation();
        for (int step = 0, steps = 1 + pick(200); step < steps; ++step) {
            const int what = pick(6);
            if (what == 0)
                t.append(message(300));
            else if (what == 1)
                t.update(liveSlot(t), [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
            else if (what == 2)
                t.replace(liveSlot(t), message(300));
            else if (what == 3)
                t.remove(liveSlot(t));
            else if (what == 4)
                t.removeIDs({QStringLiteral("f0|%1").arg(pick(300))});
            else
                t.update(liveSlot(t), [&](MailMessageFields &f) { f.folderID = QStringLiteral("f%1").arg(pick(3)); });
        }
        // Now and then most go, and the rest are renumbered.
        if (round % 10 == 9) {
            for (int i = 0; i < 9000; ++i)
                t.append(message(100000));
            while (t.size() > 300)
                t.remove(StoredMessages::Slot(pick(int(t.endSlot()))));
            EXPECT_NE(t.generation(), generation);
            while (t.size() < 400)
                t.append(message(300));
            // Renumbered, the journal reads as whole: no slot noted before is read.
            EXPECT_TRUE(t.takeJournal().whole);
            continue;
        }
        const StoredMessages::Journal journal = t.takeJournal();
        ASSERT_FALSE(journal.whole);
        for (const QString &id : journal.ids) {
            const auto placed = journal.placedAt.constFind(id);
            if (placed == journal.placedAt.constEnd())
                continue;
            ++placesChecked;
            std::vector<StoredMessages::Slot> holders;
            t.forEach([&](StoredMessages::Slot s, const MailMessage &m) {
                if (m.id() == id)
                    holders.push_back(s);
            });
            heldTwice += holders.size() > 1;
            ASSERT_EQ(t.heldAt(id, *placed), t.slotOf(id)) << id.toStdString();
        }
    }
    // The cases above were all met.
    EXPECT_GT(placesChecked, 1000);
    EXPECT_GT(heldTwice, 10);
}

// A change's ids followed in the order of the slots it put them in give,
// each once, what looking each up alone gives: moved only (every id placed),
// with removals (ids placed nowhere, or placed and then removed), a place
// taken by another id since, an id held twice, and none.
TEST(StoredMessages, AJournalsIDsFollowedInSlotOrderAreFoundAsLookedUpAlone)
{
    using Slot = StoredMessages::Slot;
    const auto moveTo = [](const char *folder) {
        return [folder](MailMessageFields &f) { f.folderID = QString::fromLatin1(folder); };
    };
    const struct {
        const char *name;
        std::function<void(StoredMessages &)> change;
    } cases[] = {
        {"moved, far apart and out of order",
         [&](StoredMessages &t) {
             for (const Slot s : {Slot(250), Slot(3), Slot(120), Slot(7), Slot(199), Slot(0)})
                 t.update(s, moveTo("archive"));
         }},
        {"moved and removed",
         [&](StoredMessages &t) {
             for (Slot s = 40; s < 80; s += 3)
                 t.update(s, moveTo("archive"));
             t.remove(10);
             t.removeIDs({QStringLiteral("f1|61")});
         }},
        {"placed, then removed",
         [&](StoredMessages &t) {
             t.update(30, moveTo("archive"));
             t.update(31, moveTo("archive"));
             t.remove(30);
         }},
        {"a place taken by another id since",
         [&](StoredMessages &t) {
             t.update(50, moveTo("archive"));
             t.remove(50);
             t.append(makeMessage("f2", 9000, "acc"));
             t.replace(51, makeMessage("f2", 9001, "acc"));
         }},
        {"an id held twice",
         [&](StoredMessages &t) {
             // Slot 5's id again, put after its first.
             t.append(makeMessage("f2", 5, "acc", 0, [](MailMessageFields &f) { f.subject = "again"; }));
             t.update(5, moveTo("archive"));
             t.update(Slot(t.endSlot() - 1), moveTo("archive"));
         }},
        {"appended", [&](StoredMessages &t) { t.append(makeMessage("f0", 7000, "acc")); }},
        {"none", [](StoredMessages &) {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StoredMessages t;
        for (int i = 0; i < 300; ++i)
            t.append(makeMessage(QStringLiteral("f%1").arg(i % 3), quint32(i), "acc"));
        (void)t.takeJournal();
        c.change(t);
        const StoredMessages::Journal journal = t.takeJournal();
        ASSERT_FALSE(journal.whole);
        const std::vector<StoredMessages::Followed> followed = t.slotsOfJournal(journal);
        QSet<QString> seen;
        quint32 lastPlace = 0;
        for (const StoredMessages::Followed &f : followed) {
            ASSERT_NE(f.id, nullptr);
            EXPECT_TRUE(journal.ids.contains(*f.id));
            EXPECT_FALSE(seen.contains(*f.id)) << f.id->toStdString();
            seen.insert(*f.id);
            EXPECT_EQ(f.slot, t.slotOf(*f.id)) << f.id->toStdString();
            // In the order of their places, those placed nowhere last.
            const quint32 place = quint32(journal.placedAt.value(*f.id, -1));
            EXPECT_GE(place, lastPlace) << f.id->toStdString();
            lastPlace = place;
        }
        EXPECT_EQ(seen.size(), journal.ids.size());
    }
}

// Many ids looked up together give what each gives alone: found, missing,
// held twice (the first), emptied slots, and lists shorter and longer than
// the look-up reads ahead.
TEST(StoredMessages, IDsLookedUpTogetherAreFoundAsEachAlone)
{
    StoredMessages t;
    std::vector<StoredMessages::Slot> appended;
    for (int i = 0; i < 300; ++i)
        appended.push_back(t.append(makeMessage(QStringLiteral("f%1").arg(i % 3), i, "acc")));
    for (int i = 0; i < 20; ++i)
        t.append(makeMessage(QStringLiteral("f%1").arg(i % 3), i, "acc", 0, [](MailMessageFields &f) { f.subject = "again"; }));
    for (int i = 40; i < 300; i += 7)
        t.remove(appended[std::size_t(i)]);
    QStringList all;
    for (int i = 0; i < 320; ++i)
        all.append(QStringLiteral("f%1|%2").arg(i % 3).arg(i));
    all.append(QStringLiteral("nowhere|1"));
    for (const QStringList &ids : {QStringList{}, QStringList{"f0|0"}, QStringList{"f1|1", "nowhere|2", "f1|1"}, all.mid(0, 30), all}) {
        const auto found = t.slotsOf(ids);
        ASSERT_EQ(found.size(), std::size_t(ids.size()));
        for (qsizetype i = 0; i < ids.size(); ++i)
            EXPECT_EQ(found[std::size_t(i)], t.slotOf(ids[i])) << qPrintable(ids[i]);
    }
}

// Looked for first where each was last found, the stored messages of ids are
// those looked up by id alone: a place right, taken by another id, emptied,
// at an id's second copy (the first is given), none; an id asked twice or not
// stored; places not one for each id.
TEST(StoredMessages, MessagesLookedForWhereLastFoundAreThoseLookedUpByID)
{
    using Slot = StoredMessages::Slot;
    StoredMessages t;
    for (int i = 0; i < 100; ++i)
        t.append(makeMessage(QStringLiteral("f%1").arg(i % 3), quint32(i), "acc"));
    t.remove(9);
    const Slot again = t.append(makeMessage("f1", 4, "acc", 0, [](MailMessageFields &f) { f.subject = "again"; }));
    const QStringList ids{"f0|3", "f2|5", "f0|9", "f1|4", "f1|7", "f1|7", "nowhere|1", "f2|8"};
    const std::vector<Slot> at{3, 6, 9, again, -1, 7, 2, 8};
    const auto seen = [](const QList<MailMessage> &messages) {
        QStringList out;
        for (const MailMessage &m : messages)
            out.append(m.id().text() + QLatin1Char(' ') + m->subject);
        return out;
    };
    const QStringList alone = seen(storedMessagesOf(t, ids));
    ASSERT_EQ(alone.size(), 5);
    EXPECT_EQ(seen(storedMessagesOf(t, ids, at)), alone);
    EXPECT_EQ(seen(storedMessagesOf(t, ids, {3, 6})), alone);
}
