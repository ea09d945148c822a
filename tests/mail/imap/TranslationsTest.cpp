/*
 * Checks the pure translations between IMAP and the mail model, with no server involved: search
 * text into keys and UID windows, flags and header fields into message traits, fetched records
 * into listed messages, and library errors into the classes callers act on. Most tests are tables
 * of inputs and expected results, run through one function. The records are filled in by hand, so
 * each case states exactly which parts the server sent.
 */
#include "mail/imap/GmailLabelList.h"
#include "mail/imap/ImapTranslations.h"
#include "mail/model/SearchText.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailServiceError.h"
#include "mail/service/LibraryErrors.h"
#include "platform/imap/ImapErrors.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::imapsession;
using imap::ImapFlag;

namespace {

TEST(SearchText, WordsPhrasesSenderAndLabels)
{
    struct Case {
        QString text;
        QStringList words;
        std::optional<QString> sender;
        QStringList labels;
    };
    // A leading "from:" takes the whole rest of the text as one sender, spaces included and in any
    // case; later in the text, or with nothing after it, it is an ordinary word. A label has to
    // begin its word, so "xlabel:a" stays whole. Straight and curly quotes both hold a phrase
    // together, and a quote inside a word splits it.
    const std::vector<Case> cases = {
        {QStringLiteral("   "), {}, std::nullopt, {}},
        {QStringLiteral("label:Work invoice"), {QStringLiteral("invoice")}, std::nullopt, {QStringLiteral("Work")}},
        {QStringLiteral("label:\u201cTax return\u201d receipts"), {QStringLiteral("receipts")}, std::nullopt,
         {QStringLiteral("Tax return")}},
        {QStringLiteral("from:"), {QStringLiteral("from:")}, std::nullopt, {}},
        {QStringLiteral("FROM: news"), {}, QStringLiteral("news"), {}},
        {QStringLiteral("from:billing team"), {}, QStringLiteral("billing team"), {}},
        {QStringLiteral("see from:news"), {QStringLiteral("see"), QStringLiteral("from:news")}, std::nullopt, {}},
        {QStringLiteral("\u201cquarterly report\u201d draft"),
         {QStringLiteral("quarterly report"), QStringLiteral("draft")}, std::nullopt, {}},
        {QStringLiteral("\"quarterly report\" draft"), {QStringLiteral("quarterly report"), QStringLiteral("draft")},
         std::nullopt, {}},
        {QStringLiteral("a\"b"), {QStringLiteral("a"), QStringLiteral("b")}, std::nullopt, {}},
        {QStringLiteral("xlabel:a"), {QStringLiteral("xlabel:a")}, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto parts = parseSearchText(c.text);
        EXPECT_EQ(parts.words, c.words);
        EXPECT_EQ(parts.sender, c.sender);
        EXPECT_EQ(parts.labels, c.labels);
    }
    // Search keys: TEXT per word, then FROM; nothing to search for gives none.
    EXPECT_TRUE(searchCriteria(QStringLiteral("  ")).empty());
    // The quoted phrase counts as one word, so this makes two keys and not three.
    const auto keys = searchCriteria(QStringLiteral("invoice \"due date\""));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].kind(), imap::ImapSearchKey::Kind::Text);
    const auto sender = searchCriteria(QStringLiteral("from:alice"));
    ASSERT_EQ(sender.size(), 1u);
    EXPECT_EQ(sender[0].kind(), imap::ImapSearchKey::Kind::From);
}

// The arguments are the message count, the next UID, the messages wanted in the first window and
// the most wanted in a later one. The next UID is not yet in use, so the ranges end one below it.
// They run from the newest UIDs down to 1.
TEST(SearchWindows, SizedFromTheDensityOfUIDs)
{
    // An empty mailbox gives no windows, and neither does a next UID of 1, below which there are
    // no UIDs.
    EXPECT_TRUE(searchWindows(0, 100, 4000, 16000).isEmpty());
    EXPECT_TRUE(searchWindows(10, 1, 4000, 16000).isEmpty());
    // 3000 messages are fewer than the 4000 wanted, so a single window takes them all.
    EXPECT_EQ(searchWindows(3000, 3500, 4000, 16000), (QList<UIDRange>{{1, 3499}}));
    // 10000 messages over 20000 UIDs is one message in two UIDs, so 4000 messages need 8000 UIDs:
    // 12001 to 20000. The next window would be twice as wide and takes the 12000 left.
    EXPECT_EQ(searchWindows(10000, 20001, 4000, 16000), (QList<UIDRange>{{12001, 20000}, {1, 12000}}));
    // Here one UID in five is used, so the first window spans 20000 UIDs.
    EXPECT_EQ(searchWindows(10000, 50001, 4000, 16000), (QList<UIDRange>{{30001, 50000}, {1, 30000}}));
    // Dense UIDs: 4000, 8000, then 16000 at most.
    const auto dense = searchWindows(100000, 100001, 4000, 16000);
    // Asserted before the indexing below, which would otherwise read past the end of a shorter
    // list.
    ASSERT_GE(dense.size(), 4);
    EXPECT_EQ(dense[0], (UIDRange{96001, 100000}));
    EXPECT_EQ(dense[1], (UIDRange{88001, 96000}));
    EXPECT_EQ(dense[2], (UIDRange{72001, 88000}));
    EXPECT_EQ(dense[3], (UIDRange{56001, 72000}));
    // The last window has to reach UID 1, or the oldest messages would never be searched.
    EXPECT_EQ(dense.last().first, 1u);
    // The largest UID: the range ends at 4294967294 without wrapping.
    const auto top = searchWindows(5000, 4294967295u, 4000, 16000);
    ASSERT_FALSE(top.isEmpty());
    EXPECT_EQ(top.first().last, 4294967294u);
    EXPECT_EQ(top.last().first, 1u);
}

TEST(Flags, KeywordsFlagsAndWhatLacksAChange)
{
    imap::ImapFlags flags{ImapFlag::seen(), ImapFlag::keyword(QStringLiteral("$Quillbox_576f726b")),
                          ImapFlag::answered(), ImapFlag::keyword(QStringLiteral("$Forwarded"))};
    // System flags such as \Seen and \Answered are left out, and the keywords keep their order.
    EXPECT_EQ(keywordsOf(flags), (QStringList{QStringLiteral("$Quillbox_576f726b"), QStringLiteral("$Forwarded")}));
    const MessageFlags m = messageFlagsOf(flags);
    EXPECT_FALSE(m.isUnread);
    EXPECT_FALSE(m.isFlagged);
    // Unread is the absence of \Seen, so a message that is merely flagged counts as unread.
    EXPECT_TRUE(messageFlagsOf(imap::ImapFlags{ImapFlag::flagged()}).isUnread);

    // One message is seen, one has no flags and one has a keyword, so each change below is already
    // true for some of them and still open for others.
    std::map<quint32, imap::ImapFlags> byUID{{1, {ImapFlag::seen()}}, {2, {}}, {3, {ImapFlag::keyword("$x")}}};
    EXPECT_EQ(uidsLackingFlagChange(byUID, ImapFlag::seen(), true), (QList<quint32>{2, 3}));
    // With false the question is turned round: UID 1 is the one that still has \Seen to lose.
    EXPECT_EQ(uidsLackingFlagChange(byUID, ImapFlag::seen(), false), (QList<quint32>{1}));
    EXPECT_EQ(uidsLackingKeywordChange(byUID, {QStringLiteral("$x")}, true), (QList<quint32>{1, 2}));
    // Keywords compare exactly, case included.
    EXPECT_TRUE(lacksKeywordChange({ImapFlag::keyword("$X")}, {QStringLiteral("$x")}, true));

    // Both 3s go, since the second list has that UID.
    EXPECT_EQ(uidsMissingFrom({5, 3, 9, 3}, {3}), (QList<quint32>{5, 9}));
    imap::ImapSelectInfo s;
    // This is 2 to the power of 63, one more than a signed 64-bit integer can hold. Such a value
    // is reported as none at all, not as a negative or cut-off number.
    s.highestModSeq = 9223372036854775808ull;
    EXPECT_FALSE(highestModSeqOf(s));
    s.highestModSeq = 42;
    EXPECT_EQ(highestModSeqOf(s), 42u);
    // In PERMANENTFLAGS, \* means that the client may create keywords of its own.
    s.permanentFlags = {ImapFlag::seen(), ImapFlag::fromImap("\\*")};
    EXPECT_TRUE(takesKeywordsOf(s));
    // A mailbox opened read-only takes no keywords, whatever its permanent flags promise.
    s.readOnly = true;
    EXPECT_FALSE(takesKeywordsOf(s));
}

TEST(ListHeaders, TraitsFromTheListAndBulkFields)
{
    struct Case {
        QList<std::pair<QString, QString>> fields;
        bool isBulk, isDiscussion, isAutomated, isList, unsubscribes;
    };
    const auto f = [](const char *n, const char *v) { return std::pair<QString, QString>{QLatin1String(n), QLatin1String(v)}; };
    // Field names match in any case. The value of Precedence is trimmed, lowercased and compared
    // whole, so "  Bulk " counts and "bulk; x" doesn't. For X-SES-Outgoing and List-Unsubscribe
    // any value that isn't blank will do. Auto-Submitted marks a message as automated unless it
    // says "no".
    const std::vector<Case> cases = {
        {{f("Precedence", "  Bulk ")}, true, false, false, false, false},
        {{f("Precedence", "list")}, false, true, false, false, false},
        {{f("Precedence", "junk")}, true, false, false, false, false},
        {{f("Precedence", "bulk; x")}, false, false, false, false, false},
        {{f("X-SES-Outgoing", "2026.1")}, true, false, false, false, false},
        {{f("X-SES-Outgoing", "  ")}, false, false, false, false, false},
        {{f("Auto-Submitted", "No")}, false, false, false, false, false},
        {{f("auto-submitted", "auto-replied")}, false, false, true, false, false},
        {{f("list-id", "<news.example.org>")}, false, false, false, true, false},
        {{f("List-Unsubscribe", "   ")}, false, false, false, false, false},
        {{f("List-Unsubscribe", "<https://example.org/u>")}, false, false, false, false, true},
        // Only the first field of a name counts.
        {{f("Feedback-ID", ""), f("feedback-id", "1:2:3")}, false, false, false, false, false},
        {{f("Precedence", "list"), f("Precedence", "bulk")}, false, true, false, false, false},
        {{f("Subject", "Hi"), f("List-Id", "<a.example.org>"), f("List-Unsubscribe", "")}, false, false, false, true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fields.first().first.toStdString() + ": " + c.fields.first().second.toStdString());
        const ListHeaders h = listHeaderFields(c.fields);
        EXPECT_EQ(h.traits.isBulk, c.isBulk);
        EXPECT_EQ(h.traits.isDiscussion, c.isDiscussion);
        EXPECT_EQ(h.traits.isAutomated, c.isAutomated);
        EXPECT_EQ(h.traits.isList, c.isList);
        EXPECT_EQ(h.traits.unsubscribes, c.unsubscribes);
        // None of these fields names a provider, so it has to stay unset in every case.
        EXPECT_FALSE(h.traits.provider);
    }
}

// A Message-ID as the envelope gives it, as the store keys it: one in
// brackets, trimmed inside and out, the first of several.
TEST(Listing, MessageIDsAreBracketedAsTheStoreKeysThem)
{
    // An ID ends at its first closing bracket, so "<a>b>" gives "<a>", and a missing closing
    // bracket is supplied. With nothing between the brackets there is no ID, which keeps such
    // messages from all sharing the key "<>".
    const struct Case {
        const char *raw;
        std::optional<QString> kept;
    } cases[] = {
        {"<a@b>", QStringLiteral("<a@b>")},
        {" <a@b> ", QStringLiteral("<a@b>")},
        {"< a@b >", QStringLiteral("<a@b>")},
        {"a@b", QStringLiteral("<a@b>")},
        {"<a@b> <c@d>", QStringLiteral("<a@b>")},
        {"<a@b", QStringLiteral("<a@b>")},
        {"<a>b>", QStringLiteral("<a>")},
        {"<>", std::nullopt},
        {"< >", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bracketedMessageID(QString::fromLatin1(c.raw)), c.kept) << c.raw;
}

// Follows a record along both ways of listing, by envelope and by header section, then the cases
// where neither is there: the record isn't listed, or becomes a placeholder.
TEST(Listing, RecordsBecomeMessages)
{
    imap::ImapMessageInfo r;
    r.uid = 7;
    r.flags = imap::ImapFlags{ImapFlag::flagged()};
    r.internalDate = QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC);
    imap::ImapEnvelope e;
    e.subject = QStringLiteral("Hi");
    e.from = {imap::ImapAddress{QString(), QStringLiteral("ann"), QStringLiteral("example.org")}};
    e.messageId = QStringLiteral("abc@example.org");
    // Two parents are given, and the first one is kept.
    e.inReplyTo = QStringLiteral("<p1@x> <p2@x>");
    r.envelope = e;
    const auto m = remoteMessageOf(r);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->uid, 7u);
    EXPECT_EQ(m->from.email, QStringLiteral("ann@example.org"));
    EXPECT_EQ(m->from.name, QString());
    EXPECT_EQ(m->messageID, QStringLiteral("<abc@example.org>"));
    EXPECT_EQ(m->inReplyTo, QStringLiteral("<p1@x>"));
    // No Date: the internal date.
    EXPECT_EQ(m->date, Date::fromDateTime(*r.internalDate));
    EXPECT_TRUE(m->isUnread);
    EXPECT_TRUE(m->isFlagged);
    // Traits are there even though this record has an envelope and no header section.
    EXPECT_TRUE(m->traits);

    // Header mode: the same fields from the header section.
    imap::ImapMessageInfo h;
    h.uid = 8;
    // The section's label names two fields while its bytes hold four. The Message-ID and List-Id
    // expected below come from the bytes. The quoted comma must not split the sender in two, and
    // the encoded word has to be decoded as UTF-8.
    h.sections.append({QStringLiteral("HEADER.FIELDS (FROM SUBJECT)"), std::nullopt,
                       QByteArray("From: \"Doe, John\" <john@example.org>\r\nSubject: =?utf-8?q?Caf=C3=A9?=\r\n"
                                  "Message-ID: <m1@example.org>\r\nList-Id: <x.example.org>\r\n\r\n")});
    // Has to come before the two calls below: until then the record has a header section but no
    // envelope to list from.
    readEnvelopeFromHeaders(h);
    ASSERT_TRUE(isListedMessage(h));
    const auto hm = remoteMessageOf(h);
    ASSERT_TRUE(hm);
    EXPECT_EQ(hm->from.name, QStringLiteral("Doe, John"));
    EXPECT_EQ(hm->from.email, QStringLiteral("john@example.org"));
    EXPECT_EQ(hm->subject, QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(hm->messageID, QStringLiteral("<m1@example.org>"));
    // With neither a Date field nor an internal date, the message gets the earliest date instead
    // of being dropped.
    EXPECT_EQ(hm->date, Date::distantPast());
    EXPECT_TRUE(hm->traits->isList);

    imap::ImapMessageInfo nothing;
    nothing.uid = 9;
    nothing.flags = imap::ImapFlags{};
    // A UID and flags alone, as a bare flag update brings them, don't make a message.
    EXPECT_FALSE(isListedMessage(nothing));

    std::vector<imap::ImapMessageInfo> records(2);
    records[0].uid = 3;
    records[0].internalDate = r.internalDate;
    records[0].flags = imap::ImapFlags{ImapFlag::seen(), ImapFlag::keyword("$k")};
    records[1].uid = 4; // no internal date: nothing
    // Placeholders keep what is known without headers: the UID, the date and the flags. The second
    // record has no date to sort by and is left out.
    const auto placeholders = placeholderMessagesOf(records);
    ASSERT_EQ(placeholders.size(), 1);
    EXPECT_EQ(placeholders[0].subject,
              QStringLiteral("(This message's headers are too long to list; open it on the web)"));
    EXPECT_EQ(placeholders[0].keywords, QStringList{QStringLiteral("$k")});
    EXPECT_FALSE(placeholders[0].isUnread);

    // No limit gives one batch, and so does a limit equal to the number of UIDs.
    EXPECT_EQ(batchesOf({1, 2, 3}, std::nullopt).size(), 1);
    EXPECT_EQ(batchesOf({1, 2, 3}, 3).size(), 1);
    // 25 UIDs at 10 each make batches of 10, 10 and 5. The UIDs are all equal, so this also shows
    // that batching doesn't merge duplicates.
    const auto batches = batchesOf(QList<quint32>(25, 1), 10);
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[2].size(), 5);
}

TEST(Listing, ReplyToAddressesAgainstTheSender)
{
    // Servers repeat the sender as the Reply-To: an equal address shares the
    // sender's texts, one that differs anywhere stays its own.
    const auto address = [](const char *name, const char *mailbox, const char *host) {
        // A null pointer gives a null name, the way an address without a display name is
        // represented here.
        return imap::ImapAddress{name ? QString::fromUtf8(name) : QString(), QString::fromUtf8(mailbox),
                                 QString::fromUtf8(host)};
    };
    // Sharing requires name, mailbox and host to be equal, so "another name" isn't shared although
    // the address text is the same. In "the @ elsewhere" both texts are 15 characters long, and
    // mailbox and host run together as "annexample.org" in both; comparing lengths or joined parts
    // would take them for equal. Without a host the address is the bare mailbox, with no @ added.
    const struct Case {
        const char *what;
        imap::ImapAddress from;
        imap::ImapAddress replyTo;
        QString email;   // the Reply-To's as listed
        bool shared;
    } cases[] = {
        {"the same", address("Ann", "ann", "example.org"), address("Ann", "ann", "example.org"),
         QStringLiteral("ann@example.org"), true},
        {"another name", address("Ann", "ann", "example.org"), address("Ann B", "ann", "example.org"),
         QStringLiteral("ann@example.org"), false},
        {"no name", address("Ann", "ann", "example.org"), address(nullptr, "ann", "example.org"),
         QStringLiteral("ann@example.org"), false},
        {"another host", address("Ann", "ann", "example.org"), address("Ann", "ann", "example.net"),
         QStringLiteral("ann@example.net"), false},
        {"the @ elsewhere, as long", address(nullptr, "ann", "example.org"), address(nullptr, "an", "nexample.org"),
         QStringLiteral("an@nexample.org"), false},
        {"without a host", address(nullptr, "ann", ""), address(nullptr, "ann", ""), QStringLiteral("ann"), true},
        {"a host against none", address(nullptr, "ann", ""), address(nullptr, "ann", "x"), QStringLiteral("ann@x"),
         false},
    };
    for (const Case &c : cases) {
        imap::ImapMessageInfo r;
        r.uid = 1;
        imap::ImapEnvelope e;
        e.from = {c.from};
        e.replyTo = {c.replyTo};
        r.envelope = e;
        const auto m = remoteMessageOf(std::move(r));
        ASSERT_TRUE(m) << c.what;
        ASSERT_EQ(m->replyTo.size(), 1) << c.what;
        EXPECT_EQ(m->replyTo[0].email, c.email) << c.what;
        EXPECT_EQ(m->replyTo[0].name, c.replyTo.name) << c.what;
        // isSharedWith asks whether two strings use the same buffer, not whether they read the
        // same, so it tells a reused text from an equal copy.
        EXPECT_EQ(m->replyTo[0].email.isSharedWith(m->from.email), c.shared) << c.what;
    }
    // The parser shares a From list it sees repeated as the Sender and
    // Reply-To: each is read whole, the names of one not taken by another.
    for (const Case &c : cases) {
        imap::ImapMessageInfo r;
        r.uid = 1;
        imap::ImapEnvelope e;
        // The first address has neither mailbox nor host and is skipped. The sender is therefore
        // the second one, and two of the three remain in the Reply-To.
        e.from = {address(nullptr, "", ""), c.replyTo, address("Bo", "bo", "example.net")};
        // After this the three lists share one buffer. Strings moved out of the From list must not
        // leave the Reply-To empty, which is what the checks below would show.
        e.sender = e.replyTo = e.from;
        r.envelope = std::move(e);
        const auto m = remoteMessageOf(std::move(r));
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(m->from.name, c.replyTo.name) << c.what;
        EXPECT_EQ(m->from.email, c.email) << c.what;
        ASSERT_EQ(m->replyTo.size(), 2) << c.what;
        EXPECT_EQ(m->replyTo[0].name, c.replyTo.name) << c.what;
        EXPECT_EQ(m->replyTo[0].email, c.email) << c.what;
        EXPECT_EQ(m->replyTo[1].name, QStringLiteral("Bo")) << c.what;
        EXPECT_EQ(m->replyTo[1].email, QStringLiteral("bo@example.net")) << c.what;
    }
}

TEST(GmailLabels, ListedLabelsWithTheImportantMailbox)
{
    const QStringList labels{QStringLiteral("\\Inbox"), QStringLiteral("\\Important"), QStringLiteral("Receipts"),
                             QStringLiteral("Receipts")};
    // Labels with a backslash are the system's own and are left out, except \Important, which
    // appears under the name of its mailbox. The repeated "Receipts" is listed once.
    EXPECT_EQ(gmailLabelsForList(labels, QStringLiteral("Important")),
              (QStringList{QStringLiteral("Important"), QStringLiteral("Receipts")}));
    // Without such a mailbox there is no name to show, so \Important is dropped like \Inbox.
    EXPECT_EQ(gmailLabelsForList(labels, std::nullopt), QStringList{QStringLiteral("Receipts")});
}

TEST(Errors, LibraryErrorsAreClassifiedByType)
{
    registerLibraryErrorReaders();
    // The status NO by itself doesn't tell a limit from another refusal; here the server's wording
    // does.
    EXPECT_TRUE(isRateLimited(imap::ImapCommandFailedError(QStringLiteral("UID FETCH"),
                                                           imap::ImapCommandFailedError::Status::No, QString(),
                                                           QStringLiteral("Account exceeded command or bandwidth limits"))));
    EXPECT_TRUE(isIMAPDecoderError(imap::ImapDecodingError(QStringLiteral("bad envelope"))));
    // A login that fails because the session is already signed in is a matter of the session's
    // state, not of the password.
    EXPECT_TRUE(isSessionStateError(imap::ImapLoginFailedError(QStringLiteral("Already logged in"))));
    EXPECT_TRUE(needsSignInForIdle(imap::ImapCommandFailedError(QStringLiteral("IDLE"),
                                                                imap::ImapCommandFailedError::Status::No, QString(),
                                                                QStringLiteral("Authentication required before starting IDLE"))));
    // A throttled service isn't asking for a sign-in, so it must not be mistaken for the refusal
    // above.
    EXPECT_FALSE(needsSignInForIdle(MailServiceError::throttled(QStringLiteral("h"), Date::now())));
    // shouldSplitFetch reports through slow whether the server ran out of time, apart from its
    // answer on splitting.
    bool slow = false;
    EXPECT_TRUE(shouldSplitFetch(imap::ImapTimeoutError(QStringLiteral("UID FETCH")), slow));
    EXPECT_TRUE(slow);
    // Reset, as the timeout above left it true and the next check has to show that an oversized
    // response doesn't set it.
    slow = false;
    EXPECT_TRUE(shouldSplitFetch(imap::ImapResponseTooLargeError(1024), slow));
    EXPECT_FALSE(slow);
    // A closed connection isn't caused by the size of the fetch, so asking for fewer messages
    // wouldn't help.
    EXPECT_FALSE(shouldSplitFetch(imap::ImapConnectionError(QStringLiteral("closed")), slow));
}

} // namespace
