// Opening a message and downloading its attachment end to end: the store
// over the IMAP session against the real Dovecot.

#include "DovecotFixture.h"
#include "mail/store/FolderListing.h"
#include "mail/store/AttachmentLoads.h"
#include "mail/store/DirectoryChanges.h"

#include <QFile>
#include <gtest/gtest.h>

namespace qb::test {

class BodiesImapTest : public WithDovecot<> {};

namespace {

// Builds a multipart/mixed message with a text part and a base64 PDF part. The closing delimiter
// follows the encoded data directly, so base64Lines has to end with a line break for the delimiter
// to stand on a line of its own.
QByteArray withAttachment(const QByteArray &attachment)
{
    return "From: Carol <carol@example.org>\r\n"
           "To: Bob <bob@example.net>\r\n"
           "Subject: Minutes\r\n"
           "Date: Wed, 16 Dec 2026 09:00:00 +0000\r\n"
           "Message-ID: <minutes@example.org>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\n"
           "The minutes are attached.\r\n"
           "--b\r\n"
           "Content-Type: application/pdf; name=\"minutes.pdf\"\r\n"
           "Content-Disposition: attachment; filename=\"minutes.pdf\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n"
           + base64Lines(attachment) + "--b--\r\n";
}

} // namespace

TEST_F(BodiesImapTest, AListedMessageOpensAndItsAttachmentBecomesAFile)
{
    QByteArray pdf(20000, Qt::Uninitialized);
    // Steps of 13 run through all 256 byte values before repeating, so zero bytes, line breaks and
    // high bytes all have to survive the base64 round trip.
    for (qsizetype i = 0; i < pdf.size(); ++i)
        pdf[i] = char((i * 13) & 0xff);
    MailStore &s = makeStore(true);
    dovecotAccount(QStringLiteral("a"), QStringLiteral("storebodies"),
                   {withAttachment(pdf), plainMessage("Hello", "hello@example.org")}, QStringLiteral("example.com"));
    s.directoryChanges().setFolders({makeFolder(QStringLiteral("a/INBOX"), QStringLiteral("a"), MailFolder::Role::inbox)});
    ASSERT_TRUE(runTask(s.folderListing().reload(QStringLiteral("a/INBOX"))));
    QString minutes;
    // The message is found by subject because its ID depends on the UID the server gave it.
    s.storedMessages().forEach([&](auto, const MailMessage &m) {
        if (m->subject == QLatin1String("Minutes"))
            minutes = m.id();
    });
    ASSERT_FALSE(minutes.isEmpty());

    runTask(s.loadShownMessage(minutes), 30s);
    // Read again after the load, since the attachment list used below comes from the opened
    // message.
    const MailMessage opened = *s.message(minutes);
    EXPECT_TRUE(opened->isBodyLoaded);
    EXPECT_EQ(opened->body.trimmed(), QStringLiteral("The minutes are attached."));
    ASSERT_EQ(opened->attachments.size(), 1);
    // Bodies are written to the database through a queue, so looking before it drains could miss
    // this one.
    cache->waitForQueue();
    EXPECT_TRUE(cache->body(opened));

    const QString path = runTask(s.attachments().asFile(opened->attachments[0], minutes), 30s);
    EXPECT_TRUE(path.endsWith(QStringLiteral("/minutes.pdf")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares every byte, which covers the fetch, the decoding and the write to disk together.
    EXPECT_EQ(file.readAll(), pdf);
}

} // namespace qb::test
