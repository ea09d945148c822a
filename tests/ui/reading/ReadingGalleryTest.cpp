// Renders message bodies to <build>/gallery for people to look at, light
// and dark: a reply with its quoted history folded, a newsletter whose
// remote pictures are blocked, a message with inline pictures, the raw
// source window, and messages in their own window: a reply, a plain-text
// reply with its quotes, inline pictures with attachments and a delivery
// report.

#include "ReadingWeb.h"
#include "StoreFixture.h"

#include "app/mail/LibraryMail.h"
#include "core/AppearanceController.h"
#include "core/PaletteChoices.h"
#include "mail/service/ReportText.h"
#include "mail/store/StoredMessages.h"
#include "platform/appearance/DesktopAppearance.h"
#include "support/Gallery.h"
#include "support/WebFrames.h"
#include "ui/conversation/AttachmentStrip.h"
#include "ui/kit/Palette.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/reading/MessageWindows.h"
#include "ui/reading/RawSourceWindow.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/reading/PlainTextBodyView.h"
#include "mail/text/MessageTextSize.h"
#include "ui/web/MessageWebViewHost.h"
#include "ui/web/MessageWebViewPool.h"
#include "ui/window/MailWindow.h"
#include "mail/text/ReadingChoices.h"
#include "ui/window/ViewMakers.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QScrollArea>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// A small picture drawn here, carried in the message as a data: address.
QString inlinePicture(QColor colour, int w, int h)
{
    // The shapes scale with the size: at 280 by 180 the disc has its centre at (93, 90) and a
    // radius of 45, and the triangle peaks at (140, 60). The triangle is drawn second and so
    // covers part of the disc.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(colour.lighter(150));
    p.drawEllipse(QPoint(w / 3, h / 2), h / 4, h / 4);
    p.setBrush(colour.darker(140));
    p.drawPolygon(QPolygon({QPoint(0, h), QPoint(w / 2, h / 3), QPoint(w, h)}));
    // The painter is ended before the image is encoded, so that no painter is still active on it
    // while its pixels are read.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save needs a device open for writing. The buffer writes straight into `bytes`, which
    // holds the whole PNG once save returns.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return u8("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The answer comes first, then an attribution line and a cite blockquote, which together make the
// quoted history. The text holds accented letters, so it has to be read as UTF-8.
const char *kReply = R"(<div>Thursday at ten works for me. I'll bring the printed drawings and the revised budget,
so we can go through the joints on sheet 4 together.</div><div><br></div><div>Maya</div>
<div><br></div><div>On Mon, 14 Dec 2026 at 09:12, Tomás Herrera &lt;tomas@herrera.example&gt; wrote:</div>
<blockquote type="cite"><p>Could we meet this week to look at revision C? I've marked two joints that
still worry me.</p><p>Tomás</p></blockquote>)";

// Three pictures have https addresses: a wide one with alternative text, a floated one with an
// empty alt, and one of 1 by 1. One page thus shows how blocked pictures of different kinds look.
// The page also brings its own light colours, which matter in the dark run.
const char *kNewsletter = R"(<html><head><style>
body{margin:0;background:#f4f1ea;font-family:Georgia,serif;color:#222}
.wrap{max-width:600px;margin:0 auto;background:#fff}
.head{background:#1f3a5f;color:#fff;padding:24px;font:700 26px sans-serif}
.story{padding:18px 24px;border-bottom:1px solid #eee}
.story h2{font:700 18px sans-serif;margin:0 0 6px}
.btn{display:inline-block;background:#e4572e;color:#fff;padding:8px 14px;border-radius:4px;text-decoration:none;font:600 13px sans-serif}
</style></head><body><div class="wrap">
<div class="head">The Weekly Loop <span style="font-weight:400;font-size:14px">Issue 88</span></div>
<img src="https://cdn.loop.example/hero.jpg" width="600" height="220" alt="Quieter tools">
<div class="story"><h2>Quieter tools make faster teams</h2>
<p>A team of eleven turned off every notification for a month. Here is what happened to their releases.</p>
<a class="btn" href="https://loop.example/88/quiet">Read the story</a></div>
<div class="story"><img src="https://cdn.loop.example/chart.png" width="120" height="80" style="float:right" alt="">
<h2>The chart of the week</h2><p>Meetings per person fell by a third; shipped changes rose by a fifth.</p></div>
<div class="story" style="font:12px sans-serif;color:#888">You receive this because you subscribed at loop.example.
<a href="https://loop.example/unsubscribe">Unsubscribe</a></div>
<img src="https://track.loop.example/open.gif" width="1" height="1">
</div></body></html>)";

// A mail store and the application's appearance, light or dark.
class AppearanceTest : public StoreTest {
protected:
    // The base class goes first, because `prefs` and `defaults` are used here. The desktop is made
    // before the controller, which is given a plain pointer to it.
    void SetUp() override
    {
        StoreTest::SetUp();
        desktop = std::make_unique<FixedDesktopAppearance>();
        controller = std::make_unique<AppearanceController>(desktop.get());
        controller->setPreferences(prefs.get());
        reading = std::make_unique<ReadingChoices>(*defaults);
    }
    // The appearance goes back to light while the preferences and the controller still exist,
    // since use() needs both. The rest ends in the reverse order of SetUp: the controller before
    // the desktop it points to, and the base class last.
    void TearDown() override
    {
        use(AppearanceMode::light);
        reading.reset();
        controller.reset();
        desktop.reset();
        StoreTest::TearDown();
    }
    // Setting the preference is followed by an explicit apply(), and the events are then processed
    // so that palette changes already posted reach the widgets before the caller goes on.
    void use(AppearanceMode mode)
    {
        prefs->setAppearance(mode);
        controller->apply();
        QApplication::processEvents();
    }
    // The makers a message view is made with, with the test's own reading services.
    SharedViewMakers viewMakers() const
    {
        // Only the reading services are filled in. renderWindow also needs attachments and a
        // message window, so it builds its own makers.
        auto made = std::make_shared<ViewMakers>();
        made->reading = reading->services();
        return made;
    }
    // Declared before the controller, so that even without TearDown the controller would be
    // destroyed first.
    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> controller;
    std::unique_ptr<ReadingChoices> reading;
};

// The parameter is true for light and false for dark, so each TEST_P here runs twice and writes
// one picture per appearance.
class ReadingGalleryTest : public AppearanceTest, public ::testing::WithParamInterface<bool> {
protected:
    // The scheme is set before the pool is told to replenish, so whatever the pool makes at that
    // point is made under this run's appearance.
    void SetUp() override
    {
        AppearanceTest::SetUp();
        use(light() ? AppearanceMode::light : AppearanceMode::dark);
        MessageWebViewPool::shared().replenish();
    }
    bool light() const { return GetParam(); }
    // Keeps the two runs from writing to the same picture name.
    QString suffix() const { return light() ? u8("-light") : u8("-dark"); }

    // A reading column with the message's header lines and its body.
    void render(const QString &name, const QString &subject, const QString &from, const QString &html, int height = 640,
                int loadTimeLimitMs = MessageWebViewHost::kLoadTimeLimitMs)
    {
        // The window lives on the stack and the layouts and setWidget() give every widget made
        // below a parent, so all of them are deleted with it when render returns.
        QWidget window;
        window.resize(680, height);
        auto *outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        auto *area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        auto *inner = new QWidget;
        auto *column = new QVBoxLayout(inner);
        column->setContentsMargins(24, 18, 24, 18);
        column->setSpacing(6);
        auto *title = new QLabel(subject);
        QFont f = title->font();
        f.setPointSizeF(17);
        f.setBold(true);
        title->setFont(f);
        auto *line = new QLabel(from);
        // A style sheet takes a fixed colour, so the shade is resolved here for the scheme of this
        // run. It would not follow a later change of appearance.
        line->setStyleSheet(u8("color:%1").arg(Palette::secondaryText.resolve(light() ? ColorScheme::light : ColorScheme::dark).name()));
        column->addWidget(title);
        column->addWidget(line);
        column->addSpacing(10);
        MeasuredMessagePage::Options o;
        o.html = html;
        // The picture's name doubles as the message's identity, so each sample has an identity of
        // its own.
        o.messageID = name;
        o.loadTimeLimitMs = loadTimeLimitMs;
        // Taken from the window's real scheme and not from the parameter. The check below then
        // proves that the switch made in SetUp has reached new widgets; otherwise a light page
        // could end up in a picture named dark.
        o.darkens = schemeOf(&window) == ColorScheme::dark;
        EXPECT_EQ(o.darkens, !light());
        bool painted = false;
        o.painted = [&] { painted = true; };
        auto *page = new MeasuredMessagePage(o);
        column->addWidget(page);
        // The stretch takes the height left over, which keeps the header lines and a short page at
        // the top.
        column->addStretch(1);
        area->setWidget(inner);
        outer->addWidget(area);
        window.show();
        // A failed ASSERT leaves only render(), not the test that called it, and no picture is
        // written then. The name is added to the message because many samples share this wait.
        ASSERT_TRUE(waitUntil([&] { return painted; }, 20s)) << name.toStdString();
        // Pictures in, colours settled (a page not laid out in time shows its text instead).
        if (page->host()) {
            ASSERT_TRUE(waitFrameDrawn(page->host()->webView()));
        }
        // Layout changes that are still posted have to be delivered before the height is read and
        // the window is pictured.
        ASSERT_TRUE(waitPastPostedEvents());
        // A low floor that catches an empty or collapsed page. It says nothing about the right
        // height.
        EXPECT_GT(page->pageHeight(), 40);
        // The name is put together from three parts: "reply-folded" in the dark run becomes
        // "reading-reply-folded-dark".
        const QString path = renderToGallery(&window, u8("reading-") + name + suffix());
        EXPECT_FALSE(path.isEmpty());
    }

    // A stored message in its own window, as the application shows it.
    void renderWindow(const QString &name, const std::function<void(MailMessageFields &)> &fill, int height = 0)
    {
        standardAccounts();
        // Remote pictures stay blocked, as the user's choice can make them: the
        // samples' addresses lead nowhere, and the banner is part of the look.
        prefs->setLoadsRemoteImages(false);
        // The recipient and the loaded flag are set before `fill` runs, so a sample can replace
        // them. The sender, the subject and the content are left to the sample.
        put({makeMessage(u8("a/INBOX"), 1, u8("a"), 0, [&](MailMessageFields &f) {
            f.to = {MailAddress(u8("Ann Osei"), u8("a@example.com"))};
            f.isBodyLoaded = true;
            fill(f);
        })});
        // The views the application puts in a message window.
        auto makers = std::make_shared<ViewMakers>();
        makers->reading = reading->services();
        // The lambda keeps its own copy of the conversation member, as the temporary LibraryMail
        // ends with this statement.
        makers->attachments = [mail = LibraryMail(store.get()).conversation](const MailMessage &message) -> QWidget * {
            return new AttachmentStrip(mail, message, false, Qt::AlignLeft);
        };
        // This maker is stored inside `makers` itself. Capturing the shared pointer would make a
        // cycle that is never freed, so the lambda holds a weak one and locks it when called; the
        // local `makers` keeps the object alive until then.
        std::weak_ptr<const ViewMakers> shared = makers;
        makers->messageWindow = [shared, s = store.get()](const QList<MailMessage> &messages) -> QWidget * {
            // Shows the first message only, and constFirst() needs a list that is not empty. The
            // one call below opens a single id.
            return new SingleMessageView(s, messages.constFirst(), shared.lock());
        };
        MessageWindows windows(*store, makers);
        // Index 0 relies on the store holding just the message put in above.
        const QString id = store->storedMessages().at(0).id();
        windows.open({id});
        // The controller is found by the same list of ids that opened the window. Without one
        // there is nothing to picture, so the helper stops before using the pointer.
        auto *c = windows.controller({id});
        ASSERT_TRUE(c);
        // A height of 0 keeps the size the window chose for itself; a given height changes only
        // the height, never the width.
        if (height > 0)
            c->window()->resize(c->window()->width(), height);
        // Asks whether there is an HTML part at all. A plain-text message has no web page to wait
        // for and goes straight to the posted events below.
        if (store->storedMessages().at(0)->html) {
            auto *page = c->window()->findChild<MeasuredMessagePage *>();
            ASSERT_TRUE(page);
            // The host can still be missing when the window has just opened, so it is tested
            // before it is asked. Once this wait has passed, the next line may use it without a
            // test.
            ASSERT_TRUE(waitUntil([&] { return page->host() && page->host()->isPainted(); }, 20s));
            ASSERT_TRUE(waitFrameDrawn(page->host()->webView()));
        }
        ASSERT_TRUE(waitPastPostedEvents()); // the window laid out
        EXPECT_FALSE(renderToGallery(c->window(), u8("reading-") + name + suffix()).isEmpty());
    }
};

} // namespace

TEST_P(ReadingGalleryTest, AReplyWithItsQuotedHistoryFolded)
{
    // The folding itself is not asserted. The checks in render() only see that a page of some
    // height was painted and pictured, so the fold is judged by eye.
    render(u8("reply-folded"), u8("Re: Bridge drawings, revision C"), u8("Maya Lindqvist <maya@northwind.example>  ·  Today, 09:41"),
           u8(kReply), 420);
}

TEST_P(ReadingGalleryTest, ANewsletterWithRemotePicturesBlocked)
{
    // No option about remote pictures is set on this path, so the default of the page's options
    // decides. The windowed newsletter sets the user's preference instead.
    render(u8("newsletter-blocked"), u8("Issue 88: quieter tools"), u8("The Weekly Loop <news@loop.example>  ·  Yesterday"),
           u8(kNewsletter), 760);
}

TEST_P(ReadingGalleryTest, AMessageWithInlinePictures)
{
    // Both pictures go in with a single arg() call, which fills the two places in one pass and
    // does not scan inserted text again. They are drawn at 280 by 180, the size the img tags ask
    // for, so they are not stretched.
    const QString html = u8("<p>Here are the two from the ridge, and the lake at dusk. The rest are in the attached archive "
                            "(photos.zip, 48 MB) and the route as a GPX file.</p><p><img src=\"%1\" width=280 height=180> "
                            "<img src=\"%2\" width=280 height=180></p><p>Lena</p>")
                             .arg(inlinePicture(QColor(70, 120, 170), 280, 180), inlinePicture(QColor(190, 110, 60), 280, 180));
    render(u8("inline-pictures"), u8("Photos from the trip"), u8("Lena Fischer <lena@fischer.example>  ·  Sunday, 18:02"), html, 520);
}

TEST_P(ReadingGalleryTest, TheRawSourceWindow)
{
    QString source = u8("Return-Path: <maya@northwind.example>\nReceived: from mail.northwind.example (mail.northwind.example "
                        "[203.0.113.7]) by mx.example.com with ESMTPS id 4F2A91C; Mon, 14 Dec 2026 09:41:12 +0100\n"
                        "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=northwind.example; s=mail; "
                        "h=from:to:subject:date:message-id; bh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=; "
                        "b=Kd8nW1xQ2m3R0T9pLq7vYy6Zc5Hh1Jf4Ue2Wb8Nn0Ss3Aa9Gg7Dd6Ff5Kk4Ll3Mm2Pp1Oo0Ii9Uu8Yy7Tt6Rr5Ee4\n"
                        "From: Maya Lindqvist <maya@northwind.example>\nTo: Tomás Herrera <tomas@herrera.example>\n"
                        "Subject: Re: Bridge drawings, revision C\nDate: Mon, 14 Dec 2026 09:41:02 +0100\n"
                        "Message-ID: <c3f1a2b4@northwind.example>\nMIME-Version: 1.0\n"
                        "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
                        "Thursday at ten works for me. I'll bring the printed drawings and the revised budget.\n\n"
                        "> Could we meet this week to look at revision C?\n");
    RawSourceWindow window(source, u8("Re: Bridge drawings, revision C"));
    // The window is a local variable. Deleting itself on close would free an object that is not on
    // the heap.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    // The bar is opened before its field is filled, so the picture shows it with a search term
    // that does occur in the source.
    window.showFindBar();
    window.findField()->setText(u8("Subject"));
    EXPECT_FALSE(renderToGallery(&window, u8("reading-raw-source") + suffix()).isEmpty());
}

// The same reply as in the folded sample, but inside the application's own window. Comparing the
// two pictures shows what the window adds round the body.
TEST_P(ReadingGalleryTest, AMessageWindow)
{
    renderWindow(u8("message-window"), [](MailMessageFields &f) {
        f.subject = u8("Re: Bridge drawings, revision C");
        f.from = MailAddress(u8("Maya Lindqvist"), u8("maya@northwind.example"));
        f.html = QString::fromUtf8(kReply);
    });
}

TEST_P(ReadingGalleryTest, ANewsletterInItsWindowWithRemotePicturesBlocked)
{
    // The newsletter is long, so this sample asks for a height of 900 instead of taking the
    // window's own.
    renderWindow(u8("newsletter-window"), [](MailMessageFields &f) {
        f.subject = u8("Issue 88: quieter tools");
        f.from = MailAddress(u8("The Weekly Loop"), u8("news@loop.example"));
        f.html = QString::fromUtf8(kNewsletter);
    }, 900);
}

TEST_P(ReadingGalleryTest, APlainTextReplyWithItsQuotes)
{
    renderWindow(u8("plain-quotes"), [](MailMessageFields &f) {
        f.subject = u8("Re: Re: Allotment rota for spring");
        f.from = MailAddress(u8("Jonas Weber"), u8("jonas@weber.example"));
        // Covers the shapes a plain-text quote can take: the writer's own lines, an attribution,
        // one level of quoting with a link inside it, an empty quoted line, and a second level
        // marked ">>".
        f.body = u8("Fine by me. I can take the first two Saturdays in April, and I'll bring the long hose.\n\n"
                    "Jonas\n\n"
                    "On Tue, 15 Dec 2026, Ann Osei <ann@osei.example> wrote:\n"
                    "> Could everyone pick two weekends by Friday? The list is at\n"
                    "> https://allotment.example/rota and the key is with me.\n"
                    ">\n"
                    "> Maya Lindqvist wrote:\n"
                    ">> The water butts are full again, so nobody needs to bring cans.\n"
                    ">> Thanks all!\n");
        // With no HTML part, renderWindow skips its wait for a web page.
        f.html = std::nullopt;
    });
}

// The final argument of 0 is the load time limit. The page must still report that it has painted,
// or the wait in render() would fail, but it may have no web view behind it, which is why render()
// tests host() first.
TEST_P(ReadingGalleryTest, AMessageThatTookTooLongToShowAsItsText)
{
    // No page is laid out within no time at all: the message's text stands in.
    render(u8("too-long"), u8("Spring newsletter"), u8("Northwind Garden Club <news@northwind.example>"),
           u8("<html><body><h1>Spring at the allotments</h1><p>The water butts are full again, and the first "
              "seed swap is on <b>Saturday 12 April</b> at the pavilion.</p><p>Bring labelled envelopes; "
              "see https://northwind.example/swap for the list.</p><blockquote type=cite>Last year's notes: "
              "the hose by the shed leaks.</blockquote></body></html>"),
           520, 0);
}

TEST_P(ReadingGalleryTest, AMessageWithInlinePicturesAndAttachments)
{
    const QString html = u8("<p>Here are the two from the ridge, and the lake at dusk. The rest are in the attached "
                            "archive and the route is the GPX file.</p><p><img src=\"%1\" width=280 height=180> "
                            "<img src=\"%2\" width=280 height=180></p><p>Lena</p>")
                             .arg(inlinePicture(QColor(70, 120, 170), 280, 180), inlinePicture(QColor(190, 110, 60), 280, 180));
    renderWindow(u8("pictures-attachments"), [html](MailMessageFields &f) {
        f.subject = u8("Photos from the trip");
        f.from = MailAddress(u8("Lena Fischer"), u8("lena@fischer.example"));
        f.html = html;
        // The entries describe the files by name, type, encoding and size, and carry no contents.
        // The sizes range from 96,000 to 48,000,000 bytes, and one name contains a space.
        f.attachments = {MailAttachment{u8("3"), u8("photos.zip"), u8("application/zip"), u8("base64"), 48'000'000},
                         MailAttachment{u8("4"), u8("Ridge route.gpx"), u8("application/gpx+xml"), u8("base64"), 182'000},
                         MailAttachment{u8("5"), u8("Hut booking.pdf"), u8("application/pdf"), u8("base64"), 96'000}};
        // The flag is a field of its own, so it is set together with the list to keep the two in
        // agreement.
        f.hasAttachments = true;
    });
}

TEST_P(ReadingGalleryTest, ADeliveryReport)
{
    // What the back-ends make of a bounce: its text with the report parts' text after it.
    const QString report = u8("Reporting-MTA: dns; mx.example.com\nArrival-Date: Mon, 14 Dec 2026 09:41:15 +0100\n\n"
                              "Final-Recipient: rfc822; jonas@weber.example\nAction: failed\nStatus: 5.1.1\n"
                              "Remote-MTA: dns; mail.weber.example\n"
                              "Diagnostic-Code: smtp; 550 5.1.1 <jonas@weber.example>: Recipient address rejected: "
                              "User unknown in virtual mailbox table");
    // The report is handed over as plain text with bare angle brackets round the address, while
    // the HTML before it writes them as entities. The picture therefore also shows how such
    // brackets come through.
    const QString html = appendPreformatted(
        u8("<html><body><p>This is the mail system at host mx.example.com.</p><p>I'm sorry to have to inform you "
           "that your message could not be delivered to one or more recipients.</p>"
           "<p>&lt;jonas@weber.example&gt;: host mail.weber.example said: 550 5.1.1 User unknown</p></body></html>"),
        report);
    renderWindow(u8("delivery-report"), [html](MailMessageFields &f) {
        f.subject = u8("Undelivered Mail Returned to Sender");
        f.from = MailAddress(u8("Mail Delivery System"), u8("MAILER-DAEMON@mx.example.com"));
        f.html = html;
    });
}

// Not a picture: an open message follows the appearance when it changes.
using AppearanceSwitchTest = AppearanceTest;

// Uses the fixture without the light or dark parameter, so it runs once and goes through both
// appearances itself.
TEST_F(AppearanceSwitchTest, AnOpenMessageTurnsDarkWithTheApplication)
{
    // AppearanceTest's SetUp chooses no appearance, so the starting point is set here.
    use(AppearanceMode::light);
    standardAccounts();
    put({makeMessage(u8("a/INBOX"), 1, u8("a"), 0, [](MailMessageFields &f) {
        f.subject = u8("Minutes");
        f.html = u8("<p>The minutes are attached.</p>");
        f.isBodyLoaded = true;
    })});
    QWidget frame;
    auto *layout = new QVBoxLayout(&frame);
    auto *view = new SingleMessageView(store.get(), store->storedMessages().at(0), viewMakers());
    layout->addWidget(view);
    frame.resize(700, 500);
    frame.show();
    // One round of events is enough here, because only the page's key and the palette are read.
    // Nothing below needs the page to be painted.
    QApplication::processEvents();
    ASSERT_TRUE(view->page());
    EXPECT_FALSE(view->page()->pageKey().darkens);
    EXPECT_EQ(view->palette().color(QPalette::Window), ChoiceColors::cardColor().resolve(ColorScheme::light));

    use(AppearanceMode::dark);
    // The change goes on after use() has returned, so both checks poll for up to five seconds. The
    // page is asked for afresh on each try, and tested for null, because the old one is replaced.
    EXPECT_TRUE(waitUntil([&] {
        return view->palette().color(QPalette::Window) == ChoiceColors::cardColor().resolve(ColorScheme::dark);
    }, 5s));
    // The page is made anew, darkened, once the palettes below settled.
    EXPECT_TRUE(waitUntil([&] { return view->page() && view->page()->pageKey().darkens; }, 5s));
}

// View ▸ Bigger Text, Smaller Text and Actual Size change the open message
// at once, in place: its page keeps its view and takes the size; a plain
// text's lines grow. Actual Size greys itself only once the page is back.
TEST_P(ReadingGalleryTest, TheOpenMessageTakesTheTextSizeAtOnce)
{
    standardAccounts();
    // One message has only HTML and the other only plain text, because the two kinds of body take
    // a new size in different ways.
    put({makeMessage(u8("a/INBOX"), 1, u8("a"), 0, [](MailMessageFields &f) {
             f.subject = u8("Minutes");
             f.from = MailAddress(u8("Maya Lindqvist"), u8("maya@northwind.example"));
             f.html = u8("<p>The minutes of Tuesday's meeting are attached; the dates for the site visit are in the "
                         "second paragraph.</p><p>We meet again on the 14th.</p>");
             f.isBodyLoaded = true;
         }),
         makeMessage(u8("a/INBOX"), 2, u8("a"), 0, [](MailMessageFields &f) {
             f.subject = u8("Re: Minutes");
             f.body = u8("Thanks, the 14th works for me. I'll bring the drawings of the second floor.");
             f.isBodyLoaded = true;
         })});
    QWidget frame;
    auto *layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // The lookup is dereferenced at once, which relies on the put() above. The id joins the
    // mailbox and the message's number with a bar.
    auto *view = new SingleMessageView(store.get(), *store->message(u8("a/INBOX|1")), viewMakers());
    layout->addWidget(view);
    frame.resize(680, 420);
    frame.show();
    // The page, its host and its first painting can come one after another, so each is tested
    // before the next is used.
    ASSERT_TRUE(waitUntil([&] { return view->page() && view->page()->host() && view->page()->host()->isPainted(); }, 20s));
    // Kept for comparison: if a change of size made a new page, the pointer would no longer match.
    MeasuredMessagePage *page = view->page();
    EXPECT_DOUBLE_EQ(page->options().textScale, 1.0);
    // Two commands starting from 1.0 are expected to land on kSteps[2], which puts 1.0 at index 0
    // with one step for each command. No event is processed before the checks, so the page's
    // options have to change within the command itself.
    MessageTextSize::run(MessageTextSize::Command::bigger, prefs->defaults());
    MessageTextSize::run(MessageTextSize::Command::bigger, prefs->defaults());
    EXPECT_EQ(view->page(), page);
    EXPECT_DOUBLE_EQ(page->options().textScale, MessageTextSize::kSteps[2]);
    // The options change at once, but the picture needs a newly drawn frame at the larger size.
    ASSERT_TRUE(waitFrameDrawn(page->host()->webView()));
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_FALSE(renderToGallery(&frame, u8("reading-bigger-text") + suffix()).isEmpty());
    MessageTextSize::run(MessageTextSize::Command::actualSize, prefs->defaults());
    EXPECT_DOUBLE_EQ(page->options().textScale, 1.0);
    // Actual Size has nothing to do at the default scale, so the command counts as disabled again.
    EXPECT_TRUE(MessageTextSize::isDisabled(MessageTextSize::Command::actualSize, MessageTextSize::scale(prefs->defaults())));

    // A plain text.
    auto *plain = new SingleMessageView(store.get(), *store->message(u8("a/INBOX|2")), viewMakers());
    layout->addWidget(plain);
    // Measures the wrapped text at a fixed width of 300, so the result depends on the text size
    // and not on how the frame shares out its space. It gives 0 while no body exists, and looks
    // the body up each time in case it is replaced.
    const auto height = [&] {
        auto *body = plain->findChild<PlainTextBodyView *>();
        return body ? body->heightForWidth(300) : 0;
    };
    ASSERT_TRUE(waitUntil([&] { return height() > 0; }));
    const int before = height();
    MessageTextSize::run(MessageTextSize::Command::bigger, prefs->defaults());
    // Unlike the HTML page above, the plain text is given time for posted events before its height
    // is compared.
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_GT(height(), before);
    MessageTextSize::run(MessageTextSize::Command::smaller, prefs->defaults());
    ASSERT_TRUE(waitPastPostedEvents());
    // Equality, not just a smaller height: one step down has to undo one step up completely.
    EXPECT_EQ(height(), before);
}

// The names replace the numbers that GoogleTest would use, so a single run can be picked as, for
// example, Appearances/ReadingGalleryTest.AMessageWindow/dark.
INSTANTIATE_TEST_SUITE_P(Appearances, ReadingGalleryTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "light" : "dark"; });
