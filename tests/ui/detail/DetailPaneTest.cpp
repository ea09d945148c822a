// The detail pane over a real mail store: what it shows for a selection,
// the message card and its remote-image choice, the reading scroll, and the
// selection summary's facts and actions.

#include "DetailFixture.h"
#include "mail/store/StoreHooks.h"

#include "mail/store/MessageMoves.h"
#include "mail/store/ActionWrites.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/ToolButtons.h"
#include "ui/later/ScheduledSendView.h"
#include "ui/reading/DetailPane.h"
#include "ui/reading/DetailState.h"
#include "ui/reading/MessageWindows.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/reading/PlainTextBodyView.h"
#include "ui/reading/RecipientLine.h"
#include "ui/reading/SelectionSummary.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/web/MessagePages.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/ListState.h"
#include "mail/store/MessageActions.h"
#include "mail/store/MessageMarks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTextDocument>
#include <QVariantAnimation>
#include <algorithm>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QPointer>
#include <gtest/gtest.h>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;

namespace {

const char *kRemote = "<p>Our spring issue.</p><img src=\"https://cdn.example.net/hero.jpg\" width=300 height=100>";

// A view of messages made without the run's reading services says so at
// once, rather than keeping choices of its own that no other view shares.
TEST_F(DetailTest, AMessageViewWithoutTheReadingServicesIsNotMade)
{
    const QString id = add(u8("INBOX"), 1);
    auto partial = std::make_shared<ViewMakers>();
    partial->reading = reading->services();
    partial->reading.facts = nullptr;
    const struct {
        const char *what;
        std::function<void(const SharedViewMakers &)> make;
    } cases[] = {
        {"the single message", [&](const SharedViewMakers &m) { SingleMessageView view(store.get(), *store->message(id), m); }},
        {"the reading pane", [&](const SharedViewMakers &m) { MessageDetail pane(store.get(), {}, m); }},
        {"the message windows", [&](const SharedViewMakers &m) { MessageWindows windows(*store, m); }},
    };
    for (const auto &c : cases) {
        EXPECT_THROW(c.make({}), MissingService) << c.what << ", no makers";
        EXPECT_THROW(c.make(partial), MissingService) << c.what << ", no facts";
        EXPECT_NO_THROW(c.make(viewMakers())) << c.what;
    }
}

TEST_F(DetailTest, ThePaneShowsWhatTheSelectionPointsAt)
{
    const QString one = add(u8("INBOX"), 1, [](MailMessageFields &f) { f.subject = u8("Alpha"); });
    const QString two = add(u8("INBOX"), 2, [](MailMessageFields &f) { f.subject = u8("Beta"); });
    store->listState().setGroupsConversations(false);
    MessageDetail pane(store.get(), {}, viewMakers());
    pane.resize(700, 600);
    const auto shownAfter = [&](const QStringList &ids) {
        select(ids);
        QApplication::processEvents();
        return pane.shown();
    };

    struct Case {
        QStringList ids;
        QString key;
        const char *page;
    };
    const Case cases[] = {
        {{}, u8("none"), "qb::NoMessageView"},
        {{one}, u8("read ") + one, "qb::SingleMessageView"},
        {{u8("gone")}, u8("none"), "qb::NoMessageView"}, // an id the store does not hold
        {{one, two}, u8("several"), "qb::SelectionSummary"},
        {{two}, u8("read ") + two, "qb::SingleMessageView"},
    };
    for (const Case &c : cases) {
        const DetailShown shown = shownAfter(c.ids);
        EXPECT_EQ(shown.key, c.key) << c.ids.join(u8(",")).toStdString();
        ASSERT_TRUE(pane.page());
        EXPECT_STREQ(pane.page()->metaObject()->className(), c.page) << c.key.toStdString();
    }
    auto *card = qobject_cast<SingleMessageView *>(pane.page());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->subjectText(), u8("Beta"));

    // A change of the shown message is drawn in the same card.
    store->changeMessages({}, [&](StoredMessages &table) {
        table.update(*table.slotOf(two), [](MailMessageFields &f) { f.subject = u8("Beta, edited"); });
    });
    QApplication::processEvents();
    EXPECT_EQ(pane.page(), card);
    EXPECT_EQ(card->subjectText(), u8("Beta, edited"));
}

// Archived while shown, a message gives way to the one the list moved on
// to; Undo brings it back.
TEST_F(DetailTest, AfterAnArchiveThePaneShowsTheNextMessage)
{
    const QString one = add(u8("INBOX"), 1);
    const QString two = add(u8("INBOX"), 2);
    const QString three = add(u8("INBOX"), 3);
    store->listState().setGroupsConversations(false);
    MessageDetail pane(store.get(), {}, viewMakers());
    pane.resize(700, 600);
    select({two});
    ASSERT_TRUE(waitUntil([&] { return pane.shown().readingID == two; }));

    runTask(store->moves().archive({two}));
    EXPECT_EQ(store->message(two).value()->folderID, u8("a/Archive"));
    ASSERT_TRUE(waitUntil([&] { return pane.shown().readingID && *pane.shown().readingID != two; }));
    const QString next = *pane.shown().readingID;
    EXPECT_TRUE(next == one || next == three) << next.toStdString();
    EXPECT_EQ(store->listState().selection(), QSet<QString>{next});
    auto *card = qobject_cast<SingleMessageView *>(pane.page());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->messageID(), next);
    ASSERT_TRUE(pane.toolbar());
    EXPECT_EQ(pane.toolbar()->ids(), QStringList{next});

    store->writes().undoManager().undo();
    ASSERT_TRUE(waitUntil([&] { return store->message(two) && store->message(two).value()->folderID == u8("a/INBOX"); }));
}

// Keys pressed in the message being read go on to the page shown next:
// hiding the page that had them hands them on down the focus chain, which
// wraps round to whatever comes first in the window (the side rail).
TEST_F(DetailTest, TheKeyboardStaysInThePaneWhenItShowsSomethingElse)
{
    const QString one = add(u8("INBOX"), 1);
    const QString two = add(u8("INBOX"), 2);
    const QString three = add(u8("INBOX"), 3);
    store->listState().setGroupsConversations(false);
    QWidget window;
    auto *rows = new QVBoxLayout(&window);
    auto *first = new QPushButton(u8("Rail"));
    first->setFocusPolicy(Qt::StrongFocus);
    rows->addWidget(first);
    auto *pane = new MessageDetail(store.get(), {}, viewMakers());
    rows->addWidget(pane);
    window.resize(700, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));

    struct Case {
        QStringList ids;
        const char *page;
    };
    const Case cases[] = {
        {{one}, "qb::SingleMessageView"},
        {{two}, "qb::SingleMessageView"},
        {{two, three}, "qb::SelectionSummary"},
        {{three}, "qb::SingleMessageView"},
    };
    select({three});
    ASSERT_TRUE(waitUntil([&] { return pane->shown().readingID == three; }));
    qobject_cast<SingleMessageView *>(pane->page())->readingArea()->setFocus();
    ASSERT_TRUE(pane->isAncestorOf(QApplication::focusWidget()));
    for (const Case &c : cases) {
        QPointer<QWidget> before = pane->page();
        select(c.ids);
        ASSERT_TRUE(waitUntil([&] { return pane->page() != before.data() && !before; })) << c.page;
        ASSERT_STREQ(pane->page()->metaObject()->className(), c.page);
        QWidget *focus = QApplication::focusWidget();
        EXPECT_NE(focus, first) << c.page;
        EXPECT_TRUE(pane->page() == focus || pane->page()->isAncestorOf(focus)) << c.page;
        if (auto *card = qobject_cast<SingleMessageView *>(pane->page())) {
            EXPECT_EQ(focus, card->readingArea()) << "keys scroll the new card's column";
        }
    }
    // A card drawn again, for another body, keeps them too.
    auto *card = qobject_cast<SingleMessageView *>(pane->page());
    ASSERT_TRUE(card);
    QPointer<QScrollArea> area = card->readingArea();
    store->changeMessages({}, [&](StoredMessages &table) {
        table.update(*table.slotOf(three), [](MailMessageFields &f) {
            f.html = u8("<p>Another body.</p>");
            f.isBodyLoaded = true;
        });
    });
    ASSERT_TRUE(waitUntil([&] { return card->readingArea() != area.data(); }));
    EXPECT_EQ(QApplication::focusWidget(), card->readingArea());

    // The pane takes nothing when the keyboard is elsewhere.
    first->setFocus();
    QPointer<QWidget> before = pane->page();
    select({one});
    ASSERT_TRUE(waitUntil([&] { return !before; }));
    EXPECT_EQ(QApplication::focusWidget(), first);
}

// Taken down while the next message still moves in, the pane lets the
// animation go without touching its own layout, which goes first.
TEST_F(DetailTest, APaneTakenDownWhileAMessageMovesInLetsTheMoveGo)
{
    const QString one = add(u8("INBOX"), 1, [](MailMessageFields &f) { f.subject = u8("Alpha"); });
    const QString two = add(u8("INBOX"), 2, [](MailMessageFields &f) { f.subject = u8("Beta"); });
    store->listState().setGroupsConversations(false);
    auto *pane = new MessageDetail(store.get(), {}, viewMakers());
    pane->resize(700, 600);
    pane->show();
    select({one});
    QApplication::processEvents();
    select({two});
    QApplication::processEvents();
    const QList<QVariantAnimation *> moving = pane->findChildren<QVariantAnimation *>();
    ASSERT_TRUE(std::any_of(moving.begin(), moving.end(),
                            [](QVariantAnimation *a) { return a->state() == QAbstractAnimation::Running; }))
        << "the second message did not move in";
    delete pane;
}

TEST_F(DetailTest, TheCardShowsAHeaderAndASpinnerUntilTheBodyArrives)
{
    const QString id = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.subject = u8("  ");
        f.cc = {};
    });
    SingleMessageView card(store.get(), *store->message(id), viewMakers());
    card.resize(700, 500);
    EXPECT_EQ(card.subjectText(), u8("(No Subject)"));
    EXPECT_EQ(card.senderText(), u8("Sender 1"));
    EXPECT_FALSE(card.dateText().isEmpty());
    EXPECT_TRUE(card.findChild<Spinner *>());
    bool cc = false;
    for (auto *label : card.findChildren<QLabel *>())
        cc |= label->text().startsWith(u8("Cc:"));
    EXPECT_FALSE(cc);

    store->changeMessages({}, [&](StoredMessages &table) {
        table.update(*table.slotOf(id), [](MailMessageFields &f) {
            f.body = u8("Plain words, < not markup >.");
            f.isBodyLoaded = true;
        });
    });
    card.setMessage(*store->message(id));
    EXPECT_FALSE(card.findChild<Spinner *>());
    // The text shows as written: what looks like markup is not taken for it.
    auto *body = card.findChild<PlainTextBodyView *>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->text(), u8("Plain words, < not markup >."));
    EXPECT_FALSE(card.page()); // no web page for plain text
}

TEST_F(DetailTest, NarrowCardsShowShorterDates)
{
    const QString id = add(u8("INBOX"), 1);
    SingleMessageView card(store.get(), *store->message(id), viewMakers());
    card.resize(900, 400);
    card.show();
    const QString wide = card.dateText();
    card.resize(260, 400);
    const QString narrow = card.dateText();
    EXPECT_LE(narrow.size(), wide.size());
    EXPECT_FALSE(narrow.contains(u8(":"))); // the date alone

    // Whatever form is chosen is shown whole, beside a long name, in a pane
    // whose scroll bar is showing.
    const QString longer = add(u8("INBOX"), 2, [](MailMessageFields &f) {
        f.from = MailAddress{u8("Noor Haddad-Montgomery"), u8("noor.haddad-montgomery@example.org")};
        f.body = QString(u8("A line of the body.\n")).repeated(80);
    });
    card.setMessage(*store->message(longer));
    for (const int width : {340, 430, 900}) {
        card.resize(width, 200);
        QCoreApplication::processEvents();
        QLabel *date = nullptr;
        for (auto *label : card.findChildren<QLabel *>())
            if (label->text() == card.dateText())
                date = label;
        ASSERT_TRUE(date);
        EXPECT_GE(date->visibleRegion().boundingRect().width(), date->fontMetrics().horizontalAdvance(date->text()))
            << "at " << width << " the date " << date->text().toStdString() << " is cut";
    }
}

TEST_F(DetailTest, RemoteImagesLoadOnlyForTheMessageTheUserAllowed)
{
    const auto withHTML = [](const char *html) {
        return [html](MailMessageFields &f) {
            f.html = u8(html);
            f.body = u8("text");
            f.isBodyLoaded = true;
        };
    };
    const QString news = add(u8("INBOX"), 1, withHTML(kRemote));
    const QString other = add(u8("INBOX"), 2, withHTML(kRemote));
    const QString local = add(u8("INBOX"), 3, withHTML("<p>Nothing from outside.</p>"));

    SingleMessageView card(store.get(), *store->message(news), viewMakers());
    card.resize(700, 600);
    card.show();
    ASSERT_TRUE(card.page());
    EXPECT_TRUE(card.showsImageBanner());
    EXPECT_FALSE(card.page()->pageKey().allowsRemoteContent);

    ASSERT_TRUE(card.page()->options().prints);
    card.loadImagesButton()->click();
    EXPECT_FALSE(card.showsImageBanner());
    EXPECT_TRUE(card.allowsImages());
    EXPECT_TRUE(card.page()->pageKey().allowsRemoteContent);
    // Only the remote content changed: the page keeps its Print… and the rest.
    EXPECT_TRUE(card.page()->options().prints);
    EXPECT_TRUE(card.page()->options().painted);

    // Another message of another sender is still held back; one with
    // nothing remote has no banner at all.
    SingleMessageView second(store.get(), *store->message(other), viewMakers());
    EXPECT_FALSE(second.allowsImages());
    SingleMessageView plain(store.get(), *store->message(local), viewMakers());
    EXPECT_FALSE(plain.showsImageBanner());

    // The choice survives switching away and back.
    card.setMessage(*store->message(other));
    EXPECT_FALSE(card.allowsImages());
    card.setMessage(*store->message(news));
    EXPECT_TRUE(card.allowsImages());

    // Allowed by the settings: no banner.
    prefs->setLoadsRemoteImages(true);
    SingleMessageView allowed(store.get(), *store->message(other), viewMakers());
    EXPECT_TRUE(allowed.allowsImages());
    EXPECT_FALSE(allowed.showsImageBanner());
}

TEST_F(DetailTest, ChangesOtherThanTheBodyKeepThePageWhereItIs)
{
    const QString id = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.subject = u8("Quarterly figures");
        f.html = u8("<p>The figures are in.</p>");
        f.body = u8("The figures are in.");
        f.isBodyLoaded = true;
        f.isUnread = true;
    });
    store->listState().setGroupsConversations(false);
    MessageDetail pane(store.get(), {}, viewMakers());
    pane.resize(700, 600);
    select({id});
    QApplication::processEvents();
    auto *card = qobject_cast<SingleMessageView *>(pane.page());
    ASSERT_TRUE(card);
    QPointer<MeasuredMessagePage> page = card->page();
    ASSERT_TRUE(page);
    QPointer<QScrollArea> area = card->readingArea();

    const auto change = [&](const std::function<void(MailMessageFields &)> &edit) {
        store->changeMessages({}, [&](StoredMessages &table) { table.update(*table.slotOf(id), edit); });
        QApplication::processEvents();
    };
    struct Case {
        const char *name;
        std::function<void(MailMessageFields &)> edit;
        bool newPage;
    };
    const Case cases[] = {
        {"marked read", [](MailMessageFields &f) { f.isUnread = false; }, false},
        {"starred", [](MailMessageFields &f) { f.isFlagged = true; }, false},
        {"subject edited", [](MailMessageFields &f) { f.subject = u8("Quarterly figures, final"); }, false},
        {"another recipient", [](MailMessageFields &f) { f.cc = {MailAddress{u8("Bo"), u8("bo@example.com")}}; }, false},
        {"another body", [](MailMessageFields &f) { f.html = u8("<p>The figures, corrected.</p>"); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        change(c.edit);
        EXPECT_EQ(pane.page(), card);
        ASSERT_TRUE(card->page());
        EXPECT_EQ(card->page() != page.data(), c.newPage);
        EXPECT_EQ(card->readingArea() != area.data(), c.newPage);
        page = card->page();
        area = card->readingArea();
    }
    EXPECT_EQ(card->subjectText(), u8("Quarterly figures, final"));
    bool cc = false;
    for (auto *line : card->findChildren<RecipientLine *>())
        cc |= line->isVisibleTo(card) && line->itemTexts() == QStringList{u8("Bo")};
    EXPECT_TRUE(cc);
}

TEST(ReadingScrollTest, TheBarShowsPastTheHeaderWithABand)
{
    struct Step {
        double headerEnd, y;
        bool shows;
    };
    // A short header gives the least threshold of 12; the bar goes again
    // only at 6 points past it.
    const Step steps[] = {{30, 12, false}, {30, 13, true}, {30, 7, true}, {30, 6, false},
                          {300, 260, false}, {300, 261, true}, {300, 255, true}, {300, 254, false}};
    ReadingScroll scroll;
    for (const Step &s : steps) {
        scroll.setHeaderEnd(s.headerEnd);
        scroll.offsetChanged(s.y);
        EXPECT_EQ(scroll.showsBar(), s.shows) << s.headerEnd << " " << s.y;
    }
    ReadingScroll pulled;
    pulled.offsetChanged(-20);
    EXPECT_FALSE(pulled.makesBar());
    pulled.offsetChanged(1);
    EXPECT_TRUE(pulled.makesBar());
}

TEST_F(DetailTest, TheSummaryWorksOutItsFactsOncePerSelection)
{
    const QString unread = add(u8("INBOX"), 1, [](MailMessageFields &f) { f.isUnread = true; });
    const QString starred = add(u8("Archive"), 2, [](MailMessageFields &f) { f.isFlagged = true; });
    const QString trash1 = add(u8("Trash"), 3, [](MailMessageFields &f) { f.isFlagged = true; });
    const QString trash2 = add(u8("Trash"), 4, [](MailMessageFields &f) { f.isFlagged = true; });

    struct Case {
        QStringList ids;
        qint64 count;
        const char *mark;
        const char *star;
        const char *del;
        bool archives;
    };
    const Case cases[] = {
        {{unread, starred, u8("gone")}, 2, "Mark as Read", "Star", "Delete", true},
        {{trash1, trash2}, 2, "Mark as Unread", "Remove Star", "Delete Permanently", true},
        {{starred}, 1, "Mark as Unread", "Remove Star", "Delete", false},
    };
    for (const Case &c : cases) {
        select(c.ids);
        SelectionSummary summary(store.get());
        EXPECT_EQ(summary.facts().count, c.count);
        EXPECT_EQ(summary.facts().ids.size(), c.ids.size()); // the actions get every id
        EXPECT_TRUE(summary.countText().startsWith(QString::number(c.count) + u8(" ")));
        EXPECT_TRUE(summary.button(u8("mark"))->title().startsWith(u8(c.mark))) << c.mark;
        EXPECT_TRUE(summary.button(u8("star"))->title().startsWith(u8(c.star))) << c.star;
        EXPECT_TRUE(summary.button(u8("delete"))->title().startsWith(u8(c.del))) << c.del;
        EXPECT_EQ(summary.button(u8("archive"))->isEnabled(), c.archives);
    }

    // Ten thousand selected ids are worked out once, and painting works
    // nothing out again.
    QStringList many;
    for (int i = 0; i < 10000; ++i)
        many.append(u8("missing-%1").arg(i));
    many.append(unread);
    select({unread, starred});
    SelectionSummary summary(store.get());
    summary.resize(600, 400);
    summary.show();
    const int before = summary.evaluations();
    select(many);
    QApplication::processEvents();
    EXPECT_EQ(summary.evaluations(), before + 1);
    EXPECT_EQ(summary.facts().count, 1);
    for (int i = 0; i < 5; ++i)
        summary.repaint();
    QApplication::processEvents();
    EXPECT_EQ(summary.evaluations(), before + 1);
}

// A selection of several narrowed to one or none (a move took the rest): the
// pane puts the message, or nothing, in the summary's place, and the summary
// makes no count of one meanwhile (it was painted for a frame). Several
// selected again are summed up again.
TEST_F(DetailTest, TheSummaryShowsNoCountOfOneWhileThePaneReplacesIt)
{
    const QString one = add(u8("INBOX"), 1);
    const QString two = add(u8("INBOX"), 2);
    const QString three = add(u8("INBOX"), 3);
    struct Case {
        QStringList ids;
        const char *count;   // what the summary says; empty: nothing
    };
    const Case cases[] = {
        {{one}, ""}, {{one, two, three}, "3 "}, {{}, ""}, {{two, three}, "2 "},
    };
    select({one, two});
    SelectionSummary summary(store.get());
    summary.resize(600, 400);
    summary.show();
    ASSERT_TRUE(summary.countText().startsWith(u8("2 ")));
    // Buttons let go of may linger hidden until deleted.
    const auto shownButtons = [&] {
        qsizetype n = 0;
        for (ToolButton *b : summary.findChildren<ToolButton *>())
            n += b->isVisibleTo(&summary) ? 1 : 0;
        return n;
    };
    for (const Case &c : cases) {
        select(c.ids);
        QApplication::processEvents();
        if (*c.count) {
            EXPECT_TRUE(summary.countText().startsWith(u8(c.count))) << c.count;
            // Shown by the layout a turn later.
            EXPECT_TRUE(waitUntil([&] { return shownButtons() > 0; })) << c.count;
        } else {
            EXPECT_EQ(summary.countText().toStdString(), "") << c.ids.size();
            EXPECT_EQ(shownButtons(), 0) << c.ids.size();
        }
    }
}

// Pin and Unpin go by conversation, as in the menus: a conversation with a
// pinned message counts as pinned, and Unpin takes its pins off.
TEST_F(DetailTest, TheSummaryPinsWholeConversations)
{
    store->listState().selectMailbox(Mailbox::folder(u8("a/INBOX")));
    const QString first = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.subject = u8("Plans");
        f.messageID = u8("<plans@example.org>");
    });
    const QString reply = add(u8("INBOX"), 2, [](MailMessageFields &f) {
        f.subject = u8("Re: Plans");
        f.messageID = u8("<re-plans@example.org>");
        f.inReplyTo = u8("<plans@example.org>");
    });
    const QString alone = add(u8("INBOX"), 3);
    store->marks().setPinned(true, {first}, false);
    const struct {
        QStringList ids;
        const char *title;
    } cases[] = {{{first, reply}, "Unpin"}, {{reply, alone}, "Pin to Top"}};
    for (const auto &c : cases) {
        select(c.ids);
        SelectionSummary summary(store.get());
        EXPECT_EQ(summary.button(u8("pin"))->title(), u8(c.title)) << c.title;
        EXPECT_EQ(summary.button(u8("pin"))->title().startsWith(u8("Pin")),
                  store->actions().state(MessageMark::pin, c.ids).sets);
    }
    select({first, reply});
    SelectionSummary summary(store.get());
    summary.button(u8("pin"))->click();
    EXPECT_TRUE(waitUntil([&] { return store->listState().pins().isEmpty(); }));
}

// While the list's groups are made on a worker the summary answers Pin by
// the conversations as listed, and asks again when the groups come.
TEST_F(DetailTest, TheSummaryAsksAgainWhenTheListsGroupsComeFromAWorker)
{
    store->listState().selectMailbox(Mailbox::folder(u8("a/INBOX")));
    const QString first = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.subject = u8("Plans");
        f.messageID = u8("<plans@example.org>");
    });
    add(u8("INBOX"), 2, [](MailMessageFields &f) {
        f.subject = u8("Re: Plans");
        f.messageID = u8("<re-plans@example.org>");
        f.inReplyTo = u8("<plans@example.org>");
    });
    store->marks().setPinned(true, {first}, false);
    ASSERT_EQ(store->lists().listedConversations(Mailbox::folder(u8("a/INBOX"))).size(), 1);
    // Three at once, one a late reply: the list's groups are made on a worker.
    store->lists().setGroupsOnWorkerFrom(3);
    const auto message = [](quint32 uid, QString subject, QString messageID, std::optional<QString> inReplyTo) {
        return makeMessage(u8("a/INBOX"), uid, u8("a"), 0, [=](MailMessageFields &f) {
            f.subject = subject;
            f.messageID = messageID;
            f.inReplyTo = inReplyTo;
            f.isUnread = false;
        });
    };
    put({message(4, u8("Re: Plans"), u8("<late@example.org>"), u8("<re-plans@example.org>")),
         message(5, u8("Other"), u8("<other@example.org>"), std::nullopt),
         message(6, u8("More"), u8("<more@example.org>"), std::nullopt)});
    const QString late = u8("a/INBOX|4");
    select({late, first});
    SelectionSummary summary(store.get());
    EXPECT_TRUE(store->lists().isGroupingOnWorker());
    EXPECT_EQ(summary.button(u8("pin"))->title(), u8("Pin to Top"));   // the late reply alone, as listed
    EXPECT_TRUE(waitUntil([&] { return summary.button(u8("pin"))->title() == u8("Unpin"); }));
    EXPECT_FALSE(store->lists().isGroupingOnWorker());
}

TEST_F(DetailTest, DeletingFromTrashAsksFirst)
{
    const QString inbox = add(u8("INBOX"), 1);
    const QString trashed = add(u8("Trash"), 2);
    select({inbox, trashed});
    SelectionSummary summary(store.get());
    // The inbox message goes to Trash, where it can be restored; the one in
    // Trash waits for the store's question.
    summary.button(u8("delete"))->click();
    ASSERT_TRUE(waitUntil([&] { return store->moves().permanentDeletion().has_value(); }));
    EXPECT_EQ(store->moves().permanentDeletion()->ids, QStringList{trashed});
    EXPECT_EQ(store->message(inbox).value()->folderID, u8("a/Trash"));
    store->moves().cancelPermanentDeletion();
    EXPECT_TRUE(store->message(trashed)); // the user said no

    // Both lie in Trash now: one question for both, and a yes deletes them.
    summary.button(u8("delete"))->click();
    ASSERT_TRUE(waitUntil([&] { return store->moves().permanentDeletion().has_value(); }));
    EXPECT_EQ(store->moves().permanentDeletion()->count, 2);
    runTask(store->moves().confirmPermanentDeletion());
    ASSERT_TRUE(waitUntil([&] { return !store->message(trashed) && !store->message(inbox); }));
}

} // namespace

namespace {

TEST_F(DetailTest, TheMessageBelowIsPreparedOnceTheSelectionRests)
{
    store->listState().setGroupsConversations(false);
    store->listState().selectMailbox(Mailbox::folder(u8("a/INBOX")));
    QStringList ids; // newest first, as the list shows them
    for (quint32 uid = 1; uid <= 4; ++uid)
        ids.append(add(u8("INBOX"), uid, [uid](MailMessageFields &f) {
            f.html = QStringLiteral("<p>Body %1</p>").arg(uid);
            f.body = QStringLiteral("Body %1").arg(uid);
            f.isBodyLoaded = true;
        }));
    MessageDetail pane(store.get(), {}, viewMakers());
    select({ids[0]});
    QApplication::processEvents();
    // Moving on before the pause ends prepares nothing for the row passed:
    // at once, as a wait of part of the pause could run past all of it on a
    // loaded machine.
    select({ids[1]});
    ASSERT_TRUE(waitUntil([&] { return !pane.readAheadID().isEmpty(); }, 5s));
    const auto next = store->listState().messageAfterSelection(1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id(), ids[2]);
    EXPECT_EQ(pane.readAheadID(), ids[2]);
    const QString html = *(*next)->html;
    EXPECT_TRUE(MessagePages::cached(MessagePages::keyFor(html, next->id(), prefs->blocksTrackers(), false,
                                                          MailHTML::DarkMode::automatic, false)));
}

} // namespace

namespace {

TEST_F(DetailTest, TheToolbarActsOnWhatIsShown)
{
    const QString inbox = add(u8("INBOX"), 1, [](MailMessageFields &f) { f.isUnread = true; });
    const QString archived = add(u8("Archive"), 2);
    const QString trashed = add(u8("Trash"), 3);
    store->listState().setGroupsConversations(false);
    QList<QPair<DetailHooks::Compose, QString>> composed;
    DetailHooks hooks;
    hooks.compose = [&](DetailHooks::Compose kind, const QString &id) { composed.append({kind, id}); };
    MessageDetail pane(store.get(), hooks, viewMakers());

    select({inbox});
    QApplication::processEvents();
    ASSERT_TRUE(pane.toolbar());
    EXPECT_EQ(pane.toolbar()->ids(), QStringList{inbox});
    pane.toolbar()->button(u8("replyAll"))->click();
    ASSERT_EQ(composed.size(), 1);
    EXPECT_EQ(composed[0], qMakePair(DetailHooks::Compose::replyAll, inbox));
    EXPECT_TRUE(pane.toolbar()->button(u8("mark"))->title().startsWith(u8("Mark as Read")));
    EXPECT_TRUE(pane.toolbar()->button(u8("archive"))->isEnabled());

    select({archived});
    QApplication::processEvents();
    EXPECT_FALSE(pane.toolbar()->button(u8("archive"))->isEnabled());
    EXPECT_TRUE(pane.toolbar()->button(u8("spam"))->isEnabled());

    // In Trash the delete is for good: it says so and asks first.
    select({trashed});
    QApplication::processEvents();
    MessageToolbar *bar = pane.toolbar();
    EXPECT_TRUE(bar->button(u8("delete"))->title().startsWith(u8("Delete Permanently")));
    bar->button(u8("delete"))->click();
    ASSERT_TRUE(waitUntil([&] { return store->moves().permanentDeletion().has_value(); }));
    EXPECT_EQ(store->moves().permanentDeletion()->ids, QStringList{trashed});
    EXPECT_TRUE(store->message(trashed));
    store->moves().cancelPermanentDeletion();

    // Several separate messages: the summary, and no toolbar.
    select({inbox, archived});
    QApplication::processEvents();
    EXPECT_FALSE(pane.toolbar());
}

TEST_F(DetailTest, AConversationIsAnsweredAtItsLastMessageFromSomeoneElse)
{
    store->listState().selectMailbox(Mailbox::folder(u8("a/INBOX")));
    const QString first = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.subject = u8("Plans");
        f.from = MailAddress{u8("Lena"), u8("lena@example.org")};
        f.messageID = u8("<plans-1@example.org>");
    });
    const QString mine = add(u8("INBOX"), 2, [](MailMessageFields &f) {
        f.subject = u8("Re: Plans");
        f.from = MailAddress{u8("Ann"), u8("A@example.com")};
        f.to = {MailAddress{u8("Lena"), u8("lena@example.org")}};
        f.messageID = u8("<plans-2@example.com>");
        f.inReplyTo = u8("<plans-1@example.org>");
    });
    store->listState().setGroupsConversations(true);
    MessageDetail pane(store.get(), {}, viewMakers());
    select({first, mine});
    QApplication::processEvents();
    ASSERT_TRUE(store->listState().selectedConversation());
    EXPECT_TRUE(pane.shown().key.startsWith(u8("read ")));
    ASSERT_TRUE(pane.toolbar());
    EXPECT_EQ(pane.toolbar()->replyTarget(), first);
    EXPECT_EQ(QSet<QString>(pane.toolbar()->ids().begin(), pane.toolbar()->ids().end()), (QSet<QString>{first, mine}));
}

TEST_F(DetailTest, AScheduledMessageShowsAsItsCardWhichFollowsTheStore)
{
    QList<Draft> reopened;
    store->hooks().reopenDraft = [&](const Draft &d) { reopened.append(d); };
    Draft draft = plainDraft(u8("a"), u8("Quarterly figures"), u8("The numbers for the board."));
    draft.to = {u8("Bob <bob@example.com>")};
    store->scheduler().schedule(draft, Date::now().addingSeconds(3 * 3600));
    const ScheduledSend item = store->scheduler().sends().first();
    store->listState().selectMailbox(Mailbox::scheduled());
    MessageDetail pane(store.get(), {}, viewMakers());
    pane.resize(700, 600);
    select({ScheduledSends::listID(item)});
    const auto card = [&] { return qobject_cast<ScheduledSendView *>(pane.page()); };
    ASSERT_TRUE(waitUntil([&] { return card() != nullptr; }));
    EXPECT_EQ(pane.shown().key, u8("scheduled ") + item.rowID());
    EXPECT_FALSE(pane.toolbar()) << "without a close action the card has no toolbar row";

    // The message as it will go, when, and what can be done with it.
    EXPECT_TRUE(card()->statusText().startsWith(u8("Sends "))) << card()->statusText().toStdString();
    EXPECT_EQ(card()->headerRows().value(1), qMakePair(u8("To"), u8("Bob <bob@example.com>")));
    QStringList texts;
    for (const QLabel *label : card()->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(u8("Quarterly figures")));
    EXPECT_TRUE(texts.contains(u8("The numbers for the board.")));
    QStringList buttons;
    for (const QAbstractButton *button : card()->findChildren<QAbstractButton *>()) {
        const auto *tool = qobject_cast<const ToolButton *>(button);
        buttons.append(tool ? tool->title() : button->text());
    }
    for (const char *title : {"Send Now", "Edit", "Delete"})
        EXPECT_TRUE(buttons.contains(u8(title))) << title;

    // A failed try in the store: the shown card says so at once.
    ScheduledSend failed = item;
    failed.failure = u8("450 4.2.1 Mailbox busy");
    store->scheduler().setSends({failed});
    ASSERT_TRUE(waitUntil([&] { return card() && card()->item() == failed; }));
    EXPECT_EQ(card()->failureText(), u8("The last try failed: 450 4.2.1 Mailbox busy It is tried again every minute."));

    // Edit takes it out of the schedule into a composer, and the card goes.
    card()->edit();
    ASSERT_TRUE(waitUntil([&] { return reopened.size() == 1; }));
    EXPECT_EQ(reopened.first().subject, u8("Quarterly figures"));
    EXPECT_TRUE(store->scheduler().sends().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !card(); }));
    EXPECT_EQ(pane.shown().key, u8("none"));
}

} // namespace
