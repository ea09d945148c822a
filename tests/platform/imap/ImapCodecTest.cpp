/*
 * Checks the layers that turn raw IMAP bytes into values, without a server. ImapResponseReader
 * cuts a byte stream into complete responses and holds to a size limit; ImapParser turns one such
 * response into an ImapResponse; the value types for flags, UID sets, mailbox names, addresses and
 * body parts then decode or rewrite their share. Tests mostly run tables of wire text and expected
 * values. Malformed input has to end in ImapDecodingError, while an answer over the limit is
 * marked oversize and the stream goes on. The last test covers which host names count as loopback.
 */
#include "platform/imap/ImapErrors.h"
#include "platform/imap/ImapParser.h"
#include "platform/imap/ImapResponseReader.h"
#include "platform/imap/ImapSettings.h"
#include "platform/mime/MimeMessage.h"

#include <gtest/gtest.h>

using namespace qb::imap;

namespace {

// Feeds the stream in pieces of the given size and drains the reader after each one, as a socket
// would deliver it. The last piece is shortened to what is left. The chunk must be above zero, or
// the loop would not advance; an empty stream gives no frames.
QList<ImapResponseReader::Frame> frames(const QByteArray &stream, qsizetype chunk, qint64 limit = 1 << 20)
{
    ImapResponseReader r(limit);
    QList<ImapResponseReader::Frame> out;
    for (qsizetype i = 0; i < stream.size(); i += chunk) {
        r.append(QByteArrayView(stream).sliced(i, std::min(chunk, stream.size() - i)));
        while (auto f = r.next())
            out.append(*f);
    }
    return out;
}

TEST(ImapResponseReader, FramesLinesAndLiteralsWhateverTheChunking)
{
    // The literal of 11 bytes is "ab", CRLF, "{3}", CRLF, "cd". Its middle looks like the
    // announcement of another literal, so the reader has to count bytes and not search the content
    // for line ends. The second FETCH has a literal of length zero.
    const QByteArray stream = "* OK ready\r\n"
                              "* 1 FETCH (UID 5 BODY[] {11}\r\nab\r\n{3}\r\ncd FLAGS (\\Seen))\r\n"
                              "* 2 FETCH (BODY[1] {0}\r\n)\r\n"
                              "A1 OK done\r\n";
    // Pieces of one byte split every CRLF and every length, so the reader must keep its state
    // between appends.
    for (qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(7), qsizetype(64), stream.size()}) {
        SCOPED_TRACE(chunk);
        const auto f = frames(stream, chunk);
        ASSERT_EQ(f.size(), 4);
        EXPECT_EQ(f[0].bytes, "* OK ready\r\n");
        EXPECT_EQ(f[1].bytes, "* 1 FETCH (UID 5 BODY[] {11}\r\nab\r\n{3}\r\ncd FLAGS (\\Seen))\r\n");
        EXPECT_EQ(f[3].bytes, "A1 OK done\r\n");
        const auto r = ImapParser::parse(f[1].bytes);
        ASSERT_EQ(r.fetch.sections.size(), 1);
        EXPECT_EQ(*r.fetch.sections[0].data, "ab\r\n{3}\r\ncd");
        EXPECT_EQ(r.fetch.uid, 5u);
    }
}

TEST(ImapResponseReader, OversizeAnswerIsSkippedAndTheStreamStaysInStep)
{
    const QByteArray big(5000, 'x');
    const QByteArray stream = "* 1 FETCH (BODY[] {5000}\r\n" + big + ")\r\n* 2 FETCH (UID 9 FLAGS ())\r\n"
                              + "* 3 FETCH (X " + QByteArray(3000, 'y') + ")\r\nA7 OK fine\r\n";
    for (qsizetype chunk : {qsizetype(1), qsizetype(100), stream.size()}) {
        SCOPED_TRACE(chunk);
        // With a limit of 1000, both the literal of 5000 bytes and the plain line of more than
        // 3000 are too large. Each still yields one frame, so the four responses keep their places
        // and the two small ones around them parse normally.
        const auto f = frames(stream, chunk, 1000);
        ASSERT_EQ(f.size(), 4);
        EXPECT_TRUE(f[0].oversize);
        // The beginning of an oversize response is kept, which lets a caller see what kind of
        // answer was dropped.
        EXPECT_TRUE(f[0].bytes.startsWith("* 1 FETCH"));
        EXPECT_FALSE(f[1].oversize);
        EXPECT_EQ(ImapParser::parse(f[1].bytes).fetch.uid, 9u);
        EXPECT_TRUE(f[2].oversize);
        EXPECT_EQ(ImapParser::tagOf(f[3].bytes), "A7");
    }
}

// A server that never ends its line, or announces a literal far beyond the
// limit and then streams it, costs no more memory than the limit.
TEST(ImapResponseReader, EndlessLineAndHugeLiteralKeepTheBufferSmall)
{
    const QByteArray chunk(64 * 1024, 'z');
    const QByteArray starts[] = {"* OK ", "* 1 FETCH (BODY[] {4294967295}\r\n"};
    for (const auto &start : starts) {
        SCOPED_TRACE(start.constData());
        ImapResponseReader r(100 * 1024);
        r.append(start);
        // The literal too large for the limit fails its command when announced.
        const auto told = r.next();
        // Only the start that announces a literal gives a frame here. The unfinished "* OK " line
        // gives none, neither now nor after it has grown past the limit, since its end never
        // comes.
        EXPECT_EQ(told.has_value(), start.endsWith("}\r\n"));
        qint64 most = 0;
        // 160 pieces of 64 KiB make 10 MiB, a hundred times the limit of 100 KiB.
        for (int i = 0; i < 160; ++i) { // 10 MiB
            r.append(chunk);
            EXPECT_FALSE(r.next());
            most = std::max(most, r.buffered());
        }
        // The bound is above the limit because a whole piece is taken in before next() can discard
        // it: 100 KiB and 64 KiB, with some room left.
        EXPECT_LE(most, 200 * 1024);
    }
}

// Only a "{n}" where the grammar allows a string starts a literal: the text
// of a status response or a continuation runs to the end of its line.
TEST(ImapResponseReader, BracedNumberEndingStatusTextIsText)
{
    struct Case {
        QByteArray stream;
        QByteArrayList frames;
    } cases[] = {
        {"* OK text {2}\r\nA1 OK done\r\n", {"* OK text {2}\r\n", "A1 OK done\r\n"}},
        {"A1 NO [ALERT] quota {5}\r\n* 1 EXISTS\r\n", {"A1 NO [ALERT] quota {5}\r\n", "* 1 EXISTS\r\n"}},
        {"+ send {3}\r\n* BYE over {9}\r\n", {"+ send {3}\r\n", "* BYE over {9}\r\n"}},
        {"* ok [READ-WRITE] {1}\r\nA2 OK x\r\n", {"* ok [READ-WRITE] {1}\r\n", "A2 OK x\r\n"}},
        // Where a string may stand, it is still a literal.
        {"* 1 FETCH (BODY[] {2}\r\nab)\r\n", {"* 1 FETCH (BODY[] {2}\r\nab)\r\n"}},
        {"* LIST () \"/\" {3}\r\nabc\r\n", {"* LIST () \"/\" {3}\r\nabc\r\n"}},
        {"* NO [BADCHARSET ({5}\r\nUTF-8)] no\r\n", {"* NO [BADCHARSET ({5}\r\nUTF-8)] no\r\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stream.toStdString());
        // Both ways of feeding must agree: whether "{2}" is text depends on what stands earlier in
        // the line, and that must still be known when the bytes come singly.
        for (qsizetype chunk : {qsizetype(1), c.stream.size()}) {
            QByteArrayList got;
            for (const auto &f : frames(c.stream, chunk))
                got << f.bytes;
            EXPECT_EQ(got, c.frames);
        }
    }
    // The parser has to make the same distinction as the reader, or it would look for two bytes of
    // literal that are not in the frame.
    EXPECT_EQ(ImapParser::parse("* OK text {2}\r\n").text, QStringLiteral("text {2}"));
}

// A literal announced larger than it can be fails its command at once, not
// after waiting for bytes that never come: over the limit it is handed out
// as oversize when announced (and read past), over the message's own size it
// is a decoding error. A size inside a quoted string is text.
TEST(ImapResponseReader, ALiteralThatCannotBeWhatItSaysFailsWhenAnnounced)
{
    const QByteArray body(1291, 'b');
    // Two bounds are told apart here. 60000000 lies under 64 << 20, which is 67108864, so only the
    // known message size of 1291 can expose it, and that is a decoding error. It lies over 1 <<
    // 20, which is 1048576, so with that limit and no contradicting size the response is merely
    // oversize.
    struct Case {
        const char *name;
        QByteArray stream;
        qint64 limit;
        bool decodingError;
        bool oversize;
        std::optional<quint64> commandsSize = {};   // the message size the commands in flight know
    } cases[] = {
        {"over the message's size", "* 1 FETCH (UID 5 RFC822.SIZE 1291 BODY[] {60000000}\r\n" + body, 64 << 20,
         true, false},
        {"over the limit", "* 1 FETCH (UID 5 BODY[] {60000000}\r\n" + body, 1 << 20, false, true},
        {"a size in a quoted subject", "* 1 FETCH (ENVELOPE (\"x\" \"( RFC822.SIZE 9\") BODY[] {1291}\r\n" + body +
                                           ")\r\n",
         1 << 20, false, false},
        {"within the size", "* 1 FETCH (RFC822.SIZE 1291 BODY[] {1291}\r\n" + body + ")\r\n", 1 << 20, false,
         false},
        // A part fetched alone carries no size: the commands' stands in.
        {"a part over its commands' message size", "* 1 FETCH (UID 5 BODY[1] {60000000}\r\n" + body, 64 << 20,
         true, false, 1291},
        {"a part within its commands' message size", "* 1 FETCH (UID 5 BODY[1] {1291}\r\n" + body + ")\r\n",
         64 << 20, false, false, 1291},
        {"the response's own size before the commands'", "* 1 FETCH (RFC822.SIZE 60000000 BODY[] {60000000}\r\n",
         1 << 20, false, true, 1291},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImapResponseReader r(c.limit);
        r.setMessageSize(c.commandsSize);
        r.append(c.stream);
        if (c.decodingError) {
            // The stream has only 1291 of the 60000000 bytes, so the error must come from the
            // announcement alone. The reader is not used again after it throws.
            EXPECT_THROW(r.next(), ImapDecodingError);
            continue;
        }
        const auto f = r.next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->oversize, c.oversize);
        EXPECT_TRUE(f->bytes.startsWith("* 1 FETCH"));
    }

    // Told early, the response is read past all the same and told once.
    ImapResponseReader r(1000);
    r.append("* 1 FETCH (BODY[] {5000}\r\n");
    const auto early = r.next();
    ASSERT_TRUE(early);
    EXPECT_TRUE(early->oversize);
    // These 5000 bytes and the closing line belong to the response already reported. They are
    // consumed without a second frame, so the next one handed out is A7.
    r.append(QByteArray(5000, 'x') + ")\r\nA7 OK fine\r\n");
    const auto after = r.next();
    ASSERT_TRUE(after);
    EXPECT_EQ(ImapParser::tagOf(after->bytes), "A7");
    EXPECT_FALSE(r.next());
}

TEST(ImapResponseReader, AbsurdLiteralLengthIsADecodingError)
{
    ImapResponseReader r;
    // The number exceeds 64 bits, whose highest value is 18446744073709551615. A length that can't
    // be held can't be skipped either, so this is an error and not an oversize frame.
    r.append("* 1 FETCH (BODY[] {99999999999999999999}\r\n");
    EXPECT_THROW(r.next(), ImapDecodingError);
}

TEST(ImapParser, StatusResponsesAndCodes)
{
    // A response code is split at its first space: "UIDVALIDITY 3857529045" gives the name and one
    // argument, while the arguments of COPYUID and PERMANENTFLAGS stay together as raw text for
    // later readers. A line without brackets has an empty code, and a continuation has no status.
    struct Case {
        QByteArray line;
        ImapResponse::Kind kind;
        ImapResponse::Status status;
        QByteArray code;
        QByteArray codeArgs;
        QString text;
    } cases[] = {
        {"* OK [UIDVALIDITY 3857529045] UIDs valid\r\n", ImapResponse::Kind::Untagged, ImapResponse::Status::Ok,
         "UIDVALIDITY", "3857529045", QStringLiteral("UIDs valid")},
        {"A2 OK [COPYUID 38505 304,319:320 3956:3958] Done\r\n", ImapResponse::Kind::Tagged,
         ImapResponse::Status::Ok, "COPYUID", "38505 304,319:320 3956:3958", QStringLiteral("Done")},
        {"* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Limited\r\n", ImapResponse::Kind::Untagged,
         ImapResponse::Status::Ok, "PERMANENTFLAGS", "(\\Deleted \\Seen \\*)", QStringLiteral("Limited")},
        {"A3 NO [TRYCREATE] No such mailbox\r\n", ImapResponse::Kind::Tagged, ImapResponse::Status::No, "TRYCREATE",
         "", QStringLiteral("No such mailbox")},
        {"A4 BAD Error in IMAP command\r\n", ImapResponse::Kind::Tagged, ImapResponse::Status::Bad, "", "",
         QStringLiteral("Error in IMAP command")},
        {"* BYE Server shutting down\r\n", ImapResponse::Kind::Untagged, ImapResponse::Status::Bye, "", "",
         QStringLiteral("Server shutting down")},
        {"+ idling\r\n", ImapResponse::Kind::Continuation, ImapResponse::Status::None, "", "", QStringLiteral("idling")},
        {"* NO [ALERT] System busy\r\n", ImapResponse::Kind::Untagged, ImapResponse::Status::No, "ALERT", "",
         QStringLiteral("System busy")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto r = ImapParser::parse(c.line);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.codeArgs, c.codeArgs);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(ImapParser, UntaggedData)
{
    auto r = ImapParser::parse("* CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN X-GM-EXT-1\r\n");
    EXPECT_EQ(r.data, ImapResponse::Data::Capability);
    // Names are stored in upper case, so IMAP4rev1 becomes IMAP4REV1.
    EXPECT_EQ(r.capabilities, (QByteArrayList{"IMAP4REV1", "LITERAL+", "AUTH=PLAIN", "X-GM-EXT-1"}));

    r = ImapParser::parse("* 23 EXISTS\r\n");
    EXPECT_EQ(r.data, ImapResponse::Data::Exists);
    EXPECT_EQ(r.number, 23u);

    r = ImapParser::parse("* LIST (\\HasNoChildren \\Sent \\X-Odd) \"/\" \"Sent &AOQ-\"\r\n");
    EXPECT_EQ(r.data, ImapResponse::Data::List);
    EXPECT_TRUE(hasAttribute(r.mailbox.attributes, MailboxAttribute::Sent));
    EXPECT_TRUE(hasAttribute(r.mailbox.attributes, MailboxAttribute::HasNoChildren));
    // An attribute the parser doesn't know is kept as text and not dropped.
    EXPECT_EQ(r.mailbox.otherAttributes, QStringList{QStringLiteral("\\X-Odd")});
    EXPECT_EQ(r.mailbox.name, "Sent &AOQ-");
    // The name stays as the server wrote it, which is what commands must send back; only
    // displayName() decodes &AOQ- to ä.
    EXPECT_EQ(r.mailbox.displayName(), QStringLiteral("Sent ä"));
    EXPECT_EQ(r.mailbox.delimiter, QChar(u'/'));

    // The literal may hold a quote that would end a quoted string. A NIL delimiter means a flat
    // hierarchy and is stored as absent.
    r = ImapParser::parse("* LIST (\\Noselect) NIL {5}\r\nA\"b c\r\n");
    EXPECT_EQ(r.mailbox.name, "A\"b c");
    EXPECT_FALSE(r.mailbox.delimiter);
    EXPECT_TRUE(hasAttribute(r.mailbox.attributes, MailboxAttribute::NoSelect));

    r = ImapParser::parse("* STATUS \"INBOX\" (MESSAGES 231 UIDNEXT 44292 UNSEEN 3 HIGHESTMODSEQ 90000000000)\r\n");
    EXPECT_EQ(r.statusData.messages, 231u);
    EXPECT_EQ(r.statusData.uidNext, 44292u);
    EXPECT_EQ(r.statusData.unseen, 3u);
    // Modification sequences need 64 bits; this one is far above the 32-bit maximum of 4294967295.
    EXPECT_EQ(r.statusData.highestModSeq, 90000000000ull);

    r = ImapParser::parse("* ESEARCH (TAG \"A5\") UID COUNT 4 MIN 2 MAX 900 ALL 2,10:11,900\r\n");
    EXPECT_EQ(r.data, ImapResponse::Data::ESearch);
    EXPECT_TRUE(r.esearchUid);
    EXPECT_EQ(r.esearch.count, 4u);
    EXPECT_EQ(r.esearch.all.toList(), (QList<quint32>{2, 10, 11, 900}));

    // The MODSEQ group at the end must not be read as further message numbers.
    r = ImapParser::parse("* SEARCH 2 84 882 (MODSEQ 917162500)\r\n");
    EXPECT_EQ(r.search, (QList<quint32>{2, 84, 882}));
    EXPECT_EQ(r.searchModSeq, 917162500u);

    r = ImapParser::parse("* VANISHED (EARLIER) 41,43:116\r\n");
    EXPECT_TRUE(r.vanishedEarlier);
    // One for 41 and 74 for 43 to 116, which makes 75.
    EXPECT_EQ(r.vanished.count(), 75u);

    // Flags and labels mix system names, plain atoms and quoted strings. Labels are decoded from
    // modified UTF-7, so &AOQ-x is read as äx, and the Gmail identifiers need the full 64 bits.
    r = ImapParser::parse("* 12 FETCH (FLAGS (\\Seen $Quillbox_4142 \\Recent) UID 99 MODSEQ (12121231000) "
                          "X-GM-MSGID 1278455344230334865 X-GM-THRID 1278455344230334865 "
                          "X-GM-LABELS (\\Inbox \\Sent Important \"Muy Importante\" &AOQ-x))\r\n");
    ASSERT_TRUE(r.fetch.flags);
    ASSERT_EQ(r.fetch.flags->size(), 3);
    EXPECT_EQ((*r.fetch.flags)[0].kind, ImapFlag::Kind::Seen);
    EXPECT_EQ((*r.fetch.flags)[1].text, QStringLiteral("$Quillbox_4142"));
    EXPECT_EQ((*r.fetch.flags)[2].kind, ImapFlag::Kind::Recent);
    EXPECT_EQ(r.fetch.modSeq, 12121231000ull);
    EXPECT_EQ(r.fetch.gmailMessageId, 1278455344230334865ull);
    EXPECT_EQ(*r.fetch.gmailLabels, (QStringList{QStringLiteral("\\Inbox"), QStringLiteral("\\Sent"),
                                                 QStringLiteral("Important"), QStringLiteral("Muy Importante"),
                                                 QStringLiteral("äx")}));
}

TEST(ImapParser, NamespacesWithTheirPrefixesDelimitersAndExtensions)
{
    // The three lists come in a fixed order: personal, other users, shared. The personal one is
    // compared in full, the others by their count, and NIL counts as an empty list. A namespace
    // without a hierarchy has no delimiter, which differs from an empty one.
    const struct {
        const char *line;
        QList<std::pair<QByteArray, std::optional<QChar>>> personal;
        qsizetype otherUsers;
        qsizetype shared;
    } cases[] = {
        {"* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n", {{"", QChar(u'/')}}, 0, 0},
        {"* NAMESPACE ((\"INBOX.\" \".\")) ((\"#Users.\" \".\")) ((\"#shared.\" \".\") (\"#public.\" \".\"))\r\n",
         {{"INBOX.", QChar(u'.')}}, 1, 2},
        // Extension data after the delimiter, a literal prefix, a flat namespace.
        {"* NAMESPACE ((\"\" \"/\" \"X-PARAM\" (\"FLAG1\" \"FLAG2\"))) NIL ((\"Public Folders/\" \"/\"))\r\n",
         {{"", QChar(u'/')}}, 0, 1},
        {"* NAMESPACE (({6}\r\nINBOX/ \"/\")) NIL NIL\r\n", {{"INBOX/", QChar(u'/')}}, 0, 0},
        {"* NAMESPACE ((\"\" NIL)) NIL NIL\r\n", {{"", std::nullopt}}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = ImapParser::parse(c.line);
        ASSERT_EQ(r.data, ImapResponse::Data::Namespace);
        QList<std::pair<QByteArray, std::optional<QChar>>> personal;
        for (const auto &n : r.namespaces.personal)
            personal.append({n.prefix, n.delimiter});
        EXPECT_EQ(personal, c.personal);
        EXPECT_EQ(r.namespaces.otherUsers.size(), c.otherUsers);
        EXPECT_EQ(r.namespaces.shared.size(), c.shared);
    }
    // In turn: the outer list is never closed, the prefix is not wrapped in a namespace of its
    // own, and only two of the three lists are present.
    for (const QByteArray bad : {"* NAMESPACE ((\"INBOX.\" \".\")\r\n", "* NAMESPACE (\"INBOX.\") NIL NIL\r\n",
                                 "* NAMESPACE NIL NIL\r\n"}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(ImapParser::parse(bad), ImapDecodingError);
    }
}

TEST(ImapParser, EnvelopeWithEncodedWordsGroupsAndNil)
{
    const QByteArray line =
        "* 1 FETCH (UID 7 INTERNALDATE \" 7-Jul-1996 02:44:25 -0700\" RFC822.SIZE 4286 ENVELOPE "
        "(\"Wed, 17 Jul 1996 02:23:25 -0700 (PDT)\" \"=?utf-8?q?Gr=C3=BC=C3=9Fe?= aus \\\"Berlin\\\"\" "
        "((\"=?iso-8859-1?q?J=F6rg?=\" NIL \"joerg\" \"example.com\")) NIL NIL "
        "((NIL NIL \"friends\" NIL)(\"Ann\" NIL \"ann\" \"example.org\")(NIL NIL NIL NIL)) NIL NIL "
        "\"<parent@x>\" \"<B27397-0100000@cac.washington.edu>\"))\r\n";
    // After date and subject the envelope holds From, Sender, Reply-To, To, Cc, Bcc, In-Reply-To
    // and Message-ID, told apart by position alone. A NIL must therefore still take up its place,
    // or the values behind it would shift.
    const auto r = ImapParser::parse(line);
    ASSERT_TRUE(r.fetch.envelope);
    const auto &e = *r.fetch.envelope;
    EXPECT_EQ(e.subject, QStringLiteral("Grüße aus \"Berlin\""));
    ASSERT_EQ(e.from.size(), 1);
    EXPECT_EQ(e.from[0].name, QStringLiteral("Jörg"));
    EXPECT_EQ(e.from[0].email(), QStringLiteral("joerg@example.com"));
    // A NIL Sender stays empty and is not filled in from the From.
    EXPECT_TRUE(e.sender.isEmpty());
    ASSERT_EQ(e.to.size(), 1); // group markers are not addresses
    EXPECT_EQ(e.to[0].email(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(e.messageId, QStringLiteral("<B27397-0100000@cac.washington.edu>"));
    EXPECT_EQ(e.inReplyTo, QStringLiteral("<parent@x>"));
    ASSERT_TRUE(e.parsedDate);
    // 02:23:25 at seven hours behind UTC is 09:23:25 UTC; the "(PDT)" comment has no effect. The
    // internal date below has a space in place of the day's first digit.
    EXPECT_EQ(e.parsedDate->toUTC(), QDateTime(QDate(1996, 7, 17), QTime(9, 23, 25), Qt::UTC));
    ASSERT_TRUE(r.fetch.internalDate);
    EXPECT_EQ(r.fetch.internalDate->toUTC(), QDateTime(QDate(1996, 7, 7), QTime(9, 44, 25), Qt::UTC));
    EXPECT_EQ(r.fetch.size, 4286u);
}

TEST(ImapParser, EnvelopeAddressesAsWritten)
{
    // Each list as the From, Sender and Reply-To of one envelope, once after
    // a From of the same bytes (which the Sender and Reply-To repeat) and
    // once after another From: read the same either way, as written. Each
    // address as "name|mailbox|host|email".
    const struct {
        QByteArray list;
        const char *read;
    } cases[] = {
        {"((\"Ann Lee\" NIL \"ann\" \"example.org\"))", "Ann Lee|ann|example.org|ann@example.org"},
        {"((NIL NIL \"ann\" \"example.org\"))", "|ann|example.org|ann@example.org"},
        {"((\"Lee, Ann \\\"AL\\\"\" NIL \"ann\" \"example.org\"))", "Lee, Ann \"AL\"|ann|example.org|ann@example.org"},
        {"((\"=?utf-8?q?J=C3=B6rg?=\" NIL \"joerg\" \"example.com\"))", "Jörg|joerg|example.com|joerg@example.com"},
        {"((\"Ann\" NIL \"ann\" NIL))", ""},   // a group's end, not an address
        {"((\"Ann\" NIL \"ann\" \"\"))", "Ann|ann||ann"},
        {"((\"Ann\" NIL NIL \"example.org\"))", "Ann||example.org|@example.org"},
        {"((NIL NIL \"a\\\\\\\"b\" \"example.org\"))", "|a\\\"b|example.org|a\\\"b@example.org"},
        {"((NIL NIL {3}\r\na@b \"example.org\"))", "|a@b|example.org|a@b@example.org"},
        {"((NIL NIL \"a\\\\b\" \"h\\\\x\"))", "|a\\b|h\\x|a\\b@h\\x"},
        {"((NIL NIL {2}\r\nab {3}\r\nxyz))", "|ab|xyz|ab@xyz"},
        {"((NIL NIL \"=?utf-8?q?j=C3=B6rg?=\" \"example.org\"))", "|jörg|example.org|jörg@example.org"},
        {"((NIL NIL \"ann\" \"b\xc3\xbc" "cher.example\"))", "|ann|bücher.example|ann@bücher.example"},
        {"((NIL NIL \"friends\" NIL)(\"Ann\" NIL \"ann\" \"example.org\")(NIL NIL NIL NIL))",
         "Ann|ann|example.org|ann@example.org"},
        {"((\"Ann\" NIL \"ann\" \"example.org\")(\"Bo\" NIL \"bo\" \"example.net\"))",
         "Ann|ann|example.org|ann@example.org; Bo|bo|example.net|bo@example.net"},
        {"((\"Ann\" NIL \"ann\" \"example.org\")  )", "Ann|ann|example.org|ann@example.org"},
        {"(({3}\r\nAnn NIL \"ann\" \"example.org\"))", "Ann|ann|example.org|ann@example.org"},
        {"NIL", ""},
    };
    // Puts the three lists into an otherwise fixed envelope. The check inside is EXPECT_TRUE
    // because an ASSERT can't be used in a function that returns a value; value_or() then keeps a
    // failed parse from dereferencing an empty optional.
    const auto envelope = [](const QByteArray &from, const QByteArray &sender, const QByteArray &replyTo) {
        const auto r = ImapParser::parse("* 1 FETCH (UID 3 ENVELOPE (NIL \"s\" " + from + ' ' + sender + ' ' + replyTo
                                         + " ((NIL NIL \"to\" \"x\")) NIL NIL NIL \"<id@x>\"))\r\n");
        EXPECT_TRUE(r.fetch.envelope);
        EXPECT_EQ(r.fetch.uid, 3u);
        return r.fetch.envelope.value_or(ImapEnvelope{});
    };
    const QByteArray other = "((\"Other\" NIL \"other\" \"example.net\"))";
    const auto described = [](const QList<ImapAddress> &list) {
        QStringList out;
        for (const ImapAddress &a : list)
            out.append(a.name + u'|' + a.mailbox() + u'|' + a.host() + u'|' + a.email());
        return out.join(QStringLiteral("; ")).toStdString();
    };
    const std::string otherRead = "Other|other|example.net|other@example.net";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        // The first envelope has a different From, so the list is read with nothing to repeat; the
        // second repeats it byte for byte. Comparing both with the same text shows that
        // recognising a repeat changes nothing in the result.
        const ImapEnvelope apart = envelope(other, c.list, c.list);
        const ImapEnvelope repeated = envelope(c.list, c.list, c.list);
        EXPECT_EQ(described(apart.from), otherRead);
        EXPECT_EQ(described(apart.sender), c.read);
        EXPECT_EQ(described(apart.replyTo), c.read);
        EXPECT_EQ(described(repeated.from), c.read);
        EXPECT_EQ(described(repeated.sender), c.read);
        EXPECT_EQ(described(repeated.replyTo), c.read);
        EXPECT_EQ(described(repeated.to), "|to|x|to@x");
        EXPECT_EQ(repeated.messageId, QStringLiteral("<id@x>"));
        EXPECT_EQ(repeated.from, apart.sender);
        // A Sender or Reply-To that only begins like the From is its own.
        if (c.list == "NIL")
            continue;
        // Inserting before the last parenthesis makes a list that begins with all the From's
        // addresses, and inserting at index 1 puts the new address in front. Both need an outer
        // pair of parentheses, which is why NIL is skipped.
        for (const QByteArray &longer : {QByteArray(c.list).insert(c.list.size() - 1, "(\"Cy\" NIL \"cy\" \"x\")"),
                                         QByteArray(c.list).insert(1, "(\"Cy\" NIL \"cy\" \"x\")")}) {
            const ImapEnvelope own = envelope(c.list, longer, other);
            // Reading the longer list after an unrelated From gives the reference. It must hold
            // one address more than the From, so a repeat may be assumed only when the whole list
            // matches.
            EXPECT_EQ(described(own.sender), described(envelope(other, longer, other).sender));
            EXPECT_EQ(own.sender.size(), own.from.size() + 1);
            EXPECT_EQ(described(own.replyTo), otherRead);
        }
    }
    // An envelope that breaks off in or after a repeat is still an error.
    for (const QByteArray cut : {"((\"A\" NIL \"a\" \"b\")) ((\"A\" NIL \"a\" \"b\"))",
                                 "((\"A\" NIL \"a\" \"b\")) ((\"A\" NIL \"a\""}) {
        SCOPED_TRACE(cut.toStdString());
        EXPECT_THROW(ImapParser::parse("* 1 FETCH (ENVELOPE (NIL \"s\" " + cut + "\r\n"), ImapDecodingError);
    }
    // Made from its parts, an address reads as the parser's.
    EXPECT_EQ(envelope(cases[0].list, other, other).from.value(0),
              ImapAddress(QStringLiteral("Ann Lee"), QStringLiteral("ann"), QStringLiteral("example.org")));
    // Rows 0 and 5 are taken by position, so a new row belongs at the end of the table. The empty
    // quoted host of row 5 compares equal to a null one.
    EXPECT_EQ(envelope(cases[5].list, other, other).from.value(0),
              ImapAddress(QStringLiteral("Ann"), QStringLiteral("ann"), QString()));
    EXPECT_EQ(ImapAddress(QString(), QStringLiteral("ann"), QString()).email(), QStringLiteral("ann"));
    // The 3 is the length of "ann", the place where mailbox and host divide. That place has to be
    // known, since a mailbox may itself contain the sign: "a@b" at example.org could not be split
    // correctly by searching for the first one. Without a host, email() leaves the sign off.
    EXPECT_EQ(ImapAddress(QString(), QStringLiteral("ann"), QString()), ImapAddress::joined(QString(), QStringLiteral("ann@"), 3));
    EXPECT_EQ(ImapAddress(QString(), QString(), QStringLiteral("x")).mailbox(), QString());
    EXPECT_EQ(ImapAddress(QString(), QString(), QStringLiteral("x")).host(), QStringLiteral("x"));
}

TEST(ImapParser, BodyStructureIsFlattenedWithSections)
{
    const QByteArray bs =
        "((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 12 1 NIL NIL NIL NIL)"
        "((\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"quoted-printable\" 30 2 NIL NIL NIL NIL)"
        "(\"text\" \"html\" (\"charset\" \"us-ascii\") NIL NIL \"base64\" 40 1 NIL NIL NIL NIL) "
        "\"alternative\" (\"boundary\" \"b2\") NIL NIL NIL)"
        "(\"image\" \"png\" (\"name\" \"a.png\") \"<img1@x>\" NIL \"base64\" 1000 NIL (\"inline\" NIL) NIL NIL)"
        "(\"message\" \"rfc822\" (\"name\" \"fwd.eml\") NIL NIL \"7bit\" 500 "
        "(NIL \"inner\" NIL NIL NIL NIL NIL NIL NIL NIL) "
        "((\"text\" \"plain\" NIL NIL NIL \"7bit\" 5 1)(\"application\" \"pdf\" NIL NIL NIL \"base64\" 80 NIL "
        "(\"attachment\" (\"filename*\" \"utf-8''r%C3%A9sum%C3%A9.pdf\")) NIL NIL) \"mixed\") 20 NIL "
        "(\"attachment\" (\"filename\" \"fwd.eml\")) NIL NIL)"
        " \"mixed\" (\"boundary\" \"b1\") NIL NIL NIL)";
    // The tree comes out as a flat list, each container before its children. The outermost
    // multipart has an empty section, and its children are numbered from 1.
    const auto parts = ImapParser::parseBodyStructure(bs);
    // Section 4 appears twice on purpose: a multipart directly inside an attached message has no
    // number of its own, so it shares the message's and its children become 4.1 and 4.2. A section
    // alone therefore doesn't identify an entry.
    struct Want {
        QString section, mime;
    } want[] = {{QString(), QStringLiteral("multipart/mixed")},
                {QStringLiteral("1"), QStringLiteral("text/plain")},
                {QStringLiteral("2"), QStringLiteral("multipart/alternative")},
                {QStringLiteral("2.1"), QStringLiteral("text/plain")},
                {QStringLiteral("2.2"), QStringLiteral("text/html")},
                {QStringLiteral("3"), QStringLiteral("image/png")},
                {QStringLiteral("4"), QStringLiteral("message/rfc822")},
                {QStringLiteral("4"), QStringLiteral("multipart/mixed")},
                {QStringLiteral("4.1"), QStringLiteral("text/plain")},
                {QStringLiteral("4.2"), QStringLiteral("application/pdf")}};
    ASSERT_EQ(parts.size(), std::size(want));
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i].sectionString(), want[i].section);
        EXPECT_EQ(parts[i].mimeType(), want[i].mime);
    }
    EXPECT_EQ(parts[1].parameter(QStringLiteral("charset")), QStringLiteral("utf-8"));
    EXPECT_EQ(parts[1].contentType(), QStringLiteral("text/plain; charset=utf-8"));
    EXPECT_EQ(parts[4].encoding, QStringLiteral("base64"));
    EXPECT_EQ(parts[5].contentId, QStringLiteral("<img1@x>"));
    EXPECT_EQ(parts[5].disposition, QStringLiteral("inline"));
    EXPECT_FALSE(parts[5].isAttachment()); // inline image with a Content-ID
    EXPECT_EQ(parts[6].filename(), QStringLiteral("fwd.eml"));
    // For an attached message the line count stands behind its envelope and nested structure, so
    // 20 is found only if both were read to their exact end.
    EXPECT_EQ(parts[6].lines, 20u);
    // The name arrives as filename* with a charset and percent escapes, and is decoded:
    // r%C3%A9sum%C3%A9.pdf becomes résumé.pdf.
    EXPECT_EQ(parts[9].filename(), QStringLiteral("résumé.pdf"));
    EXPECT_TRUE(parts[9].isAttachment());
    EXPECT_EQ(parts[0].parameter(QStringLiteral("boundary")), QStringLiteral("b1"));

    // A message that is not multipart has no container entry; its single part is section 1.
    const auto single = ImapParser::parseBodyStructure("(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 3 1)");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].sectionString(), QStringLiteral("1"));
}

TEST(ImapParser, FoldedEnvelopeSubjectInALiteralIsReadWhole)
{
    // Dovecot sends a folded Subject as a literal with its line breaks; the
    // words after the first break belong to it too.
    const QByteArray subject = "=?UTF-8?B?0JTQvtCz0L7QstC+0YA=?=\r\n =?UTF-8?B?0LTQvtC6?=\r\n\t=?utf-8?q?_plus?= tail";
    // The length is computed from the subject, so it counts the line breaks and can't drift from
    // the text.
    const QByteArray line = "* 1 FETCH (ENVELOPE (\"Fri, 26 Jul 2024 12:40:45 +0300\" {" + QByteArray::number(subject.size())
                            + "}\r\n" + subject + " NIL NIL NIL NIL NIL NIL NIL NIL))\r\n";
    const auto r = ImapParser::parse(line);
    ASSERT_TRUE(r.fetch.envelope);
    // White space between two encoded words is dropped, folded or not, so the first two join into
    // one word. The space before "plus" comes from the underscore in the third, and the one before
    // "tail" is kept because plain text follows.
    EXPECT_EQ(r.fetch.envelope->subject, QStringLiteral("Договордок plus tail"));
    ASSERT_TRUE(r.fetch.envelope->parsedDate);
    // The sender's offset of three hours is kept and not converted to UTC.
    EXPECT_EQ(r.fetch.envelope->parsedDate->offsetFromUtc(), 3 * 3600);
}

TEST(ImapValues, BodyStructureFeedsTheMimeLayer)
{
    // Both names given: the RFC 2231 one is the real name, the plain one a
    // fallback for old readers. An undeclared 8-bit name in Windows-1252.
    const QByteArray bs =
        "(((\"text\" \"plain\" (\"charset\" \"iso-8859-1\") NIL NIL \"QUOTED-PRINTABLE\" 6 1 NIL NIL NIL NIL)"
        "(\"text\" \"html\" (\"charset\" \"utf-8\") NIL NIL \"BASE64\" 12 1 NIL NIL NIL NIL) \"alternative\" "
        "(\"boundary\" \"b2\") NIL NIL NIL)"
        "(\"application\" \"pdf\" (\"name\" \"fallback.pdf\") NIL NIL \"base64\" 80 NIL "
        "(\"attachment\" (\"filename\" \"fallback.pdf\" \"filename*\" \"utf-8''r%C3%A9sum%C3%A9.pdf\")) NIL NIL)"
        "(\"text\" \"plain\" (\"name\" \"caf\xe9.txt\") NIL NIL \"7bit\" 12 1 NIL (\"attachment\" NIL) NIL NIL)"
        "(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 50 (NIL \"inner\" NIL NIL NIL NIL NIL NIL NIL NIL) "
        "(\"text\" \"plain\" NIL NIL NIL \"7bit\" 10 1) 3 NIL NIL NIL NIL)"
        " \"mixed\" (\"boundary\" \"b1\") NIL NIL NIL)";
    const auto parts = ImapParser::parseBodyStructure(bs);
    ASSERT_EQ(parts.size(), 8u);
    // The MIME parts keep the order and number of the body parts, so one index names the same part
    // in both lists. Here 2 and 3 are the text alternatives, 4 the PDF, 5 the text attachment, 6
    // the attached message and 7 its text.
    QList<qb::mime::MimePart> mp = toMimeParts(parts);
    ASSERT_EQ(mp.size(), 8);
    EXPECT_EQ(parts[4].filename(), QStringLiteral("résumé.pdf"));
    EXPECT_EQ(mp[4].filename, QStringLiteral("résumé.pdf"));
    EXPECT_EQ(parts[5].filename(), QStringLiteral("café.txt"));
    EXPECT_TRUE(parts[5].isAttachment());
    EXPECT_EQ(mp[2].section, QList<int>({1, 1}));
    // The encoding was sent in capitals and is lower case from here on.
    EXPECT_EQ(mp[2].transferEncoding, QStringLiteral("quoted-printable"));
    EXPECT_EQ(mp[2].charset(), QStringLiteral("iso-8859-1"));
    EXPECT_EQ(mp[0].parameters.value("boundary"), QStringLiteral("b1"));
    EXPECT_EQ(mp[6].mimeType, QStringLiteral("message/rfc822"));
    // The text inside the attached message is a single part, so it gets a number below its
    // parent's 4.
    EXPECT_EQ(mp[7].section, QList<int>({4, 1}));

    // With the text parts fetched, the bodies come out of the MIME layer;
    // the attached message's and the attachment's text are not the body.
    mp[2].data = QByteArray("caf=E9");
    mp[3].data = QByteArray("PGI+aGk8L2I+");
    mp[5].data = QByteArray("not the body");
    mp[7].data = QByteArray("inner text");
    // Each body passes through its transfer encoding and then its charset: "caf=E9" is the byte
    // E9, which is é in iso-8859-1, and the base64 text decodes to the HTML expected below.
    const auto m = qb::mime::MimeMessage::fromParts(mp);
    EXPECT_EQ(m.textBody, QStringLiteral("café"));
    EXPECT_EQ(m.htmlBody, QStringLiteral("<b>hi</b>"));
}

TEST(ImapParser, HostileInputIsADecodingErrorNotACrash)
{
    // Following 100000 open parentheses by recursion could exhaust the stack, so the depth has to
    // be limited. The second input checks that skipping the value of an unknown item is limited as
    // well.
    const QByteArray deep = "* 1 FETCH (BODYSTRUCTURE " + QByteArray(100000, '(') + ")\r\n";
    const QByteArray deepSkip = "* 1 FETCH (X-UNKNOWN " + QByteArray(100000, '(') + ")\r\n";
    // Further cases cover numbers beyond 32 bits, such as 4294967296, which is one above the
    // maximum, and a literal that announces 10 bytes when 6 remain. Others leave a list, a quoted
    // string or a response code open, or give a flag that is a lone backslash.
    const QByteArray cases[] = {
        deep,
        deepSkip,
        "* 1 FETCH (UID 99999999999)\r\n",
        "* 1 FETCH (UID 5\r\n",
        "* 1 FETCH (BODY[] {10}\r\nabc)\r\n",
        "* 1 FETCH (ENVELOPE (\"d\" \"s\" ((NIL NIL \"a\" \"b\")\r\n",
        "* LIST (\\HasChildren \"/\" INBOX\r\n",
        "* ESEARCH ALL 1:x\r\n",
        "* 1 FETCH (FLAGS (\\))\r\n",
        "A1 MAYBE something\r\n",
        "* 4294967296 EXISTS\r\n",
        "* 1 FETCH (BODY[1]<99999999999> \"x\")\r\n",
        "* OK [UIDNEXT 5 something\r\n",
        "* 1 FETCH (INTERNALDATE \"unterminated)\r\n",
    };
    for (const auto &c : cases) {
        // Cut to 80 bytes, as the nested inputs would otherwise flood the output.
        SCOPED_TRACE(c.left(80).toStdString());
        EXPECT_THROW(ImapParser::parse(c), ImapDecodingError);
    }
    // A nesting just under the limit is still read.
    QByteArray nested = "(\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1)";
    for (int i = 0; i < 20; ++i)
        nested = "(" + nested + " \"mixed\")";
    // Twenty multiparts around one text part give 21 entries.
    EXPECT_EQ(ImapParser::parseBodyStructure(nested).size(), 21u);
}

TEST(ImapParser, SectionNamesKeepTheirTextAndMatchInAnyCase)
{
    // The literal is 22 bytes: 13 for the Subject line and 9 for the From line, each with its
    // CRLF. The section name has spaces and parentheses of its own, so it runs to the closing
    // bracket and not to the first space.
    const auto r = ImapParser::parse(
        "* 3 FETCH (UID 4 BODY[HEADER.FIELDS (Subject FROM)] {22}\r\nSubject: hi\r\nFrom: x\r\n BODY[1.2]<0> \"ab\")\r\n");
    ASSERT_EQ(r.fetch.sections.size(), 2);
    // Servers may change the case of a section name, so the lookup ignores it while the stored
    // name stays as received.
    ASSERT_TRUE(r.fetch.section(u"header.fields (SUBJECT from)"));
    // The number in angle brackets is where a partial body starts; 0 is a real value here and
    // differs from none being sent.
    EXPECT_EQ(r.fetch.section(u"1.2")->origin, 0u);
    EXPECT_EQ(*r.fetch.section(u"1.2")->data, "ab");
    const auto fields = parseHeaderFields(*r.fetch.sections[0].data);
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].first, QStringLiteral("Subject"));
    EXPECT_EQ(fields[0].second, QStringLiteral("hi"));
}

TEST(ImapValues, HeaderFieldsAreUnfoldedAndDecoded)
{
    // A continuation line is joined to the one before with a single space, be it indented by a
    // space or a tab. The line without a colon is dropped, and the empty line ends the header, so
    // "Body" is not taken for a field. That leaves two fields.
    const auto f = parseHeaderFields("List-Id: Team\r\n <team.example.org>\r\n"
                                     "Subject: =?utf-8?b?w6TDtsO8?=\r\n\tmore\r\n"
                                     "X-Bad line\r\n"
                                     "\r\nBody: not a header\r\n");
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0].second, QStringLiteral("Team <team.example.org>"));
    EXPECT_EQ(f[1].second, QStringLiteral("äöü more"));
}

TEST(MessageIdentifierSet, CompressesMergesAndWritesStar)
{
    // Input may be unsorted or hold duplicates. Neighbours are merged into ranges, so 5, 1, 2, 3,
    // 9, 10, 7 is written "1:3,5,7,9:10". The highest 32-bit value is written as a star.
    struct Case {
        QList<quint32> ids;
        QByteArray wire;
    } cases[] = {
        {{5, 1, 2, 3, 9, 10, 7}, "1:3,5,7,9:10"},
        {{42}, "42"},
        {{4294967295u, 4294967294u}, "4294967294:*"},
        {{3, 3, 3}, "3"},
        {{}, ""},
    };
    for (const auto &c : cases) {
        const auto s = MessageIdentifierSet::uids(c.ids);
        EXPECT_EQ(s.toImapString(), c.wire);
        // An empty set writes an empty string, which parse() rejects, so that row can't make the
        // round trip.
        if (!c.wire.isEmpty()) {
            EXPECT_EQ(MessageIdentifierSet::parse(c.wire), s);
        }
    }
    EXPECT_EQ(MessageIdentifierSet::uidRange(1, MessageIdentifierSet::Star).toImapString(), "1:*");
    auto s = MessageIdentifierSet::uids({10, 20});
    // The range touches both 10 and 20 without overlapping them, and all three must become one.
    s.insert(11, 19);
    EXPECT_EQ(s.toImapString(), "10:20");
    EXPECT_TRUE(s.contains(15));
    EXPECT_FALSE(s.contains(21));
    // Zero is no message number, and a text with leftover characters such as "1:2x" is refused as
    // a whole and not read up to the error.
    for (QByteArray bad : {"", "0", "1:", ":3", "1,,2", "a", "99999999999", "1:2x"})
        EXPECT_FALSE(MessageIdentifierSet::parse(bad)) << bad.constData();
}

// RFC 3501 flags are case-insensitive: "\SEEN" is the seen flag, not a keyword.
TEST(ImapValues, SystemFlagsMatchInAnyCase)
{
    // Three ways lead to a flag: the wire form, a keyword made from text, and a parsed list. All
    // have to recognise a system flag, or one flag could exist as two unequal values.
    const struct {
        QByteArray wire;
        ImapFlag::Kind kind;
    } cases[] = {
        {"\\Seen", ImapFlag::Kind::Seen},       {"\\SEEN", ImapFlag::Kind::Seen},
        {"\\seen", ImapFlag::Kind::Seen},       {"\\ANSWERED", ImapFlag::Kind::Answered},
        {"\\fLaGgEd", ImapFlag::Kind::Flagged}, {"\\DELETED", ImapFlag::Kind::Deleted},
        {"\\draft", ImapFlag::Kind::Draft},     {"\\RECENT", ImapFlag::Kind::Recent},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wire.toStdString());
        const ImapFlag parsed = ImapFlag::fromImap(c.wire);
        const ImapFlag given = ImapFlag::keyword(QString::fromLatin1(c.wire));
        const auto listed = ImapParser::parseFlagList("(" + c.wire + " $Work)");
        for (const ImapFlag &f : {parsed, given, listed.value(0)}) {
            EXPECT_EQ(f.kind, c.kind);
            EXPECT_FALSE(f.isKeyword());
        }
        EXPECT_EQ(given, parsed);
    }
    // Keywords also compare without regard to case.
    EXPECT_EQ(ImapFlag::keyword(QStringLiteral("$WORK")), ImapFlag::fromImap("$work"));
    EXPECT_TRUE(ImapFlag::keyword(QStringLiteral("$Work")).isKeyword());
}

TEST(ImapValues, ModifiedUtf7RoundTrips)
{
    // An ampersand starts an encoded run, so a literal one is written "&-". Runs use base64 with a
    // comma in place of the slash, as in "&U,BTFw-", which leaves the slash free as hierarchy
    // delimiter.
    struct Case {
        QString name;
        QByteArray wire;
    } cases[] = {
        {QStringLiteral("INBOX"), "INBOX"},
        {QStringLiteral("Entwürfe"), "Entw&APw-rfe"},
        {QStringLiteral("A&B"), "A&-B"},
        {QStringLiteral("日本語"), "&ZeVnLIqe-"},
        {QStringLiteral("~peter/mail/台北/日本語"), "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(encodeMailboxName(c.name), c.wire);
        EXPECT_EQ(decodeMailboxName(c.wire), c.name);
    }
    // A run that is never closed by "-" is shown as it stands, so a badly encoded mailbox keeps a
    // usable name.
    EXPECT_EQ(decodeMailboxName("Broken&abc"), QStringLiteral("Broken&abc"));
    // Raw 8-bit names (servers that send UTF-8 unannounced) are UTF-8 first,
    // Windows-1252 only when they aren't.
    EXPECT_EQ(decodeMailboxName("Entw\xc3\xbcrfe"), QStringLiteral("Entwürfe"));
    // Raw UTF-8 and an encoded run may meet in one name, and each is decoded in its own way.
    EXPECT_EQ(decodeMailboxName("\xe6\x97\xa5\xe6\x9c\xac/&ZeVnLIqe-"), QStringLiteral("日本/日本語"));
    // The byte FC followed by "r" is not valid UTF-8, which is what brings in Windows-1252.
    EXPECT_EQ(decodeMailboxName("Entw\xfcrfe"), QStringLiteral("Entwürfe"));
}

TEST(ImapValues, AttachmentTest)
{
    // The rows fix the order of the rules. A disposition of "attachment" is enough by itself, and
    // so is the calendar type. Otherwise a filename is needed, and even then a Content-ID, or
    // being an inline image, marks the part as belonging to the body.
    struct Case {
        QString type, disposition, filename, contentId;
        bool attachment;
    } cases[] = {
        {QStringLiteral("text/calendar"), {}, {}, {}, true},
        {QStringLiteral("text/plain"), QStringLiteral("attachment"), {}, {}, true},
        {QStringLiteral("application/pdf"), {}, {}, {}, false},
        {QStringLiteral("application/pdf"), QStringLiteral("inline"), QStringLiteral("a.pdf"), {}, true},
        {QStringLiteral("image/png"), QStringLiteral("inline"), QStringLiteral("a.png"), {}, false},
        {QStringLiteral("application/pdf"), QStringLiteral("inline"), QStringLiteral("a.pdf"), QStringLiteral("<c>"), false},
        {QStringLiteral("application/pdf"), {}, QStringLiteral("a.pdf"), {}, true},
        {QStringLiteral("application/pdf"), {}, QStringLiteral("a.pdf"), QStringLiteral("<c>"), false},
    };
    for (const auto &c : cases) {
        ImapBodyPart p;
        p.type = c.type.section(QLatin1Char('/'), 0, 0);
        p.subtype = c.type.section(QLatin1Char('/'), 1);
        // Empty columns leave their field untouched, so the part looks as it does when the server
        // sent nothing for it.
        if (!c.disposition.isEmpty())
            p.disposition = c.disposition;
        if (!c.filename.isEmpty())
            p.dispositionParameters.append({QStringLiteral("filename"), c.filename});
        if (!c.contentId.isEmpty())
            p.contentId = c.contentId;
        EXPECT_EQ(p.isAttachment(), c.attachment) << c.type.toStdString() << " " << c.disposition.toStdString();
    }
}

} // namespace

namespace {

TEST(ImapSettings, LoopbackHostsAreRecognised)
{
    // Case, surrounding spaces, one trailing dot and brackets don't matter, and the whole 127
    // network counts when written as four valid numbers. "127.1" reaches this machine but is
    // refused as a short form, and "localhost.example.com" shows that a matching beginning is not
    // enough. The Dovecot session test relies on this: certificate checks can't be turned off for
    // 127.1.
    const struct {
        const char *host;
        bool loopback;
    } cases[] = {
        {"localhost", true}, {"LOCALHOST.", true}, {"[::1]", true}, {"::1", true}, {" 127.0.0.1 ", true},
        {"127.200.3.4", true}, {"127.1", false}, {"::2", false}, {"128.0.0.1", false}, {"127.0.0.256", false},
        {"localhost.example.com", false}, {"", false}, {"imap.example.com", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isLoopbackHost(QString::fromLatin1(c.host)), c.loopback) << c.host;
}

} // namespace
