/*
 * Checks the contacts made from mail, recent recipients and imported cards, and that an engine fed
 * with changes agrees with a full build. The early tests fill the inputs, run ContactIndex::build
 * and read counts, dates and names from the result. The two engine tests keep their own table of
 * live messages, pass each round's changes to ContactEngine::apply as a delta and compare the
 * outcome with a build over the same table. A message gets its order number when it is added and
 * keeps it when it changes, since the build depends on the order of its messages. The random
 * generators have fixed seeds, so a failing round can be repeated.
 */
#include "ContactsFixtures.h"
#include "contacts/ContactEngine.h"
#include "contacts/ContactIndex.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Searches by contact id, which in these tests is the address in lower case, and gives null when
// there is none. The pointer goes into the given list, so it must not outlive it; a list returned
// by a call lasts only to the end of that expression.
const Contact *find(const QList<Contact> &contacts, const QString &id)
{
    for (const Contact &c : contacts)
        if (c.id == id)
            return &c;
    return nullptr;
}

} // namespace

TEST(ContactBuildTest, OneCopyCountsTheBestFolderFirst)
{
    const QString mid = "<m1@x>";
    // The first two are one message in two folders: same account, same message ID. The drafts and
    // spam ones carry the newest dates, so either would show up in the last date if it were
    // counted.
    auto in = inputs({mail("a", "Ann <ann@x.org>", {"me@home.example"}, 10, "arch", "acct", mid),
                      mail("b", "Ann <ann@x.org>", {"me@home.example"}, 10, "in", "acct", mid),
                      mail("c", "Ann <ann@x.org>", {"me@home.example"}, 20, "drafts"),
                      mail("d", "Ann <ann@x.org>", {"me@home.example"}, 30, "spam"),
                      mail("e", "Ann <ann@x.org>", {"me@home.example"}, 5)});
    const QList<Contact> built = ContactIndex::build(in);
    ASSERT_EQ(built.size(), 1);
    EXPECT_EQ(built[0].received, 2) << "the inbox and archive copies count once, drafts and spam never";
    // Of the two copies the inbox one, b, is kept although the archive one comes first in the
    // list. The newest message leads, so e with date 5 follows.
    EXPECT_EQ(built[0].recentMessageIDs, (QStringList{"b", "e"}));
    EXPECT_EQ(built[0].lastDate, Date(10));
    EXPECT_EQ(built[0].firstDate, Date(5));

    // The folder IDs stay as they are, so what changes now shows that the choice of copy rests on
    // the roles alone.
    in.folderRoles.clear();
    const QStringList ids = ContactIndex::build(in)[0].recentMessageIDs;
    EXPECT_TRUE(ids.contains("a") && !ids.contains("b")) << "without roles the first copy stays";
}

TEST(ContactBuildTest, SentAndReceivedMailMakeTheCounts)
{
    // The first message names Bob twice in To, in different case, and once more in the Cc set
    // below. It also holds the own address and two entries that are no addresses, and none of
    // these may become a contact.
    auto in = inputs({
        mail("s1", "Me <me@home.example>", {"Bob <bob@x.org>", "bob@X.org", "me@home.example", "@odd", "nobody"}, 50, "sent", "work-acct"),
        mail("s2", "me@home.example", {}, 60, "sent"),
        mail("r1", "bob <bob@x.org>", {"me@home.example"}, 40),
        mail("r2", "=?utf-8?q?B?= <bob@x.org>", {"me@home.example"}, 45),
        mail("r3", "\"Carla\" <carla@y.net>", {"me@home.example"}, 30),
    });
    in.messages[0].update([](MailMessageFields &f) { f.cc = {MailAddress("Bobby", "bob@x.org")}; });
    const QList<Contact> built = ContactIndex::build(in);
    EXPECT_EQ(built.size(), 2) << "no contact for the own address nor for odd addresses";
    const Contact *bob = find(built, "bob@x.org");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->sent, 1) << "To and Cc of one message count once";
    EXPECT_EQ(bob->received, 2);
    // 50 and not 60: the later sent message has no recipients, so it counts for nobody.
    EXPECT_EQ(bob->lastSent, Date(50));
    EXPECT_EQ(bob->lastReceived, Date(45));
    // The account comes from Bob's newest message, the sent one at 50, while the set of accounts
    // below gathers those of all his messages.
    EXPECT_EQ(bob->lastAccountID, "work-acct");
    EXPECT_EQ(bob->email, "bob@x.org");
    // The sent message at 50 is the newest and its To comes before its Cc, so Bob wins over Bobby.
    // The name at 45 is an undecoded encoded word, and the one at 40 merely repeats the local
    // part.
    EXPECT_EQ(bob->name, "Bob") << "newest message first; the local part alone is no name";
    EXPECT_EQ(bob->accountIDs, (QSet<QString>{"acct", "work-acct"}));
    EXPECT_EQ(find(built, "carla@y.net")->name, "Carla");

    // With no own addresses every message counts as received.
    in.ownAddresses.clear();
    // The user's own address is now a sender like the others and gets a contact.
    EXPECT_TRUE(find(ContactIndex::build(in), "me@home.example"));
}

TEST(ContactBuildTest, RecentRecipientsAndCardsAddPeopleAndNames)
{
    auto in = inputs({mail("r1", "ann@x.org", {"me@home.example"}, 10)});
    // The rank is the position in this raw list. Entries that are skipped keep their places, so
    // Zed at index 3 has rank 3 although only one usable person stands before him.
    in.recentRecipients = {"Ann Lee <ann@x.org>", "not an address", "Me <me@home.example>", "Zed <zed@z.org>",
                           "Zed Again <zed@z.org>"};
    ImportedContact card;
    card.id = "cleo@c.org";
    card.email = "Cleo@c.org";
    card.name = "Cleo";
    card.organization = "Acme";
    card.phones = {"1"};
    // A second card with the user's own address: it must add nobody, which leaves Ann, Zed and
    // Cleo.
    ImportedContact own = card;
    own.id = own.email = "me@home.example";
    in.imported = {card, own};
    const QList<Contact> built = ContactIndex::build(in);
    ASSERT_EQ(built.size(), 3);
    // Ann's only message carries a bare address, so her name can come only from the recent
    // recipients.
    EXPECT_EQ(find(built, "ann@x.org")->name, "Ann Lee");
    EXPECT_EQ(find(built, "ann@x.org")->recentRank, 0);
    EXPECT_EQ(find(built, "zed@z.org")->recentRank, 3) << "the first position of an entry listed twice";
    EXPECT_EQ(find(built, "zed@z.org")->name, "Zed");
    const Contact *cleo = find(built, "cleo@c.org");
    // The id is in lower case for matching, while the address shown keeps the card's spelling.
    EXPECT_EQ(cleo->email, "Cleo@c.org");
    EXPECT_EQ(cleo->organization, "Acme");
    // The card above sets no source, so this is what a card counts as unless told otherwise.
    EXPECT_EQ(cleo->importedFrom, ContactSource::appleContacts);
    // The keys go from name and organization to the whole address, then its domain and the
    // domain's tail, all in lower case.
    EXPECT_EQ(cleo->searchKeys, (QStringList{"cleo", "acme", "cleo@c.org", "c.org", "org"}));
}

TEST(ContactBuildTest, ListMailAloneMakesAnAutomatedSender)
{
    MailMessage list = mail("l1", "Deals <deals@shop.example>", {"me@home.example"}, 10);
    // An unsubscribe entry without content is enough: its presence marks list mail, not what it
    // holds.
    list.update([](MailMessageFields &f) { f.unsubscribe = MailUnsubscribe{}; });
    auto in = inputs({list});
    EXPECT_TRUE(ContactIndex::build(in)[0].isAutomated);
    // One message sent to the address outweighs the list mail received from it.
    in.messages.append(mail("s1", "me@home.example", {"deals@shop.example"}, 20, "sent"));
    EXPECT_FALSE(ContactIndex::build(in)[0].isAutomated) << "written to once";
}

TEST(ContactBuildTest, RecentMessagesStopAtForty)
{
    QList<MailMessage> many;
    // The index serves as id and date, so message 44 is the newest. The list keeps 44 down to 5,
    // while the count still takes in all 45.
    for (int i = 0; i < 45; ++i)
        many.append(mail(QString::number(i), "ann@x.org", {"me@home.example"}, i));
    const Contact c = ContactIndex::build(inputs(many)).first();
    EXPECT_EQ(c.recentMessageIDs.size(), 40);
    EXPECT_EQ(c.recentMessageIDs.first(), "44");
    EXPECT_EQ(c.received, 45);
}

TEST(ContactBuildTest, AutomatedAddressesAndNames)
{
    // The telling word must be a whole part of the local part, set off by signs such as a dot, a
    // plus or a hyphen, and case doesn't matter. So anna.news is automated, but newsroom below is
    // not.
    for (const char *a : {"no-reply@x.org", "do_not_reply@x.org", "mailer-daemon@x.org", "news+offers@x.org",
                          "anna.news@x.org", "Alerts@x.org"})
        EXPECT_TRUE(ContactIndex::isAutomated(a)) << a;
    for (const char *a : {"newsroom@x.org", "anna@x.org"})
        EXPECT_FALSE(ContactIndex::isAutomated(a)) << a;

    // A name equal to the local part tells nothing new and is refused. The comparison keeps case,
    // so Anna with a capital is accepted for the same address.
    EXPECT_FALSE(ContactIndex::displayName("anna", "anna@x.org"));
    EXPECT_EQ(ContactIndex::displayName("Anna", "anna@x.org"), "Anna");
    // Outer blanks and curly quotes go, and the double space inside shrinks to one.
    EXPECT_EQ(ContactIndex::displayName(" “Anna  Lee” ", "a@x.org"), "Anna Lee");
    // Three more texts that are no names: an encoded word left undecoded, digits without a letter,
    // and the address itself.
    EXPECT_FALSE(ContactIndex::displayName("=?utf-8?B?QQ==?=", "a@x.org"));
    EXPECT_FALSE(ContactIndex::displayName("123 456", "a@x.org"));
    EXPECT_FALSE(ContactIndex::displayName("a@x.org", "a@x.org"));
    // A hyphenated name is found whole and by its parts; the whole words come first, then the
    // parts.
    EXPECT_EQ(ContactIndex::searchKeys("Anna-Lena Berg", "", ""), (QStringList{"anna-lena", "berg", "anna", "lena"}));
    EXPECT_EQ(ContactIndex::searchKeys("", "Jo.Ko@Mail.example", ""),
              (QStringList{"jo.ko@mail.example", "ko@mail.example", "mail.example", "example"}));
    // Accents that Unicode can split off are dropped, and full-width letters become plain ones.
    // The ł has no such decomposition and stays.
    EXPECT_EQ(ContactIndex::searchKeys("Zoë Łukasz ＡＢ", "", ""), (QStringList{"zoe", "łukasz", "ab"}));
}

TEST(ContactBuildTest, FingerprintFollowsWhatContactsAreBuiltFrom)
{
    auto in = inputs({mail("a", "ann@x.org", {"me@home.example"}, 10), mail("b", "bob@x.org", {"me@home.example"}, 20)});
    const quint64 fp = ContactIndex::fingerprint(in);
    EXPECT_EQ(ContactIndex::fingerprint(in), fp);
    // The changes go into a copy, so the inputs stay as the base for the comparisons that follow.
    auto other = in;
    other.messages[0].update([](MailMessageFields &f) {
        f.subject = "changed";
        f.isUnread = !f.isUnread;
        f.body = "new body";
    });
    EXPECT_EQ(ContactIndex::fingerprint(other), fp) << "subject, body and flags don't count";
    // The folder does count: its role decides whether a message is counted and which copy is kept.
    other.messages[0].update([](MailMessageFields &f) { f.folderID = "arch"; });
    EXPECT_NE(ContactIndex::fingerprint(other), fp);
    // Starts again from the untouched inputs, so the recent recipients are the only difference.
    other = in;
    other.recentRecipients = {"x@y.org"};
    EXPECT_NE(ContactIndex::fingerprint(other), fp);
}

TEST(ContactBuildTest, ActivityLines)
{
    const Date now = Date::fromDateTime(QDateTime(QDate(2026, 5, 20), QTime(12, 0)));
    Contact c("a@x.org", "a@x.org");
    // A contact with no messages, import or rank falls back to this line.
    EXPECT_EQ(ContactIndex::activityLine(c, now), "Written to from this computer");
    c.importedFrom = ContactSource::appleContacts;
    EXPECT_EQ(ContactIndex::activityLine(c, now), "Imported from Contacts");
    c.organization = "Acme";
    EXPECT_EQ(ContactIndex::activityLine(c, now), "Acme · Imported from Contacts");
    c.importedFrom = ContactSource::vCardFile;
    EXPECT_EQ(ContactIndex::activityLine(c, now), "Acme · Imported from a vCard file");
    // A place among the recent recipients goes before the import and the organization, which both
    // vanish from the line.
    c.recentRank = 2;
    EXPECT_EQ(ContactIndex::activityLine(c, now), "Written to from this computer");
    // Message counts go before everything else. No date is set yet, so none is shown.
    c.received = 1;
    EXPECT_EQ(ContactIndex::activityLine(c, now), "1 message");
    // Both directions are added up: 1 received and 11 sent make 12.
    c.sent = 11;
    c.lastDate = now.addingSeconds(-86400);
    EXPECT_EQ(ContactIndex::activityLine(c, now), "12 messages · yesterday");
    c.lastDate = now.addingSeconds(3600);
    EXPECT_EQ(ContactIndex::activityLine(c, now), "12 messages · now") << "the future reads as now";
}

// The contacts kept change by change are the contacts a build makes of the
// same inputs, whatever the order of the changes.
TEST(ContactEngineTest, ChangeByChangeGivesWhatABuildGives)
{
    // The fixed seed gives the same series of changes on each run.
    QRandomGenerator random(58);
    const QStringList people{"Ann <ann@x.org>", "bob@x.org", "Carla C <carla@y.net>", "Dee <DEE@z.org>",
                             "deals@shop.example", "=?x?= <odd@x.org>", "me@home.example"};
    const QStringList folders{"in", "sent", "arch", "trash", "drafts", "spam", "work", "unknown"};
    // A sorted map, because messages are later picked by their position among the keys. A hash may
    // order its keys differently in each process, and the seed would no longer repeat a failure.
    QMap<QString, MailMessage> live;
    // Makes a message with one to three recipients, as the loop also runs for 0, and the same
    // person may come up twice. Senders and folders are drawn from the lists above, so own mail,
    // list mail and uncounted folders all occur.
    auto randomMessage = [&](const QString &id) {
        const QString from = people[random.bounded(people.size())];
        QStringList to;
        for (int n = random.bounded(3); n >= 0; --n)
            to.append(people[random.bounded(people.size())]);
        // Only 30 message IDs are shared by 60 messages and more, so several often count as copies
        // of one. A third have no ID at all.
        const auto mid = random.bounded(3) == 0 ? std::nullopt
                                                : std::optional<QString>(QStringLiteral("<m%1>").arg(random.bounded(30)));
        MailMessage m = mail(id, from, to, random.bounded(50), folders[random.bounded(folders.size())],
                             random.bounded(2) ? "acct" : "acct2", mid);
        if (random.bounded(4) == 0)
            m.update([](MailMessageFields &f) { f.unsubscribe = MailUnsubscribe{}; });
        return m;
    };
    ContactEngine engine;
    // Each message's place in the table, given out once. A changed message keeps its number, so it
    // stays where it was.
    QMap<QString, qint64> orders;
    qint64 nextOrder = 0;
    // Rebuilds the table as a build would get it. The map runs by id text, where 10 comes before
    // 2, so the messages must be sorted by order number first. Without that the build could settle
    // ties between copies differently from the engine.
    auto currentInputs = [&] {
        ContactIndex::Inputs in = inputs({});
        QList<std::pair<qint64, MailMessage>> ordered;
        for (auto it = live.cbegin(); it != live.cend(); ++it)
            ordered.append({orders.value(it.key()), it.value()});
        std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[o, m] : ordered)
            in.messages.append(m);
        return std::pair{in, ordered};
    };
    for (int i = 0; i < 60; ++i) {
        const QString id = QString::number(i);
        live.insert(id, randomMessage(id));
        orders.insert(id, nextOrder++);
    }
    {
        // The engine first gets the full table in one delta. Messages and orders are parallel
        // lists: entry i of one belongs to entry i of the other.
        auto [in, ordered] = currentInputs();
        ContactEngine::Delta whole;
        whole.messages = in.messages;
        for (const auto &[o, m] : ordered)
            whole.orders.append(o);
        whole.folderRoles = in.folderRoles;
        whole.ownAddresses = in.ownAddresses;
        const auto r = engine.apply(whole);
        EXPECT_EQ(r.contacts, ContactIndex::build(in));
    }
    QList<Contact> last = ContactIndex::build(currentInputs().first);
    for (int round = 0; round < 80; ++round) {
        ContactEngine::Delta d;
        // From here on a delta holds changes only, and the engine must remember the rest from
        // earlier calls.
        d.whole = false;
        // The upper bound is exclusive, so a round makes one to four changes. They may hit the
        // same message: an id can be listed twice, or be both changed and removed. The last
        // version counts, and a removal wins, since a removed id is never used again.
        for (int n = random.bounded(1, 5); n > 0; --n) {
            const int kind = random.bounded(3);
            if (kind == 0 || live.isEmpty()) {
                // With n at most 4, ten times the round plus n is never used twice, and the prefix
                // keeps these ids apart from the first 60.
                const QString id = QStringLiteral("n%1").arg(round * 10 + n);
                live.insert(id, randomMessage(id));
                orders.insert(id, nextOrder++);
                d.messages.append(*live.constFind(id));
                d.orders.append(orders.value(id));
            } else {
                const QString id = live.keys().at(random.bounded(live.size()));
                if (kind == 1) {
                    live.remove(id);
                    d.removedIDs.append(id);
                } else {
                    MailMessage changed = randomMessage(id);
                    live.insert(id, changed);
                    d.messages.append(changed);
                    d.orders.append(orders.value(id));
                }
            }
        }
        auto [in, ordered] = currentInputs();
        // The inputs are made anew each round, so recent recipients and cards appear in some
        // rounds and are gone in the next. The engine thus has to take back what they had added,
        // too.
        if (round % 7 == 3)
            in.recentRecipients = {people[random.bounded(people.size())], "Ann Recent <ann@x.org>"};
        if (round % 11 == 5) {
            ImportedContact card;
            card.id = "bob@x.org";
            card.email = "Bob@x.org";
            card.name = QStringLiteral("Card %1").arg(round);
            in.imported = {card};
        }
        // These four are sent complete in every delta, not as changes: an empty list means there
        // are none now.
        d.folderRoles = in.folderRoles;
        d.ownAddresses = in.ownAddresses;
        d.recentRecipients = in.recentRecipients;
        d.imported = in.imported;
        const ContactEngine::Result r = engine.apply(d);
        const QList<Contact> expected = ContactIndex::build(in);
        // The flag is checked both ways: it must be set when the contacts differ from last
        // round's, and must stay unset when the changes have no effect, such as a new draft.
        EXPECT_EQ(r.changed, expected != last) << "round " << round;
        if (r.changed) {
            EXPECT_EQ(r.contacts, expected) << "round " << round;
        }
        last = expected;
        // The engine carries its state on, so one wrong round would spoil those after it; stopping
        // here leaves the first one visible.
        if (HasFailure())
            break;
    }
}

// The engine kept change by change, through every kind of change (messages
// added, changed and removed, the own addresses and the folders' roles), is
// the engine built whole from the table as it stands, and the build.
TEST(ContactEngineTest, RandomChangesKeepTheContactsAsIfBuiltWhole)
{
    // Another fixed seed, and a series of its own.
    QRandomGenerator random(63);
    const QStringList people{"Ann <ann@x.org>",  "bob@x.org",         "Carla C <carla@y.net>", "Dee <DEE@z.org>",
                             "deals@shop.example", "=?x?= <odd@x.org>", "me@home.example",       "Two <two@home.example>"};
    const QStringList folders{"in", "sent", "arch", "trash", "drafts", "spam", "work", "unknown"};
    // Order and message are kept together, so a change can replace the message and leave its place
    // alone.
    struct Live {
        qint64 order;
        MailMessage message;
    };
    QMap<QString, Live> live;
    qint64 nextOrder = 0;
    auto randomMessage = [&](const QString &id) {
        QStringList to;
        for (int n = random.bounded(3); n >= 0; --n)
            to.append(people[random.bounded(people.size())]);
        const auto mid = random.bounded(3) == 0 ? std::nullopt
                                                : std::optional<QString>(QStringLiteral("<m%1>").arg(random.bounded(25)));
        MailMessage m = mail(id, people[random.bounded(people.size())], to, random.bounded(30),
                             folders[random.bounded(folders.size())], random.bounded(2) ? "acct" : "acct2", mid);
        if (random.bounded(4) == 0)
            m.update([](MailMessageFields &f) { f.unsubscribe = MailUnsubscribe{}; });
        // A fifth of the messages also get a Cc with another display name, which may name somebody
        // already in To.
        if (random.bounded(5) == 0)
            m.update([&](MailMessageFields &f) { f.cc = {MailAddress("Cc Name", people[random.bounded(people.size())])}; });
        return m;
    };
    // Unlike in the test above, these inputs live through all rounds: roles, own addresses,
    // recipients and cards hold until a later round changes them.
    ContactIndex::Inputs in = inputs({});
    // The map is sorted by id text, so the table's order has to be restored from the order
    // numbers.
    auto ordered = [&] {
        QList<Live> out = live.values();
        std::sort(out.begin(), out.end(), [](const Live &a, const Live &b) { return a.order < b.order; });
        return out;
    };
    // The table as a restore hands it over: two parts, a stale copy of one
    // message replaced by its own, and one gone since.
    auto wholeDelta = [&] {
        const QList<Live> all = ordered();
        ContactEngine::Delta whole;
        auto first = std::make_shared<std::vector<MailMessage>>(), second = std::make_shared<std::vector<MailMessage>>();
        for (qsizetype i = 0; i < all.size(); ++i) {
            // The index the next message will have, counted over both parts. It is taken before
            // anything is added, so a replacing message gets the place of its stale copy. Dropped
            // messages count as well: gone2 sits at index 3, which moves message 6 to position 7.
            const qint64 position = qint64(first->size() + second->size());
            auto &part = i < all.size() / 2 ? *first : *second;
            // Every fifth message goes into the table in a false version and reaches the engine
            // properly only through the list of changes. Its date of 99 is later than any real
            // one, all below 30, so a stale copy that was used would show in the contacts.
            if (i % 5 == 1) {
                part.push_back(mail(all[i].message.id(), "stale@x.org", {}, 99));
                whole.messages.append(all[i].message);
                whole.orders.append(position);
            } else {
                part.push_back(all[i].message);
            }
            if (i % 7 == 2) {
                part.push_back(mail(QStringLiteral("gone%1").arg(i), "gone@x.org", {}, 99));
                whole.removedIDs.append(part.back().id());
            }
        }
        whole.table = {first, second};
        whole.folderRoles = in.folderRoles;
        whole.ownAddresses = in.ownAddresses;
        whole.recentRecipients = in.recentRecipients;
        whole.imported = in.imported;
        return whole;
    };
    for (int i = 0; i < 80; ++i) {
        const QString id = QString::number(i);
        live.insert(id, {nextOrder++, randomMessage(id)});
    }
    ContactEngine engine;
    // The list is kept outside the engine, as a caller would hold it, and replaced only when a
    // result says it changed.
    QList<Contact> kept = engine.apply(wholeDelta()).contacts;
    for (int round = 0; round < 120; ++round) {
        ContactEngine::Delta d;
        d.whole = false;
        for (int n = random.bounded(1, 6); n > 0; --n) {
            const int kind = random.bounded(4);
            if (kind == 0 || live.isEmpty()) {
                const QString id = QStringLiteral("n%1").arg(round * 10 + n);
                // The delta is filled from the stored entry, so engine and table get the same
                // random message; a second call would make another.
                const auto added = live.insert(id, {nextOrder++, randomMessage(id)});
                d.messages.append(added->message);
                d.orders.append(added->order);
            } else {
                const QString id = live.keys().at(random.bounded(live.size()));
                if (kind == 1) {
                    live.remove(id);
                    d.removedIDs.append(id);
                } else {
                    // Only the message is replaced; the order number stays and goes out with the
                    // change.
                    const auto changed = live.find(id);
                    changed->message = randomMessage(id);
                    d.messages.append(changed->message);
                    d.orders.append(changed->order);
                }
            }
        }
        // Whether the second address is the user's own switches now and then. That turns its mail
        // from received to sent or back, without any message in the delta having to change.
        if (round % 9 == 4)
            in.ownAddresses = random.bounded(2) ? QSet<QString>{"me@home.example", "two@home.example"}
                                                : QSet<QString>{"me@home.example"};
        // Two folders change their role, so messages already in the engine begin or cease to
        // count, or another copy becomes the best one.
        if (round % 13 == 6) {
            in.folderRoles.insert("unknown", random.bounded(2) ? MailFolder::Role::spam : MailFolder::Role::inbox);
            in.folderRoles.insert("work", random.bounded(2) ? MailFolder::Role::custom : MailFolder::Role::drafts);
        }
        if (round % 7 == 3)
            in.recentRecipients = {people[random.bounded(people.size())], "Two <two@home.example>"};
        if (round % 11 == 5) {
            ImportedContact card;
            card.id = card.email = "two@home.example";
            card.name = QStringLiteral("Card %1").arg(round);
            in.imported = {card};
        }
        d.folderRoles = in.folderRoles;
        d.ownAddresses = in.ownAddresses;
        d.recentRecipients = in.recentRecipients;
        d.imported = in.imported;
        const ContactEngine::Result r = engine.apply(d);
        // An unreported change leaves the old list here, and the comparisons below then fail.
        if (r.changed)
            kept = r.contacts;
        // The count covers the whole table, also messages in drafts or spam that add to no
        // contact.
        EXPECT_EQ(r.messageCount, live.size()) << "round " << round;
        // A new engine given the table in one go has no history, so a difference points to
        // something left over from earlier rounds in the kept one.
        ContactEngine fresh;
        EXPECT_EQ(kept, fresh.apply(wholeDelta()).contacts) << "round " << round;
        // The inputs outlive the round, so last round's messages must go before the current ones
        // are added.
        in.messages.clear();
        for (const Live &l : ordered())
            in.messages.append(l.message);
        EXPECT_EQ(kept, ContactIndex::build(in)) << "round " << round;
        if (HasFailure())
            break;
    }
}
