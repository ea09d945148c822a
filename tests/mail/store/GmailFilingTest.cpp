// The store filing Gmail's own folders: Sent Mail and Drafts keep what Gmail
// put there when archived, and what was deleted from them comes back with
// Undo, on the server and in the store.

#include "GmailStoreFixture.h"
#include "mail/store/FolderListing.h"
#include "mail/store/MessageActions.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/Notices.h"

using namespace qb;
using namespace qb::test;

namespace {

// Tests put mail into the fake Gmail, list a folder to bring it into the store, act through the
// store, then compare both sides. Gmail ids identify a message on the server; in the store it is
// looked up by subject, because its row id depends on the folder it lies in.
class GmailFilingTest : public GmailStoreTest {
protected:
    // Returns the Gmail id, which labelsOf takes. A higher `minute` is a later message: 2 gives
    // 1,700,000,120,000 milliseconds.
    QString add(const QString &subject, const QStringList &labels, qint64 minute)
    {
        FakeGmail::NewMessage m;
        m.subject = subject;
        m.labels = labels;
        m.internalDate = 1700000000000 + minute * 60000;
        return gmail.addMessage(m);
    }
    // No label is given here; the fake puts DRAFT on it itself.
    QString addDraft(const QString &subject)
    {
        FakeGmail::NewMessage m;
        m.subject = subject;
        return gmail.addDraft(m);
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the tests check for
    // the rows they need afterwards.
    void list(MailFolder::Role role) { ASSERT_TRUE(runTask(store->folderListing().reload(folderID(role)))); }
    // The stored message of that subject, wherever it lies.
    std::optional<MailMessage> bySubject(const QString &subject) const
    {
        // The walk doesn't stop at a match, so the last one wins. Subjects must be unique within a
        // test for this to be the message meant.
        std::optional<MailMessage> found;
        store->storedMessages().forEach([&](auto, const MailMessage &m) {
            if (m->subject == subject)
                found = m;
        });
        return found;
    }
    QString folderOf(const QString &subject) const
    {
        const auto m = bySubject(subject);
        // Empty when nothing is stored under the subject, so a comparison with a real folder fails
        // plainly instead of reading an empty optional.
        return m ? (*m)->folderID : QString();
    }
};

} // namespace

// Archiving is tested at two levels: whether the action is offered, and what the move does when
// called regardless. Gmail's labels are checked as well as the store's folders.
TEST_F(GmailFilingTest, ArchiveLeavesSentMailAndDraftsWhereGmailKeepsThem)
{
    const QString sent = add(QStringLiteral("Sent note"), {QStringLiteral("SENT")}, 1);
    const QString received = add(QStringLiteral("Received note"), {QStringLiteral("INBOX")}, 2);
    const QString draft = addDraft(QStringLiteral("Half written"));
    list(MailFolder::Role::sent);
    list(MailFolder::Role::drafts);
    list(MailFolder::Role::inbox);
    const QString sentID = folderID(MailFolder::Role::sent);
    const QString draftsID = folderID(MailFolder::Role::drafts);
    ASSERT_EQ(folderOf(QStringLiteral("Sent note")), sentID);
    ASSERT_EQ(folderOf(QStringLiteral("Half written")), draftsID);
    // Row ids are read only after the folders were listed and checked, since bySubject's result is
    // dereferenced without a test.
    const QString sentRow = bySubject(QStringLiteral("Sent note"))->id();
    const QString draftRow = bySubject(QStringLiteral("Half written"))->id();
    const QString inboxRow = bySubject(QStringLiteral("Received note"))->id();

    // Not offered where it would change nothing.
    EXPECT_FALSE(store->actions().state(MessageAction::archive, {sentRow}).enabled);
    EXPECT_FALSE(store->actions().state(MessageAction::archive, {sentRow, draftRow}).enabled);
    // One message that can be archived is enough to enable the action for the whole selection.
    EXPECT_TRUE(store->actions().state(MessageAction::archive, {sentRow, inboxRow}).enabled);

    // Done anyway (a shortcut, the assistant): they stay and the store says so.
    gmail.clearRequests();
    // Goes straight to the moves, past the action's enabled state, so the moves need the rule
    // themselves.
    runTask(store->moves().archive({sentRow, draftRow}));
    EXPECT_EQ(folderOf(QStringLiteral("Sent note")), sentID);
    EXPECT_EQ(folderOf(QStringLiteral("Half written")), draftsID);
    ASSERT_TRUE(store->notices().notice());
    EXPECT_EQ(store->notices().notice()->text,
              QStringLiteral("Gmail keeps sent mail in Sent Mail and drafts in Drafts: these messages stay there."));
    EXPECT_EQ(store->notices().notice()->kind, store::Notice::Kind::info);
    // Nothing was sent to Gmail and nothing changed, so there must be no undo step either: it
    // would have nothing to take back.
    EXPECT_EQ(gmail.count("POST", "messages/batchModify"), 0);
    EXPECT_FALSE(store->writes().undoManager().canUndo());

    // With other mail, the other mail is archived and the sent one stays.
    runTask(store->moves().archive({sentRow, inboxRow}));
    EXPECT_EQ(folderOf(QStringLiteral("Sent note")), sentID);
    EXPECT_EQ(folderOf(QStringLiteral("Received note")), folderID(MailFolder::Role::archive));
    // Archiving takes INBOX off, and this message had no other label, so its list ends up empty.
    EXPECT_EQ(gmail.labelsOf(received), QStringList());
    EXPECT_EQ(gmail.labelsOf(sent), QStringList{QStringLiteral("SENT")});
    EXPECT_EQ(gmail.labelsOf(draft), QStringList{QStringLiteral("DRAFT")});
}

// Both cases run against the same Gmail and store, one after the other, with the case's name as
// the subject to keep the messages apart.
TEST_F(GmailFilingTest, WhatIsDeletedFromSentMailOrDraftsComesBackWithUndo)
{
    struct Case {
        const char *name;
        MailFolder::Role role;
        QString label;
    };
    const QList<Case> cases{{"a draft", MailFolder::Role::drafts, QStringLiteral("DRAFT")},
                            {"a sent message", MailFolder::Role::sent, QStringLiteral("SENT")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString subject = QString::fromLatin1(c.name);
        const QString id = c.role == MailFolder::Role::drafts ? addDraft(subject) : add(subject, {c.label}, 1);
        list(c.role);
        ASSERT_TRUE(bySubject(subject));
        runTask(store->moves().deleteMessages({bySubject(subject)->id()}));
        // Deleting adds TRASH beside the message's own label and doesn't replace it. The store,
        // which keeps a message in one folder, shows it in Trash.
        EXPECT_EQ(gmail.labelsOf(id), (QStringList{c.label, QStringLiteral("TRASH")}));
        EXPECT_EQ(folderOf(subject), folderID(MailFolder::Role::trash));

        // undo() hands back no task to run, so its effects on the server and in the store are each
        // waited for.
        store->writes().undoManager().undo();
        EXPECT_TRUE(waitUntil([&] { return gmail.labelsOf(id) == QStringList{c.label}; }))
            << qPrintable(gmail.labelsOf(id).join(u','));
        EXPECT_TRUE(waitUntil([&] { return folderOf(subject) == folderID(c.role); }));
        EXPECT_FALSE(store->notices().lastError());
    }
    // The draft was restored as the same message: it is neither gone nor joined by a second copy.
    EXPECT_EQ(gmail.draftCount(), 1);
}

// Deletes thirty of thirty-one sent messages, undoes that, and then reads the requests the undo
// made to see how the messages were checked.
TEST_F(GmailFilingTest, TheUndoOfDeletingManySentMessagesChecksThemWithOneListing)
{
    // A get of each would cost five quota units a message.
    QStringList ids;
    for (int i = 0; i < 30; ++i)
        ids.append(add(QStringLiteral("Sent %1").arg(i), {QStringLiteral("SENT")}, i));
    // Never deleted, so it shows at the end that the undo leaves other sent mail alone.
    const QString kept = add(QStringLiteral("Sent and kept"), {QStringLiteral("SENT")}, 40);
    list(MailFolder::Role::sent);
    QStringList rows;
    // Collected before the delete, while the messages still have their rows in Sent Mail.
    for (int i = 0; i < 30; ++i)
        rows.append(bySubject(QStringLiteral("Sent %1").arg(i))->id());
    runTask(store->moves().deleteMessages(rows));
    ASSERT_EQ(gmail.labelsOf(ids.first()), (QStringList{QStringLiteral("SENT"), QStringLiteral("TRASH")}));

    // From here on the fake records only what the undo and the listings after it ask for.
    gmail.clearRequests();
    store->writes().undoManager().undo();
    ASSERT_TRUE(waitUntil([&] {
        // Exactly SENT: a message that still carries TRASH as well keeps the wait going.
        return std::all_of(ids.begin(), ids.end(), [&](const QString &id) { return gmail.labelsOf(id) == QStringList{"SENT"}; });
    }));
    EXPECT_TRUE(waitUntil([&] { return folderOf(QStringLiteral("Sent 29")) == folderID(MailFolder::Role::sent); }));
    // The Trash's listing asks each row's labels once; no message is got
    // again to be checked.
    QHash<QString, int> gets;
    // Counts the label-only gets by path, so each message has its own tally. One that was never
    // asked for reads as 0 below and passes too.
    for (const FakeGmail::Request &r : gmail.requests("GET", QStringLiteral("messages/*")))
        if (r.item(QStringLiteral("format")) == QLatin1String("minimal"))
            ++gets[r.path];
    for (const QString &id : std::as_const(ids))
        EXPECT_LE(gets.value(QStringLiteral("messages/") + id), 1) << qPrintable(id);
    const auto listings = gmail.requests("GET", QStringLiteral("messages"));
    ASSERT_GE(listings.size(), 1);
    // Asking for both labels at once finds sent messages that lie in the Trash, so one listing can
    // answer for all thirty.
    EXPECT_TRUE(std::any_of(listings.begin(), listings.end(), [](const FakeGmail::Request &r) {
        return r.all(QStringLiteral("labelIds")) == QStringList{"SENT", "TRASH"};
    }));
    EXPECT_EQ(gmail.labelsOf(kept), QStringList{QStringLiteral("SENT")});
    EXPECT_FALSE(store->notices().lastError());
}

TEST_F(GmailFilingTest, SentMailAndDraftsMovedByHandTakeTheLabelAndStay)
{
    // Gmail keeps them where it put them: a move adds the destination's
    // label (All Mail has none) and they stay in Sent Mail or Drafts, here
    // as on Gmail, also once listed again.
    const QString projects = gmail.addLabel(QStringLiteral("Projects"));
    // The label was made on the server only; the store has no folder for it until the folders are
    // read again.
    runTask(store->folderManagement().reloadFolders(QStringLiteral("g")));
    // Called on the spot to find the new label's folder id. An empty result means the folder
    // wasn't listed, and the check below ends the test.
    const auto labelFolder = [&] {
        for (const MailFolder &f : store->directory().folderIndex().ofAccount(QStringLiteral("g")))
            if (f.path == u"Projects")
                return f.id();
        return QString();
    }();
    ASSERT_FALSE(labelFolder.isEmpty());
    const QString sentID = folderID(MailFolder::Role::sent);
    const struct {
        const char *name;
        MailFolder::Role from;
        QString to;
        QString added; // none: nothing goes to Gmail
    } cases[] = {
        {"sent, to All Mail", MailFolder::Role::sent, folderID(MailFolder::Role::archive), {}},
        {"sent, to the Inbox", MailFolder::Role::sent, inboxID, "INBOX"},
        {"sent, to a label", MailFolder::Role::sent, labelFolder, projects},
        {"a draft, to a label", MailFolder::Role::drafts, labelFolder, projects},
    };
    // Numbers the subjects, because messages of earlier cases stay in the store and bySubject must
    // find this case's own.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString subject = QStringLiteral("Kept %1").arg(++n);
        const QString id = c.from == MailFolder::Role::drafts ? addDraft(subject) : add(subject, {"SENT"}, n);
        list(c.from);
        const auto row = bySubject(subject);
        ASSERT_TRUE(row);
        // Leaves only this move's requests to count for batchModify below.
        gmail.clearRequests();
        runTask(store->moves().move({row->id()}, c.to, true, std::nullopt, true, false));
        const QString own = c.from == MailFolder::Role::drafts ? QStringLiteral("DRAFT") : QStringLiteral("SENT");
        QStringList expected{own};
        if (!c.added.isEmpty())
            expected.append(c.added);
        // Both lists are sorted, so the order of labels doesn't matter: for the Inbox case each
        // becomes INBOX, SENT.
        expected.sort();
        QStringList labels = gmail.labelsOf(id);
        labels.sort();
        EXPECT_EQ(labels, expected);
        EXPECT_EQ(folderOf(subject).toStdString(), folderID(c.from).toStdString());
        // Compares two yes-or-no answers: a batchModify was sent exactly when the destination has
        // a label to add. For All Mail both sides are true, for the others both are false.
        EXPECT_EQ(gmail.count("POST", "messages/batchModify") == 0, c.added.isEmpty());
        EXPECT_FALSE(store->notices().lastError());
        list(c.from);
        EXPECT_EQ(folderOf(subject).toStdString(), folderID(c.from).toStdString()) << "listed again";
        // With no label to add, the move changed nothing: the store explains that in a notice, and
        // the undo part below doesn't apply.
        if (c.added.isEmpty()) {
            ASSERT_TRUE(store->notices().notice());
            EXPECT_EQ(store->notices().notice()->text,
                      QStringLiteral("Gmail keeps sent mail in Sent Mail and drafts in Drafts: this message stays there."));
            continue;
        }
        // Undo takes the label off again; the message stays where it is.
        store->writes().undoManager().undo();
        EXPECT_TRUE(waitUntil([&] { return gmail.labelsOf(id) == QStringList{own}; }))
            << qPrintable(gmail.labelsOf(id).join(u','));
        EXPECT_EQ(folderOf(subject).toStdString(), folderID(c.from).toStdString());
    }

    // With mail Gmail doesn't keep, that one moves and the sent one stays.
    const QString received = add(QStringLiteral("Received"), {"INBOX"}, 20);
    const QString sent = add(QStringLiteral("Sent along"), {"SENT"}, 21);
    list(MailFolder::Role::inbox);
    list(MailFolder::Role::sent);
    runTask(store->moves().move({bySubject(QStringLiteral("Received"))->id(), bySubject(QStringLiteral("Sent along"))->id()},
                                labelFolder, true, std::nullopt, true, false));
    EXPECT_EQ(folderOf(QStringLiteral("Received")), labelFolder);
    EXPECT_EQ(folderOf(QStringLiteral("Sent along")), sentID);
    // For ordinary mail the move swaps labels: INBOX goes and the new label takes its place, while
    // the sent message below has both.
    EXPECT_EQ(gmail.labelsOf(received), QStringList{projects});
    EXPECT_TRUE(gmail.labelsOf(sent).contains(projects));
    EXPECT_TRUE(gmail.labelsOf(sent).contains(QStringLiteral("SENT")));

    // To Trash a sent message does leave Sent Mail, on Gmail too.
    runTask(store->moves().move({bySubject(QStringLiteral("Sent along"))->id()}, folderID(MailFolder::Role::trash), true,
                                std::nullopt, true, false));
    EXPECT_EQ(folderOf(QStringLiteral("Sent along")), folderID(MailFolder::Role::trash));
}

// Gmail decides what is in Sent Mail, so such a move has to fail for good: the row goes back, the
// error says why, and the label stays as it was.
TEST_F(GmailFilingTest, MailGmailDidntSendIsRefusedInSentMailAtOnce)
{
    const QString received = add(QStringLiteral("Received note"), {QStringLiteral("INBOX")}, 1);
    list(MailFolder::Role::inbox);
    const QString row = bySubject(QStringLiteral("Received note"))->id();
    runTask(store->moves().move({row}, folderID(MailFolder::Role::sent), true, QStringLiteral("Move"), true, false));
    // The refusal may arrive after the move's task has ended, so the row's return and the error
    // are both waited for.
    EXPECT_TRUE(waitUntil([&] { return folderOf(QStringLiteral("Received note")) == inboxID; }));
    EXPECT_TRUE(waitUntil([&] { return store->notices().lastError().has_value(); }));
    EXPECT_TRUE(store->notices().lastError().value_or(QString()).contains(
        QStringLiteral("Gmail puts mail in Sent Mail itself: only messages that belong there can be moved into it.")))
        << qPrintable(store->notices().lastError().value_or(QString()));
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty()) << "not kept to be tried again";
    EXPECT_EQ(gmail.labelsOf(received), QStringList{QStringLiteral("INBOX")});

    // Several, checked by one listing, one of them sent: still refused.
    const QString sent = add(QStringLiteral("Sent note"), {QStringLiteral("SENT"), QStringLiteral("INBOX")}, 2);
    const QString other = add(QStringLiteral("Other note"), {QStringLiteral("INBOX")}, 3);
    list(MailFolder::Role::inbox);
    // Without this the wait for an error below would be met at once by the one left from the first
    // move.
    store->notices().setLastError(std::nullopt);
    runTask(store->moves().move({bySubject(QStringLiteral("Sent note"))->id(), bySubject(QStringLiteral("Other note"))->id()},
                                folderID(MailFolder::Role::sent), true, QStringLiteral("Move"), true, false));
    EXPECT_TRUE(waitUntil([&] { return folderOf(QStringLiteral("Other note")) == inboxID; }));
    EXPECT_TRUE(waitUntil([&] { return store->notices().lastError().has_value(); }));
    EXPECT_EQ(gmail.labelsOf(other), QStringList{QStringLiteral("INBOX")});
}
