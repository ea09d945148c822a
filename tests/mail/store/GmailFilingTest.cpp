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

class GmailFilingTest : public GmailStoreTest {
protected:
    QString add(const QString &subject, const QStringList &labels, qint64 minute)
    {
        FakeGmail::NewMessage m;
        m.subject = subject;
        m.labels = labels;
        m.internalDate = 1700000000000 + minute * 60000;
        return gmail.addMessage(m);
    }
    QString addDraft(const QString &subject)
    {
        FakeGmail::NewMessage m;
        m.subject = subject;
        return gmail.addDraft(m);
    }
    void list(MailFolder::Role role) { ASSERT_TRUE(runTask(store->folderListing().reload(folderID(role)))); }
    // The stored message of that subject, wherever it lies.
    std::optional<MailMessage> bySubject(const QString &subject) const
    {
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
        return m ? (*m)->folderID : QString();
    }
};

} // namespace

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
    const QString sentRow = bySubject(QStringLiteral("Sent note"))->id();
    const QString draftRow = bySubject(QStringLiteral("Half written"))->id();
    const QString inboxRow = bySubject(QStringLiteral("Received note"))->id();

    // Not offered where it would change nothing.
    EXPECT_FALSE(store->actions().state(MessageAction::archive, {sentRow}).enabled);
    EXPECT_FALSE(store->actions().state(MessageAction::archive, {sentRow, draftRow}).enabled);
    EXPECT_TRUE(store->actions().state(MessageAction::archive, {sentRow, inboxRow}).enabled);

    // Done anyway (a shortcut, the assistant): they stay and the store says so.
    gmail.clearRequests();
    runTask(store->moves().archive({sentRow, draftRow}));
    EXPECT_EQ(folderOf(QStringLiteral("Sent note")), sentID);
    EXPECT_EQ(folderOf(QStringLiteral("Half written")), draftsID);
    ASSERT_TRUE(store->notices().notice());
    EXPECT_EQ(store->notices().notice()->text,
              QStringLiteral("Gmail keeps sent mail in Sent Mail and drafts in Drafts: these messages stay there."));
    EXPECT_EQ(store->notices().notice()->kind, store::Notice::Kind::info);
    EXPECT_EQ(gmail.count("POST", "messages/batchModify"), 0);
    EXPECT_FALSE(store->writes().undoManager().canUndo());

    // With other mail, the other mail is archived and the sent one stays.
    runTask(store->moves().archive({sentRow, inboxRow}));
    EXPECT_EQ(folderOf(QStringLiteral("Sent note")), sentID);
    EXPECT_EQ(folderOf(QStringLiteral("Received note")), folderID(MailFolder::Role::archive));
    EXPECT_EQ(gmail.labelsOf(received), QStringList());
    EXPECT_EQ(gmail.labelsOf(sent), QStringList{QStringLiteral("SENT")});
    EXPECT_EQ(gmail.labelsOf(draft), QStringList{QStringLiteral("DRAFT")});
}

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
        EXPECT_EQ(gmail.labelsOf(id), (QStringList{c.label, QStringLiteral("TRASH")}));
        EXPECT_EQ(folderOf(subject), folderID(MailFolder::Role::trash));

        store->writes().undoManager().undo();
        EXPECT_TRUE(waitUntil([&] { return gmail.labelsOf(id) == QStringList{c.label}; }))
            << qPrintable(gmail.labelsOf(id).join(u','));
        EXPECT_TRUE(waitUntil([&] { return folderOf(subject) == folderID(c.role); }));
        EXPECT_FALSE(store->notices().lastError());
    }
    EXPECT_EQ(gmail.draftCount(), 1);
}

TEST_F(GmailFilingTest, MailGmailDidntSendIsRefusedInSentMailAtOnce)
{
    const QString received = add(QStringLiteral("Received note"), {QStringLiteral("INBOX")}, 1);
    list(MailFolder::Role::inbox);
    const QString row = bySubject(QStringLiteral("Received note"))->id();
    runTask(store->moves().move({row}, folderID(MailFolder::Role::sent), true, QStringLiteral("Move"), true, false));
    EXPECT_TRUE(waitUntil([&] { return folderOf(QStringLiteral("Received note")) == inboxID; }));
    EXPECT_TRUE(waitUntil([&] { return store->notices().lastError().has_value(); }));
    EXPECT_TRUE(store->notices().lastError().value_or(QString()).contains(
        QStringLiteral("Gmail puts mail in Sent Mail itself: only messages that belong there can be moved into it.")))
        << qPrintable(store->notices().lastError().value_or(QString()));
    EXPECT_TRUE(store->keptWriteQueue().writes().isEmpty()) << "not kept to be tried again";
    EXPECT_EQ(gmail.labelsOf(received), QStringList{QStringLiteral("INBOX")});
}
