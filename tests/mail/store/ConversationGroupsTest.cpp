// The kept conversation grouping against a grouping built afresh.

#include "mail/store/ConversationGroups.h"
#include "mail/store/ConversationThreads.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/WorkPools.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <numeric>
#include <random>

using namespace qb;

namespace {

using Slot = StoredMessages::Slot;

struct Shape {
    QString id;
    QString account = QStringLiteral("a");
    QString folder = QStringLiteral("a/INBOX");
    QString subject;
    double day = 0;
    QString from = QStringLiteral("ann@x");
    QStringList to = {QStringLiteral("me@a")};
    std::optional<QString> mid;
    std::optional<QString> irt;
};

// Random messages over a few folders, subjects and people; a Message-ID or
// an In-Reply-To now and then names one made before (a copy, a reply).
struct RandomShapes {
    explicit RandomShapes(quint32 seed) : random(seed) {}
    QRandomGenerator random;
    const QStringList subjects = {"Plans", "Re: plans", "Budget", "Lunch", "", "Trip", "Re: Trip"};
    const QStringList people = {"ann@x", "bob@x", "cy@x", "me@a"};
    const QStringList folders = {"a/INBOX", "a/INBOX", "a/Sent", "a/Archive", "a/Drafts", "b/INBOX"};
    int serial = 0;
    Shape operator()()
    {
        Shape s;
        s.id = QStringLiteral("m%1").arg(++serial);
        s.folder = folders[random.bounded(folders.size())];
        s.account = s.folder.left(1);
        s.subject = subjects[random.bounded(subjects.size())];
        s.day = random.bounded(30);
        s.from = people[random.bounded(people.size())];
        s.to = {people[random.bounded(people.size())]};
        s.mid = QStringLiteral("<%1>").arg(random.bounded(serial + 1));
        if (random.bounded(2) == 0)
            s.irt = QStringLiteral("<%1>").arg(random.bounded(serial + 1));
        return s;
    }
};

MailMessage make(const Shape &s)
{
    MailMessageFields f(s.id, s.account);
    f.folderID = s.folder;
    f.subject = s.subject;
    f.date = Date(s.day * 86400);
    f.from = MailAddress(QString(), s.from);
    for (const QString &t : s.to)
        f.to.append(MailAddress(QString(), t));
    f.messageID = s.mid;
    f.inReplyTo = s.irt;
    f.isUnread = true;
    return MailMessage(std::move(f));
}

// `steps` changes of every kind at random slots: a message added, one let
// go of, one moved between inbox and archive under another subject (and,
// with `relinks`, another parent), one's read mark flipped.
void changeAtRandom(StoredMessages &table, RandomShapes &shape, int steps, bool relinks = false)
{
    QRandomGenerator &random = shape.random;
    for (int step = 0; step < steps; ++step) {
        const Slot s = Slot(random.bounded(int(table.endSlot())));
        switch (random.bounded(4)) {
        case 0: table.append(make(shape())); break;
        case 1: if (table.isLive(s)) table.remove(s); break;
        case 2:
            if (table.isLive(s))
                table.update(s, [&](MailMessageFields &f) {
                    f.folderID = f.accountID() + (random.bounded(2) ? QStringLiteral("/Archive") : QStringLiteral("/INBOX"));
                    f.subject = shape.subjects[random.bounded(shape.subjects.size())];
                    if (relinks)
                        f.inReplyTo = QStringLiteral("<%1>").arg(random.bounded(shape.serial + 1));
                });
            break;
        default: if (table.isLive(s)) table.update(s, [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
        }
    }
}

GroupingScope scope()
{
    GroupingScope g;
    g.own = {QStringLiteral("me@a"), QStringLiteral("me@b")};
    g.companionFolders = {QStringLiteral("a/INBOX"), QStringLiteral("a/Sent"), QStringLiteral("a/Archive"),
                          QStringLiteral("b/INBOX"), QStringLiteral("b/Sent")};
    g.draftFolders = {QStringLiteral("a/Drafts"), QStringLiteral("b/Drafts")};
    return g;
}

// The messages of the inbox folders, or only the unread ones.
std::vector<Slot> inboxes(const StoredMessages &t, bool unreadOnly = false)
{
    std::vector<Slot> out;
    for (const QString &f : {QStringLiteral("a/INBOX"), QStringLiteral("b/INBOX")})
        for (Slot s : t.inFolder(f))
            if (!unreadOnly || t.at(s)->isUnread)
                out.push_back(s);
    return out;
}

QStringList listed(const QList<Conversation> &list)
{
    QStringList out;
    for (const Conversation &c : list) {
        QStringList ids;
        for (const MailMessage &m : c.messages)
            ids.append(m.id());
        out.append(c.id + QStringLiteral(": ") + ids.join(QLatin1Char(' ')));
    }
    return out;
}

// The same with each member the list does not show marked.
QStringList listedWithShown(const QList<Conversation> &list)
{
    QStringList out;
    for (const Conversation &c : list) {
        QStringList ids;
        for (qsizetype i = 0; i < c.messages.size(); ++i)
            ids.append(c.messages[i].id() + (c.showsMember(i) ? QString() : QStringLiteral("~")));
        out.append(c.id + QStringLiteral(": ") + ids.join(QLatin1Char(' ')));
    }
    return out;
}

QStringList ids(const Conversation &c)
{
    QStringList out;
    for (const MailMessage &m : c.messages)
        out.append(m.id());
    return out;
}

// Members marked shown or hidden wrongly, and conversations that tell their
// last shown member wrongly.
QStringList wronglyMarked(const StoredMessages &t, const std::vector<Slot> &shown, const QList<Conversation> &list)
{
    QSet<QString> shownIDs;
    for (Slot s : shown)
        shownIDs.insert(t.at(s).id());
    QStringList out;
    for (const Conversation &c : list) {
        if (!c.knowsShown)
            out.append(c.id + QStringLiteral(" untold"));
        for (qsizetype i = 0; i < c.messages.size(); ++i)
            if (c.showsMember(i) != shownIDs.contains(c.messages[i].id()))
                out.append(c.messages[i].id());
        // What it tells of its last shown member (the last when none is).
        qsizetype at = c.messages.size() - 1;
        while (at > 0 && !shownIDs.contains(c.messages[at].id()))
            --at;
        if (!shownIDs.contains(c.messages[at].id()))
            at = c.messages.size() - 1;
        const MailMessage &last = c.messages[at];
        if (!c.told || c.told->lastShownAt != at || c.told->lastShown != &last.fields()
            || c.told->lastShownDate != last->date || c.told->lastDate != c.messages.last()->date
            || c.told->accountID != last.accountID())
            out.append(c.id + QStringLiteral(" told wrongly"));
    }
    return out;
}

QList<QStringList> sorted(QList<QStringList> groups)
{
    std::sort(groups.begin(), groups.end());
    return groups;
}

QList<Conversation> fresh(const StoredMessages &t, const std::vector<Slot> &shown, const QSet<QString> &pins = {})
{
    ConversationGroups g;
    g.refresh(Mailbox::allInboxes(), t, scope(), shown);
    return g.conversations(t, pins);
}

// The first member of each conversation as a list of `groups` (member ids,
// oldest first) shows them, told from the messages alone: each group with a
// shown member once, by its last shown member's date, newest first, equal
// dates by the greater first id.
QStringList orderOfGroups(const StoredMessages &t, const std::vector<Slot> &shown, const QList<QStringList> &groups)
{
    QHash<QString, Date> shownDates;
    for (Slot s : shown)
        shownDates.insert(t.at(s).id(), t.at(s)->date);
    std::vector<std::pair<Date, QString>> rows;
    for (const QStringList &g : groups)
        for (qsizetype i = g.size() - 1; i >= 0; --i)
            if (const auto d = shownDates.constFind(g[i]); d != shownDates.constEnd()) {
                rows.emplace_back(*d, g.first());
                break;
            }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a > b; });
    QStringList out;
    for (const auto &r : rows)
        out.append(r.second);
    return out;
}

QStringList firstIDs(const QList<Conversation> &list)
{
    QStringList out;
    for (const Conversation &c : list)
        out.append(c.id);
    return out;
}

// All Inboxes grouped on a worker, taken in and refreshed as the store does;
// false when the build was not taken.
bool groupedOnWorker(ConversationGroups &g, const StoredMessages &table)
{
    const auto build = g.prepare(Mailbox::allInboxes(), table, scope(), inboxes(table));
    QtConcurrent::run([&build] { ConversationGroups::run(*build); }).waitForFinished();
    if (!g.take(*build, table))
        return false;
    g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
    return true;
}

} // namespace

// Thousands of random changes: additions, removals, moves, flags, dates,
// subjects and links, with the shown set changing as a filter would; after
// each the kept grouping lists what a grouping built afresh lists.
TEST(ConversationGroups, KeptGroupingEqualsAFreshOneAfterRandomChanges)
{
    QRandomGenerator random(29);
    StoredMessages table;
    ConversationGroups kept;
    const QStringList subjects = {"Plans", "Re: plans", "Budget", "Fwd: Budget", "Lunch", "", "Plans for May",
                                  "Notes", "Trip", "Invoice", "Re: Invoice", "Party"};
    const QStringList people = {"ann@x", "bob@x", "cy@x", "dee@x", "me@a", "me@b"};
    const QStringList folders = {"INBOX", "INBOX", "INBOX", "Sent", "Archive", "Drafts", "Trash"};
    int serial = 0;
    QStringList mids;
    const auto shape = [&] {
        Shape s;
        s.id = QStringLiteral("m%1").arg(++serial);
        s.account = random.bounded(4) == 0 ? QStringLiteral("b") : QStringLiteral("a");
        s.folder = s.account + QLatin1Char('/') + folders[random.bounded(folders.size())];
        s.subject = subjects[random.bounded(subjects.size())];
        s.day = random.bounded(40);   // many equal dates
        s.from = people[random.bounded(people.size())];
        s.to = {people[random.bounded(people.size())]};
        if (random.bounded(6) != 0) {
            // Now and then a copy of a Message-ID already stored.
            s.mid = !mids.isEmpty() && random.bounded(8) == 0 ? mids[random.bounded(mids.size())]
                                                                : QStringLiteral("<%1>").arg(serial);
            mids.append(*s.mid);
        }
        if (!mids.isEmpty() && random.bounded(2) == 0)
            s.irt = random.bounded(10) == 0 ? QStringLiteral("<missing%1>").arg(random.bounded(5))
                                            : mids[random.bounded(mids.size())];
        return s;
    };
    for (int i = 0; i < 60; ++i)
        table.append(make(shape()));

    bool unreadOnly = false;
    qsizetype regrouped = 0, looked = 0;
    // A list handed out and still held, as a view holds its rows: bringing
    // the kept list up to date must leave it as it was handed out.
    std::optional<QList<Conversation>> held;
    QStringList heldListed;
    for (int step = 0; step < 3000; ++step) {
        const int what = random.bounded(10);
        const auto anySlot = [&]() -> std::optional<Slot> {
            if (table.isEmpty())
                return std::nullopt;
            for (;;)
                if (const Slot s = Slot(random.bounded(int(table.endSlot()))); table.isLive(s))
                    return s;
        };
        if (what < 3 || table.size() < 20) {
            table.append(make(shape()));
        } else if (what == 3) {
            if (const auto s = anySlot())
                table.remove(*s);
        } else if (what == 4) {
            if (const auto s = anySlot())
                table.update(*s, [&](MailMessageFields &f) {
                    f.folderID = f.accountID() + QLatin1Char('/') + folders[random.bounded(folders.size())];
                });
        } else if (what == 5) {
            if (const auto s = anySlot())
                table.update(*s, [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
        } else if (what == 6) {
            if (const auto s = anySlot())
                table.update(*s, [&](MailMessageFields &f) { f.date = Date(random.bounded(40) * 86400.0); });
        } else if (what == 7) {
            if (const auto s = anySlot())
                table.update(*s, [&](MailMessageFields &f) {
                    // Now and then the sender alone.
                    if (random.bounded(3) == 0) {
                        f.from = MailAddress(QString(), people[random.bounded(people.size())]);
                        return;
                    }
                    f.subject = subjects[random.bounded(subjects.size())];
                    f.to = {MailAddress(QString(), people[random.bounded(people.size())])};
                });
        } else if (what == 8) {
            if (const auto s = anySlot())
                table.update(*s, [&](MailMessageFields &f) {
                    f.inReplyTo = random.bounded(3) == 0 ? std::nullopt : std::optional(mids[random.bounded(mids.size())]);
                });
        } else {
            unreadOnly = !unreadOnly;
        }
        // Several changes now and then between two looks.
        if (random.bounded(3) == 0)
            continue;
        const std::vector<Slot> shown = inboxes(table, unreadOnly);
        kept.refresh(Mailbox::allInboxes(), table, scope(), shown);
        regrouped += kept.lastRegrouped();
        looked += table.size();
        const QList<Conversation> now = kept.conversations(table, {});
        ASSERT_EQ(listedWithShown(now), listedWithShown(fresh(table, shown))) << "after step " << step;
        ASSERT_EQ(wronglyMarked(table, shown, now), QStringList()) << "after step " << step;
        if (held) {
            ASSERT_EQ(listed(*held), heldListed) << "after step " << step;
        }
        // Every other look the list is let go of, so both a held and a
        // lone list are brought up to date.
        if (random.bounded(2) == 0) {
            held = now;
            heldListed = listed(now);
        } else {
            held.reset();
        }
        // A small list beside it, whose companions are mostly out of its reach.
        if (step % 4 == 0) {
            const std::vector<Slot> archived(table.inFolder("a/Archive").begin(), table.inFolder("a/Archive").end());
            kept.refresh(Mailbox::folder("a/Archive"), table, scope(), archived);
            ConversationGroups once;
            once.refresh(Mailbox::folder("a/Archive"), table, scope(), archived);
            ASSERT_EQ(listed(kept.conversations(table, {})), listed(once.conversations(table, {}))) << "after step " << step;
        }
    }
    // The kept grouping threaded far fewer messages than building each time would.
    EXPECT_LT(regrouped, looked / 2);
}

// Threading the pool as the plain thread builder does gives the same groups
// where list order cannot matter (no equal dates, one subject per thread).
TEST(ConversationGroups, GroupsAsTheThreadBuilderWithoutTies)
{
    QRandomGenerator random(7);
    StoredMessages table;
    QList<MailMessage> pool;
    const QStringList subjects = {"Alpha", "Bravo", "Charlie", "Delta"};
    const QStringList people = {"ann@x", "bob@x", "cy@x", "dee@x", "eve@x", "me@a"};
    for (int i = 0; i < 400; ++i) {
        Shape s;
        s.id = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
        s.folder = QStringLiteral("a/INBOX");
        s.subject = subjects[random.bounded(subjects.size())];
        s.day = i * 1.5 + random.bounded(1.0);
        s.from = people[random.bounded(people.size())];
        s.to = {people[random.bounded(people.size())]};
        s.mid = QStringLiteral("<%1>").arg(i);
        if (i > 0 && random.bounded(3) == 0) {
            // Replies keep their thread's subject.
            const int parent = random.bounded(i);
            s.irt = QStringLiteral("<%1>").arg(parent);
            s.subject = QStringLiteral("Re: ") + pool[parent]->subject;
        }
        const MailMessage m = make(s);
        pool.append(m);
        table.append(m);
    }
    ConversationGroups g;
    g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
    EXPECT_EQ(sorted(g.groups()), sorted(conversationThreads(pool, scope().own)));
}

// Messages of one subject that no reply links join as one conversation when
// they share a person other than the user, however their addresses are
// stored: one text shared by many messages (as the store pools them), equal
// texts apart, capitals, and the user's own in any of these; with dates alike
// too; and a conversation joined by one that brings many people it lacked,
// which a later subject's message then joins through one of them. Grouped in
// place and on a worker, as the thread builder groups them.
TEST(ConversationGroups, OneSubjectJoinsByThePeopleItSharesHoweverTheirAddressesAreStored)
{
    const QString ann = QStringLiteral("ann@x"), me = QStringLiteral("me@a"), capital = QStringLiteral("Ann@X");
    const auto apart = [](const char *text) { return QString::fromLatin1(text); };   // a storage of its own
    const auto shape = [](QString id, double day, QString from, QString to) {
        return Shape{std::move(id), QStringLiteral("a"), QStringLiteral("a/INBOX"), QStringLiteral("Plans"), day,
                     std::move(from), {std::move(to)}, std::nullopt, std::nullopt};
    };
    const struct {
        const char *what;
        QList<Shape> messages;
        QList<QStringList> expected;
    } cases[] = {
        {"one text shared",
         {shape("s1", 0, ann, me), shape("s2", 1, apart("bob@x"), ann), shape("s3", 2, ann, me), shape("s4", 3, apart("cy@x"), me)},
         {{"s1", "s2", "s3"}, {"s4"}}},
        {"equal texts apart",
         {shape("e1", 0, apart("ann@x"), me), shape("e2", 1, apart("bob@x"), apart("ann@x")), shape("e3", 2, apart("cy@x"), me)},
         {{"e1", "e2"}, {"e3"}}},
        {"capitals",
         {shape("c1", 0, capital, me), shape("c2", 1, ann, me), shape("c3", 2, apart("ANN@x"), me),
          shape("c4", 3, apart("Bob@x"), me), shape("c5", 4, apart("bob@X"), me), shape("c6", 5, capital, me)},
         {{"c1", "c2", "c3", "c6"}, {"c4", "c5"}}},
        {"only the user's own shared",
         {shape("o1", 0, ann, me), shape("o2", 1, apart("bob@x"), me), shape("o3", 2, me, apart("cy@x")),
          shape("o4", 3, apart("ME@A"), apart("dee@x")), shape("o5", 4, apart("eve@x"), apart("me@a"))},
         {{"o1"}, {"o2"}, {"o3"}, {"o4"}, {"o5"}}},
        {"dates alike",
         {shape("d3", 0, ann, me), shape("d1", 0, apart("bob@x"), me), shape("d2", 0, apart("bob@x"), ann),
          shape("d4", 0, apart("cy@x"), me)},
         {{"d1", "d2", "d3"}, {"d4"}}},
        {"many people brought in, one of them met again under another subject",
         {shape("m1", 0, ann, me),
          Shape{"m2", "a", "a/INBOX", "Plans", 1, "bob@x", {ann, "cy@x", "dee@x", "eve@x", "fay@x", "gus@x"}, "<m2>"},
          Shape{"m3", "a", "a/INBOX", "Plans update", 2, "hal@x", {me}, "<m3>", "<m2>"},
          Shape{"m4", "a", "a/INBOX", "Plans update", 3, "gus@x", {me}, "<m4>"},
          Shape{"m5", "a", "a/INBOX", "Plans update", 4, "ivy@x", {me}, "<m5>"}},
         {{"m1", "m2", "m3", "m4"}, {"m5"}}},
        // A reply group holds both subjects through a message with none:
        // "alpha" joins x to y first, whose people then bring in z under
        // "beta" (the other way round z would stay alone), the later
        // subject met first in the list.
        {"two subjects of one reply group through a message without one, taken in the order of their texts",
         {Shape{"z", "a", "a/INBOX", "Beta", 4, "eve@x", {me}, "<z>"},
          Shape{"x", "a", "a/INBOX", "Alpha", 0, ann, {"eve@x"}, "<x>"},
          Shape{"y1", "a", "a/INBOX", "Alpha", 1, "bob@x", {ann}, "<y1>"},
          Shape{"e", "a", "a/INBOX", "", 2, "cy@x", {me}, "<e>", "<y1>"},
          Shape{"y2", "a", "a/INBOX", "Beta", 3, "cy@x", {me}, "<y2>", "<e>"}},
         {{"x", "y1", "e", "y2", "z"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StoredMessages table;
        QList<MailMessage> pool;
        for (const Shape &m : c.messages) {
            pool.append(make(m));
            table.append(pool.last());
        }
        QList<QStringList> expected;
        for (QStringList group : c.expected) {
            std::sort(group.begin(), group.end());
            expected.append(group);
        }
        const auto groupsOf = [](const ConversationGroups &g) {
            QList<QStringList> out;
            for (QStringList group : g.groups()) {
                std::sort(group.begin(), group.end());
                out.append(group);
            }
            return sorted(out);
        };
        ConversationGroups inPlace;
        inPlace.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        EXPECT_EQ(groupsOf(inPlace), sorted(expected));
        ConversationGroups onWorker;
        ASSERT_TRUE(groupedOnWorker(onWorker, table));
        EXPECT_FALSE(onWorker.lastWasBuild());
        EXPECT_EQ(groupsOf(onWorker), sorted(expected));
        QList<QStringList> threads;
        for (QStringList group : conversationThreads(pool, scope().own)) {
            std::sort(group.begin(), group.end());
            threads.append(group);
        }
        EXPECT_EQ(sorted(threads), sorted(expected));
    }
}

// The cases that decide a thread's shape, each from a fresh table: the kept
// grouping (changed step by step) and a fresh one must list `expected`.
TEST(ConversationGroups, LinksJoinSplitAndTieAsExpected)
{
    struct Case {
        const char *name;
        QList<Shape> start;
        std::function<void(StoredMessages &)> change;
        QStringList expected;
    };
    const auto slotOf = [](StoredMessages &t, const char *id) { return *t.slotOf(QString::fromLatin1(id)); };
    const QList<Case> cases = {
        {"a missing parent arrives and joins two threads",
         {{"p", "a", "a/INBOX", "Trip", 1, "ann@x", {"me@a"}, "<p>"},
          {"c", "a", "a/INBOX", "Re: Trip", 3, "bob@x", {"me@a"}, "<c>", "<m>"}},
         [](StoredMessages &t) { t.append(make({"m", "a", "a/Sent", "Re: Trip", 2, "me@a", {"ann@x"}, "<m>", "<p>"})); },
         {"p: p m c"}},
        {"the link leaves and the thread splits",
         {{"p", "a", "a/INBOX", "Trip", 1, "ann@x", {"me@a"}, "<p>"},
          {"m", "a", "a/Sent", "Re: Trip", 2, "me@a", {"ann@x"}, "<m>", "<p>"},
          {"c", "a", "a/INBOX", "Re: Trip", 3, "bob@x", {"me@a"}, "<c>", "<m>"}},
         [&](StoredMessages &t) { t.remove(slotOf(t, "m")); },
         {"c: c", "p: p"}},
        {"a reply moved to Trash leaves its thread",
         {{"p", "a", "a/INBOX", "Trip", 1, "ann@x", {"me@a"}, "<p>"},
          {"r", "a", "a/INBOX", "Re: Trip", 2, "bob@x", {"me@a"}, "<r>", "<p>"}},
         [&](StoredMessages &t) { t.update(slotOf(t, "r"), [](MailMessageFields &f) { f.folderID = "a/Trash"; }); },
         {"p: p"}},
        {"a reply's new subject leaves its thread",
         {{"p", "a", "a/INBOX", "Trip", 1, "ann@x", {"me@a"}, "<p>"},
          {"r", "a", "a/INBOX", "Re: Trip", 2, "bob@x", {"me@a"}, "<r>", "<p>"}},
         [&](StoredMessages &t) { t.update(slotOf(t, "r"), [](MailMessageFields &f) { f.subject = "Dinner"; }); },
         {"r: r", "p: p"}},
        {"equal earliest dates: the least id is the earlier group",
         {{"x2", "a", "a/INBOX", "Report", 1, "ann@x", {"me@a"}, "<x2>"},
          {"x1", "a", "a/INBOX", "Report", 1, "bob@x", {"me@a"}, "<x1>"}},
         [](StoredMessages &t) { t.append(make({"y", "a", "a/INBOX", "Report", 2, "cy@x", {"ann@x", "bob@x"}, "<y>"})); },
         {"x1: x1 y", "x2: x2"}},
        {"equal dates in a conversation: oldest first by id, listed by the greater id",
         {{"k", "a", "a/INBOX", "Tie", 1, "ann@x", {"me@a"}, "<k>"}, {"j", "a", "a/INBOX", "Other", 1, "ann@x", {"me@a"}, "<j>"}},
         [](StoredMessages &t) { t.append(make({"i", "a", "a/INBOX", "Re: Tie", 1, "bob@x", {"me@a"}, "<i>", "<k>"})); },
         {"j: j", "i: i k"}},
        {"a shown copy stands for its Message-ID, a draft's copy stays out",
         {{"s", "a", "a/INBOX", "Note", 1, "ann@x", {"me@a"}, "<n>"},
          {"d", "a", "a/Drafts", "Re: Note", 2, "me@a", {"ann@x"}, "<d>", "<n>"}},
         [](StoredMessages &t) {
             t.append(make({"s2", "a", "a/Archive", "Note", 1, "ann@x", {"me@a"}, "<n>"}));
             t.append(make({"d2", "a", "a/Archive", "Re: Note", 2, "me@a", {"ann@x"}, "<d>", "<n>"}));
         },
         {"s: s"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoredMessages table;
        for (const Shape &s : c.start)
            table.append(make(s));
        ConversationGroups kept;
        kept.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        c.change(table);
        kept.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        EXPECT_FALSE(kept.lastWasBuild());
        EXPECT_EQ(listed(kept.conversations(table, {})), c.expected);
        EXPECT_EQ(listed(fresh(table, inboxes(table))), c.expected);
    }
}

// A small folder's grouping keeps only what its messages reach, yet follows
// changes to messages outside it, also when another list looked at the
// table in between; a flood of changes builds it again.
TEST(ConversationGroups, ASmallFolderFollowsChangesBeyondWhatItGroups)
{
    struct Case {
        const char *name;
        QList<Shape> start;
        std::function<void(StoredMessages &)> change;
        QStringList expected;
        bool built = false;
    };
    const auto slotOf = [](StoredMessages &t, const char *id) { return *t.slotOf(QString::fromLatin1(id)); };
    const Shape archived{"p", "a", "a/Archive", "Trip", 1, "ann@x", {"me@a"}, "<p>"};
    const QList<Case> cases = {
        {"a message elsewhere links into the folder",
         {archived, {"r", "a", "a/INBOX", "Dinner", 2, "cy@x", {"me@a"}, "<r>"}},
         [&](StoredMessages &t) {
             t.update(slotOf(t, "r"), [](MailMessageFields &f) {
                 f.subject = "Re: Trip";
                 f.inReplyTo = "<p>";
             });
         },
         {"p: p r"}},
        {"a draft's copy goes and its companion joins",
         {archived, {"c", "a", "a/INBOX", "Re: Trip", 2, "bob@x", {"me@a"}, "<c>", "<p>"},
          {"d", "a", "a/Drafts", "Re: Trip", 2, "me@a", {"bob@x"}, "<c>", "<p>"}},
         [&](StoredMessages &t) { t.remove(slotOf(t, "d")); },
         {"p: p c"}},
        {"another copy of a reply becomes the newest and stands for it",
         {archived, {"r1", "a", "a/INBOX", "Re: Trip", 2, "bob@x", {"me@a"}, "<r>", "<p>"},
          {"r2", "a", "a/Sent", "Re: Trip", 3, "bob@x", {"me@a"}, "<r>", "<p>"}},
         [&](StoredMessages &t) { t.update(slotOf(t, "r1"), [](MailMessageFields &f) { f.date = Date(4 * 86400); }); },
         {"p: p r1"}},
        {"a reply elsewhere lets go of the folder",
         {archived, {"r", "a", "a/INBOX", "Re: Trip", 2, "bob@x", {"me@a"}, "<r>", "<p>"}},
         [&](StoredMessages &t) {
             t.update(slotOf(t, "r"), [](MailMessageFields &f) {
                 f.subject = "Dinner";
                 f.inReplyTo = std::nullopt;
             });
         },
         {"p: p"}},
        {"a flood of new mail, one reply among it",
         {archived},
         [](StoredMessages &t) {
             for (int i = 0; i < 5000; ++i)
                 t.append(make({QStringLiteral("n%1").arg(i), "a", "a/INBOX", QStringLiteral("S%1").arg(i), 5, "cy@x",
                                {"me@a"}, QStringLiteral("<n%1>").arg(i)}));
             t.append(make({"r", "a", "a/INBOX", "Re: Trip", 6, "bob@x", {"me@a"}, "<r>", "<p>"}));
         },
         {"p: p r"},
         true},
    };
    const Mailbox archive = Mailbox::folder("a/Archive");
    const auto inArchive = [](const StoredMessages &t) {
        return std::vector<Slot>(t.inFolder("a/Archive").begin(), t.inFolder("a/Archive").end());
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoredMessages table;
        for (const Shape &s : c.start)
            table.append(make(s));
        ConversationGroups kept;
        kept.refresh(archive, table, scope(), inArchive(table));
        kept.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        c.change(table);
        kept.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        EXPECT_EQ(kept.toRegroup(archive, table, scope(), inArchive(table)) == table.size(), c.built);
        kept.refresh(archive, table, scope(), inArchive(table));
        EXPECT_EQ(kept.lastWasBuild(), c.built);
        ConversationGroups once;
        once.refresh(archive, table, scope(), inArchive(table));
        EXPECT_EQ(listed(kept.conversations(table, {})), c.expected);
        EXPECT_EQ(listed(once.conversations(table, {})), c.expected);
    }
}

// A list seen again is brought up to date, not built; a change threads only
// what it can reach; pinned conversations come first.
TEST(ConversationGroups, ListsAreKeptAndChangesStayLocal)
{
    StoredMessages table;
    for (int i = 0; i < 500; ++i)
        table.append(make({QStringLiteral("m%1").arg(i), "a", i % 5 ? "a/INBOX" : "a/Archive",
                           QStringLiteral("Subject %1").arg(i % 50), double(i), QStringLiteral("p%1@x").arg(i % 7),
                           {"me@a"}, QStringLiteral("<%1>").arg(i)}));
    ConversationGroups g;
    const Mailbox archive = Mailbox::folder("a/Archive");
    const auto archived = [&] { return std::vector<Slot>(table.inFolder("a/Archive").begin(), table.inFolder("a/Archive").end()); };
    g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
    EXPECT_TRUE(g.lastWasBuild());
    g.refresh(archive, table, scope(), archived());
    EXPECT_TRUE(g.lastWasBuild());
    table.append(make({"new", "a", "a/INBOX", "Subject 3", 600, "p3@x", {"me@a"}, "<new>"}));
    g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
    EXPECT_FALSE(g.lastWasBuild());
    EXPECT_LE(g.lastRegrouped(), 11);   // the one subject's messages
    const QList<Conversation> list = g.conversations(table, {});
    EXPECT_EQ(list.first().messages.last().id(), "new");
    EXPECT_EQ(listed(list), listed(fresh(table, inboxes(table))));
    g.refresh(archive, table, scope(), archived());
    EXPECT_FALSE(g.lastWasBuild());
    // A flag leaves the threads alone.
    table.update(*table.slotOf("m7"), [](MailMessageFields &f) { f.isUnread = false; });
    g.refresh(archive, table, scope(), archived());
    EXPECT_EQ(g.lastRegrouped(), 0);
    g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
    EXPECT_EQ(g.lastRegrouped(), 0);
    EXPECT_FALSE(g.conversationOf(table, "m7")->messages.first()->isUnread);
    const auto pinned = g.conversations(table, {"a|<7>"});
    EXPECT_EQ(ids(pinned.first()), (QStringList{"m7", "m357"}));   // subject 7 from p0
    EXPECT_EQ(listed(pinned), listed(fresh(table, inboxes(table), {"a|<7>"})));
}

// A message archived and another brought back to the inbox cost a kept
// grouping the same at ten times the list: its shown slots are kept in
// order by what changed, not sorted again whole.
TEST(ConversationGroups, WhatAMoveCostsTheShownOrderDoesNotGrowWithTheList)
{
    std::vector<quint64> sorted;
    for (const int n : {1000, 10000}) {
        StoredMessages table;
        for (int i = 0; i < n; ++i)
            table.append(make({QStringLiteral("m%1").arg(i), "a", i % 5 ? "a/INBOX" : "a/Archive",
                               QStringLiteral("Subject %1").arg(i % 50), double(i % 997), QStringLiteral("p%1@x").arg(i % 7),
                               {"me@a"}, QStringLiteral("<%1>").arg(i)}));
        ConversationGroups g;
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        const quint64 before = ConversationGroups::shownSlotsSorted();
        table.update(*table.slotOf("m1"), [](MailMessageFields &f) { f.folderID = QStringLiteral("a/Archive"); });
        table.update(*table.slotOf("m5"), [](MailMessageFields &f) { f.folderID = QStringLiteral("a/INBOX"); });
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        EXPECT_FALSE(g.lastWasBuild());
        sorted.push_back(ConversationGroups::shownSlotsSorted() - before);
        EXPECT_EQ(listedWithShown(g.conversations(table, {})), listedWithShown(fresh(table, inboxes(table)))) << n;
    }
    EXPECT_LE(sorted[0], 1u);
    EXPECT_EQ(sorted[1], sorted[0]);
}

// Archiving messages of busy subjects and taking the archive back threads
// nothing again, however many messages their subjects hold: a move changes
// nothing threading reads. What the list shows is a fresh grouping's, and
// the rows of the archived are told where the list holds them (or that it
// holds them nowhere) from their groups alone.
TEST(ConversationGroups, AnArchiveAndItsUndoThreadNothingAgainWhateverTheSubjectsHold)
{
    std::vector<qsizetype> regrouped;
    for (const int n : {1000, 10000}) {
        SCOPED_TRACE(n);
        StoredMessages table;
        // Ten subjects, each with some messages of its own in the archive.
        for (int i = 0; i < n; ++i)
            table.append(make({QStringLiteral("m%1").arg(i), "a", i % 7 ? "a/INBOX" : "a/Archive",
                               QStringLiteral("Subject %1").arg(i % 10), double(i), QStringLiteral("p%1@x").arg(i % 13),
                               {"me@a"}, QStringLiteral("<%1>").arg(i)}));
        ConversationGroups g;
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        QList<Conversation> rows = g.conversations(table, {});
        // The newest forty rows archived whole, as the Archive command does.
        QStringList archived;
        for (qsizetype r = 0; r < 40; ++r)
            for (qsizetype i = 0; i < rows[r].messages.size(); ++i)
                if (rows[r].showsMember(i))
                    archived.append(rows[r].messages[i].id());
        rows = {};
        qsizetype most = 0;
        for (const QString &folder : {QStringLiteral("a/Archive"), QStringLiteral("a/INBOX")}) {
            for (const QString &id : std::as_const(archived))
                table.update(*table.slotOf(id), [&](MailMessageFields &f) { f.folderID = folder; });
            g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
            EXPECT_FALSE(g.lastWasBuild());
            most = std::max(most, g.lastRegrouped());
            const QList<Conversation> patched = g.conversations(table, {});
            ASSERT_EQ(listedWithShown(patched), listedWithShown(fresh(table, inboxes(table)))) << qPrintable(folder);
            ASSERT_EQ(wronglyMarked(table, inboxes(table), patched), QStringList());
            // The kept rows themselves, made into a list afresh (pinned by a
            // key nothing holds: not patched from the list handed out).
            ASSERT_EQ(listedWithShown(g.conversations(table, {QStringLiteral("a|<nothing>")})),
                      listedWithShown(fresh(table, inboxes(table))))
                << qPrintable(folder);
            const QList<Conversation> now = g.conversations(table, {});
            for (const QString &id : {archived.first(), archived.last(), QStringLiteral("m7"), QStringLiteral("m100")}) {
                qsizetype walked = -1;
                for (qsizetype r = 0; r < now.size() && walked < 0; ++r)
                    if (std::any_of(now[r].messages.begin(), now[r].messages.end(), [&](const MailMessage &m) { return m.id() == id; }))
                        walked = r;
                EXPECT_EQ(g.listedRowOf(Mailbox::allInboxes(), now, table, id), walked) << qPrintable(id);
            }
            // Told only of the very list, as the grouping stands for the table now.
            EXPECT_EQ(g.listedRowOf(Mailbox::allInboxes(), QList<Conversation>(now.begin(), now.end()), table, archived.first()),
                      std::nullopt);
            table.update(*table.slotOf("m1"), [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
            EXPECT_EQ(g.listedRowOf(Mailbox::allInboxes(), now, table, archived.first()), std::nullopt);
        }
        regrouped.push_back(most);
    }
    EXPECT_EQ(regrouped[0], 0);
    EXPECT_EQ(regrouped[1], 0);
}

// A new message in a busy subject threads that subject again, yet every
// conversation of it that comes out the same stays the very same value (its
// making number): only the one the message joins is made anew.
TEST(ConversationGroups, ANewMessageInABusySubjectRemakesOnlyTheConversationItJoins)
{
    StoredMessages table;
    for (int i = 0; i < 48; ++i)
        table.append(make({QStringLiteral("m%1").arg(i), "a", "a/INBOX", "Weekly numbers", double(i),
                           QStringLiteral("p%1@x").arg(i % 12), {"me@a"}, QStringLiteral("<%1>").arg(i)}));
    ConversationGroups g;
    g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
    QHash<QString, quint64> madeBefore;
    for (const Conversation &c : g.conversations(table, {}))
        madeBefore.insert(c.id, c.made);
    ASSERT_EQ(madeBefore.size(), 12);   // one per sender

    table.append(make({"new", "a", "a/INBOX", "Weekly numbers", 100, "p3@x", {"me@a"}, "<new>"}));
    g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
    EXPECT_GE(g.lastRegrouped(), 48);   // the whole subject again
    const QList<Conversation> now = g.conversations(table, {});
    EXPECT_EQ(listed(now), listed(fresh(table, inboxes(table))));
    ASSERT_EQ(now.first().messages.last().id(), "new");
    for (const Conversation &c : now) {
        if (c.id == now.first().id)
            EXPECT_NE(c.made, madeBefore.value(c.id));
        else
            EXPECT_EQ(c.made, madeBefore.value(c.id)) << c.id.toStdString();
    }
}

// Sixty inbox messages in twenty threads by subject, one sender a thread.
static void fillSixtyInTwentyThreads(StoredMessages &table)
{
    for (int i = 0; i < 60; ++i)
        table.append(make({QStringLiteral("m%1").arg(i), "a", "a/INBOX", QStringLiteral("Subject %1").arg(i % 20),
                           double(i), QStringLiteral("p%1@x").arg(i % 20), {"me@a"}, QStringLiteral("<%1>").arg(i)}));
}

// A list is brought up to date by copying what stays when its caller still
// holds the last one and by moving it when nobody does. Either way, what a
// caller holds keeps what it was handed; a conversation keeps its making
// number while it stays the same value and gets a new one with any change;
// and the number is no part of a conversation's equality.
TEST(ConversationGroups, HandedOutConversationsStayAsTheyWereAndAreNumberedByTheirMaking)
{
    for (const bool holdsLast : {true, false}) {
        SCOPED_TRACE(holdsLast ? "the last list held" : "the last list let go of");
        StoredMessages table;
        fillSixtyInTwentyThreads(table);
        ConversationGroups g;
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        std::optional<QList<Conversation>> last = g.conversations(table, {});
        const QStringList before = listedWithShown(*last);
        QHash<QString, quint64> madeBefore;
        for (const Conversation &c : *last) {
            EXPECT_NE(c.made, 0u);
            madeBefore.insert(c.id, c.made);
        }
        const Conversation heldAlone = last->at(5);
        const QString joined = heldAlone.id;
        const QString subject = heldAlone.messages.first()->subject;
        const QString from = heldAlone.messages.first()->from->email;
        if (!holdsLast)
            last.reset();

        // One new message joins a conversation; a flag changes another.
        table.append(make({"new", "a", "a/INBOX", subject, 100, from, {"me@a"}, "<new>"}));
        const QString flagged = QStringLiteral("m%1").arg(holdsLast ? 2 : 3);
        table.update(*table.slotOf(flagged), [](MailMessageFields &f) { f.isUnread = false; });
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        const QList<Conversation> now = g.conversations(table, {});
        EXPECT_EQ(now, fresh(table, inboxes(table)));
        EXPECT_EQ(listedWithShown(now), listedWithShown(fresh(table, inboxes(table))));
        EXPECT_EQ(now.first().id, joined);
        EXPECT_EQ(now.first().messages.last().id(), "new");
        for (const Conversation &c : now) {
            const bool changed = c.id == joined || std::any_of(c.messages.begin(), c.messages.end(), [&](const MailMessage &m) {
                                     return m.id() == flagged;
                                 });
            if (changed)
                EXPECT_NE(c.made, madeBefore.value(c.id)) << c.id.toStdString();
            else
                EXPECT_EQ(c.made, madeBefore.value(c.id)) << c.id.toStdString();
        }
        // What was handed out before is untouched by the change.
        if (last) {
            EXPECT_EQ(listedWithShown(*last), before);
        }
        EXPECT_EQ(ids(heldAlone).size(), now.first().messages.size() - 1);
        EXPECT_TRUE(std::none_of(heldAlone.messages.begin(), heldAlone.messages.end(),
                                 [](const MailMessage &m) { return m.id() == "new"; }));
        // The same list again: every conversation as it was, numbers and all.
        const QList<Conversation> again = g.conversations(table, {});
        ASSERT_EQ(again.size(), now.size());
        for (qsizetype i = 0; i < now.size(); ++i)
            EXPECT_EQ(again[i].made, now[i].made);
        // Pinning one and letting it go again reorders the same values.
        QHash<QString, quint64> madeNow;
        for (const Conversation &c : now)
            madeNow.insert(c.id, c.made);
        const QString pinKey = QStringLiteral("a|<%1>").arg(holdsLast ? 7 : 8);
        for (const QSet<QString> &pins : {QSet<QString>{pinKey}, QSet<QString>{}}) {
            const QList<Conversation> shown = g.conversations(table, pins);
            EXPECT_EQ(shown, fresh(table, inboxes(table), pins));
            ASSERT_EQ(shown.size(), now.size());
            for (const Conversation &c : shown)
                EXPECT_EQ(c.made, madeNow.value(c.id)) << c.id.toStdString();
        }
    }
}

// A list that went unasked through more changes than it has rows is made
// anew: what it holds as before keeps its making number.
TEST(ConversationGroups, AListLongNotAskedForIsMadeAnewKeepingWhatStayed)
{
    StoredMessages table;
    fillSixtyInTwentyThreads(table);
    ConversationGroups g;
    g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
    QHash<QString, quint64> madeBefore;
    for (const Conversation &c : g.conversations(table, {}))
        madeBefore.insert(c.id, c.made);
    const Slot flagged = *table.slotOf("m4");
    for (int round = 0; round < 120; ++round) {
        table.update(flagged, [&](MailMessageFields &f) { f.isUnread = round % 2 == 0; });
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
    }
    for (const QSet<QString> &pins : {QSet<QString>{}, QSet<QString>{"a|<7>"}}) {
        const QList<Conversation> now = g.conversations(table, pins);
        EXPECT_EQ(now, fresh(table, inboxes(table), pins));
        for (const Conversation &c : now) {
            const bool changed = std::any_of(c.messages.begin(), c.messages.end(),
                                             [&](const MailMessage &m) { return m.id() == "m4"; });
            if (changed)
                EXPECT_NE(c.made, madeBefore.value(c.id));
            else
                EXPECT_EQ(c.made, madeBefore.value(c.id)) << c.id.toStdString();
        }
    }
}

// A list let go of and brought up to date after its first rows left and new
// ones came (an archive of the top of a long list, new mail), and after rows
// left all over it, equals one made afresh.
TEST(ConversationGroups, APatchedListEqualsAFreshOneWhenItsTopOrAllOfItChanged)
{
    for (const bool top : {true, false}) {
        SCOPED_TRACE(top ? "the top changed" : "rows all over changed");
        StoredMessages table;
        // Threads of two by a reply, and along the whole list (all over) by a subject.
        for (int i = 0; i < 300; ++i)
            table.append(make({QStringLiteral("m%1").arg(i), "a", "a/INBOX",
                               QStringLiteral("Subject %1").arg(top ? i : i % 150), double(i), "ann@x", {"me@a"},
                               QStringLiteral("<%1>").arg(i),
                               i % 5 == 1 ? std::optional(QStringLiteral("<%1>").arg(i - 1)) : std::nullopt}));
        ConversationGroups g;
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        (void)g.conversations(table, {});
        // The newest rows archived (some of their threads stay listed) and new mail.
        for (int i = 0; i < 40; ++i) {
            const int n = top ? 299 - i : i * 7;
            table.update(*table.slotOf(QStringLiteral("m%1").arg(n)),
                         [](MailMessageFields &f) { f.folderID = QStringLiteral("a/Archive"); });
        }
        for (int i = 0; i < 10; ++i)
            table.append(make({QStringLiteral("new%1").arg(i), "a", "a/INBOX", QStringLiteral("New %1").arg(i),
                               double(280 + i) + 0.5, "bob@x", {"me@a"}, QStringLiteral("<new%1>").arg(i)}));
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        const QList<Conversation> now = g.conversations(table, {});
        EXPECT_EQ(listedWithShown(now), listedWithShown(fresh(table, inboxes(table))));
        // The archive undone, done again and undone again: each list patched
        // from the one patched before.
        for (const char *folder : {"a/INBOX", "a/Archive", "a/INBOX"}) {
            for (int i = 0; i < 40; ++i) {
                const int n = top ? 299 - i : i * 7;
                table.update(*table.slotOf(QStringLiteral("m%1").arg(n)),
                             [&](MailMessageFields &f) { f.folderID = QString::fromLatin1(folder); });
            }
            g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
            EXPECT_EQ(listedWithShown(g.conversations(table, {})), listedWithShown(fresh(table, inboxes(table)))) << folder;
        }
    }
}

// A grouping built on a worker: changes made to the table while it threads
// are brought in by the next refresh, so the list equals one built afresh;
// it is not taken once the table was renumbered or the list grouped here since.
TEST(ConversationGroups, ABuildOnAWorkerTakesChangesMadeMeanwhileAndOnlyFitsItsTable)
{
    RandomShapes shape(53);
    const auto worker = [](ConversationGroups::Build &b) {
        QtConcurrent::run([&b] { ConversationGroups::run(b); }).waitForFinished();
    };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        StoredMessages table;
        for (int i = 0; i < 150; ++i)
            table.append(make(shape()));
        ConversationGroups g;
        const auto build = g.prepare(Mailbox::allInboxes(), table, scope(), inboxes(table));
        // Meanwhile: none, a few or many changes of every kind.
        changeAtRandom(table, shape, round * 4);
        // Every other round another list is grouped meanwhile, so the
        // grouping's own view of the table moves on while the build holds it.
        if (round % 2 == 1) {
            const std::vector<Slot> archived(table.inFolder("a/Archive").begin(), table.inFolder("a/Archive").end());
            g.refresh(Mailbox::folder("a/Archive"), table, scope(), archived);
        }
        worker(*build);
        ASSERT_TRUE(g.take(*build, table));
        const bool unreadOnly = round % 3 == 0;
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table, unreadOnly));
        EXPECT_FALSE(g.lastWasBuild());
        const QList<Conversation> now = g.conversations(table, {});
        EXPECT_EQ(listedWithShown(now), listedWithShown(fresh(table, inboxes(table, unreadOnly))));
        EXPECT_EQ(wronglyMarked(table, inboxes(table, unreadOnly), now), QStringList());
    }

    // Not taken: the list grouped here after the build began ...
    StoredMessages table;
    for (int i = 0; i < 8200; ++i)
        table.append(make({QStringLiteral("n%1").arg(i), "a", "a/INBOX", QStringLiteral("S%1").arg(i % 300), double(i % 50),
                           "ann@x", {"me@a"}, QStringLiteral("<n%1>").arg(i)}));
    ConversationGroups g;
    auto late = g.prepare(Mailbox::allInboxes(), table, scope(), inboxes(table));
    g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
    worker(*late);
    EXPECT_FALSE(g.take(*late, table));
    // ... or the table renumbered meanwhile.
    auto renumbered = g.prepare(Mailbox::folder("a/INBOX"), table, scope(), inboxes(table));
    const quint64 generation = table.generation();
    for (int i = 0; i < 4100; ++i)
        table.remove(*table.slotOf(QStringLiteral("n%1").arg(i)));
    ASSERT_NE(table.generation(), generation);
    worker(*renumbered);
    EXPECT_FALSE(g.take(*renumbered, table));
    EXPECT_EQ(g.current(), Mailbox::allInboxes());   // taking leaves the current list alone
}

// Cleared, the grouping keeps its view of the table and follows what
// changed while no list was kept: a list grouped again here or on a worker
// afterwards equals a fresh grouping, also across a renumbering, and a
// build begun before the clear is not taken after it.
TEST(ConversationGroups, AClearedGroupingGroupedAgainFollowsWhatChangedMeanwhile)
{
    RandomShapes shape(71);
    QRandomGenerator &random = shape.random;
    StoredMessages table;
    for (int i = 0; i < 300; ++i)
        table.append(make(shape()));
    const auto change = [&](int steps) { changeAtRandom(table, shape, steps, true); };
    ConversationGroups g;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const bool onWorker = round % 2 == 1;
        if (onWorker)
            ASSERT_TRUE(groupedOnWorker(g, table));
        else
            g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        const auto early = g.prepare(Mailbox::folder("a/INBOX"), table, scope(), inboxes(table));
        g.clear();
        EXPECT_EQ(g.current(), std::nullopt);
        // Few changes, many, or enough to renumber the table.
        const quint64 generation = table.generation();
        if (round == 5) {
            // Enough gone to renumber what stays.
            for (int i = 0; i < 4400; ++i)
                table.append(make(shape()));
            for (Slot s = table.endSlot() - 1; s >= 0 && table.generation() == generation; --s)
                if (table.isLive(s) && random.bounded(8) > 0)
                    table.remove(s);
            ASSERT_NE(table.generation(), generation);
            change(20);
        } else {
            change(round * 6);
        }
        QtConcurrent::run([&early] { ConversationGroups::run(*early); }).waitForFinished();
        EXPECT_FALSE(g.take(*early, table));
        if (onWorker) {
            ASSERT_TRUE(groupedOnWorker(g, table));
        } else {
            g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
            EXPECT_TRUE(g.lastWasBuild());
        }
        const QList<Conversation> now = g.conversations(table, {});
        EXPECT_EQ(listedWithShown(now), listedWithShown(fresh(table, inboxes(table))));
        EXPECT_EQ(wronglyMarked(table, inboxes(table), now), QStringList());
        change(5);
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        EXPECT_EQ(listedWithShown(g.conversations(table, {})), listedWithShown(fresh(table, inboxes(table))));
    }
}

// A build on a worker threads a copy of its members keyed by the table's
// own link and subject numbers: over subjects with prefixes, case, scripts
// and none, Message-IDs missing, empty or held twice, replies whose
// subjects agree or not, and one subject in two accounts, it groups as the
// table grouped in place does.
TEST(ConversationGroups, ABuildOnAWorkerGroupsAsInPlaceWhateverTheSubjectsAndLinks)
{
    const auto shape = [](QString id, QString folder, QString subject, double day, QString from,
                          std::optional<QString> mid, std::optional<QString> irt = std::nullopt) {
        return Shape{std::move(id), folder.left(1), folder, std::move(subject), day, std::move(from),
                     {QStringLiteral("me@a")}, std::move(mid), std::move(irt)};
    };
    const struct {
        const char *what;
        QList<Shape> messages;
    } cases[] = {
        {"prefixes and case",
         {shape("p1", "a/INBOX", "Plans", 0, "ann@x", "<p1>"), shape("p2", "a/INBOX", "Re: plans", 1, "ann@x", "<p2>"),
          shape("p3", "a/INBOX", "FWD: PLANS", 2, "ann@x", "<p3>"), shape("p4", "a/INBOX", "Fw: Re: Plans", 3, "bob@x", "<p4>"),
          shape("p5", "a/INBOX", "AW: plans", 4, "cy@x", "<p5>"), shape("p6", "a/INBOX", "Plans later", 5, "ann@x", "<p6>")}},
        {"scripts and encoded words",
         {shape("u1", "a/INBOX", QStringLiteral("\u4f1a\u8bae"), 0, "ann@x", "<u1>"),
          shape("u2", "a/INBOX", QStringLiteral("Re: \u4f1a\u8bae"), 1, "ann@x", "<u2>"),
          shape("u3", "a/INBOX", QStringLiteral("\u00c9t\u00e9"), 2, "bob@x", "<u3>"),
          shape("u4", "a/INBOX", QStringLiteral("re: \u00e9t\u00e9"), 3, "bob@x", "<u4>", "<u3>"),
          shape("u5", "a/INBOX", "=?UTF-8?B?w4l0w6k=?=", 4, "bob@x", "<u5>"),
          shape("u6", "a/INBOX", "Re: =?UTF-8?B?w4l0w6k=?=", 5, "cy@x", "<u6>", "<u5>")}},
        {"no subject, in a chain and alone",
         {shape("e1", "a/INBOX", "", 0, "ann@x", "<e1>"), shape("e2", "a/INBOX", "", 1, "bob@x", "<e2>", "<e1>"),
          shape("e3", "a/INBOX", "Re:", 2, "cy@x", "<e3>", "<e2>"), shape("e4", "a/INBOX", "", 3, "ann@x", std::nullopt),
          shape("e5", "a/INBOX", "Topic", 4, "ann@x", "<e5>", "<e1>"), shape("e6", "a/INBOX", "", 5, "bob@x", "<e6>", "<e5>")}},
        {"replies whose subjects agree or not",
         {shape("r1", "a/INBOX", "Budget", 0, "ann@x", "<r1>"), shape("r2", "a/INBOX", "Re: Budget Q3", 1, "bob@x", "<r2>", "<r1>"),
          shape("r3", "a/INBOX", "Lunch", 2, "cy@x", "<r3>", "<r1>"),
          shape("r4", "a/INBOX", "Something else", 3, "bob@x", "<r4>", "<r2>"),
          shape("r5", "a/INBOX", "Budget", 4, "ann@x", "<r5>", "<gone>"), shape("r6", "a/INBOX", "Q3", 5, "cy@x", "<r6>", "<r2>")}},
        {"Message-IDs missing, empty and held twice",
         {shape("d1", "a/INBOX", "Trip", 0, "ann@x", "<t1>"), shape("d2", "a/Archive", "Trip", 0, "ann@x", "<t1>"),
          shape("d3", "a/INBOX", "Re: Trip", 1, "bob@x", "<t2>", "<t1>"), shape("d4", "a/Sent", "Re: Trip", 2, "me@a", "<t3>", "<t2>"),
          shape("d5", "a/INBOX", "Trip", 3, "cy@x", std::nullopt), shape("d6", "a/INBOX", "Trip", 4, "cy@x", QString()),
          shape("d7", "a/Drafts", "Re: Trip", 5, "me@a", "<t4>", "<t3>"), shape("d8", "a/INBOX", "Re: Trip", 6, "ann@x", "<t4>", "<t3>")}},
        {"one subject in two accounts",
         {shape("x1", "a/INBOX", "Plans", 0, "ann@x", "<x1>"), shape("x2", "b/INBOX", "Plans", 1, "ann@x", "<x2>"),
          shape("x3", "b/INBOX", "Re: Plans", 2, "bob@x", "<x3>", "<x1>"), shape("x4", "b/INBOX", "Other", 3, "bob@x", "<x4>", "<x2>"),
          shape("x5", "a/INBOX", "Re: Plans", 4, "cy@x", "<x5>")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StoredMessages table;
        for (const Shape &m : c.messages)
            table.append(make(m));
        ConversationGroups g;
        ASSERT_TRUE(groupedOnWorker(g, table));
        EXPECT_FALSE(g.lastWasBuild());
        EXPECT_EQ(listedWithShown(g.conversations(table, {})), listedWithShown(fresh(table, inboxes(table))));
    }
}

// A build cancelled before its run, while it runs or after it ran is never
// taken, whatever part of it was made: the list then refreshes as if none
// had been, and a build made afresh after it groups what a grouping built
// afresh does.
TEST(ConversationGroups, ACancelledBuildIsNeverTakenAndOneMadeAfreshGroupsAsAPlainGrouping)
{
    RandomShapes shape(83);
    enum class Cancelled { beforeItRuns, whileItRuns, afterItRan };
    for (int round = 0; round < 9; ++round) {
        SCOPED_TRACE(round);
        const auto when = Cancelled(round % 3);
        StoredMessages table;
        // Long enough in some rounds that the run is under way when told.
        const int count = round >= 6 ? 20000 : 300;
        for (int i = 0; i < count; ++i)
            table.append(make(shape()));
        ConversationGroups g;
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        for (int i = 0; i < 40; ++i)
            table.append(make(shape()));
        const auto cancelled = g.prepare(Mailbox::allInboxes(), table, scope(), inboxes(table));
        ASSERT_FALSE(ConversationGroups::isCancelled(*cancelled));
        if (when == Cancelled::beforeItRuns)
            ConversationGroups::cancel(*cancelled);
        QFuture<void> running = QtConcurrent::run([&cancelled] { ConversationGroups::run(*cancelled); });
        if (when == Cancelled::whileItRuns)
            ConversationGroups::cancel(*cancelled);
        running.waitForFinished();
        if (when == Cancelled::afterItRan)
            ConversationGroups::cancel(*cancelled);
        EXPECT_TRUE(ConversationGroups::isCancelled(*cancelled));
        EXPECT_FALSE(g.take(*cancelled, table));
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        EXPECT_EQ(listedWithShown(g.conversations(table, {})), listedWithShown(fresh(table, inboxes(table))));

        // Made afresh (the list shown again), with a change meanwhile.
        table.append(make(shape()));
        const auto again = g.prepare(Mailbox::allInboxes(), table, scope(), inboxes(table));
        QtConcurrent::run([&again] { ConversationGroups::run(*again); }).waitForFinished();
        ASSERT_TRUE(g.take(*again, table));
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        EXPECT_FALSE(g.lastWasBuild());
        EXPECT_EQ(g.lastRegrouped(), 0);
        const QList<Conversation> now = g.conversations(table, {});
        EXPECT_EQ(listedWithShown(now), listedWithShown(fresh(table, inboxes(table))));
        EXPECT_EQ(wronglyMarked(table, inboxes(table), now), QStringList());
    }
}

namespace {
// A build run on a worker of at most `threads` threads (0: no limit).
void runOnWorker(ConversationGroups::Build &build, int threads)
{
    QtConcurrent::run([&build, threads] {
        std::optional<ThreadsAtMost> fewer;
        if (threads > 0)
            fewer.emplace(threads);
        ConversationGroups::run(build);
    }).waitForFinished();
}

// All Inboxes grouped on a worker of at most `threads` threads (0: no
// limit), the build taken in and the list handed out.
QList<Conversation> groupedOnWorker(ConversationGroups &g, const StoredMessages &table, int threads)
{
    const auto build = g.prepare(Mailbox::allInboxes(), table, scope(), inboxes(table));
    runOnWorker(*build, threads);
    EXPECT_TRUE(g.take(*build, table));
    g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
    return g.conversations(table, {});
}
} // namespace

// A build run with its side-by-side work on fewer threads (as one run while
// a person switches lists is) groups as a plain grouping does.
TEST(ConversationGroups, ABuildOnFewerThreadsGroupsAsAPlainGrouping)
{
    RandomShapes shape(59);
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        StoredMessages table;
        for (int i = 0; i < 20000; ++i)
            table.append(make(shape()));
        ConversationGroups g;
        const QList<Conversation> now = groupedOnWorker(g, table, threads);
        EXPECT_EQ(listedWithShown(now), listedWithShown(fresh(table, inboxes(table))));
        EXPECT_EQ(wronglyMarked(table, inboxes(table), now), QStringList());
    }
}

// Thousands of people, each met again in a text of its own after all the
// others came: every mention of one is numbered as that one person, however
// many came between, and with the numbering split over threads (from 16,384
// mentions on).
TEST(ConversationGroups, EveryMentionOfAPersonAmongThousandsIsNumberedAsThatPerson)
{
    for (const int subjects : {300, 4000}) {
        SCOPED_TRACE(subjects);
        const auto subject = [](int i) { return QStringLiteral("Plans %1").arg(i); };
        const auto person = [](const char *kind, int i) { return QStringLiteral("%1%2@x").arg(kind).arg(i); };
        const auto id = [](const char *kind, int i) { return QStringLiteral("%1%2").arg(kind).arg(i); };
        StoredMessages table;
        for (int i = 0; i < subjects; ++i)
            table.append(make(Shape{id("a", i), "a", "a/INBOX", subject(i), 0, person("p", i), {"me@a"}}));
        for (int i = 0; i < subjects; ++i) {
            table.append(make(Shape{id("b", i), "a", "a/INBOX", subject(i), 1, person("q", i), {person("p", i)}}));
            table.append(make(Shape{id("c", i), "a", "a/INBOX", subject(i), 2, person("r", i), {"me@a"}}));
        }
        QList<QStringList> expected;
        for (int i = 0; i < subjects; ++i) {
            expected.append({id("a", i), id("b", i)});
            expected.append({id("c", i)});
        }
        ConversationGroups g;
        QList<QStringList> groups;
        for (const Conversation &c : groupedOnWorker(g, table, 0)) {
            QStringList group = ids(c);
            std::sort(group.begin(), group.end());
            groups.append(group);
        }
        EXPECT_EQ(sorted(groups), sorted(expected));
    }
}

// Each conversation handed out is numbered by a making of its own, however
// its list was made: a worker's slices and a list of messages alone take
// their numbers a share at a time, and no two lists share one.
TEST(ConversationGroups, EveryConversationHandedOutHasAMakingNumberOfItsOwn)
{
    // Threads of three, enough of them for a worker's list to be made in several slices.
    QRandomGenerator random(61);
    StoredMessages table;
    for (int i = 0; i < 24000; ++i) {
        Shape s;
        s.id = QStringLiteral("m%1").arg(i);
        s.folder = random.bounded(4) ? QStringLiteral("a/INBOX") : QStringLiteral("a/Sent");
        s.subject = QStringLiteral("Topic %1").arg(i / 3);
        s.day = random.bounded(300);
        s.from = QStringLiteral("p%1@x").arg(random.bounded(200));
        s.mid = QStringLiteral("<%1>").arg(i);
        if (i % 3)
            s.irt = QStringLiteral("<%1>").arg(i - 1);
        table.append(make(s));
    }
    QSet<quint64> seen;
    const auto numbered = [&](const QList<Conversation> &list) {
        ASSERT_GT(list.size(), 3 * 2048);
        for (const Conversation &c : list) {
            EXPECT_NE(c.made, 0u) << c.id.toStdString();
            EXPECT_FALSE(seen.contains(c.made)) << c.id.toStdString();
            seen.insert(c.made);
        }
    };
    QList<MailMessage> messages;
    for (Slot s : inboxes(table))
        messages.append(table.at(s));
    const struct {
        const char *what;
        int threads;   // of a build on a worker; -1: the messages alone; -2: grouped here
    } cases[] = {{"built on one thread", 1}, {"built on two", 2}, {"built on every thread", 0},
                 {"the messages alone", -1}, {"the messages alone again", -1}, {"grouped here", -2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.threads == -1) {
            numbered(ConversationGroups::alone(messages));
            continue;
        }
        ConversationGroups g;
        QList<Conversation> now;
        if (c.threads >= 0) {
            now = groupedOnWorker(g, table, c.threads);
        } else {
            g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
            now = g.conversations(table, {});
        }
        EXPECT_EQ(listedWithShown(now), listedWithShown(fresh(table, inboxes(table))));
        numbered(now);
    }
}

// A worker's pool found a few slots a call, with the table changed or
// another shown list asked for between some of the calls (either starts
// the walk again): the build then groups what a grouping built afresh does.
TEST(ConversationGroups, APoolFoundInSharesGroupsAsAGroupingBuiltAfresh)
{
    RandomShapes shape(71);
    QRandomGenerator &random = shape.random;
    const QStringList &subjects = shape.subjects;
    const int &serial = shape.serial;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        StoredMessages table;
        for (int i = 0; i < 300; ++i)
            table.append(make(shape()));
        ConversationGroups g;
        const std::size_t steps = 1 + std::size_t(random.bounded(60));
        std::shared_ptr<ConversationGroups::Build> build;
        int calls = 0;
        int interruptions = 0;
        while (!build) {
            build = g.prepareInShares(Mailbox::allInboxes(), table, scope(), inboxes(table), steps);
            ++calls;
            // Under way for the inputs it was last asked with, until it ends.
            EXPECT_EQ(g.walksFor(Mailbox::allInboxes(), table, scope(), inboxes(table)), !build);
            EXPECT_FALSE(g.walksFor(Mailbox::folder("a/INBOX"), table, scope(), inboxes(table)));
            if (build || calls % 3 != 0 || interruptions >= 8)
                continue;
            ++interruptions;
            // Any change it reads (or another list's walk) ends it for these inputs.
            bool goesOn = false;
            const auto walkGoesOn = qScopeGuard(
                [&] { EXPECT_EQ(g.walksFor(Mailbox::allInboxes(), table, scope(), inboxes(table)), goesOn); });
            switch (round % 4) {
            case 0: goesOn = true; break;   // left to finish
            case 1:
                // Companions the shown messages reach gone, and others come
                // (the shown list stays as it was).
                for (int i = 0; i < 5; ++i)
                    if (const Slot s = Slot(random.bounded(int(table.endSlot())));
                        table.isLive(s) && !table.at(s)->folderID.text().endsWith(QStringLiteral("INBOX")))
                        table.remove(s);
                for (int i = 0; i < 3; ++i) {
                    Shape c = shape();
                    c.folder = QStringLiteral("a/Sent");
                    c.account = QStringLiteral("a");
                    table.append(make(c));
                }
                break;
            case 2:
                // Links and subjects changed where the messages are.
                for (int i = 0; i < 8; ++i)
                    if (const Slot s = Slot(random.bounded(int(table.endSlot()))); table.isLive(s))
                        table.update(s, [&](MailMessageFields &f) {
                            f.subject = subjects[random.bounded(subjects.size())];
                            f.inReplyTo = QStringLiteral("<%1>").arg(random.bounded(serial + 1));
                            f.messageID = QStringLiteral("<%1>").arg(random.bounded(serial + 1));
                        });
                break;
            default:
                // Another shown list's walk begun (or even ended, unused) meanwhile.
                goesOn = !g.prepareInShares(Mailbox::allInboxes(), table, scope(), inboxes(table, true), steps)
                    && inboxes(table, true) == inboxes(table);
            }
        }
        EXPECT_GT(calls, 1);
        QtConcurrent::run([&build] { ConversationGroups::run(*build); }).waitForFinished();
        ASSERT_TRUE(g.take(*build, table));
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        EXPECT_FALSE(g.lastWasBuild());
        EXPECT_EQ(g.lastRegrouped(), 0);   // nothing left for the refresh to thread
        const QList<Conversation> now = g.conversations(table, {});
        EXPECT_EQ(listedWithShown(now), listedWithShown(fresh(table, inboxes(table))));
        EXPECT_EQ(wronglyMarked(table, inboxes(table), now), QStringList());
    }
}

// Whether a refresh would give up, told from the logged changes alone,
// never says so when counting what it would thread again (the full count)
// says otherwise, and says so for a change of many: random tables changed
// by moves, link and flag changes, removals and arrivals, asked at
// thresholds below, at and above what changed.
TEST(ConversationGroups, WhatTheLogAloneTellsOfARegroupingTheFullCountAgrees)
{
    RandomShapes shape(29);
    QRandomGenerator &random = shape.random;
    const QStringList &subjects = shape.subjects;
    int saidSo = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        StoredMessages table;
        for (int i = 0; i < 400; ++i)
            table.append(make(shape()));
        ConversationGroups g;
        // Not kept yet: a long table is built whole, so on a worker.
        EXPECT_TRUE(g.regroupsAtLeast(Mailbox::allInboxes(), table, 100));
        EXPECT_FALSE(g.regroupsAtLeast(Mailbox::allInboxes(), table, 401));
        g.refresh(Mailbox::allInboxes(), table, scope(), inboxes(table));
        const int changes = 1 + random.bounded(round % 2 ? 200 : 20);
        for (int i = 0; i < changes; ++i) {
            const Slot s = Slot(random.bounded(int(table.endSlot())));
            switch (random.bounded(6)) {
            case 0:
                if (table.isLive(s))
                    table.update(s, [](MailMessageFields &f) { f.folderID = f.accountID() + QStringLiteral("/Archive"); });
                break;
            case 1:
                if (table.isLive(s))
                    table.update(s, [&](MailMessageFields &f) {
                        f.subject = subjects[random.bounded(subjects.size())];
                        f.inReplyTo = QStringLiteral("<%1>").arg(random.bounded(shape.serial + 1));
                    });
                break;
            case 2:
                if (table.isLive(s))
                    table.remove(s);
                break;
            case 3: table.append(make(shape())); break;
            default:
                if (table.isLive(s))
                    table.update(s, [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
            }
        }
        const bool unreadOnly = round % 3 == 0;
        const qsizetype full = g.toRegroup(Mailbox::allInboxes(), table, scope(), inboxes(table, unreadOnly));
        for (const qsizetype most : {qsizetype(1), qsizetype(changes / 2 + 1), qsizetype(changes), full, full + 1,
                                     qsizetype(table.size())}) {
            SCOPED_TRACE(most);
            if (most <= 0)
                continue;
            const bool told = g.regroupsAtLeast(Mailbox::allInboxes(), table, most);
            saidSo += told ? 1 : 0;
            if (!told)
                continue;
            EXPECT_GE(full, most);
            // The refresh itself gives up then (and leaves the grouping as it was).
            EXPECT_FALSE(g.refreshWithin(Mailbox::allInboxes(), table, scope(), inboxes(table, unreadOnly), most));
        }
    }
    EXPECT_GT(saidSo, 40);
}

// The accounts a grouping takes companions from: each with a shown
// message, however deep in its folder that lies.
TEST(ConversationGroups, TheAccountsShownAreThoseOfEveryShownMessage)
{
    StoredMessages table;
    for (const QString &folder : {QStringLiteral("a/INBOX"), QStringLiteral("a/Archive"), QStringLiteral("b/INBOX"),
                                  QStringLiteral("c/INBOX")})
        for (int i = 0; i < (folder.startsWith(QLatin1Char('c')) ? 3 : 200); ++i) {
            Shape s;
            s.id = QStringLiteral("%1|%2").arg(folder).arg(i);
            s.folder = folder;
            s.account = folder.left(1);
            s.day = i;
            table.append(make(s));
        }
    const struct {
        const char *what;
        QStringList shown;
        QSet<QString> accounts;
    } cases[] = {
        {"none", {}, {}},
        {"the last of a long folder", {"a/INBOX|199"}, {"a"}},
        {"deep in a folder after one of its account shows nothing", {"a/Archive|150"}, {"a"}},
        {"one account's folders both", {"a/INBOX|0", "a/Archive|199"}, {"a"}},
        {"three accounts", {"a/Archive|70", "b/INBOX|120", "c/INBOX|2"}, {"a", "b", "c"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Slot> shown;
        for (const QString &id : c.shown)
            shown.push_back(*table.slotOf(id));
        EXPECT_EQ(accountsShown(table, shown), c.accounts);
    }
}

// A long mixed table (reply threads, subject-only links, copies of a
// Message-ID across folders and accounts, rings of In-Reply-To, addresses
// in either case, many equal dates, removed slots) grouped by a build over
// a table of its own (the restore's) and by one prepared where the table
// lives, each run with its side-by-side work on one thread, two or all:
// every one lists what a grouping built on one thread lists, group for
// group, in the same order, and a refresh after taking it finds nothing
// to thread. The same table with every address lower-cased groups alike.
TEST(ConversationGroups, BuildsOnAnyNumberOfThreadsGroupAsAGroupingBuiltOnOne)
{
    QRandomGenerator random(97);
    StoredMessages table, lowered;
    const QStringList folders = {"INBOX", "INBOX", "INBOX", "Sent", "Archive", "Drafts"};
    QStringList mids;
    const auto append = [&](Shape s) {
        table.append(make(s));
        s.from = s.from.toLower();
        for (QString &t : s.to)
            t = t.toLower();
        lowered.append(make(s));
    };
    for (int i = 0; i < 60000; ++i) {
        Shape s;
        s.id = QStringLiteral("m%1").arg(i);
        s.account = random.bounded(4) == 0 ? QStringLiteral("b") : QStringLiteral("a");
        s.folder = s.account + QLatin1Char('/') + folders[random.bounded(folders.size())];
        const int topic = random.bounded(15000);
        s.subject = topic % 50 == 0 ? QString()
            : (random.bounded(3) == 0 ? QStringLiteral("Re: Topic %1") : QStringLiteral("Topic %1")).arg(topic);
        s.day = random.bounded(300);   // many equal dates
        s.from = QStringLiteral("p%1@x").arg(random.bounded(400));
        s.to = {random.bounded(3) == 0 ? QStringLiteral("me@a") : QStringLiteral("p%1@x").arg(random.bounded(400))};
        // Now and then one's own or another's address in capitals.
        if (random.bounded(5) == 0)
            s.to.first() = s.to.first().toUpper();
        if (random.bounded(5) == 0)
            s.from = s.from.toUpper();
        if (random.bounded(6) != 0) {
            s.mid = !mids.isEmpty() && random.bounded(8) == 0 ? mids[random.bounded(mids.size())]
                                                                : QStringLiteral("<%1>").arg(i);
            mids.append(*s.mid);
        }
        if (!mids.isEmpty() && random.bounded(2) == 0)
            s.irt = random.bounded(10) == 0 ? QStringLiteral("<missing%1>").arg(random.bounded(5))
                                            : mids[random.bounded(mids.size())];
        append(s);
    }
    // Rings of replies, each message answering the next, of one subject
    // or one that only some of their subjects meet.
    for (int ring = 0; ring < 300; ++ring)
        for (int at = 0, size = 2 + ring % 3; at < size; ++at) {
            Shape s;
            s.id = QStringLiteral("r%1.%2").arg(ring).arg(at);
            s.folder = ring % 4 ? QStringLiteral("a/INBOX") : QStringLiteral("a/Sent");
            s.subject = (at % 2 && ring % 2 ? QStringLiteral("Re: Topic %1") : QStringLiteral("Topic %1")).arg(ring * 7);
            s.day = random.bounded(300);
            s.from = QStringLiteral("p%1@x").arg(random.bounded(400));
            s.mid = QStringLiteral("<ring%1.%2>").arg(ring).arg(at);
            s.irt = QStringLiteral("<ring%1.%2>").arg(ring).arg((at + 1) % size);
            append(s);
        }
    // Slots let go of here and there.
    for (Slot s = 0; s < table.endSlot(); s += 1 + random.bounded(40)) {
        table.remove(s);
        lowered.remove(s);
    }
    const std::vector<Slot> shown = inboxes(table);
    ConversationGroups plain;
    {
        const ThreadsAtMost one(1);
        plain.refresh(Mailbox::allInboxes(), table, scope(), shown);
    }
    const QStringList expected = listedWithShown(plain.conversations(table, {}));
    const QList<QStringList> expectedGroups = plain.groups();
    ASSERT_GT(expected.size(), 10000);
    // Rows read in many slices, some groups with no shown member: each
    // shown group listed once, in order.
    ASSERT_GT(expectedGroups.size(), expected.size());
    EXPECT_EQ(firstIDs(plain.conversations(table, {})), orderOfGroups(table, shown, expectedGroups));
    {
        ConversationGroups g;
        g.refresh(Mailbox::allInboxes(), lowered, scope(), inboxes(lowered));
        EXPECT_EQ(listedWithShown(g.conversations(lowered, {})), expected);
    }
    for (const bool ownTable : {true, false})
        for (const int threads : {1, 2, 0}) {
            SCOPED_TRACE(QStringLiteral("%1, %2 threads").arg(ownTable ? "its own table" : "prepared here").arg(threads).toStdString());
            ConversationGroups g;
            const auto build = ownTable ? ConversationGroups::prepareFor(Mailbox::allInboxes(), table, scope(), shown, g.uses())
                                        : g.prepare(Mailbox::allInboxes(), table, scope(), shown);
            runOnWorker(*build, threads);
            ASSERT_TRUE(g.take(*build, table));
            g.refresh(Mailbox::allInboxes(), table, scope(), shown);
            EXPECT_FALSE(g.lastWasBuild());
            EXPECT_EQ(g.lastRegrouped(), 0);
            EXPECT_TRUE(g.groups() == expectedGroups);   // group for group, numbered alike
            const QList<Conversation> now = g.conversations(table, {});
            EXPECT_EQ(listedWithShown(now), expected);
            EXPECT_EQ(wronglyMarked(table, shown, now), QStringList());
            // A grouping built here on as many threads lists the same.
            ConversationGroups here;
            {
                std::optional<ThreadsAtMost> fewer;
                if (threads > 0)
                    fewer.emplace(threads);
                here.refresh(Mailbox::allInboxes(), table, scope(), shown);
            }
            EXPECT_EQ(listedWithShown(here.conversations(table, {})), expected);
        }
}

// A long grouping let go of with its holder is freed on the letting-go pool,
// not on the thread that kept it: held back there, its copies of the
// messages outlive the table and the holder.
TEST(ConversationGroups, ALongGroupingIsFreedOnTheLettingGoPool)
{
    std::vector<MailMessage> ours;
    std::optional<StoredMessages> table(std::in_place);
    for (int i = 0; i < 4096; ++i) {
        ours.push_back(make({QStringLiteral("m%1").arg(i), "a", "a/INBOX", QStringLiteral("Subject %1").arg(i % 50),
                             double(i), QStringLiteral("p%1@x").arg(i % 7), {"me@a"}, QStringLiteral("<%1>").arg(i)}));
        table->append(ours.back());
    }
    // Whether another copy shares a message's storage: a write through ours
    // then copies it first (which ends the sharing: each is asked once).
    const auto sharedIn = [&](std::size_t from, std::size_t to) {
        qsizetype shared = 0;
        for (std::size_t i = from; i < to; ++i) {
            const MailMessageFields *before = &ours[i].fields();
            ours[i].update([](MailMessageFields &) {});
            shared += &ours[i].fields() != before;
        }
        return shared;
    };
    auto groups = std::make_unique<ConversationGroups>();
    groups->refresh(Mailbox::allInboxes(), *table, scope(), inboxes(*table));
    ASSERT_FALSE(groups->groups().isEmpty());
    QSemaphore hold, holding;
    lettingGo().start([&] {
        holding.release();
        hold.acquire();
    });
    holding.acquire();
    groups.reset();
    table.reset();
    EXPECT_EQ(sharedIn(0, 2048), 2048);
    hold.release();
    lettingGo().waitForDone();
    EXPECT_EQ(sharedIn(2048, 4096), 0);
}

// What one list of slots gained and lost against another, told from their
// order, is their difference as sets, whatever moved, came or went; lists
// too far apart give up.
TEST(ConversationGroups, SlotChangesAreTheListsDifferenceAsSets)
{
    const auto setChanges = [](std::vector<Slot> before, std::vector<Slot> after) {
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        SlotChanges c;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(c.added));
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(c.removed));
        return c;
    };
    std::vector<Slot> run(300);
    std::iota(run.begin(), run.end(), 0);
    const auto without = [&](std::size_t from, std::size_t n) {
        std::vector<Slot> v = run;
        v.erase(v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(from + n));
        return v;
    };
    const auto with = [&](std::size_t at, std::vector<Slot> more) {
        std::vector<Slot> v = run;
        v.insert(v.begin() + std::ptrdiff_t(at), more.begin(), more.end());
        return v;
    };
    std::vector<Slot> moved = run;
    std::rotate(moved.begin() + 10, moved.begin() + 11, moved.begin() + 250);   // one slot far down
    std::vector<Slot> replaced = run;
    replaced[5] = 1000;
    replaced[200] = 1001;
    std::vector<Slot> reversed(run.rbegin(), run.rend());
    struct Case {
        const char *what;
        std::vector<Slot> before, after;
    };
    const std::vector<Case> cases = {
        {"the same", run, run},
        {"a block added at the top", run, with(0, {500, 501, 502, 503, 504, 505, 506, 507, 508, 509, 510})},
        {"a block added within", run, with(150, {700, 701, 702})},
        {"added at the end", run, with(300, {900})},
        {"a block removed at the top", run, without(0, 40)},
        {"a block removed within", run, without(120, 70)},
        {"removed at the end", run, without(290, 10)},
        {"one moved far down", run, moved},
        {"replaced in place", run, replaced},
        {"from nothing", {}, run},
        {"to nothing", run, {}},
        {"reversed", run, reversed},
    };
    for (const Case &c : cases) {
        const std::optional<SlotChanges> found = slotChanges(c.before, c.after, 10000);
        ASSERT_TRUE(found) << c.what;
        const SlotChanges want = setChanges(c.before, c.after);
        EXPECT_EQ(found->added, want.added) << c.what;
        EXPECT_EQ(found->removed, want.removed) << c.what;
    }
    // Random edits of a shuffled list.
    QRandomGenerator random(5);
    for (int round = 0; round < 300; ++round) {
        std::vector<Slot> before;
        for (Slot s = 0; s < 400; ++s)
            if (random.bounded(3) != 0)
                before.push_back(s);
        std::shuffle(before.begin(), before.end(), std::mt19937(round));
        std::vector<Slot> after = before;
        for (int e = random.bounded(12); e-- > 0;) {
            const auto at = std::ptrdiff_t(random.bounded(int(after.size()) + 1));
            if (random.bounded(3) == 0 && !after.empty() && at < std::ptrdiff_t(after.size())) {
                after.erase(after.begin() + at, after.begin() + std::min<std::ptrdiff_t>(at + random.bounded(20), std::ptrdiff_t(after.size())));
            } else if (random.bounded(2) == 0 && !after.empty() && at < std::ptrdiff_t(after.size())) {
                const Slot s = after[std::size_t(at)];
                after.erase(after.begin() + at);
                after.insert(after.begin() + std::ptrdiff_t(random.bounded(int(after.size()) + 1)), s);
            } else {
                const Slot s = 1000 + round * 100 + e;
                after.insert(after.begin() + at, s);
            }
        }
        const std::optional<SlotChanges> found = slotChanges(before, after, 100000);
        ASSERT_TRUE(found) << round;
        const SlotChanges want = setChanges(before, after);
        ASSERT_EQ(found->added, want.added) << round;
        ASSERT_EQ(found->removed, want.removed) << round;
    }
    // Past `most` changes none is told.
    EXPECT_FALSE(slotChanges(run, without(0, 40), 39));
    EXPECT_FALSE(slotChanges(run, with(100, {500, 501, 502}), 2));
    EXPECT_TRUE(slotChanges(run, with(100, {500, 501, 502}), 3));
}

// A kept list given its shown slots in the list's own order (newest first),
// as the app gives them, follows what they gained and lost since it last
// looked; whatever came, went, moved in the order, was given twice or is no
// longer stored, it lists what a grouping built afresh lists.
TEST(ConversationGroups, AKeptListFollowingItsShownChangesEqualsAFreshOne)
{
    RandomShapes shapes(41);
    StoredMessages table;
    for (int i = 0; i < 120; ++i)
        table.append(make(shapes()));
    ConversationGroups kept;
    QRandomGenerator &random = shapes.random;
    const quint64 followedBefore = ConversationGroups::shownChangesFollowed();
    bool unreadOnly = false;
    std::optional<Slot> gone;
    std::optional<GroupingInputs> lastInputs;
    quint64 inputSerials = 0;
    for (int step = 0; step < 1500; ++step) {
        const auto anySlot = [&]() -> Slot {
            for (;;)
                if (const Slot s = Slot(random.bounded(int(table.endSlot()))); table.isLive(s))
                    return s;
        };
        switch (random.bounded(8)) {
        case 0:
        case 1:
            table.append(make(shapes()));
            break;
        case 2:
            if (table.size() > 40) {
                const Slot s = anySlot();
                table.remove(s);
                gone = s;
            }
            break;
        case 3:
        case 4:
            // An archive, or its undo.
            table.update(anySlot(), [&](MailMessageFields &f) {
                f.folderID = f.folderID.endsWith(QLatin1String("INBOX")) ? f.accountID() + QStringLiteral("/Archive")
                                                                          : f.accountID() + QStringLiteral("/INBOX");
            });
            break;
        case 5:
            table.update(anySlot(), [&](MailMessageFields &f) { f.date = Date(random.bounded(30) * 86400.0); });
            break;
        case 6:
            table.update(anySlot(), [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
            break;
        default:
            if (random.bounded(4) == 0)
                unreadOnly = !unreadOnly;
        }
        if (random.bounded(3) == 0)
            continue;
        std::vector<Slot> shown = inboxes(table, unreadOnly);
        std::sort(shown.begin(), shown.end(), [&](Slot a, Slot b) {
            const MailMessage &x = table.at(a), &y = table.at(b);
            return x->date != y->date ? x->date > y->date : y.id() < x.id();
        });
        // Now and then one given twice, or one no longer stored.
        if (!shown.empty() && random.bounded(10) == 0)
            shown.insert(shown.begin() + std::ptrdiff_t(random.bounded(int(shown.size()))), shown[std::size_t(random.bounded(int(shown.size())))]);
        // A list not yet told of a removal still gives its slot.
        if (gone && !table.isLive(*gone) && random.bounded(2) == 0)
            shown.insert(shown.begin() + std::ptrdiff_t(random.bounded(int(shown.size()) + 1)), *gone);
        // As the lists give them: inputs made a look at a time, each told
        // what it gained and lost against the one made before; now and then
        // one made is not given (its look went elsewhere), so the grouping
        // was last given other inputs than the ones these were told against.
        GroupingInputs inputs;
        inputs.shown = shown;
        inputs.serial = ++inputSerials;
        if (lastInputs) {
            inputs.beforeSerial = lastInputs->serial;
            inputs.sinceBefore
                = slotChanges(lastInputs->shown, shown, std::max<std::size_t>(4096, lastInputs->shown.size() / 8));
        }
        lastInputs = inputs;
        if (random.bounded(6) == 0)
            continue;
        if (random.bounded(2) == 0)
            kept.refresh(Mailbox::allInboxes(), table, scope(), shown);
        else
            ASSERT_TRUE(kept.refreshWithin(Mailbox::allInboxes(), table, scope(), inputs.shown,
                                           std::numeric_limits<qsizetype>::max(), &inputs));
        gone.reset();
        const QList<Conversation> now = kept.conversations(table, {});
        ASSERT_EQ(listedWithShown(now), listedWithShown(fresh(table, shown))) << "after step " << step;
        std::vector<Slot> live;
        for (Slot s : shown)
            if (table.isLive(s))
                live.push_back(s);
        ASSERT_EQ(wronglyMarked(table, live, now), QStringList()) << "after step " << step;
    }
    // Most looks followed the changes.
    EXPECT_GT(ConversationGroups::shownChangesFollowed() - followedBefore, 500u);
}
