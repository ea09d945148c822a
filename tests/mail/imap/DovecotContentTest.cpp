// Search, lookups, previews, bodies, list headers, attachments and the
// push watch against the real Dovecot.

#include "SessionTestSupport.h"

#include "mail/model/MailServiceError.h"

using namespace qb;
using namespace qb::test;

namespace {

using DovecotContent = SharedDovecotTest;

// Text and HTML alternatives, an inline picture the HTML uses and a PDF.
QByteArray richMessage(const QByteArray &attachment)
{
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    // The nesting is mixed, holding related and the PDF; related holds the alternatives and the
    // picture; alternative holds plain text and HTML. A boundary must begin on its own line, so
    // base64Lines has to end its output with a line break. The unsubscribe and precedence headers
    // feed the list header checks.
    return "From: Carol <carol@example.org>\r\n"
           "To: Bob <bob@example.net>\r\n"
           "Subject: Quarterly report\r\n"
           "Date: Wed, 16 Dec 2026 09:00:00 +0000\r\n"
           "Message-ID: <report@example.org>\r\n"
           "List-Unsubscribe: <https://example.org/u/1>, <mailto:leave@example.org>\r\n"
           "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"
           "Precedence: bulk\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
           "--outer\r\n"
           "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
           "--rel\r\n"
           "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
           "--alt\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\n"
           "The numbers are in.\r\n"
           "--alt\r\n"
           "Content-Type: text/html; charset=utf-8\r\n\r\n"
           "<html><body><p>The numbers are in.</p><img src=\"cid:chart@x\"></body></html>\r\n"
           "--alt--\r\n"
           "--rel\r\n"
           "Content-Type: image/png\r\n"
           "Content-ID: <chart@x>\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n"
           + base64Lines(png) +
           "--rel--\r\n"
           "--outer\r\n"
           "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
           "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n"
           + base64Lines(attachment) +
           "--outer--\r\n";
}

// Gives bytes in which misplaced pieces show. Stepping by 7 runs through all 256 values, and `i /
// 253` shifts the run by one every 253 bytes: byte 1 is 7, byte 253 is 1771 + 1, which masks to
// 236. Without the shift the data would repeat every 256 bytes, and two swapped blocks of that
// size would go unnoticed.
QByteArray patterned(qsizetype size)
{
    // Uninitialized memory is fine here because the loop writes each byte before the array is
    // returned.
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i * 7 + i / 253) & 0xff);
    return out;
}

TEST_F(DovecotContent, SearchesWithAndWithoutTheFromTerm)
{
    const QString user = dovecot.addUser(QStringLiteral("search"));
    auto client = otherClient(dovecot, user);
    QList<QByteArray> messages;
    // Every third message is an invoice: numbers 3, 6, 9 and 12, which are `uids[2]`, `uids[5]`,
    // `uids[8]` and `uids[11]`.
    for (int i = 1; i <= 12; ++i)
        messages.append(plainMessage(i % 3 == 0 ? "invoice " + QByteArray::number(i) : "hello " + QByteArray::number(i),
                                     "s" + QByteArray::number(i) + "@example.org"));
    const auto uids = appendAll(*client, QStringLiteral("INBOX"), messages);
    auto session = openSession(dovecot, user);

    QList<RemoteMessage> hits;
    int batches = 0;
    // Matches arrive through this callback rather than as a return value. It counts its calls, so
    // the test can tell one delivery of four messages from four deliveries of one. `found` is
    // reused below, so `hits` and `batches` have to be reset by hand.
    MailSession::Found found = [&hits, &batches](QList<RemoteMessage> batch) -> QCoro::Task<void> {
        hits += batch;
        ++batches;
        co_return;
    };
    runTask(session->search(QStringLiteral("invoice"), QStringLiteral("INBOX"), 10,
                            MonotonicClock::now() + std::chrono::seconds(30), found));
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(uidsOf(hits), (QList<quint32>{uids[2], uids[5], uids[8], uids[11]}));
    // At most the limit: the newest matches.
    hits.clear();
    runTask(session->search(QStringLiteral("invoice"), QStringLiteral("INBOX"), 2,
                            MonotonicClock::now() + std::chrono::seconds(30), found));
    // The limit cuts off the older matches, but what remains is still in ascending UID order.
    EXPECT_EQ(uidsOf(hits), (QList<quint32>{uids[8], uids[11]}));
    // Nothing to search for: no command, no batch.
    batches = 0;
    // Taken after the earlier searches, which counted too, so the check compares with this value
    // and not with zero.
    const qint64 asked = usageOf(*session, QStringLiteral("search(_:in:limit:until:found:)"));
    // The deadline is the present moment, so blank text must return without relying on any time
    // being left.
    runTask(session->search(QStringLiteral("   "), QStringLiteral("INBOX"), 10, MonotonicClock::now(), found));
    EXPECT_EQ(batches, 0);
    EXPECT_EQ(usageOf(*session, QStringLiteral("search(_:in:limit:until:found:)")), asked);
    // The sender term matches all twelve messages, whatever their subject, which shows that it is
    // understood as a term and not searched for as text.
    EXPECT_EQ(runTask(session->plainSearch(QStringLiteral("from:alice"), QStringLiteral("INBOX"), 100)).size(), 12);
    // Calling the plain search directly does not switch the session over to it for later searches.
    EXPECT_FALSE(session->inspect().searchesPlainly);
}

TEST_F(DovecotContent, LookupsFindExactMessageIDsKeywordsFlagsAndUnreadMail)
{
    const QString user = dovecot.addUser(QStringLiteral("lookup"));
    auto client = otherClient(dovecot, user);
    const auto uids = appendAll(*client, QStringLiteral("INBOX"),
                                {plainMessage("one", "abc@x"), plainMessage("two", "zabc@x"),
                                 plainMessage("three", "abc@x.org"), plainMessage("four", "other@x")});
    auto session = openSession(dovecot, user);

    // The header search matches substrings; only the exact id is found.
    const auto byID = runTask(session->foundByMessageID(QStringLiteral("  <abc@x> "), QStringLiteral("INBOX")));
    // The id was passed with spaces around it and in angle brackets, so both forms of padding must
    // be tolerated.
    EXPECT_EQ(uidsOf(byID), QList<quint32>{uids[0]});
    // Brackets around nothing leave an empty id. A header search for an empty string matches any
    // message that has the header, so this must be caught before it is sent.
    EXPECT_TRUE(runTask(session->foundByMessageID(QStringLiteral("<> "), QStringLiteral("INBOX"))).isEmpty());

    const std::set<QString> label{QStringLiteral("$Quillbox_576f726b")};
    runTask(session->setKeywords(label, true, {uids[1], uids[3]}, QStringLiteral("INBOX")));
    // Two messages carry the keyword and the limit is one, so the newer of them is returned.
    EXPECT_EQ(uidsOf(runTask(session->foundByKeyword(QStringLiteral("$Quillbox_576f726b"), QStringLiteral("INBOX"), 1))),
              QList<quint32>{uids[3]});
    const auto labelled = runTask(session->foundByKeyword(QStringLiteral("$Quillbox_576f726b"), QStringLiteral("INBOX"), 10));
    EXPECT_EQ(uidsOf(labelled), (QList<quint32>{uids[1], uids[3]}));
    // The list holds exactly the one keyword, so system flags do not leak into it.
    EXPECT_EQ(labelled[0].keywords, QStringList{QStringLiteral("$Quillbox_576f726b")});
    runTask(session->setKeywords(label, false, {uids[1]}, QStringLiteral("INBOX")));
    EXPECT_EQ(uidsOf(runTask(session->foundByKeyword(QStringLiteral("$Quillbox_576f726b"), QStringLiteral("INBOX"), 10))),
              QList<quint32>{uids[3]});

    runTask(session->setFlagged(true, {uids[2]}, QStringLiteral("INBOX")));
    EXPECT_EQ(uidsOf(runTask(session->flaggedMessages(QStringLiteral("INBOX"), 100))), QList<quint32>{uids[2]});
    // The five are one lookup by message id, three by keyword and one for flagged mail. The empty
    // id adds nothing, which proves that it sent no search.
    EXPECT_EQ(usageOf(*session, QStringLiteral("found(by:in:limit:)")), 5);

    runTask(session->setSeen(true, {uids[0], uids[1]}, QStringLiteral("INBOX")));
    const auto seen = runTask(session->messages({uids[0], uids[1]}, QStringLiteral("INBOX")));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_FALSE(seen[0].isUnread);
    EXPECT_FALSE(seen[1].isUnread);
    const auto unread = runTask(session->unreadMessages(QStringLiteral("INBOX"), {uids[3]}, 10));
    ASSERT_TRUE(unread);
    // `uids[0]` and `uids[1]` were just read and `uids[3]` is passed as known, which leaves
    // `uids[2]`.
    EXPECT_EQ(uidsOf(*unread), QList<quint32>{uids[2]});
    // The flag has to be removable as well: the same message was listed as read a moment ago.
    runTask(session->setSeen(false, {uids[0]}, QStringLiteral("INBOX")));
    const auto again = runTask(session->messages({uids[0]}, QStringLiteral("INBOX")));
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(again[0].isUnread);
}

TEST_F(DovecotContent, PreviewsBodiesAndListHeadersComeFromTheChosenParts)
{
    const QString user = dovecot.addUser(QStringLiteral("bodies"));
    auto client = otherClient(dovecot, user);
    const auto uids = appendAll(*client, QStringLiteral("INBOX"),
                                {richMessage("%PDF-1.4 tiny"), plainMessage("plain", "p@x", "Just text here.\r\n")});
    auto session = openSession(dovecot, user);

    // UID 999 does not exist. A list of previews leaves such a message out and goes on, so the
    // result has two entries.
    const auto previews = runTask(session->previews({uids[0], uids[1], 999}, QStringLiteral("INBOX")));
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews.at(uids[0]).text, QStringLiteral("The numbers are in."));
    EXPECT_TRUE(previews.at(uids[0]).hasAttachments);
    EXPECT_EQ(previews.at(uids[1]).text, QStringLiteral("Just text here."));
    EXPECT_FALSE(previews.at(uids[1]).hasAttachments);

    const RemoteBody body = runTask(session->body(uids[0], QStringLiteral("INBOX")));
    ASSERT_TRUE(body.html);
    // The picture is written into the HTML as a data URL in place of its `cid:` reference, so the
    // page can show it without another fetch.
    EXPECT_TRUE(body.html->contains(QLatin1String("data:image/png;base64,"))) << body.html->toStdString();
    EXPECT_FALSE(body.html->contains(QLatin1String("cid:chart@x")));
    EXPECT_EQ(body.text.value_or(QString()).trimmed(), QStringLiteral("The numbers are in."));
    // The PDF is the single attachment: a picture the HTML uses is part of the page and is not
    // offered a second time.
    ASSERT_EQ(body.attachments.size(), 1);
    EXPECT_EQ(body.attachments[0].filename, QStringLiteral("report.pdf"));
    EXPECT_EQ(body.attachments[0].mimeType, QStringLiteral("application/pdf"));
    // The transfer encoding stays with the attachment record, as that record is what a later
    // download is given and the download returns decoded bytes.
    EXPECT_EQ(body.attachments[0].encoding, QStringLiteral("base64"));

    const auto bodies = runTask(session->bodies({uids[0], uids[1]}, QStringLiteral("INBOX")));
    ASSERT_EQ(bodies.size(), 2u);
    // Fetching several bodies at once must give the same result as fetching one, inlined picture
    // and attachment list included.
    EXPECT_EQ(bodies.at(uids[0]), body);
    EXPECT_EQ(bodies.at(uids[1]).text.value_or(QString()).trimmed(), QStringLiteral("Just text here."));
    // Read-ahead with no room for any part of known size: bodies from the structure alone.
    const auto ahead = runTask(session->prefetchBodies({uids[0]}, QStringLiteral("INBOX"), 0));
    ASSERT_EQ(ahead.size(), 1u);
    // The HTML may be missing or present without its text; `value_or` lets the check hold for
    // both.
    EXPECT_FALSE(ahead.at(uids[0]).html.value_or(QString()).contains(QLatin1String("numbers")));
    EXPECT_EQ(ahead.at(uids[0]).attachments.size(), 1 + 1); // the picture too, no HTML uses it
    EXPECT_GT(session->usage()->snapshot().count(QStringLiteral("asked_bytes")), 0u);

    const auto headers = runTask(session->listHeaders({uids[0], uids[1]}, QStringLiteral("INBOX")));
    // The plain message has no list headers but still gets an entry, so a caller can tell "looked
    // at, nothing found" from "not there".
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_TRUE(headers.at(uids[0]).traits.isBulk);
    EXPECT_TRUE(headers.at(uids[0]).traits.unsubscribes);
    ASSERT_TRUE(headers.at(uids[0]).unsubscribe);
    // One-click needs the List-Unsubscribe-Post header in addition to the https link; the link
    // alone would not be enough.
    EXPECT_TRUE(headers.at(uids[0]).unsubscribe->oneClick);
    EXPECT_FALSE(headers.at(uids[1]).traits.isBulk);

    // Reading bodies never marks them read.
    EXPECT_TRUE(runTask(session->messages({uids[0]}, QStringLiteral("INBOX")))[0].isUnread);
    // Asking for a single body has no list to leave the message out of, so here a missing UID is
    // an error, unlike in the previews above.
    try {
        runTask(session->body(4242, QStringLiteral("INBOX")));
        FAIL() << "a body for a UID that isn't there";
    } catch (const MailServiceError &e) {
        EXPECT_EQ(e.errorCase(), MailServiceError::Case::messageNotFound);
    }
}

TEST_F(DovecotContent, AttachmentsComeWholeOrInPiecesThatGoOnWhereTheyStopped)
{
    const QString user = dovecot.addUser(QStringLiteral("attach"));
    auto client = otherClient(dovecot, user);
    const QByteArray big = patterned(1'200'000); // base64: about 1.6 MB, two pieces
    const QByteArray small = patterned(5000);
    const auto uids = appendAll(*client, QStringLiteral("INBOX"), {richMessage(big), richMessage(small)});
    auto session = openSession(dovecot, user);
    const RemoteBody bigBody = runTask(session->body(uids[0], QStringLiteral("INBOX")));
    const RemoteBody smallBody = runTask(session->body(uids[1], QStringLiteral("INBOX")));
    ASSERT_EQ(bigBody.attachments.size(), 1);
    const MailAttachment bigPart = bigBody.attachments[0];
    ASSERT_TRUE(bigPart.size);
    // The part's size is its encoded size. It has to exceed 1048576, or the download would fit in
    // one piece and the resume steps below would test nothing.
    ASSERT_GT(*bigPart.size, 1048576);

    // The small file comes whole, with no download object, and is already decoded when it is
    // compared.
    EXPECT_EQ(runTask(session->attachment(smallBody.attachments[0], uids[1], QStringLiteral("INBOX"))), small);
    EXPECT_EQ(usageOf(*session, QStringLiteral("attachment(_:uid:in:into:)")), 1);

    auto download = std::make_shared<AttachmentDownload>(bigPart.size);
    QList<qint64> progress;
    download->observeReceived([&progress](qint64 n) { progress.append(n); });
    EXPECT_EQ(runTask(session->attachment(bigPart, uids[0], QStringLiteral("INBOX"), download), 60s), big);
    // Each value is the running total and not the size of the piece: 1048576 after the first, the
    // full encoded size after the second.
    EXPECT_EQ(progress, (QList<qint64>{1048576, *bigPart.size}));
    // One for the small file and two for the pieces of the big one.
    EXPECT_EQ(usageOf(*session, QStringLiteral("attachment(_:uid:in:into:)")), 3);

    // A download that already holds the first piece asks only for the rest.
    auto resumed = std::make_shared<AttachmentDownload>(bigPart.size);
    // Prepares a download as if it had stopped after its first piece. The bytes and the received
    // count are set separately and must agree, because the next request starts where they say the
    // data ends.
    resumed->setBytes(download->bytes().left(1048576));
    resumed->setReceived(1048576);
    EXPECT_EQ(runTask(session->attachment(bigPart, uids[0], QStringLiteral("INBOX"), resumed), 60s), big);
    // One more than before: had it started over, two pieces would have been asked for and the
    // count would be 5.
    EXPECT_EQ(usageOf(*session, QStringLiteral("attachment(_:uid:in:into:)")), 4);
}

TEST_F(DovecotContent, WatchRingsForNewMailAndForFlagsASecondClientChanges)
{
    const QString user = dovecot.addUser(QStringLiteral("idle"));
    auto client = otherClient(dovecot, user);
    const auto uids = appendAll(*client, QStringLiteral("INBOX"), {plainMessage("first", "w1@x")});
    auto session = openSession(dovecot, user);
    FolderWatch watch = runTask(session->watch(QStringLiteral("INBOX")));
    // The flag stream is optional. It is dereferenced further down, so the test must stop here if
    // there is none.
    ASSERT_TRUE(watch.flagChanges);

    appendAll(*client, QStringLiteral("INBOX"), {plainMessage("second", "w2@x")});
    // The time limit turns a missing notification into a failure instead of a hanging test.
    auto changed = runTask(watch.changes.next(), 15s);
    EXPECT_TRUE(changed);

    runTask(client->main()->select(QStringLiteral("INBOX")));
    // The flag is changed on the old message, so nothing arrives and the number of messages stays
    // the same. This has to show up on the flag stream, which is separate from the one for new
    // mail.
    runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[0]}), imap::ImapStoreMode::Add,
                                  imap::ImapFlags{imap::ImapFlag::flagged()}));
    auto flagged = runTask(watch.flagChanges->next(), 15s);
    EXPECT_TRUE(flagged);

    runTask(watch.stop());
    // The end of the stream is waited for rather than checked once, so it may follow a little
    // after `stop()` returns.
    EXPECT_TRUE(waitUntil([&] { return watch.changes.isFinished(); }, 10s));
    // The main and background connections stayed free for commands.
    EXPECT_EQ(runTask(session->recentMessages(QStringLiteral("INBOX"), 10)).total, 2);
}

} // namespace
