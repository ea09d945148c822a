/*
 * Checks the functions that turn the responses of one command into a result and a list of events.
 * Response lines are written by hand, parsed by ImapParser and passed to a read function; no
 * connection is involved. The common rule is that data the command asked for goes into the value,
 * while changes it did not ask for become events carrying the name of the mailbox they concern.
 * The events are compared as short text built by kinds(), the fetched messages as text built by
 * messages().
 */
#include "platform/imap/ImapAnswers.h"
#include "platform/imap/ImapParser.h"

#include <gtest/gtest.h>

using namespace qb::imap;

namespace {

// The untagged responses of an answer, one line each.
std::vector<ImapResponse> lines(const QByteArrayList &text)
{
    // The parser wants complete responses, so each line gets back the CRLF that the tests leave
    // out.
    std::vector<ImapResponse> out;
    for (const auto &l : text)
        out.push_back(ImapParser::parse(l + "\r\n"));
    return out;
}

// Writes events as text such as "Expunge 1, Fetch 7". A Fetch shows its UID, or stands bare when
// the server sent none; a Vanished shows its set, and the others show their number.
QString kinds(const std::vector<ImapEvent> &events)
{
    // Indexed by the numeric value of ImapEvent::Kind, so the names must keep the order of that
    // enum and a new kind needs an entry at the same position.
    static const char *names[] = {"Exists", "Expunge", "Vanished", "Fetch", "Recent", "Flags",
                                  "Bye",    "Alert",   "Capability", "Reconnected"};
    QStringList out;
    for (const auto &e : events) {
        QString s = QString::fromLatin1(names[int(e.kind)]);
        if (e.kind == ImapEvent::Kind::Fetch && e.fetch.uid)
            s += QLatin1Char(' ') + QString::number(*e.fetch.uid);
        else if (e.kind == ImapEvent::Kind::Vanished)
            s += QLatin1Char(' ') + QString::fromLatin1(e.vanished.toImapString());
        else if (e.kind != ImapEvent::Kind::Fetch)
            s += QLatin1Char(' ') + QString::number(e.number);
        out << s;
    }
    return out.join(QStringLiteral(", "));
}

// "uid@sequence" per message, in order.
QString messages(const std::vector<ImapMessageInfo> &msgs)
{
    QStringList out;
    for (const auto &m : msgs)
        out << (m.uid ? QString::number(*m.uid) : QStringLiteral("-")) + QLatin1Char('@') + QString::number(m.sequence);
    return out.join(QStringLiteral(", "));
}

// An expunge renumbers messages already read. In the first case UID 20 arrives as number 2, "1
// EXPUNGE" lowers it to 1, and UID 30 then arrives as the new number 2. When number 3 itself is
// expunged, UID 30 is dropped and UID 31 moves from 4 to 3.
TEST(ImapAnswers, FetchKeepsWhatWasAskedKeyedByUidAndFollowsRemovals)
{
    const auto uidSet = [](QList<quint32> ids) { return MessageIdentifierSet::uids(ids); };
    struct Case {
        const char *name;
        MessageIdentifierSet requested;
        QByteArrayList answer;
        QString messages;
        QString events;
        // Stays empty for the cases in which no requested UID is reported as vanished.
        QByteArray vanished = {};
    } cases[] = {
        {"an expunge between two answers moves the later sequence numbers", uidSet({20, 30}),
         {"* 2 FETCH (UID 20 FLAGS ())", "* 1 EXPUNGE", "* 2 FETCH (UID 30 FLAGS ())"},
         QStringLiteral("20@1, 30@2"), QStringLiteral("Expunge 1")},
        {"answers split over two responses are one message", uidSet({6}),
         {"* 1 FETCH (UID 6 FLAGS (\\Seen))", "* 1 FETCH (RFC822.SIZE 5 UID 6)"}, QStringLiteral("6@1"), QString()},
        {"a flag change of another message is an event (Cyrus, Dovecot with QRESYNC)", uidSet({6}),
         {"* 1 FETCH (UID 6 ENVELOPE (NIL \"s\" NIL NIL NIL NIL NIL NIL NIL NIL) FLAGS ())",
          "* 2 FETCH (UID 7 FLAGS (\\Flagged))"},
         QStringLiteral("6@1"), QStringLiteral("Fetch 7")},
        {"a flag change without a UID is an event", uidSet({6}),
         {"* 4 FETCH (FLAGS (\\Seen))", "* 1 FETCH (UID 6 FLAGS ())"}, QStringLiteral("6@1"), QStringLiteral("Fetch")},
        {"the message the server adds to n:* beyond its highest UID is not kept",
         MessageIdentifierSet::uidRange(9, MessageIdentifierSet::Star), {"* 3 FETCH (UID 8 FLAGS ())"}, QString(),
         QStringLiteral("Fetch 8")},
        {"a message expunged after its answer is left out", uidSet({30, 31}),
         {"* 3 FETCH (UID 30 FLAGS ())", "* 4 FETCH (UID 31 FLAGS ())", "* 3 EXPUNGE"}, QStringLiteral("31@3"),
         QStringLiteral("Expunge 3")},
        {"a message that vanished after its answer is left out", uidSet({5, 6}),
         {"* 1 FETCH (UID 5 FLAGS ())", "* 2 FETCH (UID 6 FLAGS ())", "* VANISHED 5,40"}, QStringLiteral("6@2"),
         QStringLiteral("Vanished 5,40"), "5"},
        {"VANISHED (EARLIER) answers the fetch and is no event", uidSet({1, 2, 3, 4}),
         {"* VANISHED (EARLIER) 1:2", "* 3 FETCH (UID 3 FLAGS () MODSEQ (9))", "* 5 EXISTS"}, QStringLiteral("3@3"),
         QStringLiteral("Exists 5"), "1:2"},
        {"sequence sets are keyed by sequence number", MessageIdentifierSet::sequenceRange(2, 3),
         {"* 2 FETCH (FLAGS ())", "* 3 FETCH (FLAGS (\\Seen))", "* 2 FETCH (RFC822.SIZE 9)", "* 9 FETCH (FLAGS ())"},
         QStringLiteral("-@2, -@3"), QStringLiteral("Fetch")},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto untagged = lines(c.answer);
        const auto a = readFetch(untagged, c.requested, QStringLiteral("INBOX"));
        EXPECT_EQ(messages(a.value.messages), c.messages);
        EXPECT_EQ(kinds(a.events), c.events);
        // The value keeps just the requested UIDs: of "VANISHED 5,40" with 5 and 6 asked for, 5
        // remains, while the event carries the whole set. An EARLIER set goes to the value alone.
        EXPECT_EQ(a.value.vanished.toImapString(), c.vanished);
        for (const auto &e : a.events)
            EXPECT_EQ(e.mailbox, QStringLiteral("INBOX"));
    }

    // Split answers merge their items.
    auto untagged = lines({"* 1 FETCH (UID 6 FLAGS (\\Seen))", "* 1 FETCH (RFC822.SIZE 5 UID 6)"});
    const auto merged = readFetch(untagged, uidSet({6}), QString()).value.messages;
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].size, 5u);
    // The second response carries no FLAGS, and that absence must not clear the flags read from
    // the first.
    EXPECT_TRUE(merged[0].flags->contains(ImapFlag::seen()));
}

TEST(ImapAnswers, SelectWithQresyncLeavesThePreviousMailboxsChangesToIt)
{
    auto untagged = lines({"* VANISHED 5", "* 4 FETCH (UID 9 FLAGS (\\Seen))",
                           "* OK [CLOSED] Previous mailbox closed",
                           "* FLAGS (\\Seen \\Deleted $Label)", "* 3 EXISTS", "* 0 RECENT",
                           "* OK [UIDVALIDITY 77] UIDs valid", "* OK [UIDNEXT 12] Predicted next UID",
                           "* OK [HIGHESTMODSEQ 900] Highest", "* OK [PERMANENTFLAGS (\\Seen \\*)] Limited",
                           "* VANISHED (EARLIER) 8", "* 1 FETCH (UID 2 FLAGS (\\Seen) MODSEQ (850))"});
    const auto tagged = ImapParser::parse("A3 OK [READ-WRITE] Select completed\r\n");
    // The [CLOSED] line divides the answer: what comes before it belongs to INBOX, the mailbox
    // being left, and what follows describes Archive. So UID 5 and UID 9 become events, while UID
    // 8 and UID 2 go into the select result.
    const auto a = readSelect(untagged, tagged, false, QStringLiteral("Archive"), QStringLiteral("INBOX"));
    const ImapSelectInfo &info = a.value;
    EXPECT_EQ(info.vanished.toImapString(), "8");
    ASSERT_EQ(info.changed.size(), 1u);
    EXPECT_EQ(info.changed[0].uid, 2u);
    EXPECT_EQ(info.exists, 3u);
    EXPECT_EQ(info.uidValidity, 77u);
    EXPECT_EQ(info.uidNext, 12u);
    EXPECT_EQ(info.highestModSeq, 900u);
    // The \* among the permanent flags is what permits new keywords.
    EXPECT_TRUE(info.allowsNewKeywords());
    EXPECT_FALSE(info.readOnly);
    EXPECT_EQ(kinds(a.events), QStringLiteral("Vanished 5, Fetch 9"));
    for (const auto &e : a.events)
        EXPECT_EQ(e.mailbox, QStringLiteral("INBOX"));

    // Without UIDNEXT (Courier) it is absent, not 0; without [CLOSED] all is the new mailbox's.
    untagged = lines({"* 2 EXISTS", "* OK [UIDVALIDITY 5] ok"});
    const auto courier = readSelect(untagged, ImapParser::parse("A4 OK [READ-ONLY] done\r\n"), false,
                                    QStringLiteral("INBOX"), QString());
    EXPECT_FALSE(courier.value.uidNext);
    EXPECT_EQ(courier.value.exists, 2u);
    // Read-only comes from the [READ-ONLY] code of the tagged line here, as the flag passed in is
    // false in both calls.
    EXPECT_TRUE(courier.value.readOnly);
    EXPECT_TRUE(courier.events.empty());
}

// Repeated sequence numbers are separate messages and must not be merged, because every expunge
// moves the later ones down. "3, 3, 5" removes the messages that were 3, 4 and 7 before the
// command.
TEST(ImapAnswers, ExpungeNamesSequenceNumbersOrVanishedUids)
{
    struct Case {
        QByteArrayList answer;
        QList<quint32> sequence;
        QByteArray uids;
        QString events;
    } cases[] = {
        {{"* 3 EXPUNGE", "* 3 EXPUNGE", "* 5 EXPUNGE"}, {3, 3, 5}, "", QStringLiteral("Expunge 3, Expunge 3, Expunge 5")},
        {{"* VANISHED 405,407:410"}, {}, "405,407:410", QStringLiteral("Vanished 405,407:410")},
        {{"* 1 FETCH (UID 2 FLAGS (\\Seen))", "* VANISHED 3"}, {}, "3", QStringLiteral("Fetch 2, Vanished 3")},
        {{}, {}, "", QString()},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.answer.join(' ').toStdString());
        auto untagged = lines(c.answer);
        const auto a = readExpunge(untagged, QStringLiteral("INBOX"));
        EXPECT_EQ(a.value.sequenceNumbers, c.sequence);
        EXPECT_EQ(a.value.uids.toImapString(), c.uids);
        EXPECT_EQ(kinds(a.events), c.events);
    }
}

TEST(ImapAnswers, OtherAnswersKeepTheirDataAndPassChangesOn)
{
    auto untagged = lines({"* STATUS Archive (MESSAGES 1)", "* 7 EXISTS", "* STATUS inbox (MESSAGES 4 UIDNEXT 9)",
                           "* STATUS Sent (MESSAGES 2)"});
    // The name is matched without regard to case, so "inbox" answers for INBOX, and the status
    // lines of other mailboxes yield neither data nor events. The EXISTS belongs to Drafts, the
    // selected mailbox, not to the one asked about.
    const auto st = readStatus(untagged, "INBOX", QStringLiteral("Drafts"));
    EXPECT_EQ(st.value.messages, 4u);
    EXPECT_EQ(st.value.uidNext, 9u);
    EXPECT_EQ(kinds(st.events), QStringLiteral("Exists 7"));
    EXPECT_EQ(st.events[0].mailbox, QStringLiteral("Drafts"));

    untagged = lines({"* SEARCH 9 3", "* 2 EXPUNGE", "* SEARCH 3 1"});
    const auto found = readSearch(untagged, QString());
    // Several SEARCH lines are joined, sorted and freed of duplicates: 9 3 and 3 1 give 1, 3, 9.
    EXPECT_EQ(found.value, (QList<quint32>{1, 3, 9}));
    EXPECT_EQ(kinds(found.events), QStringLiteral("Expunge 2"));

    untagged = lines({"* ESEARCH (TAG \"A1\") UID COUNT 9 ALL 1:9", "* ESEARCH (TAG \"A7\") UID COUNT 2 ALL 3:4"});
    // The TAG picks the answer of this command; the one for A1 is passed over.
    EXPECT_EQ(readExtendedSearch(untagged, "A7", QString()).value.count, 2u);

    untagged = lines({"* LIST (\\Sent) \"/\" Sent", "* LIST () \"/\" Work", "* 1 RECENT"});
    // With true, Work is left out because it has no special-use attribute.
    const auto listed = readList(untagged, true, QString());
    ASSERT_EQ(listed.value.size(), 1);
    EXPECT_EQ(listed.value[0].name, "Sent");
    EXPECT_EQ(kinds(listed.events), QStringLiteral("Recent 1"));

    untagged = lines({"* OK [COPYUID 38505 304,319:320 3956:3958] moved", "* 2 EXPUNGE"});
    const auto copied = readCopyUid(untagged, ImapParser::parse("A9 OK done\r\n"));
    ASSERT_TRUE(copied);
    // The code is found in an untagged OK although the tagged line has none, as happens with MOVE.
    // The sets pair up in order: 304 with 3956, 319 with 3957, 320 with 3958.
    EXPECT_EQ(copied->pairs().size(), 3);
    EXPECT_EQ(readAppendUid(ImapParser::parse("A1 OK [APPENDUID 9 77] ok\r\n"))->uids.toImapString(), "77");
    EXPECT_FALSE(readAppendUid(ImapParser::parse("A1 OK [APPENDUID 9] ok\r\n")));
}

} // namespace
