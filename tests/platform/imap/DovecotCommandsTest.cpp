/*
 * Runs the IMAP client's commands against a Dovecot server and checks the parsed answers as well
 * as what the mailboxes hold afterwards. The fixture signs in and enables QRESYNC; the tests then
 * drive the account's main connection, with runTask waiting for each coroutine's result. Append
 * and status name their mailbox, while fetch, store, search, move and expunge work on the selected
 * one, which is why most tests append, select and then act. Changes from elsewhere are made
 * through a second connection, or watched through a separate IDLE connection.
 */
#include "ImapTestHelpers.h"

#include "platform/imap/ImapErrors.h"

#include <QLoggingCategory>
#include <memory>

using namespace qb::imap;
using namespace qb::imap::test;
using qb::test::DovecotServer;

namespace {

// The server is shared by the tests while the sign-in is done anew for each. The exact counts and
// UIDs expected below hold only if the account's mailboxes start out empty.
class DovecotCommands : public ::testing::Test {
protected:
    DovecotServer &dovecot = DovecotServer::shared();
    DovecotAccount account;
    std::shared_ptr<ImapServer> server;

    void SetUp() override
    {
        QB_NEED_DOVECOT(dovecot);
        account = signedIn(dovecot, QStringLiteral("cmd"));
        server = account.server;
        // QRESYNC has to be enabled before a select may use it. It also changes how removals are
        // reported: as VANISHED with UIDs instead of EXPUNGE with sequence numbers.
        runTask(server->main()->enable({"QRESYNC"}));
    }

    // Appends `n` messages and returns their UIDs.
    QList<quint32> appendMessages(const QString &mailbox, int n, const QByteArray &prefix = "Message ")
    {
        QList<quint32> uids;
        for (int i = 1; i <= n; ++i) {
            auto res = runTask(server->main()->append(mailbox, sampleMessage(prefix + QByteArray::number(i))));
            // EXPECT, because ASSERT can't be used in a function that returns a value. An append
            // without a result leaves the list shorter than `n`.
            EXPECT_TRUE(res);
            if (res)
                uids += res->uids.toList();
        }
        return uids;
    }
};

TEST_F(DovecotCommands, ListsMailboxesWithSpecialUseAndKeepsNamesRaw)
{
    // createMailbox takes the name in its wire form, modified UTF-7. The ü is U+00FC, whose 16
    // bits become the base64 letters "APw", written "&APw-".
    runTask(server->main()->createMailbox(QString::fromLatin1(encodeMailboxName(QStringLiteral("Entwürfe alt")))));
    const auto all = runTask(server->main()->list(QString(), QStringLiteral("*")));
    QStringList names;
    for (const auto &m : all)
        names << QString::fromLatin1(m.name);
    EXPECT_TRUE(names.contains(QStringLiteral("INBOX")));
    EXPECT_TRUE(names.contains(QStringLiteral("Entw&APw-rfe alt")));
    // With the last argument true the answer holds the special-use mailboxes; INBOX, present in
    // the first list, is missing from this one.
    const auto special = runTask(server->main()->list(QString(), QStringLiteral("*"), true));
    QMap<QString, MailboxAttributes> byName;
    for (const auto &m : special)
        byName[QString::fromLatin1(m.name)] = m.attributes;
    EXPECT_TRUE(hasAttribute(byName.value(QStringLiteral("Sent")), MailboxAttribute::Sent));
    EXPECT_TRUE(hasAttribute(byName.value(QStringLiteral("Trash")), MailboxAttribute::Trash));
    EXPECT_TRUE(hasAttribute(byName.value(QStringLiteral("Junk")), MailboxAttribute::Junk));
    EXPECT_FALSE(byName.contains(QStringLiteral("INBOX")));
    for (const auto &m : all)
        if (m.name == "Entw&APw-rfe alt") {
            // The raw name stays as the server sent it, and displayName decodes it for people to
            // read.
            EXPECT_EQ(m.displayName(), QStringLiteral("Entwürfe alt"));
        }
}

TEST_F(DovecotCommands, CreateRenameDeleteAndStatus)
{
    runTask(server->main()->createMailbox(QStringLiteral("Projects/2026")));
    appendMessages(QStringLiteral("Projects/2026"), 3);
    auto st = runTask(server->main()->status(QStringLiteral("Projects/2026")));
    // Appended without flags, the three messages count as unseen. In a new mailbox they take UIDs
    // 1 to 3, so the next one is 4.
    EXPECT_EQ(st.messages, 3u);
    EXPECT_EQ(st.unseen, 3u);
    EXPECT_EQ(st.uidNext, 4u);
    EXPECT_TRUE(st.uidValidity);
    runTask(server->main()->renameMailbox(QStringLiteral("Projects/2026"), QStringLiteral("Projects/Done")));
    // The count under the new name shows that the messages moved along with the rename.
    EXPECT_EQ(runTask(server->main()->status(QStringLiteral("Projects/Done"))).messages, 3u);
    runTask(server->main()->deleteMailbox(QStringLiteral("Projects/Done")));
    // Caught by hand rather than with EXPECT_THROW, so that the status, the server's text and the
    // message can be looked at.
    try {
        runTask(server->main()->status(QStringLiteral("Projects/Done")));
        FAIL();
    } catch (const ImapCommandFailedError &e) {
        EXPECT_EQ(e.status(), ImapCommandFailedError::Status::No);
        EXPECT_FALSE(e.serverText().isEmpty());
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QLatin1String("STATUS failed: NO")));
    }
}

TEST_F(DovecotCommands, AppendKeepsEightBitBytesFlagsAndInternalDate)
{
    // The literal is split after \x9f because the "e" that follows would otherwise be read as a
    // further hex digit. The bytes ff fe are not valid UTF-8, and the line with a lone dot must
    // pass as ordinary text.
    const QByteArray body = "Gr\xc3\xbc\xc3\x9f""e \xff\xfe raw bytes\r\n.\r\nend\r\n";
    QByteArray msg = sampleMessage("8bit", body);
    // A leap day two seconds before midnight at UTC-5, which is 04:59:58 on 1 March in UTC. A lost
    // offset or a wrong day would show.
    const QDateTime when(QDate(2020, 2, 29), QTime(23, 59, 58), Qt::OffsetFromUTC, -5 * 3600);
    // The keyword is 118 characters long, 18 plus 100, to show that long ones are kept whole.
    ImapFlags flags{ImapFlag::seen(), ImapFlag::keyword(QStringLiteral("$Quillbox_4c6f6e67") + QString(100, u'a'))};
    auto res = runTask(server->main()->append(QStringLiteral("INBOX"), msg, flags, when));
    ASSERT_TRUE(res);
    const quint32 uid = res->uids.toList().value(0);
    auto info = runTask(server->main()->select(QStringLiteral("INBOX")));
    EXPECT_EQ(info.exists, 1u);
    // A UID means something only together with its UIDVALIDITY, so the append's answer must name
    // the same one as the select.
    EXPECT_EQ(res->uidValidity, info.uidValidity);
    ImapFetchRequest q;
    q.flags = q.internalDate = q.size = true;
    auto msgs = runTask(server->main()->fetch(MessageIdentifierSet::uids({uid}), q));
    ASSERT_EQ(msgs.size(), 1u);
    // Compared in UTC, as the server may give the same moment with another offset.
    EXPECT_EQ(msgs[0].internalDate->toUTC(), when.toUTC());
    EXPECT_EQ(msgs[0].size, quint64(msg.size()));
    ASSERT_TRUE(msgs[0].flags);
    EXPECT_TRUE(msgs[0].flags->contains(ImapFlag::seen()));
    EXPECT_TRUE(msgs[0].flags->contains(flags[1]));
    auto raw = runTask(server->main()->fetchRaw(uid));
    ASSERT_TRUE(raw);
    // Byte for byte: no change of charset, line ends or the dot line on the way in or out.
    EXPECT_EQ(*raw, msg);
}

TEST_F(DovecotCommands, FetchesEnvelopeStructureHeadersAndPipelinedParts)
{
    // The name uses a Q encoded word and the subject a B one, so both decoders are needed. The PDF
    // part stays in base64, which the part checks below rely on.
    const QByteArray mime =
        "From: =?utf-8?q?Zo=C3=AB?= <zoe@example.org>\r\nTo: a@example.net, b@example.net\r\n"
        "Subject: =?utf-8?b?UmU6IMOcYmVyc2ljaHQ=?=\r\nMessage-ID: <m1@example.org>\r\n"
        "List-Id: <team.example.org>\r\nDate: Mon, 14 Dec 2026 08:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
        "--B\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "Caf=C3=A9\r\n--B\r\nContent-Type: application/pdf; name=\"r.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"r.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "JVBERi0xLjQK\r\n--B--\r\n";
    auto res = runTask(server->main()->append(QStringLiteral("INBOX"), mime));
    auto res2 = runTask(server->main()->append(QStringLiteral("INBOX"), sampleMessage("second")));
    ASSERT_TRUE(res && res2);
    const quint32 uid = res->uids.toList()[0], uid2 = res2->uids.toList()[0];
    runTask(server->main()->select(QStringLiteral("INBOX")));
    ImapFetchRequest q;
    q.envelope = q.internalDate = q.flags = q.size = q.bodyStructure = true;
    // The message has no References header, so of the two fields asked for just List-Id comes
    // back.
    q.headerFields = {QStringLiteral("List-Id"), QStringLiteral("References")};
    q.timeout = 10s;
    auto msgs = runTask(server->main()->fetch(MessageIdentifierSet::uidRange(1, MessageIdentifierSet::Star), q));
    ASSERT_EQ(msgs.size(), 2u);
    const auto &m = msgs[0];
    EXPECT_EQ(m.uid, uid);
    EXPECT_EQ(m.envelope->subject, QStringLiteral("Re: Übersicht"));
    EXPECT_EQ(m.envelope->from[0].name, QStringLiteral("Zoë"));
    EXPECT_EQ(m.envelope->to.size(), 2);
    EXPECT_EQ(m.envelope->messageId, QStringLiteral("<m1@example.org>"));
    ASSERT_TRUE(m.bodyStructure);
    // The structure is a flat list with the container first: multipart at 0, text at 1 and the PDF
    // at 2.
    ASSERT_EQ(m.bodyStructure->size(), 3u);
    EXPECT_EQ((*m.bodyStructure)[2].filename(), QStringLiteral("r.pdf"));
    EXPECT_TRUE((*m.bodyStructure)[2].isAttachment());
    // Both header fields were asked for together and arrive as one section, which
    // parseHeaderFields then splits.
    ASSERT_EQ(m.sections.size(), 1);
    const auto fields = parseHeaderFields(*m.sections[0].data);
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(fields[0].second, QStringLiteral("<team.example.org>"));

    // Several sections of two messages in one pipelined round, nothing marked read.
    auto parts = runTask(server->main()->fetchParts({{uid, QStringLiteral("1")}, {uid, QStringLiteral("2")},
                                             {uid2, QStringLiteral("TEXT")}, {uid, QStringLiteral("HEADER")}}));
    // The answers are grouped by UID and keep the order of the requests: for `uid` these are parts
    // 1 and 2 and then the header, though the other message's TEXT was asked for in between.
    ASSERT_EQ(parts.value(uid).size(), 3);
    // Parts come as stored, still in their transfer encoding; decoding is left to the caller.
    EXPECT_EQ(parts.value(uid)[0].second, "Caf=C3=A9");
    EXPECT_EQ(parts.value(uid)[1].second, "JVBERi0xLjQK");
    EXPECT_TRUE(parts.value(uid)[2].second.startsWith("From:"));
    EXPECT_EQ(parts.value(uid2)[0].second, "Hello there.\r\n");
    ImapFetchRequest flagsOnly;
    flagsOnly.flags = true;
    // Flags are read again after the parts, since a plain body fetch would have set \Seen by now.
    for (const auto &f : runTask(server->main()->fetch(MessageIdentifierSet::uids({uid, uid2}), flagsOnly)))
        EXPECT_FALSE(f.flags->contains(ImapFlag::seen()));
    // An empty request gives an empty result, not an error.
    EXPECT_TRUE(runTask(server->main()->fetchParts({})).isEmpty());

    auto piece = runTask(server->main()->fetchPartial(uid, QStringLiteral("2"), 4, 4));
    // Offset and length count encoded bytes: in "JVBERi0xLjQK" the four bytes from offset 4 are
    // "Ri0x".
    EXPECT_EQ(piece, QByteArray("Ri0x"));
    // 1ull << 32 is 4294967296, one more than 32 bits can hold, and is refused with an error of
    // its own. The ull matters: shifting a 32-bit int that far is undefined.
    EXPECT_THROW(runTask(server->main()->fetchPartial(uid, QStringLiteral("2"), 1ull << 32, 10)), ImapPartialRangeError);
}

TEST_F(DovecotCommands, SearchPlainExtendedAndUtf8)
{
    // The three messages get UIDs 1, 2 and 3 in the empty INBOX; the numbers expected below are
    // these.
    runTask(server->main()->append(QStringLiteral("INBOX"), sampleMessage("Invoice March", "pay me\r\n")));
    runTask(server->main()->append(QStringLiteral("INBOX"), sampleMessage("Lunch", "Grüße aus Köln\r\n")));
    runTask(server->main()->append(QStringLiteral("INBOX"), sampleMessage("Invoice April")));
    runTask(server->main()->select(QStringLiteral("INBOX")));
    auto plain = runTask(server->main()->search({ImapSearchKey::text(QStringLiteral("Invoice"))}));
    EXPECT_EQ(plain, (QList<quint32>{1, 3}));
    // Keys in one list must all match: "Invoice" finds 1 and 3, the range allows 1 and 2, so 1 is
    // left.
    auto ext = runTask(server->main()->extendedSearch(
        {ImapSearchKey::uids(MessageIdentifierSet::uidRange(1, 2)), ImapSearchKey::text(QStringLiteral("Invoice"))}));
    EXPECT_EQ(ext.all.toList(), (QList<quint32>{1}));
    EXPECT_EQ(ext.count, 1u);
    // The word is not ASCII and stands only in the body of message 2, so the search has to carry
    // UTF-8 and look beyond the headers.
    auto utf = runTask(server->main()->extendedSearch({ImapSearchKey::text(QStringLiteral("Köln"))}));
    EXPECT_EQ(utf.all.toList(), (QList<quint32>{2}));
    auto none = runTask(server->main()->extendedSearch({ImapSearchKey::from(QStringLiteral("nobody-here"))}));
    // No match is a normal, empty result and doesn't throw.
    EXPECT_TRUE(none.all.isEmpty());
    // either() joins its two keys with OR, where listing them side by side would ask for both at
    // once and find nothing.
    auto either = runTask(server->main()->search(
        {ImapSearchKey::either(ImapSearchKey::subject(QStringLiteral("Lunch")), ImapSearchKey::subject(QStringLiteral("April")))}));
    EXPECT_EQ(either, (QList<quint32>{2, 3}));
}

TEST_F(DovecotCommands, StoreFlagsAndLongKeywords)
{
    auto uids = appendMessages(QStringLiteral("INBOX"), 3);
    auto info = runTask(server->main()->select(QStringLiteral("INBOX")));
    EXPECT_TRUE(info.allowsNewKeywords());
    // A keyword may not contain spaces, so the label's name goes in as hex: 29 bytes become 58
    // digits, 68 characters with the prefix.
    const QString label = QStringLiteral("$Quillbox_") + QString::fromLatin1(QByteArray("Projects/Very long label name").toHex());
    runTask(server->main()->store(MessageIdentifierSet::uids(uids), ImapStoreMode::Add,
                          {ImapFlag::flagged(), ImapFlag::keyword(label)}));
    // Takes one flag from the middle message; its keyword and the other two messages must stay as
    // they were.
    runTask(server->main()->store(MessageIdentifierSet::uids({uids[1]}), ImapStoreMode::Remove, {ImapFlag::flagged()}));
    ImapFetchRequest q;
    q.flags = true;
    q.modSeq = true;
    auto msgs = runTask(server->main()->fetch(MessageIdentifierSet::uids(uids), q));
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_TRUE(msgs[0].flags->contains(ImapFlag::flagged()));
    EXPECT_FALSE(msgs[1].flags->contains(ImapFlag::flagged()));
    EXPECT_TRUE(msgs[1].flags->contains(ImapFlag::keyword(label)));
    EXPECT_TRUE(msgs[0].modSeq);
    // The long keyword must work as a search key too, not just come back in a fetch.
    auto found = runTask(server->main()->search({ImapSearchKey::keyword(label)}));
    EXPECT_EQ(found.size(), 3);
    // X-GM-LABELS needs Gmail.
    EXPECT_THROW(runTask(server->main()->storeGmailLabels(MessageIdentifierSet::uids(uids), ImapStoreMode::Add,
                                                  {QStringLiteral("x")})),
                 ImapNotSupportedError);
}

TEST_F(DovecotCommands, MoveCopyAndExpungeWithCopyUid)
{
    auto uids = appendMessages(QStringLiteral("INBOX"), 4);
    runTask(server->main()->select(QStringLiteral("INBOX")));
    auto moved = runTask(server->main()->move(MessageIdentifierSet::uids({uids[0], uids[1]}), QStringLiteral("Archive")));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->source.toList(), (QList<quint32>{uids[0], uids[1]}));
    // pairs() matches each source UID with the one the message got in the target mailbox, one pair
    // per moved message.
    EXPECT_EQ(moved->pairs().size(), 2);
    // A copy leaves its source in place, so uids[2] is still in INBOX and has to be deleted
    // separately below.
    auto copied = runTask(server->main()->copy(MessageIdentifierSet::uids({uids[2]}), QStringLiteral("Trash")));
    ASSERT_TRUE(copied);
    EXPECT_EQ(runTask(server->main()->status(QStringLiteral("Archive"))).messages, 2u);
    EXPECT_EQ(runTask(server->main()->status(QStringLiteral("Trash"))).messages, 1u);

    runTask(server->main()->store(MessageIdentifierSet::uids({uids[2]}), ImapStoreMode::Add, {ImapFlag::deleted()}, true));
    // UID EXPUNGE removes just the marked messages in the given set, where a plain EXPUNGE takes
    // all marked ones.
    runTask(server->main()->uidExpunge(MessageIdentifierSet::uids({uids[2]})));
    auto left = runTask(server->main()->search({}));
    // A search without keys finds everything. Two messages were moved and one expunged, so the
    // fourth remains.
    EXPECT_EQ(left, (QList<quint32>{uids[3]}));
    runTask(server->main()->store(MessageIdentifierSet::uids({uids[3]}), ImapStoreMode::Add, {ImapFlag::deleted()}, true));
    // With QRESYNC enabled Dovecot answers EXPUNGE with VANISHED.
    const auto gone = runTask(server->main()->expunge());
    EXPECT_EQ(gone.uids.toList(), (QList<quint32>{uids[3]}));
    EXPECT_TRUE(runTask(server->main()->search({})).isEmpty());

    // INBOX is empty by now, so the failing move needs a new message.
    auto last = appendMessages(QStringLiteral("INBOX"), 1);
    try {
        runTask(server->main()->move(MessageIdentifierSet::uids(last), QStringLiteral("NoSuchFolder")));
        FAIL() << "moved into a missing folder";
    } catch (const ImapCommandFailedError &e) {
        // TRYCREATE tells the caller that the target mailbox is missing and that creating it could
        // help, which sets this failure apart from other refusals.
        EXPECT_EQ(e.responseCode(), QStringLiteral("TRYCREATE"));
        EXPECT_EQ(e.command(), QStringLiteral("UID MOVE"));
    }
}

TEST_F(DovecotCommands, SelectWithQresyncReportsVanishedAndChanges)
{
    auto uids = appendMessages(QStringLiteral("INBOX"), 5);
    auto first = runTask(server->main()->select(QStringLiteral("INBOX")));
    ASSERT_TRUE(first.highestModSeq);
    EXPECT_EQ(first.exists, 5u);
    EXPECT_EQ(first.uidNext, uids.back() + 1);
    // The sync point a client would remember. The flag change and the removal below both get
    // higher mod-sequences.
    const quint64 modseq = *first.highestModSeq;
    runTask(server->main()->store(MessageIdentifierSet::uids({uids[1]}), ImapStoreMode::Add, {ImapFlag::seen()}, true));
    runTask(server->main()->store(MessageIdentifierSet::uids({uids[3]}), ImapStoreMode::Add, {ImapFlag::deleted()}, true));
    runTask(server->main()->uidExpunge(MessageIdentifierSet::uids({uids[3]})));
    // Unselect leaves the mailbox without expunging anything, so the next select is a real
    // reopening that can carry the QRESYNC data.
    runTask(server->main()->unselect());
    EXPECT_FALSE(server->main()->selectedMailbox());

    ImapSelectOptions opts;
    // What the client still knows: the UIDVALIDITY, its last mod-sequence and the UIDs it holds.
    // The server answers with the differences from that, and the old mod-sequence is of use only
    // under the same UIDVALIDITY.
    opts.qresync = ImapSelectOptions::QResync{first.uidValidity, modseq, MessageIdentifierSet::uids(uids)};
    auto again = runTask(server->main()->select(QStringLiteral("INBOX"), opts));
    EXPECT_EQ(again.vanished.toList(), (QList<quint32>{uids[3]}));
    // uids[3] had a flag changed as well, but as it is gone it is reported as vanished and not
    // among the changes.
    ASSERT_EQ(again.changed.size(), 1u);
    EXPECT_EQ(again.changed[0].uid, uids[1]);
    EXPECT_TRUE(again.changed[0].flags->contains(ImapFlag::seen()));
    EXPECT_GT(*again.highestModSeq, modseq);

    // The same differences asked for with a fetch in the mailbox already open; they must match
    // what the select reported.
    ImapFetchRequest q;
    q.flags = true;
    q.changedSince = modseq;
    q.vanished = true;
    auto changes = runTask(server->main()->fetchChanges(MessageIdentifierSet::uidRange(1, MessageIdentifierSet::Star), q));
    EXPECT_EQ(changes.vanished.toList(), (QList<quint32>{uids[3]}));
    ASSERT_EQ(changes.messages.size(), 1u);
    EXPECT_EQ(changes.messages[0].uid, uids[1]);
}

// Another client flags one message and expunges another while this one
// keeps the folder selected: the fetch returns only what it asked for, and
// the flag change and the removal reach the listener.
TEST_F(DovecotCommands, ChangesByAnotherClientReachTheListenerNotTheResults)
{
    auto uids = appendMessages(QStringLiteral("INBOX"), 4);
    auto main = server->main();
    QList<ImapEvent> heard;
    // Set before the select, so nothing the server sends for this mailbox is missed.
    main->setListener([&heard](const ImapEvent &e) { heard.append(e); });
    runTask(main->select(QStringLiteral("INBOX")));
    // A second connection to the same account plays the other client; its changes reach `main` as
    // unasked-for server data.
    auto other = runTask(server->openConnection(QStringLiteral("other")));
    runTask(other->select(QStringLiteral("INBOX")));
    runTask(other->store(MessageIdentifierSet::uids({uids[1]}), ImapStoreMode::Add, {ImapFlag::flagged()}, true));
    runTask(other->store(MessageIdentifierSet::uids({uids[2]}), ImapStoreMode::Add, {ImapFlag::deleted()}, true));
    runTask(other->uidExpunge(MessageIdentifierSet::uids({uids[2]})));

    ImapFetchRequest q;
    q.envelope = q.flags = true;
    const auto msgs = runTask(main->fetch(MessageIdentifierSet::uids({uids[0]}), q));
    // The flag change of uids[1] may arrive in the middle of this answer, and must not be counted
    // as a second result.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].uid, uids[0]);
    EXPECT_TRUE(msgs[0].envelope);
    // A server may hold back news during other commands; NOOP gives it a chance to send whatever
    // is pending before the events are checked.
    runTask(main->noop());
    // Collected over all events, because their order and number are up to the server. Flags are
    // tested for presence first, as a fetch event may come without them.
    bool flagged = false, vanished = false;
    for (const auto &e : heard) {
        EXPECT_EQ(e.mailbox, QStringLiteral("INBOX"));
        if (e.kind == ImapEvent::Kind::Fetch && e.fetch.uid == uids[1] && e.fetch.flags)
            flagged = flagged || e.fetch.flags->contains(ImapFlag::flagged());
        if (e.kind == ImapEvent::Kind::Vanished && e.vanished.contains(uids[2]))
            vanished = true;
    }
    EXPECT_TRUE(flagged);
    EXPECT_TRUE(vanished);
    // The vanished message is not returned as present.
    const auto all = runTask(main->fetch(MessageIdentifierSet::uidRange(1, MessageIdentifierSet::Star), q));
    EXPECT_EQ(all.size(), 3u);
}

TEST_F(DovecotCommands, FetchBySequenceNumbers)
{
    auto uids = appendMessages(QStringLiteral("INBOX"), 4);
    runTask(server->main()->select(QStringLiteral("INBOX")));
    runTask(server->main()->store(MessageIdentifierSet::uids({uids[0]}), ImapStoreMode::Add, {ImapFlag::deleted()}, true));
    // Removing the first message moves the others down by one: the old second, third and fourth
    // are now 1, 2 and 3. Numbers 2 and 3 therefore mean uids[2] and uids[3].
    runTask(server->main()->expunge());
    ImapFetchRequest q;
    q.internalDate = q.flags = true;
    auto msgs = runTask(server->main()->fetch(MessageIdentifierSet::sequence({2, 3}), q));
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].sequence, 2u);
    EXPECT_EQ(msgs[1].sequence, 3u);
    EXPECT_FALSE(msgs[0].uid); // UID was not asked for
    EXPECT_TRUE(msgs[0].internalDate);
}

TEST_F(DovecotCommands, LargeAnswerOverTheLimitFailsAndTheConnectionGoesOn)
{
    // The 2 MiB body is over the limit that holds when the request sets none, and under the 4 MiB
    // set further down.
    const QByteArray big = sampleMessage("big", QByteArray(2 * 1024 * 1024, 'a') + "\r\n");
    auto res = runTask(server->main()->append(QStringLiteral("INBOX"), big));
    ASSERT_TRUE(res);
    runTask(server->main()->select(QStringLiteral("INBOX")));
    ImapFetchRequest q;
    q.sections = {QString()};
    EXPECT_THROW(runTask(server->main()->fetch(res->uids, q)), ImapResponseTooLargeError);
    // Same connection, next command works and is not confused by the dropped answer.
    auto st = runTask(server->main()->status(QStringLiteral("Trash")));
    // Trash is empty, so 0 must be this command's own answer and not something left from the fetch
    // that failed.
    EXPECT_EQ(st.messages, 0u);
    q.responseLimit = 4 * 1024 * 1024;
    auto msgs = runTask(server->main()->fetch(res->uids, q));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].sections[0].data->size(), big.size());
    // fetchRaw returns the same large message without a limit being given.
    EXPECT_EQ(runTask(server->main()->fetchRaw(res->uids.toList()[0])), big);
}

TEST_F(DovecotCommands, IdleReportsNewMailExpungesAndFlagChanges)
{
    ImapIdleSettings settings;
    settings.renewInterval = 2s; // exercise renewal inside the test
    // The commands in the log: a second IDLE is the renewal's.
    QLoggingCategory::setFilterRules(QStringLiteral("quillbox.network.debug=true"));
    // Used as a scope guard: the deleter resets the logging rules however the test ends, including
    // an early return from an ASSERT. The address of `settings` is just a non-null value, since a
    // null pointer would never call the deleter; nothing is freed.
    const std::unique_ptr<void, void (*)(void *)> rules(&settings, [](void *) { QLoggingCategory::setFilterRules(QString()); });
    qb::test::LogCapture log(qb::test::LogCapture::Lines::all);
    auto idle = runTask(server->startIdle(QStringLiteral("INBOX"), settings));
    auto events = idle->events();
    auto other = signedIn(dovecot, QStringLiteral("idle-peer"));
    Q_UNUSED(other);
    // The watcher's own server object appends; the IDLE connection is separate.
    auto res = runTask(server->main()->append(QStringLiteral("INBOX"), sampleMessage("ping")));
    ASSERT_TRUE(res);
    // Reads events until one of the wanted kind comes, dropping the others, and gives false if the
    // stream ends first. Channel and kind are parameters so that the coroutine keeps its own
    // copies instead of relying on a lambda's captures.
    auto next = [&](ImapIdleEvent::Kind kind) {
        return runTask([](qb::AsyncChannel<ImapIdleEvent> ch, ImapIdleEvent::Kind k) -> QCoro::Task<bool> {
            while (auto e = co_await ch.next())
                if (e->kind == k)
                    co_return true;
            co_return false;
        }(events, kind), 15s);
    };
    EXPECT_TRUE(next(ImapIdleEvent::Kind::Exists));
    // Store needs a selected mailbox on the main connection; what the IDLE connection has open
    // doesn't count for it.
    runTask(server->main()->select(QStringLiteral("INBOX")));
    runTask(server->main()->store(res->uids, ImapStoreMode::Add, {ImapFlag::flagged()}, true));
    EXPECT_TRUE(next(ImapIdleEvent::Kind::Fetch));
    // Counted just before the wait, so that the wait ends at a renewal after this point however
    // many there were already. The removal that follows then shows that events still arrive after
    // a renewal.
    const int idles = log.count(QStringLiteral(" IDLE"));
    ASSERT_GE(idles, 1);
    ASSERT_TRUE(qb::test::waitUntil([&] { return log.count(QStringLiteral(" IDLE")) > idles; })); // across one renewal
    runTask(server->main()->store(res->uids, ImapStoreMode::Add, {ImapFlag::deleted()}, true));
    runTask(server->main()->uidExpunge(res->uids));
    // The removal is expected as an Expunge event, a kind of its own next to Exists and Fetch.
    EXPECT_TRUE(next(ImapIdleEvent::Kind::Expunge));
    // done() ends the IDLE; afterwards the event stream is finished and its connection closed,
    // both checked below.
    runTask(idle->done());
    EXPECT_FALSE(next(ImapIdleEvent::Kind::Exists)); // the stream has ended
    EXPECT_FALSE(idle->connection()->isChannelActive());
}

} // namespace
