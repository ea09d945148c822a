/*
 * Checks what the smart inbox is built from: the summary of sent mail, the question whether a
 * message needs a reply, the chips, and the groups by category. Correspondence::build over all
 * messages serves as the reference. The index that follows single changes, the build from sent
 * mail on several threads and the keeper that works in the background are each compared with it.
 * The random tests use constant generator seeds, so a failing step comes back on the next run.
 * Contact names are shared state, which the group test sets at its start and clears at its end.
 */
#include "mail/smart/Correspondence.h"
#include "mail/smart/CorrespondenceKeeper.h"
#include "mail/smart/SmartChip.h"
#include "mail/smart/SmartGroup.h"
#include "mail/text/ContactNames.h"
#include "mail/text/ReplyRequest.h"
#include "SmartTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMap>

#include <random>

using namespace qb;
using namespace qb::test;

namespace {

const QSet<QString> own{"me@home.example", "alias@home.example"};
const Date now(800'000'000);

MailMessage sent(const QString &id, std::initializer_list<const char *> to, const QString &subject, Date date,
                 std::optional<QString> inReplyTo = std::nullopt)
{
    return changed(message(id, "Me <Me@Home.example>", subject, date, "A1", "sent"), [&](MailMessageFields &f) {
        f.to = addresses(to);
        f.inReplyTo = inReplyTo;
    });
}

// The Message-ID follows from the id: "r1" becomes "<r1@x>", which is what a sent message names in
// In-Reply-To to answer it.
MailMessage received(const QString &id, const QString &from, const QString &subject, Date date,
                     std::initializer_list<const char *> to = {"me@home.example"})
{
    return changed(message(id, from, subject, date), [&](MailMessageFields &f) {
        f.to = addresses(to);
        f.messageID = QStringLiteral("<") + id + QStringLiteral("@x>");
    });
}

} // namespace

// ---- correspondence ----

TEST(CorrespondenceTest, SumsUpSentMail)
{
    const auto c = Correspondence::build(
        {sent("s1", {"Friend@Example.org", "me@home.example"}, "Re: Lunch", now, QString("<r1@x>")),
         received("r1", "friend@example.org", "Lunch", now.addingSeconds(-60)),
         changed(sent("s2", {}, "Plans", now), [](MailMessageFields &f) { f.bcc = addresses({"hidden@example.org"}); })},
        own, {"Bob <bob@example.org>", "not an address", "ALIAS@home.example"});
    // One address comes from To, one from Bcc and one from the recent recipients, all in lower
    // case and without display names. The text that is no address and the own alias are dropped.
    EXPECT_EQ(c.written, (QSet<QString>{"friend@example.org", "hidden@example.org", "bob@example.org"}))
        << "own addresses are never among those written to";
    // Only s1 names a message it replies to. The received r1 adds nothing here, although it lies
    // in the same list.
    EXPECT_EQ(c.answered, QSet<CompactText>{CompactText(QStringLiteral("<r1@x>"))});
    // Topics are kept without the reply prefix and in lower case, so "Re: Lunch" is filed under
    // "lunch".
    ASSERT_TRUE(c.sentByTopic.contains(CompactText(QStringLiteral("lunch"))));
    EXPECT_TRUE(c.sentByTopic[CompactText(QStringLiteral("lunch"))].first().to.contains("me@home.example")) << "recipient sets keep everyone";
}

TEST(CorrespondenceTest, TellsAnsweredMessages)
{
    const auto c = Correspondence::build(
        {sent("s1", {"ann@example.org"}, "Re: Budget", now), sent("s2", {"x@example.org"}, "Plan", now, QString("<p@x>"))},
        own, {});
    // Answered from another client, without In-Reply-To: a later sent
    // message on the topic to the sender counts.
    EXPECT_TRUE(c.wasAnswered(received("m1", "Ann@Example.org", "Budget", now.addingSeconds(-10))));
    // Topic and time fit, but the sent message did not go to Bob, so it does not answer him.
    EXPECT_FALSE(c.wasAnswered(received("m2", "bob@example.org", "Budget", now.addingSeconds(-10))));
    EXPECT_FALSE(c.wasAnswered(received("m3", "ann@example.org", "Budget", now.addingSeconds(10)))) << "sent before it";
    EXPECT_FALSE(c.wasAnswered(received("m5", "ann@example.org", "Budget", now))) << "sent at the same instant";
    // Neither the topic nor the sender matches any sent mail here; the Message-ID named by s2 is
    // enough alone.
    auto byID = received("m4", "z@example.org", "Other", now);
    byID.update([](MailMessageFields &f) { f.messageID = QStringLiteral("<p@x>"); });
    EXPECT_TRUE(c.wasAnswered(byID));
}

TEST(CorrespondenceTest, MayNeedReply)
{
    const auto asks = [](const QString &t) { return asksSomething(t); };
    // Meets every condition: sent by someone else, an hour old, addressed to me alone, with a
    // question in the subject. Each case below changes one aspect, so the result can be put down
    // to that change.
    const auto base = received("m", "Ann <ann@example.org>", "Lunch?", now.addingSeconds(-3600));
    EXPECT_TRUE(mayNeedReply(base, own, now, asks)) << "a question in the subject, an empty preview";

    // The limits are tested on both sides. Six recipients in To and Cc together pass and seven do
    // not; an age of 1,206,000 seconds passes and 1,209,600, exactly 14 days, does not. Being in
    // Cc only is not enough, and a category set by the provider does not count against the
    // message.
    struct Case {
        const char *name;
        std::function<void(MailMessageFields &)> change;
        bool expected;
    } cases[] = {
        {"from me", [](auto &f) { f.from.edit().email = "ME@home.example"; }, false},
        {"on a list", [](auto &f) { f.traits = MailTraits{false, true, false, false, false, std::nullopt}; }, false},
        {"provider category alone", [](auto &f) { f.traits = MailTraits{false, false, false, false, false, MailCategory::promotions}; }, true},
        {"no-reply sender", [](auto &f) { f.from.edit().email = "no-reply@example.org"; }, false},
        {"only in Cc", [](auto &f) { f.cc = f.to; f.to = addresses({"x@example.org"}); }, false},
        {"seven in To", [](auto &f) { f.to = addresses({"me@home.example", "a@x", "b@x", "c@x", "d@x", "e@x", "f@x"}); }, false},
        {"six in To and Cc", [](auto &f) { f.to = addresses({"me@home.example", "a@x", "b@x"}); f.cc = addresses({"c@x", "d@x", "e@x"}); }, true},
        {"13 days 23 hours old", [](auto &f) { f.date = now.addingSeconds(-(14 * 86400 - 3600)); }, true},
        {"exactly 14 days old", [](auto &f) { f.date = now.addingSeconds(-14 * 86400); }, false},
        {"from the future", [](auto &f) { f.date = now.addingSeconds(86400); }, true},
        {"asks nothing", [](auto &f) { f.subject = "Lunch"; f.snippet = "See you."; }, false},
        {"asks in the preview", [](auto &f) { f.subject = "Lunch"; f.snippet = "<p>Could you come?</p>"; }, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mayNeedReply(changed(base, c.change), own, now, asks), c.expected) << c.name;
}

TEST(CorrespondenceTest, IndexFollowsChangesLikeABuild)
{
    // Random adds, changes and removals: the kept correspondence always
    // equals one built from scratch over the messages now stored.
    std::mt19937 rng(7);
    const char *people[] = {"a@x.org", "b@x.org", "c@x.org", "me@home.example"};
    const char *subjects[] = {"Lunch", "Re: Lunch", "Budget", "Fwd: Budget"};
    QHash<QString, MailMessage> stored;
    CorrespondenceIndex index;
    index.reset({}, own, {"c@x.org"});
    // The same id may come back with another sender, which turns a sent message into a received
    // one or the other way round. The index then has to take back all that the old version
    // contributed.
    const auto random = [&](const QString &id) {
        const bool mine = rng() % 2;
        auto m = message(id, mine ? "me@home.example" : people[rng() % 3], subjects[rng() % 4], Date(double(rng() % 1000)));
        m.update([&](MailMessageFields &f) {
            f.to = addresses({people[rng() % 4]});
            if (rng() % 3 == 0)
                f.inReplyTo = QStringLiteral("<%1@x>").arg(rng() % 5);
        });
        return m;
    };
    for (int step = 0; step < 400; ++step) {
        // There are only 40 ids for 400 steps, so most changes hit an id used before, and some
        // removals name an id that is not stored.
        const QString id = QString::number(rng() % 40);
        if (rng() % 4 == 0) {
            stored.remove(id);
            index.apply({}, {id});
        } else {
            const auto m = random(id);
            stored.insert(id, m);
            index.apply({m}, {});
        }
        // The recipients are replaced after the change of step 200 and before the comparison,
        // which is why the list below switches at 200 and not at 201.
        if (step == 200)
            index.setRecentRecipients({"a@x.org"});
        const QStringList recent = step >= 200 ? QStringList{"a@x.org"} : QStringList{"c@x.org"};
        const auto built = Correspondence::build(stored.values(), own, recent);
        const auto &kept = index.correspondence();
        ASSERT_EQ(kept.written, built.written) << step;
        ASSERT_EQ(kept.answered, built.answered) << step;
        // Comparing the topics as sets also catches a topic whose last sent message was removed
        // but whose empty entry stayed behind.
        ASSERT_EQ(QSet<QString>(kept.sentByTopic.keyBegin(), kept.sentByTopic.keyEnd()),
                  QSet<QString>(built.sentByTopic.keyBegin(), built.sentByTopic.keyEnd())) << step;
        for (auto it = built.sentByTopic.begin(); it != built.sentByTopic.end(); ++it)
            ASSERT_EQ(kept.sentByTopic[it.key()].size(), it->size()) << step;
    }
    const quint64 before = index.revision();
    index.apply({message("new", "stranger@x.org", "Hi")}, {});
    EXPECT_EQ(index.revision(), before) << "received mail changes nothing";
    // Another own address makes its mail count as sent.
    index.setOwnAddresses(own + QSet<QString>{"a@x.org"}, stored.values());
    EXPECT_EQ(index.correspondence().written,
              Correspondence::build(stored.values(), own + QSet<QString>{"a@x.org"}, {"a@x.org"}).written);
}

TEST(CorrespondenceTest, IndexRebuiltMidwayKeepsEverySentMessageAsABuild)
{
    // Random changes, with the index built again from the stored messages
    // now and then (equal recipient lists then share one list): every sent
    // message's date and recipients on its topic stay what a build gives,
    // also for messages changed or removed after such a rebuild.
    std::mt19937 rng(23);
    const char *people[] = {"a@x.org", "b@x.org", "c@x.org", "d@x.org"};
    const char *subjects[] = {"Lunch", "Re: Lunch", "Budget", "Fwd: Budget", "Plans"};
    QHash<QString, MailMessage> stored;
    CorrespondenceIndex index;
    index.reset({}, own, {});
    using Entries = QMap<QString, QPair<Date, QStringList>>;
    // Files each sent message under its topic and message id. The order within a topic thus plays
    // no part, while dates and recipients are compared in full, which the size check of the
    // previous test does not do.
    const auto entries = [](const Correspondence &c) {
        QMap<QString, Entries> out;
        for (auto it = c.sentByTopic.cbegin(); it != c.sentByTopic.cend(); ++it)
            for (const Correspondence::Sent &s : *it)
                out[it.key()].insert(s.messageID, {s.date, QStringList(s.to.begin(), s.to.end())});
        return out;
    };
    for (int step = 0; step < 600; ++step) {
        const QString id = QString::number(rng() % 30);
        // Out of ten draws one rebuilds, two remove and seven add or change. Rebuilds are frequent
        // enough that many changes fall on entries that a rebuild created.
        const int what = int(rng() % 10);
        if (what == 0) {
            index.reset(stored.values(), own, {});
        } else if (what <= 2) {
            stored.remove(id);
            index.apply({}, {id});
        } else {
            // All mail is sent mail here, and with only 50 possible dates several messages on a
            // topic can share one.
            auto m = sent(id, {people[rng() % 4]}, subjects[rng() % 5], Date(double(rng() % 50)));
            m.update([&](MailMessageFields &f) {
                if (rng() % 2)
                    f.cc = addresses({people[rng() % 4]});
                if (rng() % 3 == 0)
                    f.inReplyTo = QStringLiteral("<%1@x>").arg(rng() % 4);
            });
            stored.insert(id, m);
            index.apply({m}, {});
        }
        const auto built = Correspondence::build(stored.values(), own, {});
        const auto &kept = index.correspondence();
        ASSERT_EQ(kept.written, built.written) << step;
        ASSERT_EQ(kept.answered, built.answered) << step;
        ASSERT_EQ(entries(kept), entries(built)) << step;
    }
}

// Built from the sent mail alone, each part on a thread of its own, the
// correspondence is the one built message by message: over more sent mail
// than a thread takes, recipients in several cases and scripts (repeated
// within a message, in To, Cc and Bcc), topics in several forms, answers to
// the same message and ids held twice. The same later changes then leave
// both alike, so what each keeps behind its correspondence is alike too.
TEST(CorrespondenceTest, ABuildFromSentMailOnSeveralThreadsIsTheOneMessageByMessage)
{
    std::mt19937 rng(41);
    // Gives 0 to n - 1. Used as a condition, pick(3) is true two times out of three, and !pick(4)
    // once in four.
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const QStringList people = {QStringLiteral("ann@example.org"),      QStringLiteral("Ann@Example.org"),
                                QStringLiteral("J\u00f6rg@example.de"), QStringLiteral("j\u00f6rg@example.de"),
                                QStringLiteral("\u5c71\u7530@example.jp"), QStringLiteral("ME@home.example"),
                                QStringLiteral("\u00c9LISE@example.fr")};
    // Two thirds come from the short list, where the same address occurs in different capitals,
    // and the rest from 900 numbered ones. This gives both many repeats and many distinct
    // recipients.
    const auto person = [&] {
        return pick(3) ? people[pick(int(people.size()))] : QStringLiteral("p%1@Example.com").arg(pick(900));
    };
    const auto some = [&] {
        QList<MailAddress> out;
        for (int k = pick(4); k > 0; --k)
            out.append(MailAddress(QString(), person()));
        return out;
    };
    const QStringList forms = {QStringLiteral("%1"), QStringLiteral("Re: %1"), QStringLiteral("FWD: %1"),
                               QStringLiteral("\u56de\u590d: %1")};
    const auto randomMessage = [&](const QString &id) {
        const bool mine = pick(3) > 0;
        // Four in five topics come from 400 numbered ones, the others from 50 in Chinese. With
        // four subject forms, the same topic often arrives under different prefixes.
        const QString topic = pick(5) ? QStringLiteral("Topic %1").arg(pick(400)) : QStringLiteral("\u4f1a\u8bae %1").arg(pick(50));
        auto m = message(id, mine ? (pick(2) ? "Me@Home.example" : "alias@home.example") : person(),
                         forms[pick(int(forms.size()))].arg(topic), Date(double(pick(100000))));
        m.update([&](MailMessageFields &f) {
            f.to = some();
            f.cc = some();
            if (!pick(4))
                f.bcc = some();
            if (pick(2))
                f.inReplyTo = QStringLiteral("<m%1@x>").arg(pick(3000));
        });
        return m;
    };
    QList<MailMessage> all;
    // About one message in twelve takes an id from 0 to i instead of its own number, so the list
    // holds some ids twice with different contents.
    for (int i = 0; i < 30000; ++i)
        all.append(randomMessage(QStringLiteral("id%1").arg(pick(12) ? i : pick(i + 1))));
    const QStringList recent = {QStringLiteral("Recent <recent@example.com>"), QStringLiteral("ann@example.org")};

    CorrespondenceIndex plain, threaded;
    plain.reset(all, own, recent);
    std::vector<const MailMessage *> sentMail;
    // The pointers refer to elements of `all`, which must therefore stay unchanged until
    // resetFromSent is done. std::as_const keeps the loop from detaching the list.
    for (const MailMessage &m : std::as_const(all))
        if (CorrespondenceIndex::isSent(m, own))
            sentMail.push_back(&m);
    // About 20,000 of the 30,000 messages are sent by me. The lower bound makes sure that there is
    // enough sent mail to be divided among threads.
    ASSERT_GT(sentMail.size(), 15000u);
    threaded.resetFromSent(sentMail, own, recent);

    const auto expectAlike = [&](const char *when) {
        const Correspondence &a = threaded.correspondence();
        const Correspondence &b = plain.correspondence();
        EXPECT_EQ(a.written, b.written) << when;
        EXPECT_EQ(a.answered, b.answered) << when;
        // Compares the sent entries themselves and not just their number, so both ways of building
        // must agree in every topic.
        EXPECT_EQ(a.sentByTopic, b.sentByTopic) << when;
        EXPECT_EQ(threaded.ownAddresses(), plain.ownAddresses()) << when;
    };
    expectAlike("built");
    EXPECT_GT(plain.correspondence().sentByTopic.size(), 300);
    const Correspondence built = Correspondence::build(all, own, recent);
    EXPECT_EQ(plain.correspondence().written, built.written);
    EXPECT_EQ(plain.correspondence().sentByTopic, built.sentByTopic);
    // A full build does not name single addresses or messages as touched but reports everything at
    // once.
    EXPECT_TRUE(threaded.takeTouched().whole);

    // Removed, changed and added mail, the same for both.
    QList<MailMessage> upserted;
    QStringList removed;
    for (int i = 0; i < 3000; ++i) {
        // Ids from 30000 upwards do not exist yet, so the batch contains real additions and also
        // removals of unknown mail. One id can appear in both lists or several times; both indexes
        // get the same lists and must settle such cases alike.
        const QString id = QStringLiteral("id%1").arg(pick(33000));
        if (pick(3))
            upserted.append(randomMessage(id));
        else
            removed.append(id);
    }
    plain.apply(upserted, removed);
    threaded.apply(upserted, removed);
    expectAlike("changed");
}

TEST(CorrespondenceTest, ChangesBetweenTwoBuildsCoverEveryAnswerThatDiffers)
{
    // Random pairs of sent-mail sets: every received message whose answers
    // (written to, answered) differ between the two correspondences is named
    // by its sender or its Message-ID, and the same messages in another
    // order name nothing.
    std::mt19937 rng(11);
    const char *people[] = {"a@x.org", "b@x.org", "c@x.org", "d@x.org", "e@x.org"};
    const char *subjects[] = {"Lunch", "Re: Lunch", "Budget", "Trip"};
    QList<MailMessage> pool;
    // Odd numbers are sent by me and even ones are received. In-Reply-To picks any of the 30
    // Message-IDs, so some answers point to messages left out of a round.
    for (int i = 0; i < 30; ++i) {
        const bool mine = i % 2;
        auto m = message(QString::number(i), mine ? "me@home.example" : people[rng() % 5], subjects[rng() % 4],
                         Date(double(rng() % 1000)));
        m.update([&](MailMessageFields &f) {
            f.to = addresses({mine ? people[rng() % 5] : "me@home.example"});
            if (mine && rng() % 2)
                f.cc = addresses({people[rng() % 5]});
            f.messageID = QStringLiteral("<%1@x>").arg(i);
            if (mine && rng() % 3 == 0)
                f.inReplyTo = QStringLiteral("<%1@x>").arg(rng() % 30);
        });
        pool.append(m);
    }
    // Keeps about two thirds of the pool, in pool order. Two calls give sets that overlap but
    // differ.
    const auto someOf = [&] {
        QList<MailMessage> out;
        for (const MailMessage &m : pool)
            if (rng() % 3)
                out.append(m);
        return out;
    };
    int differing = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const QList<MailMessage> first = someOf();
        const QList<MailMessage> second = someOf();
        const QStringList recent = rng() % 2 ? QStringList{people[rng() % 5]} : QStringList{};
        // Only the second build gets recent recipients, so an address can also differ without any
        // sent message being the cause.
        const auto a = Correspondence::build(first, own, {});
        const auto b = Correspondence::build(second, own, recent);
        const auto touched = correspondenceChanges(a, b);
        // "Whole" would mean that everything may have changed, and the lists checked below would
        // then say nothing.
        ASSERT_FALSE(touched.whole);
        for (const MailMessage &m : pool) {
            // The addresses written to are kept in lower case, so the sender is lowered before it
            // is looked up.
            const QString sender = m->from->email.toLower();
            const bool differs =
                a.written.contains(sender) != b.written.contains(sender) || a.wasAnswered(m) != b.wasAnswered(m);
            differing += differs ? 1 : 0;
            if (differs) {
                // Only one direction is required: a message whose answer changed must be named.
                // Naming a message whose answer stayed the same is allowed, as it costs just a
                // needless check.
                ASSERT_TRUE(touched.addresses.contains(sender) || touched.messageIDs.contains(*m->messageID))
                    << m.id().toStdString();
            }
        }
        QList<MailMessage> shuffled = second;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        // The order of the messages carries no meaning, so the same set shuffled must count as
        // unchanged.
        ASSERT_TRUE(correspondenceChanges(b, Correspondence::build(shuffled, own, recent)).isEmpty());
    }
    EXPECT_GT(differing, 300) << "the rounds must differ often enough to show anything";
}

TEST(CorrespondenceTest, KeeperBuildsOffTheGuiThreadAndKeepsChangesMeanwhile)
{
    QList<MailMessage> stored;
    for (int i = 0; i < 3000; ++i)
        stored.append(changed(message(QString::number(i), i % 2 ? "me@home.example" : "x@x.org", "Lunch", Date(i)),
                              [&](MailMessageFields &f) { f.to = addresses({i % 3 ? "a@x.org" : "b@x.org"}); }));
    CorrespondenceKeeper keeper;
    int changes = 0;
    QObject::connect(&keeper, &CorrespondenceKeeper::changed, [&] { ++changes; });
    keeper.rebuild(stored, own, {});
    // rebuild returns before the result is there; it is delivered later, while waitUntil is
    // waiting.
    EXPECT_FALSE(keeper.isReady());
    // While it builds, a new sent message and a removal arrive, and the
    // recent recipients change.
    const auto late = changed(message("late", "me@home.example", "Budget", Date(5000)),
                              [](MailMessageFields &f) { f.to = addresses({"late@x.org"}); });
    // Message 1 has an odd number and is therefore sent mail that the running build already
    // includes. The keeper has to remember the change and apply it to the finished result, or the
    // removed message would come back and the late one would be lost.
    keeper.apply({late}, {"1"});
    keeper.setRecentRecipients({"pat@x.org"});
    ASSERT_TRUE(waitUntil([&] { return keeper.isReady(); }));
    // Position 1 holds the message with id "1", so the stored list goes through the same removal
    // and addition as the keeper.
    stored.removeAt(1);
    stored.append(late);
    const auto built = Correspondence::build(stored, own, {"pat@x.org"});
    EXPECT_EQ(keeper.correspondence().written, built.written);
    const CompactText lunch(QStringLiteral("lunch"));
    EXPECT_EQ(keeper.correspondence().sentByTopic[lunch].size(), built.sentByTopic[lunch].size());
    EXPECT_TRUE(keeper.correspondence().sentByTopic.contains(CompactText(QStringLiteral("budget"))));

    // A newer rebuild wins over one still running; revisions keep growing.
    const quint64 before = keeper.revision();
    // The first rebuild has 3,000 messages to read and the second none. Whichever finishes first,
    // the result must be the empty one, so the outcome of the overtaken build has to be thrown
    // away.
    keeper.rebuild(stored, own, {});
    keeper.rebuild({}, own, {});
    ASSERT_TRUE(waitUntil([&] { return !keeper.isBuilding(); }));
    EXPECT_TRUE(keeper.correspondence().written.isEmpty());
    // The revision rises even though the new correspondence is empty, so a caller that compares
    // revisions notices the replacement.
    EXPECT_GT(keeper.revision(), before);
    EXPECT_GE(changes, 2);
}

// ---- chips ----

TEST(SmartChipTest, TextsAndLooks)
{
    const Date sentAt(800'000'000);
    // Gives the instant that many hours after sentAt; negative values lie before it.
    const auto at = [&](double hours) { return sentAt.addingSeconds(hours * 3600); };
    // Anything under an hour, and also a date in the future, is shown as one hour, so "0 hours"
    // never appears.
    EXPECT_EQ(agoText(sentAt, at(10.0 / 60)), "1 hour");
    EXPECT_EQ(agoText(sentAt, at(-1)), "1 hour") << "a date in the future";
    EXPECT_EQ(agoText(sentAt, at(2)), "2 hours");
    // Full units are counted and never rounded up: 23 hours 59 minutes stay 23 hours, and 47.9
    // hours are still one day.
    EXPECT_EQ(agoText(sentAt, at(23 + 59.0 / 60)), "23 hours");
    EXPECT_EQ(agoText(sentAt, at(24)), "1 day");
    EXPECT_EQ(agoText(sentAt, at(47.9)), "1 day");
    EXPECT_EQ(agoText(sentAt, at(48)), "2 days");
    // The widest possible span has to get through without overflowing. Only the ending is
    // compared, since the number itself does not matter.
    EXPECT_EQ(agoText(Date::distantPast(), Date::distantFuture()).right(5), " days");

    // A no-reply chip counts the time since its date, so 72 hours give 3 days. A waiting chip
    // holds a date still to come and is therefore asked at an earlier time.
    EXPECT_EQ(SmartChip::noReply(sentAt).text(at(72), LaterCalendar{}), QString::fromUtf8("No reply · 3 days"));
    EXPECT_TRUE(SmartChip::waiting(at(20)).text(sentAt, LaterCalendar{}).startsWith(QString::fromUtf8("Waiting · ")));
    EXPECT_EQ(SmartChip::needsReply().text(), "Needs Reply");
    EXPECT_EQ(SmartChip::draft().text(), "Draft");

    EXPECT_NE(SmartChip::waiting(at(1)), SmartChip::waiting(at(2)));
    EXPECT_EQ(SmartChip::needsReply(), SmartChip::needsReply());
    // The kind counts as well as the date: two chips with the same date but different meaning are
    // not equal. Equal chips must also have equal hashes to work as keys in Qt's hash containers.
    EXPECT_NE(SmartChip::waiting(at(1)), SmartChip::noReply(at(1)));
    EXPECT_EQ(qHash(SmartChip::noReply(at(1))), qHash(SmartChip::noReply(at(1))));

    for (const auto &chip : {SmartChip::waiting(sentAt), SmartChip::noReply(sentAt), SmartChip::backFromSnooze()})
        EXPECT_EQ(chip.icon(), "alarm-clock");
    EXPECT_EQ(SmartChip::needsReply().tint(), SmartChip::Tint::accent);
    EXPECT_EQ(SmartChip::noReply(sentAt).tint(), SmartChip::Tint::noReply);
    EXPECT_EQ(SmartChip::noReplyColor(), QColor(234, 88, 12));
    EXPECT_DOUBLE_EQ(SmartChip::iconSide(10, 1.2), 12);
    EXPECT_DOUBLE_EQ(SmartChip::spacing(10), 3);
}

TEST(SmartChipTest, FollowUpChoicesAtNineInTheCalendar)
{
    // Time zone and language are set here, so the result does not depend on the machine that runs
    // the test.
    LaterCalendar calendar{QTimeZone("Europe/Berlin"), QLocale(QLocale::English)};
    const auto local = [&](int y, int mo, int d, int h, int mi) {
        return Date::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), calendar.timeZone));
    };
    // Friday 23:30 before the clocks change in spring.
    const auto choices = followUpChoices(local(2025, 3, 28, 23, 30), calendar);
    ASSERT_EQ(choices.size(), 4);
    EXPECT_EQ(choices[0].title, "Tomorrow");
    EXPECT_EQ(choices[0].date, local(2025, 3, 29, 9, 0));
    EXPECT_EQ(choices[1].date, local(2025, 3, 30, 9, 0)) << "the clock change that night moves nothing";
    EXPECT_EQ(choices[2].date, local(2025, 3, 31, 9, 0));
    EXPECT_EQ(choices[3].title, "In a Week");
    EXPECT_EQ(choices[3].date, local(2025, 4, 4, 9, 0));
    // At eight in the morning, nine o'clock is still ahead on the same day, yet the first choice
    // is the next day.
    EXPECT_EQ(followUpChoices(local(2025, 6, 2, 8, 0), calendar)[0].date, local(2025, 6, 3, 9, 0))
        << "never the same day";
}

// ---- groups ----

TEST(SmartGroupTest, FoldsCategoriesNewestFirst)
{
    ContactNames::setNames({{"Known@x.org", "Known Person"}});
    QList<MailMessage> list;
    // Puts the category's raw value into the snippet, where the function passed to groups() reads
    // it back. The test thus decides the category itself and needs no classifier.
    const auto add = [&](const QString &id, const QString &from, double minutesAgo, MailCategory c) {
        list.append(changed(message(id, from, "S " + id, now.addingSeconds(-60 * minutesAgo)),
                            [&](MailMessageFields &f) { f.snippet = c.rawValue(); f.hasAttachments = true; }));
    };
    add("p1", "a@x.org", 0, MailCategory::primary);
    add("u1", "Shop <shop@x.org>", 60, MailCategory::updates);
    add("o1", "known@x.org", 1, MailCategory::promotions);
    add("u2", "Other Shop <shop2@x.org>", 90, MailCategory::updates);
    add("u3", "Shop <shop3@x.org>", 100, MailCategory::updates);
    add("u4", "bare@x.org", 120, MailCategory::updates);
    const auto category = [](const MailMessage &m) { return *MailCategory::fromRawValue(m->snippet); };
    auto groups = SmartGroup::groups(list, category);
    // The primary message is in no group. Promotions comes first because its newest message is one
    // minute old, while the newest of updates is an hour old.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].category, MailCategory::promotions);
    EXPECT_EQ(groups[1].id(), "smart|updates");
    EXPECT_EQ(groups[1].messages.size(), 4);

    // Only the oldest message of the group, u4, is made unread, yet the summary must be unread:
    // one unread message anywhere in the group is enough.
    groups[1].messages[3].update([](MailMessageFields &f) { f.isUnread = true; });
    // The summary starts from the newest message and keeps its id and subject. The sender becomes
    // the category's name without an address, the snippet becomes the list of sender names, and
    // the attachment mark is cleared.
    const auto summary = SmartGroup::summaryMessage(groups[1]);
    EXPECT_EQ(summary.id(), "u1");
    EXPECT_EQ(summary->subject, "S u1");
    EXPECT_EQ(summary->from, MailAddress("Updates", ""));
    EXPECT_TRUE(summary->isUnread);
    EXPECT_FALSE(summary->hasAttachments);
    EXPECT_EQ(summary->snippet, "Shop, Other Shop, bare@x.org") << "a repeated name once; an address when there is no name";
    EXPECT_EQ(SmartGroup::summaryMessage(groups[0])->snippet, "Known Person");
    EXPECT_TRUE(list[1]->hasAttachments) << "the listed message itself is untouched";
    // A list with nothing but primary mail gives no groups at all.
    EXPECT_TRUE(SmartGroup::groups({list[0]}, category).isEmpty());
    // Clears the shared names so that tests running later see plain senders again.
    ContactNames::setNames({});
}

TEST(SmartGroupTest, ShowsAtMostSixNames)
{
    QList<MailMessage> list;
    for (int i = 0; i < 9; ++i)
        list.append(message(QString::number(i), QStringLiteral("P%1 <p%1@x.org>").arg(i), "s", now));
    // Nine different senders with the same date: the names follow the order of the list, and those
    // after the sixth are left out without any mark.
    const auto groups = SmartGroup::groups(list, [](const MailMessage &) { return MailCategory(MailCategory::social); });
    EXPECT_EQ(SmartGroup::summaryMessage(groups[0])->snippet, "P0, P1, P2, P3, P4, P5");
}
