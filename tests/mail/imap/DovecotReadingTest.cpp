// The session's reading road against the real Dovecot, through the
// MailSession contract.

#include "SessionTestSupport.h"

#include "mail/model/MailErrors.h"
#include "mail/model/MailServiceError.h"

using namespace qb;
using namespace qb::test;

namespace {

using DovecotReading = SharedDovecotTest;

// Message i gets the subject "note i" and the Message-ID "note<i>@example.org", oldest first.
// Appended in this order, the message at uids[k] is therefore number k + 1, which the index
// arithmetic in the tests below relies on.
QList<QByteArray> numbered(int count, const QByteArray &prefix = "note")
{
    QList<QByteArray> out;
    for (int i = 1; i <= count; ++i)
        out.append(plainMessage(prefix + ' ' + QByteArray::number(i), prefix + QByteArray::number(i) + "@example.org"));
    return out;
}

// The folder's path stays in the modified UTF-7 the server uses, while its name is the decoded
// last component: "Work/Caf&AOk-" gives the path unchanged, the name "Café" and the delimiter "/".
// A caller must send back the path, not the name.
TEST_F(DovecotReading, OpensAndListsFoldersWithTheirRoles)
{
    const QString user = dovecot.addUser(QStringLiteral("folders"));
    auto client = otherClient(dovecot, user);
    runTask(client->main()->createMailbox(QStringLiteral("Work/Caf&AOk-")));
    auto session = openSession(dovecot, user);
    EXPECT_TRUE(session->greeted());
    EXPECT_TRUE(session->inspect().isSignedIn);
    EXPECT_EQ(usageOf(*session, QStringLiteral("sign_ins")), 1);
    // Known to work: the background connection opens beside the main one.
    EXPECT_TRUE(waitUntil([&] { return session->inspect().hasBackground; }));

    const auto folders = runTask(session->folders());
    // Only INBOX is asserted before use. operator[] inserts an empty RemoteFolder for a path that
    // is missing, so an absent folder shows as a wrong role below and doesn't crash.
    QHash<QString, RemoteFolder> byPath;
    for (const auto &f : folders)
        byPath.insert(f.path, f);
    ASSERT_TRUE(byPath.contains(QStringLiteral("INBOX")));
    EXPECT_EQ(byPath[QStringLiteral("INBOX")].role, MailFolder::Role::inbox);
    EXPECT_EQ(byPath[QStringLiteral("INBOX")].name, QStringLiteral("Inbox"));
    EXPECT_EQ(byPath[QStringLiteral("Sent")].role, MailFolder::Role::sent);
    EXPECT_EQ(byPath[QStringLiteral("Drafts")].role, MailFolder::Role::drafts);
    EXPECT_EQ(byPath[QStringLiteral("Trash")].role, MailFolder::Role::trash);
    EXPECT_EQ(byPath[QStringLiteral("Junk")].role, MailFolder::Role::spam);
    EXPECT_EQ(byPath[QStringLiteral("Archive")].role, MailFolder::Role::archive);
    const auto cafe = byPath.value(QStringLiteral("Work/Caf&AOk-"));
    EXPECT_EQ(cafe.name, QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(cafe.role, MailFolder::Role::custom);
    EXPECT_EQ(cafe.delimiter, QStringLiteral("/"));
    EXPECT_EQ(usageOf(*session, QStringLiteral("folders()")), 1);
}

// The greeting is what tells this failure from one to connect: the server was reached and
// answered, yet no sign-in is recorded and the main channel is closed afterwards.
TEST_F(DovecotReading, WrongPasswordIsARefusedSignInAfterTheGreeting)
{
    const QString user = dovecot.addUser(QStringLiteral("badpw"));
    auto parts = dovecotParts(dovecot, user);
    parts.signIn = MailSignIn::withPassword(QStringLiteral("wrong"));
    auto session = ImapMailSession::create(parts);
    try {
        runTask(session->connectAndSignIn());
        // Reached only when the sign-in didn't throw. An exception of another type isn't caught
        // here and fails the test through the framework.
        FAIL() << "signed in";
    } catch (const MailServiceError &e) {
        EXPECT_EQ(e.errorCase(), MailServiceError::Case::signInRefused);
        // IMAP servers may put a response code in brackets before the text of a refusal. The
        // reason is meant for people, so it must not begin with such a code.
        EXPECT_FALSE(e.reason().startsWith(QLatin1Char('[')));
    }
    EXPECT_TRUE(session->greeted());
    EXPECT_FALSE(session->inspect().hasSignedIn);
    EXPECT_FALSE(session->liveServer()->main()->isChannelActive());
}

TEST_F(DovecotReading, Xoauth2AsksForOneTokenAtATime)
{
    const QString user = dovecot.addUser(QStringLiteral("oauth"));
    auto parts = dovecotParts(dovecot, user);
    // Shared between the test and the callback, because the session keeps the callback and calls
    // it again for later connections.
    auto asked = std::make_shared<int>(0);
    DovecotServer *d = &dovecot;
    parts.signIn = MailSignIn::xoauth2(user, [asked, d, user]() -> QCoro::Task<QString> {
        ++*asked;
        co_return d->oauthToken(user);
    });
    // The account isn't yet known to work, so no background connection opens beside the main one.
    // That is why exactly one token has been asked for after the sign-in; the second comes when
    // counts() needs the background connection.
    parts.hasSignedIn = false;
    auto session = ImapMailSession::create(parts);
    runTask(session->connectAndSignIn());
    EXPECT_EQ(*asked, 1);
    // The background connection signs in with the same token source.
    const auto counts = runTask(session->counts({QStringLiteral("INBOX")}));
    EXPECT_EQ(counts.size(), 1u);
    EXPECT_EQ(*asked, 2);
}

// With 30 messages and a page of 10, the first page is uids[20] to uids[29], while total still
// counts the whole folder. Fifteen before uids[20] gives uids[5] to uids[19]; fifteen before
// uids[5] finds just the five that are left. The bound is exclusive, and each page is in ascending
// UID order.
TEST_F(DovecotReading, NewestPageThenOlderPagesDownToTheFirstMessage)
{
    const QString user = dovecot.addUser(QStringLiteral("pages"));
    auto client = otherClient(dovecot, user);
    const auto uids = appendAll(*client, QStringLiteral("INBOX"), numbered(30));
    auto session = openSession(dovecot, user);

    const FolderPage page = runTask(session->recentMessages(QStringLiteral("INBOX"), 10));
    EXPECT_EQ(page.total, 30);
    EXPECT_EQ(uidsOf(page.messages), uids.mid(20));
    EXPECT_TRUE(page.takesKeywords);
    EXPECT_TRUE(page.highestModSeq);
    EXPECT_FALSE(page.keywordsKnown);
    EXPECT_NE(page.uidValidity, 0u);
    const RemoteMessage &last = page.messages.last();
    EXPECT_EQ(last.subject, QStringLiteral("note 30"));
    EXPECT_EQ(last.from.email, QStringLiteral("alice@example.org"));
    EXPECT_EQ(last.messageID, QStringLiteral("<note30@example.org>"));
    EXPECT_TRUE(last.isUnread);

    const auto older = runTask(session->olderMessages(QStringLiteral("INBOX"), uids[20], 15));
    EXPECT_EQ(uidsOf(older), uids.mid(5, 15));
    const auto oldest = runTask(session->olderMessages(QStringLiteral("INBOX"), uids[5], 15));
    EXPECT_EQ(uidsOf(oldest), uids.mid(0, 5));
    // Noted before asking for mail older than UID 1. No UID is lower than 1, so that call must
    // give an empty page without adding a question to the server.
    const qint64 asked = usageOf(*session, QStringLiteral("olderMessages(in:before:limit:)"));
    EXPECT_TRUE(runTask(session->olderMessages(QStringLiteral("INBOX"), 1, 15)).isEmpty());
    EXPECT_EQ(usageOf(*session, QStringLiteral("olderMessages(in:before:limit:)")), asked);

    // Listing never marks mail read.
    const auto again = runTask(session->messages({uids[0], uids[29]}, QStringLiteral("INBOX")));
    ASSERT_EQ(again.size(), 2);
    EXPECT_TRUE(again[0].isUnread);
    // An empty folder gives an empty page and not an error.
    EXPECT_TRUE(runTask(session->recentMessages(QStringLiteral("Sent"), 10)).messages.isEmpty());
}

// History is listed without the list and bulk-mail header fields, which
// cost the server more than the envelopes; their own question then gives
// what a listing of everything at once gives.
TEST_F(DovecotReading, AWalkBackLeavesTheListFieldsToAQuestionOfTheirOwn)
{
    const QString user = dovecot.addUser(QStringLiteral("lean"));
    auto client = otherClient(dovecot, user);
    // The order matters, as the checks by index further down name these kinds: 0 is a list with
    // one-click unsubscribe, 1 bulk by its Precedence, 2 a discussion list, 3 an automatic reply,
    // 4 bulk by a sender's own header, 5 a reply in a thread and 6 plain mail.
    const QList<QByteArray> extras{
        "List-Id: News <news.example.com>\r\nList-Unsubscribe: <https://news.example.com/leave>\r\n"
        "List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n",
        "Precedence: bulk\r\n",
        "Precedence: list\r\nList-Id: <talk.example.org>\r\n",
        "Auto-Submitted: auto-replied\r\n",
        "X-Mailgun-Sid: abc\r\n",
        "In-Reply-To: <lean1@example.org>\r\nReferences: <lean0@example.org> <lean1@example.org>\r\n",
        "",
    };
    QList<QByteArray> mail;
    for (qsizetype i = 0; i < extras.size(); ++i)
        mail.append(plainMessage("lean " + QByteArray::number(i + 1), "lean" + QByteArray::number(i + 1) + "@example.org",
                                 "Hello there.\r\n", extras[i]));
    mail += mail;   // the newest page holds the same kinds
    const auto uids = appendAll(*client, QStringLiteral("INBOX"), mail);
    auto session = openSession(dovecot, user);
    // Seven kinds twice over make 14 messages: uids[7] to uids[13] are the newest page, and
    // uids[0] to uids[6] are left for the walk back.
    const qsizetype newest = extras.size();

    const FolderPage page = runTask(session->recentMessages(QStringLiteral("INBOX"), int(newest)));
    ASSERT_EQ(uidsOf(page.messages), uids.mid(newest));
    for (const RemoteMessage &m : page.messages)
        EXPECT_TRUE(m.traits) << "the newest page is listed whole";
    QList<RemoteMessage> older;
    // Each page goes in front of the ones before it, and its first UID, the lowest, is the next
    // exclusive bound. In steps of three this takes indexes 4 to 6, 1 to 3 and then 0; the empty
    // page after that ends the loop.
    for (quint32 before = uids[newest];;) {
        const auto more = runTask(session->olderMessages(QStringLiteral("INBOX"), before, 3));
        if (more.isEmpty())
            break;
        older = more + older;
        before = more.first().uid;
    }
    ASSERT_EQ(uidsOf(older), uids.mid(0, newest));
    for (const RemoteMessage &m : older) {
        EXPECT_FALSE(m.traits) << m.subject.toStdString();
        EXPECT_FALSE(m.unsubscribe) << m.subject.toStdString();
    }

    // Both questions together against one listing of everything, and the
    // same kinds on the newest page.
    const auto headers = runTask(session->listHeaders(uids.mid(0, newest), QStringLiteral("INBOX")));
    const auto whole = runTask(session->messages(uids.mid(0, newest), QStringLiteral("INBOX")));
    ASSERT_EQ(whole.size(), older.size());
    for (qsizetype i = 0; i < older.size(); ++i) {
        SCOPED_TRACE(older[i].subject.toStdString());
        // The lean message with the two fields from listHeaders() filled in must equal the full
        // listing in every compared field, so nothing else may differ between the two ways of
        // listing.
        RemoteMessage joined = older[i];
        ASSERT_TRUE(headers.count(joined.uid));
        joined.traits = headers.at(joined.uid).traits;
        joined.unsubscribe = headers.at(joined.uid).unsubscribe;
        EXPECT_EQ(joined, whole[i]);
        // The newest page holds the second copy of each kind at the same index. Its UID is bound
        // to differ, so what identifies the message is taken over before comparing.
        RemoteMessage sameKind = page.messages[i];
        sameKind.uid = joined.uid;
        sameKind.subject = joined.subject;
        sameKind.messageID = joined.messageID;
        EXPECT_EQ(joined, sameKind);
    }
    EXPECT_TRUE(whole[0].traits->isList);
    ASSERT_TRUE(whole[0].unsubscribe);
    EXPECT_TRUE(whole[0].unsubscribe->oneClick);
    EXPECT_TRUE(whole[1].traits->isBulk);
    EXPECT_TRUE(whole[2].traits->isDiscussion);
    EXPECT_TRUE(whole[3].traits->isAutomated);
    EXPECT_TRUE(whole[4].traits->isBulk);
    // Checked on the lean listing on purpose: In-Reply-To is part of the IMAP envelope, so
    // threading doesn't have to wait for the list fields.
    EXPECT_EQ(older[5].inReplyTo, QStringLiteral("<lean1@example.org>"));
    // Plain mail has traits that are present but all default. That is different from the absent
    // traits of the lean listing, which mean the fields were not asked for yet.
    EXPECT_EQ(*whole[6].traits, MailTraits());

    // Asked with the list fields, a walk gives them in the same questions,
    // also where one without them listed ahead just before.
    ASSERT_FALSE(runTask(session->olderMessages(QStringLiteral("INBOX"), uids[newest], 3)).isEmpty());
    // Both counts are taken after the lean page just above, so what they show later comes from the
    // walk below alone.
    const qint64 walks = usageOf(*session, QStringLiteral("olderMessages(in:before:limit:)"));
    const qint64 headerQuestions = usageOf(*session, QStringLiteral("listHeaders(uids:in:)"));
    QList<RemoteMessage> withFields;
    for (quint32 before = uids[newest];;) {
        const auto more = runTask(session->olderMessagesWithListHeaders(QStringLiteral("INBOX"), before, 3));
        if (more.isEmpty())
            break;
        withFields = more + withFields;
        before = more.first().uid;
    }
    EXPECT_EQ(withFields, whole);
    EXPECT_EQ(usageOf(*session, QStringLiteral("listHeaders(uids:in:)")), headerQuestions);
    // Questions of this walk are counted under the plain method's name. The rise shows that it
    // went to the server again and wasn't served wholly from pages listed ahead without the
    // fields.
    EXPECT_GT(usageOf(*session, QStringLiteral("olderMessages(in:before:limit:)")), walks);
}

TEST_F(DovecotReading, AWalkBackListsAheadAndTheNextCheckSeesWhatChangedMeanwhile)
{
    const QString user = dovecot.addUser(QStringLiteral("walk"));
    auto client = otherClient(dovecot, user);
    const auto uids = appendAll(*client, QStringLiteral("INBOX"), numbered(40));
    auto session = openSession(dovecot, user);
    const FolderPage page = runTask(session->recentMessages(QStringLiteral("INBOX"), 5));
    ASSERT_EQ(uidsOf(page.messages), uids.mid(35));
    EXPECT_TRUE(waitUntil([&] { return session->inspect().resyncsInBackground; }));

    // Page after page of five: the later pages come from what was listed
    // ahead, and a second client changes mail that was listed ahead meanwhile.
    QList<quint32> walked = uidsOf(page.messages);
    quint32 before = uids[35];
    for (int turn = 0;; ++turn) {
        const QList<quint32> older = uidsOf(runTask(session->olderMessages(QStringLiteral("INBOX"), before, 5)));
        if (older.isEmpty())
            break;
        ASSERT_LE(older.size(), 5);
        // Every page must lie strictly below the bound. As the next bound is the page's first UID,
        // it falls each turn and the loop is sure to end.
        ASSERT_LT(older.last(), before);
        ASSERT_TRUE(std::is_sorted(older.begin(), older.end()));
        walked = older + walked;
        before = older.first();
        // Turn 0 returned indexes 30 to 34 and turn 1 indexes 25 to 29, so uids[21] and uids[22]
        // are due on the next page. Changing them now reaches them before the walk has returned
        // them.
        if (turn == 1) {
            runTask(client->main()->select(QStringLiteral("INBOX")));
            runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[21]}), imap::ImapStoreMode::Add,
                                          imap::ImapFlags{imap::ImapFlag::flagged()}));
            // UID EXPUNGE removes only messages that carry \Deleted, so the flag has to be stored
            // first.
            runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[22]}), imap::ImapStoreMode::Add,
                                          imap::ImapFlags{imap::ImapFlag::deleted()}));
            runTask(client->main()->uidExpunge(imap::MessageIdentifierSet::uids({uids[22]})));
        }
    }
    QList<quint32> expected = uids;
    // Either outcome is right: the removed message may still come from what was listed ahead, or
    // be gone if its page was asked for afterwards. Every other message must appear exactly once
    // and in order.
    if (!walked.contains(uids[22]))
        expected.removeOne(uids[22]);
    EXPECT_EQ(walked, expected);

    // The mod-sequence is the first page's, older than both changes of the second client. One
    // taken later in the walk could already cover the new flag, which would then not be reported.
    const auto changes = runTask(session->changes(QStringLiteral("INBOX"), uids.last(), walked, page.uidValidity,
                                                  page.highestModSeq, 500));
    ASSERT_TRUE(changes);
    ASSERT_TRUE(changes->flags.count(uids[21]));
    EXPECT_TRUE(changes->flags.at(uids[21]).isFlagged);
    // A removal is reported just for a UID the caller says it knows. If the walk never returned
    // uids[22], it isn't in the known list and must not be among the vanished.
    EXPECT_EQ(changes->vanished.contains(uids[22]), walked.contains(uids[22]));
    EXPECT_EQ(changes->total, 39);
}

TEST_F(DovecotReading, ChangesByQresyncSeeFlagsAndExpungesOfASecondClient)
{
    const QString user = dovecot.addUser(QStringLiteral("qresync"));
    auto client = otherClient(dovecot, user);
    const auto uids = appendAll(*client, QStringLiteral("INBOX"), numbered(6));
    auto session = openSession(dovecot, user);
    const FolderPage page = runTask(session->recentMessages(QStringLiteral("INBOX"), 50));
    ASSERT_EQ(page.messages.size(), 6);
    EXPECT_TRUE(waitUntil([&] { return session->inspect().resyncsInBackground; }));

    runTask(client->main()->select(QStringLiteral("INBOX")));
    runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[1]}), imap::ImapStoreMode::Add,
                                  imap::ImapFlags{imap::ImapFlag::flagged(), imap::ImapFlag::seen()}));
    runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[4]}), imap::ImapStoreMode::Add,
                                  imap::ImapFlags{imap::ImapFlag::deleted()}));
    runTask(client->main()->uidExpunge(imap::MessageIdentifierSet::uids({uids[4]})));
    const auto added = appendAll(*client, QStringLiteral("INBOX"), {plainMessage("late", "late@example.org")});

    const auto changes = runTask(session->changes(QStringLiteral("INBOX"), uids.last(), uids, page.uidValidity,
                                                  page.highestModSeq, 500));
    ASSERT_TRUE(changes);
    EXPECT_EQ(uidsOf(changes->newMessages), added);
    // Just the message whose flags changed is here. The late arrival comes with its flags in
    // newMessages, and the expunged one only in vanished.
    ASSERT_EQ(changes->flags.size(), 1u);
    EXPECT_TRUE(changes->flags.at(uids[1]).isFlagged);
    EXPECT_FALSE(changes->flags.at(uids[1]).isUnread);
    EXPECT_EQ(changes->vanished, QList<quint32>{uids[4]});
    // Six messages, less the expunged one, plus the late one.
    EXPECT_EQ(changes->total, 6);
    EXPECT_GT(*changes->highestModSeq, *page.highestModSeq);

    // Another UIDVALIDITY: the known state no longer applies.
    EXPECT_FALSE(runTask(session->changes(QStringLiteral("INBOX"), uids.last(), uids, page.uidValidity + 1,
                                          page.highestModSeq, 500)));
    // Without a mod-sequence: every known message's flags.
    const auto full = runTask(session->changes(QStringLiteral("INBOX"), added.last(), uids, page.uidValidity,
                                               std::nullopt, 500));
    ASSERT_TRUE(full);
    // Six known messages less the expunged one leave five. The late message isn't in the known
    // list, and since its UID is passed as the last one seen, it isn't new either. The expunge is
    // still found without a mod-sequence.
    EXPECT_EQ(full->flags.size(), 5u);
    EXPECT_EQ(full->vanished, QList<quint32>{uids[4]});
    EXPECT_TRUE(full->newMessages.isEmpty());
}

// A folder that doesn't exist is missing from the result and doesn't fail the whole question,
// whereas an empty folder is present with a total of 0. Callers must therefore look a folder up
// before reading its counts.
TEST_F(DovecotReading, CountsLeaveOutFoldersThatCannotBeAsked)
{
    const QString user = dovecot.addUser(QStringLiteral("counts"));
    auto client = otherClient(dovecot, user);
    appendAll(*client, QStringLiteral("INBOX"), numbered(3));
    auto session = openSession(dovecot, user);
    const auto counts =
        runTask(session->counts({QStringLiteral("INBOX"), QStringLiteral("Nowhere"), QStringLiteral("Sent")}));
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts.at(QStringLiteral("INBOX")).total, 3);
    EXPECT_EQ(counts.at(QStringLiteral("INBOX")).unread, 3);
    // Three messages in a fresh INBOX take UIDs 1 to 3, so the next is 4.
    EXPECT_EQ(counts.at(QStringLiteral("INBOX")).nextUID, 4u);
    EXPECT_EQ(counts.at(QStringLiteral("Sent")).total, 0);
}

} // namespace

namespace {

// A restart closes every connection of the session; the next refresh opens
// new ones before it asks, rather than sending into the closed ones.
TEST(DovecotRestart, ARefreshAfterTheServerRestartedOpensNewConnections)
{
    // A server of its own, since restarting the one the other tests share would cut their
    // connections too.
    DovecotServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString user = server.addUser(QStringLiteral("restart"));
    auto client = otherClient(server, user);
    appendAll(*client, QStringLiteral("INBOX"), numbered(3));
    auto parts = dovecotParts(server, user);
    parts.settings.commandTimeout = 60s;
    auto session = ImapMailSession::create(parts);
    runTask(session->connectAndSignIn());
    const FolderPage before = runTask(session->recentMessages(QStringLiteral("INBOX"), 10));
    ASSERT_EQ(before.total, 3);
    runTask(session->folders());

    ASSERT_TRUE(server.restart()) << server.error().toStdString();
    // The session must have noticed the closed connection before the refresh. Otherwise the test
    // could race with the close and ask while the old channel still looks active.
    ASSERT_TRUE(waitUntil([&] { return !session->liveServer()->main()->isChannelActive(); }));
    // Capturing starts after the restart, so the counts below cover only what the refresh itself
    // reopens.
    LogCapture log(LogCapture::Lines::mailWithDebug);
    EXPECT_EQ(runTask(session->recentMessages(QStringLiteral("INBOX"), 10)).total, 3);
    const auto changes = runTask(session->changes(QStringLiteral("INBOX"), before.messages.last().uid,
                                                  uidsOf(before.messages), before.uidValidity, before.highestModSeq,
                                                  10));
    ASSERT_TRUE(changes);
    // The UIDs, UIDVALIDITY and mod-sequence from before the restart still apply on the new
    // connections, so a reconnect must not make known mail look removed.
    EXPECT_TRUE(changes->vanished.isEmpty());
    EXPECT_FALSE(runTask(session->folders()).isEmpty());
    // Once for each connection, although three calls follow the restart: the later ones must use
    // what was already reopened.
    EXPECT_EQ(log.count(QStringLiteral("the background connection was closed; opening it again")), 1);
    EXPECT_EQ(log.count(QStringLiteral("the main connection was closed; opening it again")), 1);
}

} // namespace
