// Forwarded attachments and held quick replies end to end: the store over
// the IMAP session against the real Dovecot.

#include "DovecotFixture.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/FolderListing.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// The message is put together by hand as multipart/mixed: a plain text part, then the PDF, then
// the CSV, which is the order the test expects the attachments in. Each boundary is appended
// straight after encoded data, so base64Lines has to end its output with a line break; otherwise
// "--b" would not start a line and the parts would run together.
QByteArray withTwoAttachments(const QByteArray &pdf, const QByteArray &csv)
{
    return "From: Carol <carol@example.org>\r\n"
           "To: Bob <bob@example.net>\r\n"
           "Subject: Figures\r\n"
           "Date: Wed, 16 Dec 2026 09:00:00 +0000\r\n"
           "Message-ID: <figures@example.org>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\n"
           "Could you check the figures?\r\n"
           "--b\r\n"
           "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
           "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n"
           + base64Lines(pdf)
           + "--b\r\n"
             "Content-Type: text/csv; name=\"numbers.csv\"\r\n"
             "Content-Disposition: attachment; filename=\"numbers.csv\"\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n"
           + base64Lines(csv) + "--b--\r\n";
}

class RepliesImapTest : public WithDovecot<> {
protected:
    void SetUp() override
    {
        WithDovecot::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code below would go on with a fixture that is not ready.
        if (HasFatalFailure())
            return;
        const DovecotAccount a = listedAccount(QStringLiteral("replies"), [](ImapMailSession &s) {
            try {
                // The folder has to exist because draftsPath() dereferences the drafts role folder
                // without a null check. An error from creating it is swallowed, so an account that
                // already has it passes.
                runTask(s.createFolder("Drafts"));
            } catch (const std::exception &) {
                // There already.
            }
        });
        client = a.client;
        session = a.session;
    }
    // Gives an empty string when no subject matches, which the tests assert against. The walk does
    // not stop at a match, so with equal subjects the last one visited wins; each test therefore
    // uses its own subject.
    QString storedID(const QString &subject) const
    {
        QString id;
        store->storedMessages().forEach([&](auto, const MailMessage &m) {
            if (m->subject == subject)
                id = m.id();
        });
        return id;
    }
    // Asks the IMAP session rather than the store, so the tests compare the store's view with what
    // is in the mailbox.
    QList<RemoteMessage> drafts() { return runTask(session->recentMessages(draftsPath(), 50)).messages; }
    QString draftsPath() const { return store->directory().roleFolder(MailFolder::Role::drafts, "a")->path; }

    std::shared_ptr<imap::ImapServer> client;
    std::shared_ptr<ImapMailSession> session;
};

TEST_F(RepliesImapTest, AForwardCarriesTheAttachmentsAlsoAfterTheMessageWasRenumbered)
{
    MailStore &s = *store;
    QByteArray pdf(30000, Qt::Uninitialized);
    // Since 7 and 256 share no factor, the pattern runs through all 256 byte values before
    // repeating: 0, 7, 14, and at i = 37, 259 & 0xff = 3. Zero bytes and bytes above 127 show up
    // any text handling of the data.
    for (qsizetype i = 0; i < pdf.size(); ++i)
        pdf[i] = char((i * 7) & 0xff);
    const QByteArray csv = "a,b\n1,2\n";
    const auto uids = appendAll(*client, "INBOX", {withTwoAttachments(pdf, csv)});
    // The append went directly through the client; the store is reloaded so that storedID() can
    // find the message.
    ASSERT_TRUE(runTask(s.folderListing().reload(s.directory().roleFolder(MailFolder::Role::inbox, "a")->id())));
    const QString id = storedID("Figures");
    ASSERT_FALSE(id.isEmpty());

    const auto forward = runTask(s.drafting().makeDraft(Draft::Kind::forward, id), std::chrono::seconds(30));
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->subject, "Fwd: Figures");
    EXPECT_TRUE(forward->body.contains("Could you check the figures?"));
    ASSERT_EQ(forward->attachments.size(), 2);
    EXPECT_EQ(forward->attachments[0].filename, "report.pdf");
    EXPECT_EQ(forward->attachments[0].data, pdf);
    EXPECT_EQ(forward->attachments[1].filename, "numbers.csv");
    EXPECT_EQ(forward->attachments[1].mimeType, "text/csv");
    EXPECT_EQ(forward->attachments[1].data, csv);

    // Elsewhere the message is copied and the original expunged: a new UID.
    runTask(client->main()->select("INBOX"));
    // The copy must come before the expunge, while the original still exists. It lands in the same
    // folder with the same content under a new UID.
    runTask(client->main()->copy(imap::MessageIdentifierSet::uids({uids[0]}), "INBOX"));
    runTask(client->main()->store(imap::MessageIdentifierSet::uids({uids[0]}), imap::ImapStoreMode::Add,
                                  imap::ImapFlags{imap::ImapFlag::deleted()}));
    // Removes only messages that are in the set and flagged deleted, hence the flag is stored
    // first.
    runTask(client->main()->uidExpunge(imap::MessageIdentifierSet::uids({uids[0]})));
    // No reload comes before this call, so id is still the one looked up under the old UID, and it
    // must lead to the same bytes.
    const QList<OutgoingAttachment> again = runTask(s.drafting().outgoingAttachments(id), std::chrono::seconds(30));
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[0].data, pdf);
    EXPECT_EQ(again[1].data, csv);
    EXPECT_FALSE(s.notices().lastError());
}

TEST_F(RepliesImapTest, AHeldQuickReplyKeepsOneCopyInDraftsUntilItIsEmptied)
{
    MailStore &s = *store;
    appendAll(*client, "INBOX", {plainMessage("Lunch", "lunch@example.org", "Free on Friday?\r\n")});
    ASSERT_TRUE(runTask(s.folderListing().reload(s.directory().roleFolder(MailFolder::Role::inbox, "a")->id())));
    const QString id = storedID("Lunch");
    ASSERT_FALSE(id.isEmpty());

    runTask(s.heldReplies().keep("Sure", std::nullopt, {}, false, id), std::chrono::seconds(30));
    // Messages in IMAP cannot be edited in place, so new text means a new message, and the earlier
    // copy has to go for the count below to be one.
    runTask(s.heldReplies().keep("Sure, at noon", std::nullopt, {}, false, id), std::chrono::seconds(30));
    const QList<RemoteMessage> kept = drafts();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].subject, "Re: Lunch");
    EXPECT_EQ(kept[0].inReplyTo, "<lunch@example.org>");
    // A missing text becomes an empty string, so the check below fails with a readable message
    // instead of an exception.
    const QString text = runTask(session->body(kept[0].uid, draftsPath())).text.value_or("");
    EXPECT_TRUE(text.startsWith("Sure, at noon")) << text.toStdString();
    EXPECT_TRUE(text.contains("> Free on Friday?"));
    // The held entry must point at the copy that is now in the folder, not at the one from the
    // first keep.
    EXPECT_EQ(s.heldReplies().held(id)->saved->savedAs->uid, kept[0].uid);

    // Text of blanks only counts as emptied: both the held entry and its copy on the server must
    // disappear.
    runTask(s.heldReplies().keep("  ", std::nullopt, {}, false, id), std::chrono::seconds(30));
    EXPECT_FALSE(s.heldReplies().held(id));
    EXPECT_TRUE(drafts().isEmpty());
}

} // namespace
