// Renders conversations to <build>/gallery for people to look at, light and
// dark: a ten-message thread with attachments as cards (a label on the
// conversation, a message waiting for a reply, an invitation), and the chat
// form.

#include "BodySession.h"
#include "ConversationFixture.h"

#include "core/AppearanceController.h"
#include "mail/model/MailLabels.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FollowUps.h"
#include "platform/appearance/DesktopAppearance.h"
#include "support/Gallery.h"
#include "ui/conversation/AttachmentQuickLook.h"
#include "ui/conversation/ConversationChat.h"
#include "ui/conversation/ConversationView.h"
#include "ui/conversation/MessageCard.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/web/MessageWebViewHost.h"
#include "ui/web/MessageWebViewPool.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// Each test builds a real widget over the fixture's store, waits until its late content has
// arrived, and hands it to renderToGallery, which must return something non-empty. The bool
// parameter decides the appearance in SetUp, before the test makes a widget, and suffix() puts the
// same choice into the picture's name, so the two runs do not share one. The thread and chat tests
// both take their ten messages from trip(), which pairs these texts with senders and attachments
// by index.
const char *kTexts[] = {
    "Hi both, shall we plan the spring trip? I was thinking of the coast road, three days, leaving on a Friday.",
    "Sounds lovely. Friday the 14th works for me; I can drive the first leg.",
    "Count me in. I found a guesthouse in Ystad with a garden: https://example.org/ystad",
    "Booked two rooms for two nights. The receipt is attached.",
    "Great! Here are the photos from last year's trip so we know what to pack.",
    "I'll bring the picnic things and the map.",
    "Weather looks mixed, bring rain jackets.",
    "Ferry times are in the PDF, the 9:40 looks best.",
    "Agreed on the 9:40. Meet at the station at 9?",
    "Perfect, see you at 9 at the station.",
};

// The section is the attachment's part within its message; with the folder and uid it forms the
// key under which the thread test stores the photo bytes.
MailAttachment file(const QString &section, const QString &name, const QString &type, qint64 size)
{
    MailAttachment a;
    a.section = section;
    a.filename = name;
    a.mimeType = type;
    a.size = size;
    return a;
}

// Sets the list and the flag together, so a message cannot carry attachments while hasAttachments
// still says it has none.
void carry(MailMessageFields &f, QList<MailAttachment> attachments)
{
    f.attachments = std::move(attachments);
    f.hasAttachments = true;
}

class ConversationGalleryTest : public ConversationTest, public ::testing::WithParamInterface<bool> {
protected:
    // The base fixture goes first because the controller is given its prefs. The appearance is
    // applied and the pending events are handled before the test body makes any view.
    void SetUp() override
    {
        ConversationTest::SetUp();
        desktop = std::make_unique<FixedDesktopAppearance>();
        controller = std::make_unique<AppearanceController>(desktop.get());
        controller->setPreferences(prefs.get());
        prefs->setAppearance(GetParam() ? AppearanceMode::light : AppearanceMode::dark);
        controller->apply();
        QApplication::processEvents();
        MessageWebViewPool::shared().replenish();
    }
    // Light is put back while the controller still exists to apply it, so a dark run does not
    // leave its look to the next test. The controller goes before the desktop object it points to,
    // and both go before the base fixture.
    void TearDown() override
    {
        prefs->setAppearance(AppearanceMode::light);
        controller->apply();
        controller.reset();
        desktop.reset();
        ConversationTest::TearDown();
    }
    QString suffix() const { return GetParam() ? u8("-light") : u8("-dark"); }

    // Ten messages an hour apart, the newest two hours old and the first eleven. The edit runs
    // after the fixture's defaults, so it only replaces what differs. By the i % 3 == 1 rule the
    // user sends indexes 1, 4 and 7. The count must not exceed the number of entries in kTexts,
    // which is indexed without a check.
    QList<MailMessage> trip()
    {
        return conversation(10, 2, [](int i, MailMessageFields &f) {
            f.body = u8(kTexts[i]);
            // Index 2 would be Maya's by default; this brings a third person into the
            // conversation.
            if (i == 2)
                f.from = MailAddress{u8("Tomás Herrera"), u8("tomas@herrera.example")};
            if (i == 3)
                carry(f, {file(u8("2"), u8("Guesthouse receipt.pdf"), u8("application/pdf"), 84'211)});
            if (i == 4) {
                // With Maya in To this makes six recipients, one of them with an empty name and
                // just an address.
                f.cc = {MailAddress{u8("Tomás Herrera"), u8("tomas@herrera.example")},
                        MailAddress{u8("Lena Vogt"), u8("lena@vogt.example")},
                        MailAddress{u8("Pieter de Wit"), u8("pieter@dewit.example")},
                        MailAddress{u8(""), u8("bookings@ferry.example")},
                        MailAddress{u8("Ines Costa"), u8("ines@costa.example")}};
                // Index 4 has uid 5, so sections 2 and 3 are looked up as "INBOX|5|2" and
                // "INBOX|5|3", the keys the thread test fills.
                carry(f, {file(u8("2"), u8("IMG_2041.jpg"), u8("image/jpeg"), 2'400'000),
                          file(u8("3"), u8("IMG_2042.jpg"), u8("image/jpeg"), 2'400'000)});
            }
            if (i == 7)
                carry(f, {file(u8("2"), u8("Ferry timetable spring.pdf"), u8("application/pdf"), 311'000)});
            // The method parameter is what marks a calendar part as a request to attend.
            if (i == 8)
                carry(f, {file(u8("2"), u8("invite.ics"), u8("text/calendar; method=REQUEST"), 1'900)});
            if (i == 9)
                f.html = u8("<div>Perfect, see you at 9 at the station.</div><div><br></div>"
                            "<div>Maya</div><blockquote type=cite>Agreed on the 9:40.</blockquote>");
        });
    }

    // Declared before the controller, so that it is destroyed after it even if TearDown did not
    // run.
    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> controller;
};

QByteArray photo(QColor from, QColor to, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, from);
    sky.setColorAt(1, to);
    // A new QImage has undefined pixels; the gradient covers all of them.
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(40, 90, 60));
    painter.setPen(Qt::NoPen);
    // The centre lies on the bottom edge, so just the upper half shows, as a hill. At 640 by 480
    // the centre is (213, 480) with radii 320 and 160, and the top is at y 320.
    painter.drawEllipse(QPoint(size.width() / 3, size.height()), size.width() / 2, size.height() / 3);
    // Painting has to be finished before the image is read for saving.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

TEST_P(ConversationGalleryTest, ATenMessageThreadWithAttachments)
{
    // The photos come from the server, as in the app, so their tiles show them.
    auto session = std::make_shared<BodySession>();
    // Registered before the view exists, so its first request for a photo already finds this
    // session.
    store->sessions().put(u8("a"), session);
    session->attachmentData[u8("INBOX|5|2")] = photo(QColor(120, 170, 230), QColor(250, 220, 170), QSize(640, 480));
    session->attachmentData[u8("INBOX|5|3")] = photo(QColor(60, 90, 160), QColor(230, 140, 90), QSize(480, 640));
    const QList<MailMessage> messages = trip();
    // A label on the conversation, and the user's ferry note waiting for a reply.
    const MailLabel travel = store->labels().addLabel(u8("Travel"), MailLabel::Tint::blue);
    store->labels().setLabel(travel.id, {messages[0]}, true);
    // Index 7 is one of the user's own messages to Maya, as a record of waiting for her reply
    // needs.
    store->followUps().setRecords({waitingForMaya(messages[7])});
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(820, 2100);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.card(messages[9].id()) != nullptr; }));
    // These are the messages with attachments. The newest starts open, so toggling it here would
    // close it.
    for (int i : {3, 4, 7, 8})
        view.toggle(messages[i].id());
    MessageCard *newest = view.card(messages[9].id());
    ASSERT_TRUE(newest);
    // Every open card in the picture with its page painted.
    ASSERT_TRUE(waitUntil([&] {
        for (const MailMessage &m : messages) {
            MessageCard *card = view.card(m.id());
            // A card not made, or one without a page, does not hold up the wait; a page without a
            // host, or with an unpainted one, does.
            if (card && card->page() && !(card->page()->host() && card->page()->host()->isPainted()))
                return false;
        }
        // Without this the wait could end before any page had been made, as the loop would find
        // nothing to object to.
        return newest->page() != nullptr;
    }, 20s));
    EXPECT_FALSE(renderToGallery(&view, u8("conversation-thread") + suffix()).isEmpty());
}

TEST_P(ConversationGalleryTest, QuickLookOfAPictureAndAText)
{
    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(QDir(dir.path()).filePath(name));
        // The lambda returns a value, so it cannot use ASSERT_TRUE, which returns void. The file
        // is closed when f goes out of scope, so its bytes are written before the path is used.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    MailAttachment picture;
    picture.filename = u8("IMG_2041.jpg");
    picture.mimeType = u8("image/jpeg");
    const QString photoPath = write(picture.filename, photo(QColor(120, 170, 230), QColor(250, 220, 170), QSize(640, 480)));
    // The QPointer becomes null if the window is destroyed elsewhere, and the delete below then
    // does nothing.
    QPointer<AttachmentQuickLook> look = AttachmentQuickLook::show(photoPath, picture, nullptr, conversationMail());
    ASSERT_TRUE(look);
    ASSERT_TRUE(waitPastPostedEvents()); // built at once; laid out on the posted request
    EXPECT_FALSE(renderToGallery(look.data(), u8("conversation-quicklook-picture") + suffix()).isEmpty());
    delete look.data();
    MailAttachment text;
    text.filename = u8("Packing list.txt");
    text.mimeType = u8("text/plain");
    const QString textPath = write(text.filename, "Packing list for the coast road\n\n- tent and stove\n- rain jackets\n"
                                                  "- ferry tickets (9:40 from Ystad)\n- picnic things and the map\n");
    look = AttachmentQuickLook::show(textPath, text, nullptr, conversationMail());
    ASSERT_TRUE(look);
    // Resized before the posted events are handled, so the layout that gets drawn is for this
    // size.
    look->resize(560, 360);
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_FALSE(renderToGallery(look.data(), u8("conversation-quicklook-text") + suffix()).isEmpty());
    delete look.data();
}

TEST_P(ConversationGalleryTest, TheChatForm)
{
    // Set before the view is made, so it opens in the chat form; the fixture's SetUp chooses the
    // thread form.
    prefs->setThreadStyle(ThreadStyle::chat);
    const QList<MailMessage> messages = trip();
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(760, 1100);
    view.show();
    // Every bubble made shows its text, not its placeholder.
    ASSERT_TRUE(waitUntil([&] {
        // The newest bubble must exist and show its text, so the loop below cannot pass merely
        // because no bubble has been made.
        ChatBubble *b = view.chat() ? view.chat()->bubble(messages[9].id()) : nullptr;
        if (!b || b->showsPlaceholder())
            return false;
        for (const MailMessage &m : messages)
            if (ChatBubble *other = view.chat()->bubble(m.id()); other && other->showsPlaceholder())
                return false;
        return true;
    }, 10s));
    EXPECT_FALSE(renderToGallery(&view, u8("conversation-chat") + suffix()).isEmpty());
}

// The names match suffix(), so a failing run and its picture are easy to pair.
INSTANTIATE_TEST_SUITE_P(Looks, ConversationGalleryTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "light" : "dark"; });

} // namespace
