// Renders the detail pane to <build>/gallery for people to look at, light
// and dark: a single message, a summary of several selected messages, a
// newsletter with its tracker and unsubscribe notices, the subject bar, the
// toolbar's narrower layouts, the draft reply row, a scheduled message
// whose try failed, and a Spanish newsletter translated on this computer
// with its language list open, the pill at work and a translation that
// isn't available.

#include "DetailFixture.h"

#include "core/AppearanceController.h"
#include "platform/appearance/DesktopAppearance.h"
#include "support/Gallery.h"
#include "support/WebFrames.h"
#include "ui/kit/Palette.h"
#include "ui/reading/DetailDraftRow.h"
#include "ui/reading/DetailNotices.h"
#include "ui/reading/DetailPane.h"
#include "ui/reading/DetailState.h"
#include "ui/reading/DetailSubjectBar.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/reading/TranslatePillView.h"
#include "ui/reading/TranslationLanguageList.h"
#include "mail/text/MessageTranslation.h"
#include "mail/text/TranslationLanguages.h"
#include "ui/web/MessageWebViewHost.h"
#include "ui/web/MessageWebViewPool.h"
#include "mail/service/ImapMailService.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreHooks.h"
#include "platform/base/StartTask.h"
#include "platform/base/Wakeup.h"
#include "ui/later/ScheduledSendView.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Fills a store with made-up messages, opens the real detail widgets over it and saves what they
// paint, once in light and once in dark. The fixture settles the appearance before a test body
// runs. A typical body then sets preferences, adds messages, builds the pane, selects ids in the
// store's list state and waits for the page and layout to settle before it renders, as an early
// picture would show a half-made page. Store and preferences are shared through the fixture, and
// the expectations beside the pictures check that the pane reached the state being pictured.
const char *kLetter = R"(<div>Hi Ann,</div><div><br></div>
<div>Thursday at ten works for me. I'll bring the printed drawings and the revised budget, so we can go
through the joints on sheet 4 together. The engineer's notes are in the shared folder.</div><div><br></div>
<div>If the site office is free we could walk over afterwards and look at the east abutment.</div>
<div><br></div><div>Maya</div><img src="https://cdn.northwind.example/logo.png" width=120 height=30>)";

// The card's page painted and a frame of it drawn, for its picture.
bool pageDrawn(SingleMessageView *card)
{
    // Page and host are looked up afresh on each poll, since either may be null at first. The &&
    // matters: the host's web view is touched only after the first wait has found a painted host,
    // and a timeout there returns false without the second wait. The card itself must not be null.
    return waitUntil([&] { return card->page() && card->page()->host() && card->page()->host()->isPainted(); }, 20s)
        && waitFrameDrawn(card->page()->host()->webView());
}

// The parameter is the look: true for light, false for dark.
class DetailGalleryTest : public DetailTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // Runs first because the lines below use the preferences, and the test bodies the store,
        // that the base fixtures set up.
        DetailTest::SetUp();
        desktop = std::make_unique<FixedDesktopAppearance>();
        // The controller is handed a bare pointer, so the desktop appearance has to exist before
        // it and outlive it.
        controller = std::make_unique<AppearanceController>(desktop.get());
        controller->setPreferences(prefs.get());
        prefs->setAppearance(GetParam() ? AppearanceMode::light : AppearanceMode::dark);
        controller->apply();
        // Delivers the events the change of look has posted before a test makes its widgets.
        QApplication::processEvents();
        // The pool is reached through shared() and isn't owned by the fixture. It is called on
        // only after the look has been applied.
        MessageWebViewPool::shared().replenish();
    }
    void TearDown() override
    {
        // Light is put back while the preferences and the controller still exist, so that a dark
        // run doesn't pass its look on to the next test.
        prefs->setAppearance(AppearanceMode::light);
        controller->apply();
        // The reverse of SetUp: the controller goes before the desktop appearance it points to,
        // and both go before the base fixture takes down the preferences the controller was given.
        controller.reset();
        desktop.reset();
        DetailTest::TearDown();
    }
    // Keeps the two runs from writing over each other: "detail-single" becomes
    // "detail-single-light" or "detail-single-dark".
    QString suffix() const { return GetParam() ? u8("-light") : u8("-dark"); }

    // Declared before the controller, so that it is also destroyed after it when TearDown hasn't
    // reset them.
    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> controller;
};

TEST_P(DetailGalleryTest, ASingleMessage)
{
    // With grouping off, selecting the one id leads to a single message's page, which the cast
    // below relies on.
    store->listState().setGroupsConversations(false);
    // add() fills in its defaults first and runs this edit last, so what is set here wins, and
    // what isn't, such as isUnread being false, stays.
    const QString id = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.subject = u8("Re: Bridge drawings, revision C");
        f.from = MailAddress{u8("Maya Lindqvist"), u8("maya@northwind.example")};
        f.to = {MailAddress{u8("Ann Berg"), u8("a@example.com")}};
        // Five people in copy, one of them with an empty name, so that the header is pictured with
        // a long row and with a bare address.
        f.cc = {MailAddress{u8("Tomás Herrera"), u8("tomas@herrera.example")},
                MailAddress{u8("Lena Vogt"), u8("lena@vogt.example")},
                MailAddress{u8(""), u8("site-office@northwind.example")},
                MailAddress{u8("Pieter de Wit"), u8("pieter@dewit.example")},
                MailAddress{u8("Ines Costa"), u8("ines@costa.example")}};
        // The letter ends in an image from the web. The fixture has turned remote images off,
        // which is what brings up the banner expected below.
        f.html = u8(kLetter);
        f.body = u8("Thursday at ten works for me.");
        f.isBodyLoaded = true;
    });
    // The hooks do nothing when called, but they are set, so the pane sees them as provided.
    DetailHooks hooks;
    hooks.compose = [](DetailHooks::Compose, const QString &) {};
    hooks.openMovePalette = [](const QStringList &) {};
    hooks.fillLabels = [](QMenu *, const QStringList &) {};
    hooks.addToDesktop = [](const QString &) {};
    MessageDetail pane(store.get(), hooks, viewMakers());
    pane.resize(760, 620);
    // The pane isn't told what to show: the selection goes into the store's list state, and the
    // pane follows that.
    select({id});
    pane.show();
    QApplication::processEvents();
    // The cast gives null when the pane shows another kind of page, so the check after it also
    // proves which view was chosen.
    auto *card = qobject_cast<SingleMessageView *>(pane.page());
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->page());
    // Waits in two steps: first for the page to be made, then, in pageDrawn(), for it to be
    // painted and a frame drawn.
    ASSERT_TRUE(waitUntil([&] { return card->page()->made().has_value(); }, 20s));
    ASSERT_TRUE(pageDrawn(card));
    EXPECT_TRUE(card->showsImageBanner());
    EXPECT_FALSE(renderToGallery(&pane, u8("detail-single") + suffix()).isEmpty());
}

TEST_P(DetailGalleryTest, ASummaryOfSeveralMessages)
{
    store->listState().setGroupsConversations(false);
    QStringList ids;
    // An odd uid makes the message unread: 1 and 3 are unread, 2 and 4 read, so the summary is
    // pictured with both kinds.
    for (quint32 uid = 1; uid <= 4; ++uid)
        ids.append(add(u8("INBOX"), uid, [uid](MailMessageFields &f) { f.isUnread = uid % 2; }));
    MessageDetail pane(store.get(), {}, viewMakers());
    pane.resize(760, 520);
    select(ids);
    pane.show();
    QApplication::processEvents();
    // The key names what the pane shows. It proves that four selected ids led to the summary and
    // not to one message's page.
    ASSERT_EQ(pane.shown().key, u8("several"));
    ASSERT_TRUE(waitPastPostedEvents()); // laid out
    EXPECT_FALSE(renderToGallery(&pane, u8("detail-several") + suffix()).isEmpty());
}

TEST_P(DetailGalleryTest, AScheduledMessageWhoseTryFailed)
{
    Draft draft = plainDraft(u8("a"), u8("Site visit on Thursday"),
                             u8("Hi Maya,\n\nThursday at ten works. I'll bring the printed drawings and the revised "
                                "budget.\n\nAnn"));
    draft.to = {u8("Maya Lindqvist <maya@northwind.example>")};
    draft.cc = {u8("tomas@herrera.example")};
    // Half an hour in the past, so the message's time has already come, as it must have for a try
    // to have failed.
    store->scheduler().schedule(draft, Date::now().addingSeconds(-1800));
    // The store holds just this one send. It is taken as a copy, given its failure and put back
    // with setSends(), which replaces the list, so no server is needed to get the failed state.
    ScheduledSend item = store->scheduler().sends().first();
    item.failure = u8("The server answered: 450 4.2.1 Mailbox busy, try again later.");
    store->scheduler().setSends({item});
    // The scheduled mailbox is chosen before the selection, because the id selected below belongs
    // to that list.
    store->listState().selectMailbox(Mailbox::scheduled());
    MessageDetail pane(store.get(), {}, viewMakers());
    pane.resize(760, 520);
    // A scheduled message is selected by its list id, which is worked out from the item and isn't
    // the id of a stored message.
    select({ScheduledSends::listID(item)});
    pane.show();
    // Only the start of the key is compared, as the rest differs from one item to the next.
    ASSERT_TRUE(waitUntil([&] { return pane.shown().key.startsWith(u8("scheduled ")); }));
    ASSERT_TRUE(waitPastPostedEvents()); // laid out
    EXPECT_FALSE(renderToGallery(&pane, u8("detail-scheduled") + suffix()).isEmpty());
}

// Follows one message through three states: waiting for its time, held in the middle of the
// hand-over, and failed once it is let go.
TEST_P(DetailGalleryTest, AScheduledMessageBeingHandedToTheServer)
{
    // Held on its way, before the server is reached (which refuses it then).
    auto server = Wakeup::create();
    store->sessions().setService(std::make_shared<ImapMailService>());
    // The hook is a coroutine that reads its captured wakeup from the lambda itself, so the hook
    // must stay in place in the store until the wait is over. The message is taken by value and
    // lives in the coroutine's own frame.
    store->hooks().prepareTracking = [server](OutgoingMessage m, MailAccount) -> QCoro::Task<OutgoingMessage> {
        // Suspends here until the test calls wake(), which keeps the card in its sending state for
        // as long as the picture takes.
        co_await server->wait();
        co_return m;
    };
    Draft draft = plainDraft(u8("a"), u8("Site visit on Thursday"),
                             u8("Hi Maya,\n\nThursday at ten works. I'll bring the printed drawings.\n\nAnn"));
    draft.to = {u8("Maya Lindqvist <maya@northwind.example>")};
    store->listState().selectMailbox(Mailbox::scheduled());
    // An hour ahead, so the message isn't due yet and the card starts out as not going.
    store->scheduler().schedule(draft, Date::now().addingSeconds(3600));
    // Tried before: nothing of it changes as it is handed over again.
    ScheduledSend item = store->scheduler().sends().first();
    item.serverMessageID = u8("<site-visit@example.com>");
    store->scheduler().setSends({item});
    MessageDetail pane(store.get(), {}, viewMakers());
    pane.resize(760, 520);
    select({ScheduledSends::listID(item)});
    pane.show();
    // Looked up again at each use, since the pane may put another page in place of this one while
    // the item changes, and a kept pointer would then dangle.
    const auto card = [&] { return qobject_cast<ScheduledSendView *>(pane.page()); };
    ASSERT_TRUE(waitUntil([&] { return card() != nullptr; }));
    EXPECT_FALSE(card()->isGoing());
    // Its time comes: the card follows the hand-over as it begins and ends.
    store->laterTimer().clock = [] { return Date::now().addingSeconds(7200); };
    // The clock now reads 7200 seconds ahead and the message was due at 3600, so it is an hour
    // overdue. The task is started and not waited for: it can't finish before wake(), which comes
    // later in this same function.
    startTask(store->laterTimer().runDue());
    ASSERT_TRUE(waitUntil([&] { return card() && card()->isGoing(); }));
    EXPECT_EQ(card()->statusText(), u8("Sending now\u2026"));
    ASSERT_TRUE(waitPastPostedEvents()); // laid out
    EXPECT_FALSE(renderToGallery(&pane, u8("detail-scheduled-sending") + suffix()).isEmpty());
    server->wake();
    // Once let go, the hand-over ends in a failure text on the card. Waiting for it also keeps the
    // test from ending with the message still held.
    ASSERT_TRUE(waitUntil([&] { return card() && !card()->isGoing() && !card()->failureText().isEmpty(); }));
}

// Holds two one-pixel images from two different hosts, one of them hidden by its style as well,
// and a link to unsubscribe.
const char *kNewsletter = R"(<table width=560 style="font:15px sans-serif"><tr><td>
<h2>The Northwind Weekly</h2><p>Three new trails opened on the east ridge this week, and the visitor centre
now stays open until eight. Our volunteers repainted the markers between the lake and the old mill.</p>
<p>Next Saturday we meet at the car park at nine for the spring clean-up. Bring gloves.</p>
<img src="https://t.sendgrid.example/open/abc123.gif" width=1 height=1>
<img src="https://pixel.mailtrack.example/o.png?u=77" width=1 height=1 style="display:none">
<p style="font-size:12px;color:#888"><a href="https://news.northwind.example/leave?u=77">Unsubscribe</a></p>
</td></tr></table>)";

TEST_P(DetailGalleryTest, ANewsletterWithItsNotices)
{
    store->listState().setGroupsConversations(false);
    // Set before the pane is made; the tracker notice waited for below depends on it.
    prefs->setBlocksTrackers(true);
    const QString id = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.subject = u8("Spring on the east ridge");
        f.from = MailAddress{u8("Northwind Trails"), u8("news@northwind.example")};
        f.html = u8(kNewsletter);
        f.body = u8("Three new trails opened.");
        f.isBodyLoaded = true;
        // The way to unsubscribe is given as a field of the message, with the same address as the
        // link in its HTML.
        MailUnsubscribe u;
        u.web = QUrl(u8("https://news.northwind.example/leave?u=77"));
        u.oneClick = true;
        f.unsubscribe = u;
    });
    DetailHooks hooks;
    hooks.compose = [](DetailHooks::Compose, const QString &) {};
    hooks.fillLabels = [](QMenu *, const QStringList &) {};
    hooks.addToDesktop = [](const QString &) {};
    MessageDetail pane(store.get(), hooks, viewMakers());
    pane.resize(760, 620);
    select({id});
    pane.show();
    QApplication::processEvents();
    auto *card = qobject_cast<SingleMessageView *>(pane.page());
    ASSERT_TRUE(card);
    // The notices may come later than the card, so both they and the tracker notice are polled
    // for.
    ASSERT_TRUE(waitUntil([&] { return card->notices() && card->notices()->trackerNotice(); }, 10s));
    ASSERT_TRUE(card->page());
    ASSERT_TRUE(waitUntil([&] { return card->page()->made().has_value(); }, 20s));
    ASSERT_TRUE(pageDrawn(card));
    EXPECT_TRUE(card->notices()->unsubscribeButton());
    EXPECT_FALSE(renderToGallery(&pane, u8("detail-notices") + suffix()).isEmpty());

    // Scrolled past the header: the subject bar over the body.
    card = qobject_cast<SingleMessageView *>(pane.page());
    // Scrolled as a person would, past the header's end, so that the bar
    // stands over the body and not over half the subject.
    // A shorter pane, so that the message scrolls.
    pane.resize(760, 340);
    QScrollBar *bar = card->readingArea()->verticalScrollBar();
    // The scroll bar's maximum is how much taller the content is than the viewport. At 160 or
    // more, the bottom lies past the header end of 150 set below; with less, the subject bar might
    // not come in fully.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() >= 160; })) << bar->maximum();
    card->scroll()->setMakesBar(true);
    card->scroll()->setHeaderEnd(150);
    bar->setValue(bar->maximum());
    // The offset is also handed over directly, so the subject bar's progress is worked out from
    // the new position.
    card->scroll()->offsetChanged(bar->value());
    // Progress of exactly 1.0 means the bar is fully in; anything less would be pictured halfway.
    ASSERT_TRUE(waitUntil([&] { return card->subjectBar()->progress() == 1.0; }));
    ASSERT_TRUE(waitPastPostedEvents()); // the bar laid out over the body
    ASSERT_TRUE(pageDrawn(card)); // and the page drawn at its scroll
    // Compared with the viewport and not the whole area, so the bar mustn't run over the scroll
    // bar.
    EXPECT_EQ(card->subjectBar()->width(), card->readingArea()->viewport()->width());
    EXPECT_FALSE(renderToGallery(&pane, u8("detail-subject-bar") + suffix()).isEmpty());

    // The list of blocked trackers, as its popover shows it.
    BlockedTrackerList list({{u8("t.sendgrid.example"), u8("SendGrid")}, {u8("pixel.mailtrack.example"), std::nullopt}});
    // The list has no parent here to paint behind it or give it a size, so it fills its own ground
    // and takes the size its content asks for.
    list.setAutoFillBackground(true);
    list.adjustSize();
    EXPECT_FALSE(renderToGallery(&list, u8("detail-tracker-list") + suffix()).isEmpty());
}

TEST_P(DetailGalleryTest, NarrowToolbarsAndTheDraftRow)
{
    const QString id = add(u8("INBOX"), 1, [](MailMessageFields &f) { f.isUnread = true; });
    DetailHooks hooks;
    hooks.compose = [](DetailHooks::Compose, const QString &) {};
    hooks.openMovePalette = [](const QStringList &) {};
    hooks.fillLabels = [](QMenu *, const QStringList &) {};
    hooks.addToReminders = [](const QString &) {};
    hooks.addToDesktop = [](const QString &) {};
    // Widgets added to the layout become children of the column, which deletes them when it goes
    // out of scope. That is why they are made with new and never deleted here.
    QWidget column;
    column.setAutoFillBackground(true);
    QPalette pal = column.palette();
    pal.setColor(QPalette::Window, ChoiceColors::cardColor().resolve(&column));
    column.setPalette(pal);
    auto *stack = new QVBoxLayout(&column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    // The same message and hooks at three widths, so the bars differ only in what they make of
    // less room.
    for (int width : {900, 560, 330}) {
        auto *bar = new MessageToolbar(store.get(), {id}, id, hooks);
        bar->setFixedWidth(width);
        stack->addWidget(bar, 0, Qt::AlignLeft);
    }
    // A fixed date and not the current one, so the row is given the same input on every run.
    const Date date = Date::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(9, 30)));
    stack->addWidget(new DraftReplyRow(u8("Thanks Maya, Thursday at ten is fine; I'll book the site office."), date,
                                       [] {}, [] {}));
    // The same row for a draft with no text yet.
    stack->addWidget(new DraftReplyRow(QString(), date, [] {}, [] {}));
    column.resize(900, 420);
    column.show();
    QApplication::processEvents();
    ASSERT_TRUE(waitPastPostedEvents()); // laid out
    EXPECT_FALSE(renderToGallery(&column, u8("detail-toolbars-draft-row") + suffix()).isEmpty());
}

// Has no images, so neither the image banner nor a tracker notice joins the pill. The bold phrase
// inside a sentence gives the translation markup to carry over.
const char *kSpanishNewsletter = R"(<table width=560 style="font:15px sans-serif"><tr><td>
<h2>Noticias del barrio</h2><p>Este mes abrimos tres nuevas rutas por la sierra y el centro de visitantes
cierra a las ocho. Los voluntarios pintaron de nuevo las señales entre el lago y el viejo molino.</p>
<p>El sábado nos encontramos en el aparcamiento a las nueve para la <b>limpieza de primavera</b>.
Traiga guantes.</p><p>Gracias a todos los que participaron en la encuesta.</p>
</td></tr></table>)";

// The pane's picture with the popover painted where it stands over it.
QString renderWithPopover(QWidget *pane, QWidget *popover, const QString &name)
{
    // grab() paints a widget with its children, and a popover in a window of its own isn't among
    // them, so it is grabbed separately and drawn on top.
    QPixmap picture = pane->grab();
    {
        // The inner block ends the painter before the picture is saved.
        QPainter p(&picture);
        // Goes through screen coordinates: with the pane's corner at (100, 50) and the popover's
        // at (500, 300), it is drawn at (400, 250). What reaches beyond the pane is cut off.
        p.drawPixmap(pane->mapFromGlobal(popover->mapToGlobal(QPoint(0, 0))), popover->grab());
    }
    const QString path = QDir(galleryDir()).filePath(name + QStringLiteral(".png"));
    // An empty string means the picture couldn't be written, which the callers check for.
    return picture.save(path, "PNG") ? path : QString();
}

// Uses the real translator, so it passes only where a pair from Spanish to English is installed.
// One pane goes through all the states in turn, each starting from where the last one ended.
TEST_P(DetailGalleryTest, ASpanishNewsletterTranslatedOnThisComputer)
{
    // With no translation language stored, the default target comes from the locale, so it is
    // fixed to English before the engine and the views are made.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    store->listState().setGroupsConversations(false);
    // With one-click translation off, pressing the pill opens the language list instead of
    // translating straight away.
    prefs->setTranslatesInOneClick(false);
    prefs->setTranslationLanguage(std::nullopt);
    const QString id = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.subject = u8("Noticias del barrio");
        f.from = MailAddress{u8("Asociación Vecinal"), u8("boletin@vecinos.example")};
        f.html = u8(kSpanishNewsletter);
        f.body = u8("Este mes abrimos tres nuevas rutas.");
        f.isBodyLoaded = true;
    });
    DetailHooks hooks;
    hooks.compose = [](DetailHooks::Compose, const QString &) {};
    hooks.fillLabels = [](QMenu *, const QStringList &) {};
    // Declared before the pane so that it outlives it: the makers carry bare pointers to its
    // engine, recognizer and languages.
    InstalledTranslation installed;
    // viewMakers() copies the makers it is given and replaces only their reading services, so the
    // translation set up above is kept.
    MessageDetail pane(store.get(), hooks, viewMakers(installed.makers()));
    pane.resize(760, 620);
    select({id});
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SingleMessageView *>(pane.page()) != nullptr; }, 10s));
    auto *card = qobject_cast<SingleMessageView *>(pane.page());
    ASSERT_TRUE(card->page());
    ASSERT_TRUE(waitUntil([&] { return card->page()->made().has_value(); }, 20s));
    ASSERT_TRUE(pageDrawn(card));
    TranslatePillView *pill = card->notices()->translatePill();
    ASSERT_TRUE(pill);
    EXPECT_FALSE(renderToGallery(&pane, u8("detail-translate") + suffix()).isEmpty());

    // The list, from the Spanish message: English by default, then what
    // Spanish reaches here.
    pill->button()->click();
    ASSERT_TRUE(pill->popover());
    // The list is complete only when the message's language has been settled and the spinner is
    // gone.
    ASSERT_TRUE(waitUntil([&] { return pill->translation()->sourceState() != MessageTranslation::SourceState::unknown
                                       && !pill->languageList()->showsSpinner(); }, 10s));
    ASSERT_TRUE(waitPastPostedEvents()); // the list laid out
    EXPECT_FALSE(renderWithPopover(&pane, pill->popover(), u8("detail-translate-list") + suffix()).isEmpty());
    EXPECT_FALSE(renderToGallery(pill->popover(), u8("detail-translate-list-alone") + suffix()).isEmpty());

    // Chosen: the page reads in English and the pill says so.
    pill->languageList()->choose(0);
    // Waits for the work to end in whatever way, so that a failure is reported at once by the next
    // check and not after the full 30 seconds.
    ASSERT_TRUE(waitUntil([&] { return pill->translation()->phase().kind != MessageTranslation::Phase::working; },
                          30s));
    ASSERT_EQ(pill->translation()->phase().kind, MessageTranslation::Phase::translated);
    ASSERT_TRUE(pageDrawn(card)); // in English
    EXPECT_FALSE(renderToGallery(&pane, u8("detail-translated") + suffix()).isEmpty());
    // Translated, the list offers the original on top.
    pill->button()->click();
    ASSERT_TRUE(pill->popover());
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_FALSE(renderWithPopover(&pane, pill->popover(), u8("detail-translated-list") + suffix()).isEmpty());
    // Closed so that the next step starts from the pane alone.
    pill->popover()->close();

    // A language no pair reaches from Spanish: the note says so.
    pill->translation()->translate(Language::fromIdentifier(u8("de")));
    // Waits for the failure itself. The phase may still be the translated one from the English
    // run, so waiting for "not working", as above, could end too early.
    ASSERT_TRUE(waitUntil([&] { return pill->translation()->phase().kind == MessageTranslation::Phase::failed; },
                          30s));
    ASSERT_TRUE(waitPastPostedEvents()); // the note laid out
    ASSERT_TRUE(pageDrawn(card));
    EXPECT_FALSE(renderToGallery(&pane, u8("detail-translate-unavailable") + suffix()).isEmpty());
    // The default locale belongs to the whole process, so it is set back for the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
}

// The pill while a translation runs, beside its resting and translated forms.
TEST_P(DetailGalleryTest, ThePillInItsPhases)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // An engine that takes requests and never answers them, so a translation stays at work for as
    // long as the picture needs.
    struct Waiting : TranslationEngine {
        bool isAvailable() const override { return true; }
        QCoro::Task<QList<Language>> supportedLanguages() override { co_return QList<Language>{}; }
        struct Session : TranslationSession {
            // Nothing puts a result in this batch or ends it, and every request to the session
            // gets the same one.
            std::shared_ptr<TranslationBatch> kept = std::make_shared<TranslationBatch>();
            std::shared_ptr<TranslationBatch> translate(const QList<TranslationRequest> &) override { return kept; }
        };
        std::shared_ptr<TranslationSession> session(const TranslationConfiguration &) override
        {
            return std::make_shared<Session>();
        }
    } engine;
    QWidget column;
    setGround(&column, ChoiceColors::cardColor());
    column.setAutoFillBackground(true);
    auto *stack = new QVBoxLayout(&column);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    const Cld2LanguageRecognizer recognizer;
    // Both share one engine and one recognizer, declared earlier so that they outlive them.
    MessageTranslation resting(engine, recognizer), working(engine, recognizer);
    resting.connectText(u8("Hola a todos"));
    working.connectText(u8("Hola a todos"));
    // Only this one is asked to translate. The other has its text but no request, and so stays at
    // rest.
    working.translate(Language::fromIdentifier(u8("en")));
    TranslationLanguages languages(engine);
    // Four pills from two translations: each is shown with the last argument false and then true,
    // so a change in either can be compared.
    stack->addWidget(new TranslatePillView(&resting, prefs.get(), languages, false), 0, Qt::AlignLeft);
    stack->addWidget(new TranslatePillView(&working, prefs.get(), languages, false), 0, Qt::AlignLeft);
    stack->addWidget(new TranslatePillView(&resting, prefs.get(), languages, true), 0, Qt::AlignLeft);
    stack->addWidget(new TranslatePillView(&working, prefs.get(), languages, true), 0, Qt::AlignLeft);
    column.resize(320, 200);
    EXPECT_FALSE(renderToGallery(&column, u8("detail-translate-pill-phases") + suffix()).isEmpty());
    QLocale::setDefault(QLocale::c());
}

// Names the runs after their look, in line with suffix(): a run reads as
// Looks/DetailGalleryTest.ASingleMessage/light, not /0.
INSTANTIATE_TEST_SUITE_P(Looks, DetailGalleryTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "light" : "dark"; });

} // namespace
