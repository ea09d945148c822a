// Assembling messages into conversations: reply links, subject groups by
// participants, ordering, and the normalised subject with its memory.

#include "ui/reading/ConversationModel.h"

#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// The field order matters, because the tests fill this by position and leave off the tail. Two
// entries with only an id and a time share subject, sender and recipient, so they fall into one
// conversation by subject.
struct M {
    const char *id;
    double minutes;                         // the date, in minutes
    const char *subject = "Budget";
    const char *from = "ann@x.example";
    QStringList to = {"me@own.example"};
    const char *messageID = nullptr;
    const char *inReplyTo = nullptr;
    const char *account = "a";
};

QList<MailMessage> messages(const QList<M> &list)
{
    QList<MailMessage> out;
    for (const M &m : list) {
        MailMessageFields f(QString::fromUtf8(m.id), QString::fromUtf8(m.account));
        // Date counts in seconds, so minute 5 becomes 300.
        f.date = Date(m.minutes * 60);
        f.subject = QString::fromUtf8(m.subject);
        f.from = MailAddress(QString(), QString::fromUtf8(m.from));
        for (const QString &t : m.to)
            f.to.append(MailAddress(QString(), t));
        // A null pointer leaves the message's field as it was built, which differs from setting it
        // to an empty text.
        if (m.messageID)
            f.messageID = QString::fromUtf8(m.messageID);
        if (m.inReplyTo)
            f.inReplyTo = QString::fromUtf8(m.inReplyTo);
        out.append(MailMessage(std::move(f)));
    }
    return out;
}

// Two own addresses are needed to test mail that the user sends from one to the other.
const QSet<QString> ownAddresses{"me@own.example", "me2@own.example"};

// Each conversation's message ids, conversations newest first.
QList<QStringList> threaded(const QList<M> &list)
{
    QList<QStringList> out;
    // Every call also checks that a conversation takes the id of its first message. Reading that
    // first id relies on no conversation being empty.
    for (const Conversation &c : ConversationModel::threads(messages(list), ownAddresses)) {
        QStringList ids;
        for (const MailMessage &m : c.messages)
            ids.append(m.id());
        EXPECT_EQ(c.id, ids.first());
        out.append(ids);
    }
    return out;
}

} // namespace

TEST(ConversationModel, NormalisedSubjects)
{
    // Prefixes are removed repeatedly and in either case, including the counted form "RE[2]:".
    // Then runs of spaces shrink to one and the text is lower-cased.
    EXPECT_EQ(ConversationModel::normalizedSubject(" Re: Fwd: RE[2]:  Budget   plan "), "budget plan");
    EXPECT_EQ(ConversationModel::normalizedSubject("budget plan"), "budget plan");
    EXPECT_EQ(ConversationModel::normalizedSubject("Re:"), "");
    // The first "Re" has no colon after it, so it is not a prefix. Nothing behind it is removed
    // either, because stripping works from the start of the text.
    EXPECT_EQ(ConversationModel::normalizedSubject("Re Re: x"), "re re: x");
    // A space may stand before the colon. The dotted capital İ lower-cases in Unicode to an i plus
    // a combining dot, so a plain lower-case comparison with "ilt" would miss it.
    EXPECT_EQ(ConversationModel::normalizedSubject("AW : Sv: İlt: Termin"), "termin");
}

TEST(ConversationModel, TheMemoryStartsOverWithoutChangingResults)
{
    const QString before = ConversationModel::normalizedSubject("Re: Stays the same");
    // 20100 different subjects are more than the memory may hold, so it has to drop entries on the
    // way. The check is an upper limit because the memory is shared and other tests may have added
    // to it.
    for (int i = 0; i < 20100; ++i)
        ConversationModel::normalizedSubject(QStringLiteral("Re: subject %1").arg(i));
    EXPECT_LE(ConversationModel::rememberedSubjects(), 20001);
    // The entry made before the loop may be gone by now, so this result may be worked out afresh
    // and has to match.
    EXPECT_EQ(ConversationModel::normalizedSubject("Re: Stays the same"), before);
    // Many threads at once see the same answers.
    QList<QFuture<QString>> runs;
    // Each run goes through the same 500 subjects six times, so the runs read and add the same
    // entries together. The last index is 2999, and 2999 % 500 = 499.
    for (int t = 0; t < 4; ++t)
        runs.append(QtConcurrent::run([] {
            QString last;
            for (int i = 0; i < 3000; ++i)
                last = ConversationModel::normalizedSubject(QStringLiteral("Fwd: shared %1").arg(i % 500));
            return last;
        }));
    // Asking for the result waits for the run to end, so none is still working when the test
    // returns.
    for (auto &run : runs)
        EXPECT_EQ(run.result(), "shared 499");
}

TEST(ConversationModel, ReplyLinks)
{
    EXPECT_TRUE(ConversationModel::threads({}, ownAddresses).isEmpty());
    struct Case {
        const char *name;
        const char *original;
        const char *reply;
        bool joins;
    };
    // A reply link needs related subjects as well. They are compared in normalised form, where
    // "report" is contained in "report for may"; an empty subject fits any original here, while
    // "lunch?" does not fit "report".
    const Case cases[] = {
        {"equal subjects", "Report", "Re: Report", true},
        {"one contains the other", "Report", "Re: Report for May", true},
        {"an empty subject", "Report", "", true},
        {"an unrelated subject", "Report", "Lunch?", false},
    };
    for (const auto &c : cases) {
        // Different people on each side, so only the reply link can join them.
        const auto got = threaded({{"1", 1, c.original, "ann@x.example", {"me@own.example"}, "<a>"},
                                   {"2", 2, c.reply, "bob@y.example", {"cy@z.example"}, nullptr, "<a>"}});
        EXPECT_EQ(got.size(), c.joins ? 1 : 2) << c.name;
    }
    // A reply link joins across accounts; the later of two equal Message-IDs is the one answered.
    EXPECT_EQ(threaded({{"1", 1, "Plan", "ann@x.example", {}, "<a>", nullptr, "a"},
                        {"2", 2, "Re: Plan", "bob@y.example", {}, nullptr, "<a>", "b"}})
                  .size(),
              1);
    // Message 3 answers "<dup>", which both 1 and 2 carry. It goes with 2, and that pair is listed
    // first because 3 is the newest message.
    EXPECT_EQ(threaded({{"1", 1, "Old", "ann@x.example", {"q@q.example"}, "<dup>"},
                        {"2", 2, "New", "bob@y.example", {"r@r.example"}, "<dup>"},
                        {"3", 3, "Re: New", "cy@z.example", {"s@s.example"}, nullptr, "<dup>"}}),
              QList<QStringList>({{"2", "3"}, {"1"}}));
}

// Own addresses are left out before participants are compared. In the last case, 1 starts a
// cluster with ann and 2 one with bob. Message 3 has ann and cy, which contains ann, so it joins
// the first cluster and widens it to both; 4 has only ann and fits there too.
TEST(ConversationModel, SubjectGroupsByParticipants)
{
    // Subset joins; each side with someone the other lacks stays apart.
    EXPECT_EQ(threaded({{"1", 1, "Trip", "ann@x.example", {"me@own.example"}},
                        {"2", 2, "Trip", "ann@x.example", {"me@own.example", "bob@y.example"}}})
                  .size(),
              1);
    // The shared own address does not count as common ground. That leaves ann against bob, and
    // neither side contains the other.
    EXPECT_EQ(threaded({{"1", 1, "Trip", "ann@x.example", {"me@own.example"}},
                        {"2", 2, "Trip", "bob@y.example", {"me@own.example"}}})
                  .size(),
              2);
    // Not across accounts.
    EXPECT_EQ(threaded({{"1", 1, "Trip", "ann@x.example", {}, nullptr, nullptr, "a"},
                        {"2", 2, "Trip", "ann@x.example", {}, nullptr, nullptr, "b"}})
                  .size(),
              2);
    // Mail only among the user's own addresses never joins by subject.
    EXPECT_EQ(threaded({{"1", 1, "Note", "me@own.example", {"me2@own.example"}},
                        {"2", 2, "Note", "me2@own.example", {"me@own.example"}}})
                  .size(),
              2);
    // A later entry joins the first cluster that takes it, and the cluster grows.
    EXPECT_EQ(threaded({{"1", 1, "Trip", "ann@x.example", {"me@own.example"}},
                        {"2", 2, "Trip", "bob@y.example", {"me@own.example"}},
                        {"3", 3, "Trip", "ann@x.example", {"cy@z.example"}},
                        {"4", 4, "Trip", "ann@x.example", {}}}),
              QList<QStringList>({{"1", "3", "4"}, {"2"}}));
}

TEST(ConversationModel, OrderWithinAndAcrossConversations)
{
    // Messages a and b have the same time, so the id decides and a comes first, although it
    // answers b. Conversations rank by their newest message: 9 for z, 5 for the Plan group, 3 for
    // y. The group's oldest message, at 1, does not push it below y.
    const auto got = threaded({{"b", 5, "Plan", "ann@x.example", {}, "<p>"},
                               {"a", 5, "Re: Plan", "ann@x.example", {}, nullptr, "<p>"},
                               {"c", 1, "Plan", "ann@x.example", {}, nullptr, "<p>"},
                               {"z", 9, "Other", "zed@q.example"},
                               {"y", 3, "Third", "yan@q.example"}});
    EXPECT_EQ(got, QList<QStringList>({{"z"}, {"c", "a", "b"}, {"y"}}));
    const auto conversations = ConversationModel::threads(messages({{"1", 1}, {"2", 2}}), ownAddresses);
    // The same mail given in reverse has to produce equal conversations with equal hashes, so a
    // result does not depend on the order in which messages arrive.
    EXPECT_EQ(conversations, ConversationModel::threads(messages({{"2", 2}, {"1", 1}}), ownAddresses));
    EXPECT_EQ(qHash(conversations.first()), qHash(ConversationModel::threads(messages({{"2", 2}, {"1", 1}}), ownAddresses).first()));
    // The messages of a finished conversation have to pass the model's own order check: by date,
    // then by id.
    EXPECT_TRUE(ConversationModel::isConversationOrder(conversations.first().messages));
}
