// Whatever path hands the store a draft (the composer, the quick reply, the
// assistant, an approved agent, a scheduled send, a draft saved to the
// server), the message that leaves carries the compose style once and its
// pasted pictures as cid: inline parts, never as data: addresses.

#include "SendingFixture.h"
#include "mail/store/LaterTimer.h"

#include "mail/compose/DraftChecks.h"
#include "platform/mime/MimeMessage.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/SendQueue.h"

namespace qb::test {
namespace {

const QByteArray kPicture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'p');

// A draft as the assistant or an agent writes it: raw HTML with a signature
// picture pasted in as a data: address, none of the composer's steps done.
Draft pictureDraft(const QString &subject)
{
    Draft d;
    d.accountID = QStringLiteral("a");
    d.to = {QStringLiteral("bob@example.com")};
    d.subject = subject;
    d.body = QStringLiteral("See you then.\n-- \nAnn");
    d.html = QStringLiteral("<p>See you then.</p><p>-- <br>Ann <img src=\"data:image/png;base64,")
        + QString::fromLatin1(kPicture.toBase64()) + QStringLiteral("\" width=\"40\"></p>");
    return d;
}

// What a composed HTML body must hold: the style once, the picture by
// reference to a part that carries it.
void expectComposed(const QString &html, const QList<QPair<QString, QByteArray>> &inlineParts)
{
    EXPECT_TRUE(html.startsWith(u"<div style=\"font-family: ")) << html.left(120).toStdString();
    EXPECT_EQ(html.count(u"line-height: 1.4; color: #171717;"), 1) << html.left(300).toStdString();
    EXPECT_FALSE(html.contains(u"data:image"));
    ASSERT_EQ(inlineParts.size(), 1);
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"cid:") + inlineParts.first().first + QStringLiteral("\"")))
        << html.toStdString();
    EXPECT_EQ(inlineParts.first().second, kPicture);
}

TEST_F(SendingTest, EveryPathSendsThePictureAsAnInlinePartInTheComposeStyle)
{
    struct Case {
        const char *path;
        std::function<void(MailStore &, const Draft &)> start;
    };
    const QList<Case> cases = {
        // The assistant's card, an approved agent's request.
        {"queued as written", [](MailStore &s, const Draft &d) { s.sendQueue().queue(d, true); }},
        // The composer and the quick reply ready it first: not styled twice.
        {"readied by the composer", [](MailStore &s, const Draft &d) { s.sendQueue().queue(Compose::sendable(d), true); }},
        {"scheduled", [](MailStore &s, const Draft &d) {
             s.scheduler().schedule(d, Date::now().addingSeconds(-1));
             runTask(s.laterTimer().runDue());
         }},
    };
    MailStore &s = sendingStore();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const QString subject = QStringLiteral("Picture ") + QString::fromLatin1(c.path);
        const qsizetype before = received().size();
        session->appended.clear();
        c.start(s, pictureDraft(subject));
        ASSERT_TRUE(waitUntil([&] { return received().size() > before && !session->appended.isEmpty(); }, 20s));

        const auto parsed = mime::MimeMessage::parse(received().last().data);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->subject(), subject);
        ASSERT_TRUE(parsed->htmlBody);
        QList<QPair<QString, QByteArray>> inlineParts;
        for (const mime::MimePart &part : parsed->parts)
            if (part.contentId && part.mimeType == u"image/png")
                inlineParts.append({part.contentId->mid(1, part.contentId->size() - 2), part.decodedData()});
        expectComposed(*parsed->htmlBody, inlineParts);
        EXPECT_TRUE(parsed->attachments().isEmpty());   // inline, not an attachment

        // The copy kept in Sent is the same message.
        const OutgoingMessage &copy = session->appended.last().message;
        ASSERT_TRUE(copy.html);
        QList<QPair<QString, QByteArray>> copyParts;
        for (const OutgoingAttachment &a : copy.attachments)
            if (a.contentID)
                copyParts.append({*a.contentID, a.data});
        expectComposed(*copy.html, copyParts);
    }
}

TEST_F(SendingTest, ADraftSavedToTheServerIsComposedAsItWillBeSent)
{
    MailStore &s = sendingStore();
    const Draft saved = runTask(s.savedDrafts().saveDraft(pictureDraft(QStringLiteral("Saved picture"))));
    ASSERT_TRUE(saved.savedAs);
    // The draft the composer goes on with is as it was written.
    EXPECT_EQ(saved.html, pictureDraft(QString()).html);
    ASSERT_EQ(session->appended.size(), 1);
    EXPECT_TRUE(session->appended.first().asDraft);
    const OutgoingMessage &uploaded = session->appended.first().message;
    ASSERT_TRUE(uploaded.html);
    QList<QPair<QString, QByteArray>> parts;
    for (const OutgoingAttachment &a : uploaded.attachments)
        if (a.contentID)
            parts.append({*a.contentID, a.data});
    expectComposed(*uploaded.html, parts);
}

} // namespace
} // namespace qb::test
