// The conversation view over a real store: the card form's open state and
// rows, rows made only near the visible part, bodies asked for in batches
// (the newest first), the chat form and "Show in Thread".

#include "ConversationFixture.h"

#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/ReadState.h"
#include "ui/conversation/ConversationChat.h"
#include "ui/conversation/ConversationView.h"
#include "ui/conversation/LazyColumn.h"
#include "ui/conversation/MessageCard.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/reading/DetailNotices.h"
#include "ui/reading/TranslatePillView.h"
#include "ui/reading/RecipientLine.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

QStringList idsOf(const QList<MailMessage> &messages)
{
    QStringList out;
    for (const MailMessage &m : messages)
        out.append(m.id());
    return out;
}

class ConversationViewTest : public ConversationTest {};

// A conversation made without the run's reading services says so at once.
TEST_F(ConversationViewTest, AConversationWithoutTheReadingServicesIsNotMade)
{
    const QList<MailMessage> messages = conversation(2);
    EXPECT_THROW({ ConversationView view(conversationMail(), messages); }, MissingService);
    auto partial = std::make_shared<ViewMakers>();
    partial->reading = reading->services();
    partial->reading.darkModes = nullptr;
    EXPECT_THROW({ ConversationView view(conversationMail(), messages, {}, partial); }, MissingService);
    EXPECT_NO_THROW({ ConversationView view(conversationMail(), messages, {}, viewMakers()); });
}

TEST_F(ConversationViewTest, CardsOpenTheNewestAndFollowToggles)
{
    const QList<MailMessage> messages = conversation(3);
    const QStringList ids = idsOf(messages);
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.card(ids[2]) != nullptr; }));
    EXPECT_EQ(view.form(), ThreadStyle::thread);
    EXPECT_EQ(view.titleText(), u8("Spring trip"));
    // The newest starts open, the others closed; toggling opens one without closing another.
    EXPECT_TRUE(view.isOpen(ids[2]));
    EXPECT_FALSE(view.isOpen(ids[0]));
    EXPECT_TRUE(view.card(ids[2])->flags().isExpanded);
    EXPECT_FALSE(view.card(ids[0])->flags().isExpanded);
    MessageCard *untouched = view.card(ids[1]);
    const int buildsBefore = untouched->builds();
    view.toggle(ids[0]);
    EXPECT_TRUE(view.card(ids[0])->flags().isExpanded);
    EXPECT_TRUE(view.isOpen(ids[2]));
    // A card whose message and place did not change is not built again.
    EXPECT_EQ(untouched->builds(), buildsBefore);
    view.toggle(ids[2]);
    EXPECT_FALSE(view.isOpen(ids[2]));
    view.toggle(ids[2]);
    EXPECT_TRUE(view.isOpen(ids[2]));
    // Cards of one day form a group: the first opens it, the last closes it.
    const MessageCard::Flags first = view.card(ids[0])->flags(), last = view.card(ids[2])->flags();
    EXPECT_TRUE(first.opensGroup);
    EXPECT_TRUE(last.closesGroup);
    EXPECT_FALSE(last.showsLoginCode);   // the newest message's code is in the heading
    EXPECT_TRUE(first.showsLoginCode);
}

TEST_F(ConversationViewTest, AnOpenConversationTakesTheAppearanceItIsSwitchedTo)
{
    const QList<MailMessage> messages = conversation(3);
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.card(messages.last().id()) != nullptr; }));
    const auto titleColoured = [&](ColorScheme scheme) {
        const QString ink = Palette::text.resolve(scheme).name();
        for (QLabel *l : view.findChildren<QLabel *>())
            if (l->isVisible() && l->text() == u8("Spring trip") && l->styleSheet().contains(ink))
                return true;
        return false;
    };
    ASSERT_TRUE(titleColoured(ColorScheme::light));

    QApplication::setPalette(QPalette(QColor(0x1E, 0x1E, 0x1E)));
    EXPECT_TRUE(waitUntil([&] { return titleColoured(ColorScheme::dark); }, 5s)) << "the title kept the light text colour";
    // The cards are made again over the next turns, the newest still open.
    EXPECT_TRUE(waitUntil([&] { return view.card(messages.last().id()) != nullptr; }));
    EXPECT_TRUE(view.isOpen(messages.last().id()));
    QApplication::setPalette(QPalette());
}

TEST_F(ConversationViewTest, NewestFirstPutsTheOpenNewestOnTop)
{
    prefs->setThreadNewestFirst(true);
    const QList<MailMessage> messages = conversation(3);
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.column()->madeCount() > 0; }));
    QStringList cards;
    for (const QString &id : view.column()->ids())
        if (!id.startsWith(u8("day ")))
            cards.append(id);
    EXPECT_EQ(cards, (QStringList{messages[2].id(), messages[1].id(), messages[0].id()}));
    EXPECT_TRUE(view.isOpen(messages[2].id()));
}

TEST_F(ConversationViewTest, ALongConversationMakesOnlyTheRowsNearTheViewAndAsksBodiesInBatches)
{
    const QList<MailMessage> messages = conversation(200);
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 700);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.column()->madeCount() > 0; }));
    // However many turns a slow machine took so far, the rows near the view
    // are all there is to make.
    view.column()->realizeAll();
    const int atOpen = view.column()->madeCount();
    EXPECT_GT(atOpen, 5);
    EXPECT_LT(atOpen, 60) << "rows far below the view were made at once";
    // The newest first, twenty at a time, all of them in the end.
    ASSERT_TRUE(waitUntil([&] { return view.askedBatches().size() == 10; }));
    EXPECT_EQ(view.askedBatches().first().first(), messages.last().id());
    EXPECT_EQ(view.askedBatches().first().size(), ConversationView::kBodyBatch);
    QSet<QString> asked;
    for (const QStringList &batch : view.askedBatches())
        for (const QString &id : batch)
            asked.insert(id);
    EXPECT_EQ(asked.size(), 200);
    // Scrolling to the end makes the rows there, not all between.
    QScrollBar *bar = view.area()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        return view.column()->widget(messages.last().id()) != nullptr;
    }))
        << "at " << bar->value() << " of " << bar->maximum() << ", the newest row at "
        << view.column()->rowTop(messages.last().id()) << ", " << view.column()->madeCount() << " made";
    EXPECT_LT(view.column()->madeCount(), 120);
}

TEST(LazyColumnTest, SlowRowsAreMadeInViewFirstAndSpreadOverTurns)
{
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(400, 400);
    auto *column = new LazyColumn;
    area.setWidget(column);
    column->setArea(&area);
    QStringList made;
    QList<LazyColumn::Item> items;
    for (int i = 0; i < 100; ++i) {
        const QString id = QString::number(i);
        items.append({id, 100, [&made, id] {
                          QThread::msleep(3);   // a row as costly as a card with its page
                          made.append(id);
                          auto *w = new QWidget;
                          w->setFixedHeight(100);
                          return w;
                      }});
    }
    column->setItems(items);
    area.show();
    ASSERT_TRUE(waitUntil([&] { return area.verticalScrollBar()->maximum() > 5000; }));
    column->realizeAll(); // the rows near the top, so no turn is left to make them below
    area.verticalScrollBar()->setValue(5000);   // rows 50 to 53 in view
    made.clear();
    column->realize();
    // One turn makes a few rows, those on screen first.
    ASSERT_FALSE(made.isEmpty());
    EXPECT_LT(made.size(), 8);
    for (const QString &id : made)
        EXPECT_TRUE(id.toInt() >= 49 && id.toInt() <= 54) << made.join(u8(" ")).toStdString();
    // The next turns make the rest near the view, and nothing far from it.
    ASSERT_TRUE(waitUntil([&] { return column->widget(u8("44")) && column->widget(u8("59")); }));
    // Every row near the view made now: no turn is left to make any other.
    column->realizeAll();
    EXPECT_FALSE(column->widget(u8("40")));
    EXPECT_FALSE(column->widget(u8("65")));
}

TEST_F(ConversationViewTest, OpeningACardFarAwayMakesNothingAndResizesItsPlace)
{
    const QList<MailMessage> messages = conversation(200);
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 700);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.column()->madeCount() > 0; }));
    // Everything near the view made first: a slow machine is still making
    // those rows after a few turns.
    view.column()->realizeAll();
    ASSERT_TRUE(waitPastPostedEvents()); // the rows made are laid out
    view.column()->realizeAll();
    const QString far = messages[150].id();
    ASSERT_FALSE(view.column()->widget(far));
    const int closed = view.column()->slot(far)->height();
    const int before = view.column()->madeCount();
    view.toggle(far);
    // Laid out again, then the column's turn that follows (a zero timer) has run.
    ASSERT_TRUE(waitPastPostedEvents());
    ASSERT_TRUE(waitPastTimers(0ms));
    EXPECT_TRUE(view.isOpen(far));
    EXPECT_FALSE(view.column()->widget(far));
    EXPECT_EQ(view.column()->madeCount(), before);
    EXPECT_GT(view.column()->slot(far)->minimumHeight(), closed + MeasuredMessagePage::kStartHeight - 1);
    // Brought into view, it is made open.
    view.column()->scrollToRow(far);
    ASSERT_TRUE(waitUntil([&] { return view.card(far) != nullptr; }));
    EXPECT_TRUE(view.card(far)->flags().isExpanded);
}

TEST_F(ConversationViewTest, ARecipientLineTitleSitsOnTheLineOfItsFirstAddress)
{
    const QList<MailAddress> cases[] = {
        {MailAddress{u8("Ann"), u8("a@example.com")}},
        {MailAddress{u8("Ann"), u8("a@example.com")}, MailAddress{u8("Lena Vogt"), u8("lena@vogt.example")},
         MailAddress{u8("Pieter de Wit"), u8("pieter@dewit.example")}, MailAddress{u8(""), u8("b@ferry.example")},
         MailAddress{u8("Ines Costa"), u8("ines@costa.example")}},
    };
    for (const QList<MailAddress> &addresses : cases) {
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        auto *line = new RecipientLine(&store->storeSignals(), &store->notices(), u8("To"), addresses);
        column->addWidget(line);
        column->addStretch(1);
        host.resize(400, 300);
        host.show();
        ASSERT_TRUE(waitPastPostedEvents()); // laid out
        auto *title = line->findChild<QLabel *>(u8("recipientTitle"));
        ASSERT_TRUE(title);
        ASSERT_FALSE(line->items().isEmpty());
        QPushButton *first = line->items().first();
        const int titleMiddle = title->mapTo(line, title->rect().center()).y();
        const int itemMiddle = first->mapTo(line, first->rect().center()).y();
        EXPECT_LE(std::abs(titleMiddle - itemMiddle), 1) << addresses.size() << " addresses";
    }
}

TEST_F(ConversationViewTest, AnOpenCardShowsTheWayToLeaveAListOnceItsFactsAreIn)
{
    const QList<MailMessage> messages = conversation(3, 1, [](int i, MailMessageFields &f) {
        if (i == 1) {
            MailUnsubscribe u;
            u.mail = QUrl(u8("mailto:leave@list.example.org"));
            f.unsubscribe = u;
        }
        if (i == 2)
            f.html = u8("<p>News</p><a href=\"https://list.example.org/leave\">Unsubscribe</a>");
    });
    // A row is shown only once it stands in its card: shown before, it would
    // open as a window of its own and take the keyboard from this one.
    struct WindowsShown : QObject {
        QStringList names;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget *>(o)->isWindow())
                names.append(QString::fromLatin1(o->metaObject()->className()));
            return false;
        }
    } windows;
    qApp->installEventFilter(&windows);
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.card(messages[2].id()) != nullptr; }));
    view.toggle(messages[0].id());
    view.toggle(messages[1].id());
    qApp->removeEventFilter(&windows);
    EXPECT_FALSE(windows.names.contains(u8("qb::MessageNotices"))) << windows.names.join(u8(" ")).toStdString();
    const auto notices = [&](int i) {
        MessageCard *card = view.card(messages[i].id());
        return card ? card->findChild<MessageNotices *>(u8("cardNotices")) : nullptr;
    };
    // From the list header at once; from a link in the body once the
    // background facts came in; a plain message offers no way out, only
    // the translate pill where this system translates.
    ASSERT_TRUE(waitUntil([&] { return notices(1) && notices(1)->unsubscribeButton(); }));
    ASSERT_TRUE(waitUntil([&] { return notices(2) && notices(2)->unsubscribeButton(); }));
    EXPECT_FALSE(notices(2)->isHidden());
    ASSERT_TRUE(notices(0));
    EXPECT_FALSE(notices(0)->unsubscribeButton());
    EXPECT_EQ(notices(0)->isHidden(), !notices(0)->translatePill());
}

TEST_F(ConversationViewTest, ADraftCardCarriesItsMarkAndContinuesEditingWhenOpen)
{
    QList<MailMessage> messages = conversation(2);
    const MailMessage draft = draftReply(7);
    messages.append(draft);
    QStringList continued, unavailable;
    ConversationHooks hooks;
    hooks.continueEditing = [&](const QString &id) { continued.append(id); };
    ConversationView view(conversationMail(), messages, hooks, viewMakers());
    view.resize(800, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.card(draft.id()) && view.card(messages[0].id()); }));
    const auto button = [&](const QString &id) {
        return view.card(id)->findChild<QPushButton *>(u8("continueEditing"));
    };
    // Only the draft has the mark, and only the open draft the button.
    EXPECT_TRUE(view.card(draft.id())->header()->findChild<DraftMark *>());
    EXPECT_FALSE(view.card(messages[0].id())->header()->findChild<DraftMark *>());
    ASSERT_TRUE(button(draft.id()));
    button(draft.id())->click();
    EXPECT_EQ(continued, QStringList{draft.id()});
    view.toggle(draft.id());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);   // the open header's widgets
    EXPECT_FALSE(button(draft.id()));
    EXPECT_TRUE(view.card(draft.id())->header()->findChild<DraftMark *>());
}

TEST_F(ConversationViewTest, FollowsTheStoreWithoutMakingCardsAgain)
{
    QList<MailMessage> messages = conversation(4, 1, [](int i, MailMessageFields &f) {
        if (i == 3) {
            f.html = u8("<p>See you at the station.</p>");
            f.isUnread = true;
        }
    });
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.card(messages[3].id()) != nullptr; }));
    MessageCard *card = view.card(messages[0].id());
    // A starred message is drawn again in its card, which stays the same widget.
    runTask(store->marks().setFlagged(true, {messages[0].id()}, false));
    ASSERT_TRUE(waitUntil([&] { return view.card(messages[0].id())->message()->isFlagged; }));
    EXPECT_EQ(view.card(messages[0].id()), card);
    // The open newest message read and starred: its page is not made again.
    MessageCard *open = view.card(messages[3].id());
    ASSERT_TRUE(waitUntil([&] { return open->page() != nullptr; }));
    QPointer<MeasuredMessagePage> page = open->page();
    const int builds = open->builds();
    runTask(store->reads().setUnread(false, {messages[3].id()}, false));
    runTask(store->marks().setFlagged(true, {messages[3].id()}, false));
    ASSERT_TRUE(waitUntil([&] {
        return !open->message()->isUnread && open->message()->isFlagged;
    }));
    EXPECT_EQ(open->page(), page.data());
    EXPECT_EQ(open->builds(), builds);
}

TEST_F(ConversationViewTest, ChatFormShowsBubblesAndShowInThreadSwitchesBack)
{
    prefs->setThreadStyle(ThreadStyle::chat);
    const QList<MailMessage> messages = conversation(5, 1, [](int i, MailMessageFields &f) {
        if (i == 3)
            f.body = u8("See https://example.org/map and write to maya@northwind.example.");
    });
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 700);
    view.show();
    ASSERT_EQ(view.form(), ThreadStyle::chat);
    ASSERT_TRUE(view.chat());
    ChatBubble *bubble = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        bubble = view.chat()->bubble(messages[3].id());
        return bubble && !bubble->showsPlaceholder();
    }));
    // Links in the bubble: the web and mail addresses, and nothing else.
    const QString html = bubble->textLabel()->text();
    EXPECT_TRUE(html.contains(u8("href=\"https://example.org/map\""))) << html.toStdString();
    EXPECT_TRUE(html.contains(u8("href=\"mailto:maya@northwind.example\""))) << html.toStdString();
    EXPECT_EQ(bubble->textLabel()->openExternalLinks(), false);

    // Another's message offers Forward as Original; the user's own Send Again.
    EXPECT_TRUE(bubble->menuTitles().contains(u8("Forward as Original")));
    EXPECT_FALSE(bubble->menuTitles().contains(u8("Send Again")));
    EXPECT_TRUE(bubble->menuTitles().contains(u8("Copy Text")));
    ChatBubble *mine = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        mine = view.chat()->bubble(messages[1].id());
        return mine && !mine->showsPlaceholder();
    }));
    EXPECT_TRUE(mine->menuTitles().contains(u8("Send Again")))
        << mine->menuTitles().join(u8(",")).toStdString() << " from " << mine->message()->from->email.toStdString();
    EXPECT_FALSE(mine->menuTitles().contains(u8("Forward as Original")));

    // The rows: a day, then runs by sender; the user's messages stand as one sender.
    int days = 0;
    for (const ChatLayout::Row &row : view.chat()->rows())
        days += row.isDay() ? 1 : 0;
    EXPECT_GE(days, 1);

    view.showInThread(messages[0].id());
    EXPECT_EQ(prefs->threadStyle(), ThreadStyle::thread);
    ASSERT_TRUE(waitUntil([&] { return view.card(messages[0].id()) != nullptr; }));
    EXPECT_TRUE(view.isOpen(messages[0].id()));
    EXPECT_TRUE(view.isOpen(messages[4].id()));
}

TEST_F(ConversationViewTest, LongBubbleTextIsCutAtTwelveLinesUntilShowMore)
{
    prefs->setThreadStyle(ThreadStyle::chat);
    const QList<MailMessage> messages = conversation(2, 1, [](int i, MailMessageFields &f) {
        if (i == 1) {
            QStringList lines;
            for (int n = 0; n < 40; ++n)
                lines.append(QStringLiteral("Line %1 of a long note.").arg(n));
            f.body = lines.join(u8("\n"));
        }
    });
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 700);
    view.show();
    ChatBubble *bubble = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        bubble = view.chat() ? view.chat()->bubble(messages[1].id()) : nullptr;
        return bubble && !bubble->showsPlaceholder();
    }));
    ASSERT_TRUE(bubble->moreButton());
    EXPECT_TRUE(bubble->moreButton()->isVisibleTo(bubble));
    EXPECT_EQ(bubble->moreButton()->text(), u8("Show more"));
    const int cut = bubble->textLabel()->maximumHeight();
    bubble->moreButton()->click();
    EXPECT_EQ(bubble->moreButton()->text(), u8("Show less"));
    EXPECT_GT(bubble->textLabel()->minimumHeight(), cut);
}

TEST_F(ConversationViewTest, ABubbleWaitsForItsBodyBehindAPlaceholder)
{
    prefs->setThreadStyle(ThreadStyle::chat);
    QList<MailMessage> messages = conversation(2, 1, [](int i, MailMessageFields &f) {
        if (i == 1) {
            f.isBodyLoaded = false;
            f.body.clear();
        }
    });
    ConversationChat chat(conversationMail(), messages, {}, {});
    ChatBubble bubble(conversationMail(), messages[1], false, true, {}, {});
    EXPECT_TRUE(bubble.showsPlaceholder());
    EXPECT_EQ(bubble.accessibleName(), u8("Loading message")) << "the placeholder is one element, named";
    EXPECT_TRUE(bubble.findChildren<QWidget *>().isEmpty());
    EXPECT_FALSE(bubble.menuTitles().contains(u8("Copy Text")));
    MailMessage loaded = messages[1];
    loaded.update([](MailMessageFields &f) {
        f.isBodyLoaded = true;
        f.body = u8("Here it is.");
    });
    bubble.setMessage(loaded);
    ASSERT_TRUE(waitUntil([&] { return !bubble.showsPlaceholder(); }));
    EXPECT_EQ(bubble.text(), u8("Here it is."));
    EXPECT_TRUE(bubble.accessibleName().isEmpty()) << "the text speaks for itself";
}

} // namespace
