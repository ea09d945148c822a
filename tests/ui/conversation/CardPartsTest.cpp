// The parts of a conversation around its cards: the wrapping label that
// remembers its heights, the card's menu and where its commands go, the
// heading's labels and tips, the quick reply under the scroll area, and in
// an open card the waiting notice, the invitation and the translation.

#include "ConversationFixture.h"
#include "app/mail/LibraryMail.h"

#include "core/AppLock.h"
#include "core/AppearanceController.h"
#include "mail/model/InvitationPart.h"
#include "mail/model/MailLabels.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/UndoStack.h"
#include "mail/store/FollowUps.h"
#include "mail/text/MessageDarkModes.h"
#include "mail/text/MessageTranslation.h"
#include "mail/text/TranslationEngine.h"
#include "mail/text/TranslationLanguages.h"
#include "platform/appearance/DesktopAppearance.h"
#include "ui/conversation/CardInvitation.h"
#include "ui/window/ViewMakers.h"
#include "ui/conversation/ConversationView.h"
#include "mail/text/MessageTextSize.h"
#include "ui/conversation/MessageCard.h"
#include "ui/kit/QuickTip.h"
#include "ui/labels/LabelChips.h"
#include "ui/reading/DetailNotices.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/reading/PlainTextBodyView.h"
#include "ui/reading/PriorityRow.h"
#include "ui/reading/RecipientLine.h"
#include "ui/reading/TranslatePillView.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/reading/WrappedLabel.h"
#include "ui/web/MessageWebViewHost.h"
#include "ui/workspaces/WaitingNotice.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// The changes pile up on one label and each is measured at the same 300 pixels, so a height kept
// from before a change would show up as a result that fails to grow.
TEST(WrappedLabelTest, RemembersHeightsUntilItsTextOrLookChanges)
{
    const QString words = u8("The ferry leaves at nine and the coast road is closed after the bridge. ").repeated(6);
    WrappedLabel label(u8("One line."));
    label.setTextFormat(Qt::PlainText);
    // The width is asked for twice in a row: whether the second answer is worked out or
    // remembered, it must equal the first.
    const int oneLine = label.heightForWidth(300);
    EXPECT_EQ(label.heightForWidth(300), oneLine);
    // Each change that moves the text must give a new height at the same width.
    const struct {
        const char *what;
        std::function<void()> change;
    } changes[] = {
        {"longer text", [&] { label.setWrappedText(words); }},
        {"a larger font", [&] { QFont f = label.font(); f.setPointSizeF(f.pointSizeF() * 2); label.setFont(f); }},
        {"a style sheet with padding", [&] { label.setStyleSheet(u8("padding:20px")); }},
        {"margins", [&] { label.setContentsMargins(40, 40, 40, 40); }},
    };
    // Moves on with each case, since every change adds to those before it. The padding is compared
    // with the long text in the doubled font, not with the single line at the start.
    int before = oneLine;
    for (const auto &c : changes) {
        c.change();
        const int after = label.heightForWidth(300);
        EXPECT_GT(after, before) << c.what;
        // Asking again right after the change checks that the new height is also the one kept, not
        // just worked out once.
        EXPECT_EQ(label.heightForWidth(300), after) << c.what;
        // A narrower width wraps more lines.
        EXPECT_GT(label.heightForWidth(150), after) << c.what;
        before = after;
    }
    // The hint's height is the height at the hint's width.
    EXPECT_EQ(label.sizeHint().height(), label.heightForWidth(label.sizeHint().width()));
    // The minimum has to be narrower than the hint, or a layout could not squeeze the label and
    // make it wrap.
    EXPECT_LT(label.minimumSizeHint().width(), label.sizeHint().width());
}

// Every part gets the same section number, so parts in one list can be told apart only by file
// name and type. That is why the cases below name the file they expect.
MailAttachment part(const char *name, const char *type)
{
    MailAttachment a;
    a.section = u8("2");
    a.filename = u8(name);
    a.mimeType = u8(type);
    return a;
}

// A part counts by its type first and by an .ics file name second, both whatever the case of the
// letters. With old.ics as a plain octet stream ahead of a text/calendar part called new, the
// answer is new, although old.ics comes earlier in the list.
TEST(CardInvitationTest, FindsTheCalendarPartAmongTheAttachments)
{
    const struct {
        const char *what;
        QList<MailAttachment> attachments;
        // Empty when no part qualifies. A type of text/plain named calendar.txt is such a case:
        // the word in the name is not enough without the .ics ending.
        std::optional<QString> expected;   // the file name found
    } cases[] = {
        {"a calendar part with parameters", {part("a.pdf", "application/pdf"), part("invite.ics", "TEXT/CALENDAR; method=REQUEST")},
         u8("invite.ics")},
        {"the ics type", {part("meeting", "application/ics")}, u8("meeting")},
        {"a file name alone", {part("Board.ICS", "application/octet-stream")}, u8("Board.ICS")},
        {"a calendar type wins over an earlier file name", {part("old.ics", "application/octet-stream"), part("new", "text/calendar")},
         u8("new")},
        {"nothing of a calendar", {part("a.pdf", "application/pdf"), part("calendar.txt", "text/plain")}, std::nullopt},
    };
    for (const auto &c : cases) {
        MailMessageFields f(u8("a/INBOX|1"), u8("a"));
        f.attachments = c.attachments;
        f.isBodyLoaded = true;
        MailMessage loaded(f);
        const auto found = invitationPart(loaded);
        EXPECT_EQ(found ? std::optional<QString>(found->filename) : std::nullopt, c.expected) << c.what;
        EXPECT_EQ(CardInvitation::applies(loaded), c.expected.has_value()) << c.what;
        // The same attachments must not bring up an invitation while the body is not loaded, so
        // even the cases that held a moment ago turn false here.
        f.isBodyLoaded = false;
        EXPECT_FALSE(CardInvitation::applies(MailMessage(f))) << c.what << ", body not loaded";
    }
}

// Space is taken from the last item down to its minimum before the first one loses a pixel. The
// spacing of 8 comes off the width first: at 250 the name keeps 120 and the pill gets 250 - 8 -
// 120 = 122, while at 150 the pill stays at 60 and the name gets 150 - 8 - 60 = 82.
TEST(PriorityRowTest, TheFirstItemTakesItsWholeWidthBeforeTheOthers)
{
    QWidget holder;
    auto *row = new PriorityRow(8, &holder);
    QWidget first, second;
    first.setMinimumWidth(40);
    first.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    second.setMinimumWidth(60);
    // A bare QWidget without a layout has no valid size hint, so this one reports a hint the test
    // can set. The widths then rest on plain numbers and not on fonts or style.
    struct Sized : QWidget {
        QSize hint;
        QSize sizeHint() const override { return hint; }
    };
    Sized name, pill;
    name.hint = {120, 20};
    name.setMinimumWidth(40);
    pill.hint = {160, 20};
    pill.setMinimumWidth(60);
    row->addWidget(&name);
    row->addWidget(&pill);
    const struct {
        int width;
        // The widths in the order the items were added. In the last case they come to 40 + 8 + 60
        // = 108, more than the 90 given: minimums hold even when the row overflows.
        QList<int> widths;
    } cases[] = {
        {400, {120, 160}},   // room for both: each its own width, the rest empty
        {288, {120, 160}},   // just enough
        {250, {120, 122}},   // the pill gives way first
        {188, {120, 60}},    // down to its minimum
        {150, {82, 60}},     // then the name
        {90, {40, 60}},      // both at their minimums
    };
    for (const auto &c : cases)
        EXPECT_EQ(row->widthsFor(c.width), c.widths) << c.width;
    // Both sums count the spacing once, between the two items: 108 at the least and 288 by the
    // hints. That 288 is also the width in the table at which both items just fit.
    EXPECT_EQ(row->minimumSize().width(), 40 + 8 + 60);
    EXPECT_EQ(row->sizeHint().width(), 120 + 8 + 160);
    // Both widgets live on the stack and are destroyed before the holder and its row, so they are
    // taken out of the row while they still exist.
    row->removeWidget(&name);
    row->removeWidget(&pill);
}

// Adds nothing to the fixture but a suite name. The store, the preferences, the reading services
// and the lock used below are the fixture's members.
class CardPartsTest : public ConversationTest {};

TEST_F(CardPartsTest, TheMenuOffersWhatSuitsTheMessageAndHandsItsIdToTheApplication)
{
    QList<MailMessage> messages = conversation(3);   // the second is the user's own
    const MailMessage draft = draftReply(9);
    messages.append(draft);
    QStringList calls, unavailable;
    ConversationHooks hooks;
    // Makes a hook that notes its own name and the id it was handed, such as "print" followed by
    // the id. The list is captured by reference and declared before the view, so it outlives the
    // hooks the view may still hold.
    const auto record = [&](const char *what) {
        return [&calls, what](const QString &id) { calls.append(u8(what) + u8(" ") + id); };
    };
    hooks.sendAgain = record("again");
    hooks.forwardAsOriginal = record("original");
    hooks.copyLink = record("link");
    hooks.print = record("print");
    hooks.notAvailable = [&](const QString &what) { unavailable.append(what); };
    ConversationView view(conversationMail(), messages, hooks, viewMakers());
    view.resize(800, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] {
        return view.card(messages[0].id()) && view.card(messages[1].id()) && view.card(draft.id());
    }));
    // Titles are compared whole and in order, with "-" for a separator. This list for a received
    // message is the base from which the other two are made, so a new menu item has to be added
    // here only, as long as the fourth place stays what it is.
    const QStringList received{u8("Reply"), u8("Reply All"), u8("Forward"), u8("Forward as Original"),
                               u8("Add to Reminders"), u8("Add to Calendar…"), u8("Copy Link to Message"),
                               u8("Print This Message…"), u8("-"), u8("Star"), u8("Pin"), u8("-"),
                               u8("Delete This Message")};
    EXPECT_EQ(view.card(messages[0].id())->menuTitles(), received);
    QStringList own = received;
    // Index 3 is Forward as Original. The user's own message has Send Again in that place, and the
    // rest of the menu stays the same.
    own[3] = u8("Send Again");
    EXPECT_EQ(view.card(messages[1].id())->menuTitles(), own);
    QStringList drafted = received;
    // A draft has neither of the two, so its menu is one entry shorter: 12 instead of 13,
    // separators counted.
    drafted.removeAt(3);
    EXPECT_EQ(view.card(draft.id())->menuTitles(), drafted);

    EXPECT_TRUE(view.card(messages[0].id())->runMenuItem(u8("Forward as Original")));
    EXPECT_TRUE(view.card(messages[1].id())->runMenuItem(u8("Send Again")));
    EXPECT_TRUE(view.card(messages[0].id())->runMenuItem(u8("Copy Link to Message")));
    EXPECT_TRUE(view.card(messages[1].id())->runMenuItem(u8("Print This Message…")));
    // The commands were run on two cards in turn, so this list shows both that each item reaches
    // its own hook and that the id comes from the card it was run on.
    EXPECT_EQ(calls, (QStringList{u8("original ") + messages[0].id(), u8("again ") + messages[1].id(),
                                  u8("link ") + messages[0].id(), u8("print ") + messages[1].id()}));
    // What the application has not given says it isn't there yet.
    EXPECT_TRUE(view.card(messages[0].id())->runMenuItem(u8("Add to Reminders")));
    EXPECT_EQ(unavailable, QStringList{u8("Add to Reminders")});
}

// The card's Star and Pin, in its menu and on its star button, are the
// store's own actions: marked with an undo, and nothing while the app lock
// is on.
TEST_F(CardPartsTest, TheCardsStarAndPinGoThroughTheStoresActions)
{
    // The last card opens: it has the action row.
    const QList<MailMessage> messages = conversation(2);
    const QString id = messages[1].id();
    // Pins are looked up by account and Message-ID joined with a bar, not by the store's id for
    // the message. The Message-ID is read without a check, so the fixture's messages must have
    // one.
    const QString key = messages[1].accountID() + u'|' + *messages[1]->messageID;
    const auto pinned = [&] { return store->listState().pins().contains(key); };
    // Asks the store each time, because the list of messages above was made before any press and
    // says nothing about the flag now. A message the store doesn't have counts as not starred.
    const auto starred = [&] { return store->message(id) && (*store->message(id))->isFlagged; };
    const auto menu = [&](const char *title) {
        return [title](MessageCard *card) { return card->runMenuItem(u8(title)); };
    };
    // Finds the button by its accessible name and reports whether there was one to click. A card
    // without the action row gives false and fails the test at the press, not later in a wait that
    // runs out.
    const auto starButton = [](MessageCard *card) {
        for (QToolButton *b : card->findChildren<QToolButton *>())
            if (b->accessibleName() == u8("Star")) {
                b->click();
                return true;
            }
        return false;
    };
    // The header's pin mark, drawn beside the sender.
    const auto pinMark = [](MessageCard *card) {
        for (QLabel *l : card->findChildren<QLabel *>())
            if (l->toolTip() == u8("Pinned") && l->isVisibleTo(card))
                return true;
        return false;
    };
    // The menu item and the star button must end in the same state of the store, so both share one
    // check and one undo title. Only the pin is also looked for as a mark in the header.
    const struct {
        const char *what;
        std::function<bool(MessageCard *)> press;
        std::function<bool()> marked;
        const char *undoTitle;   // the menu's item once marked
        bool drawsPin;
    } cases[] = {
        {"Pin", menu("Pin"), pinned, "Unpin", true},
        {"Star", menu("Star"), starred, "Remove Star", false},
        {"the star button", starButton, starred, "Remove Star", false},
    };
    // Each round ends with its undo, so the next one starts from an unmarked message. Without that
    // the star button would find the star already set by the menu case before it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ConversationView view(conversationMail(), messages, {}, viewMakers());
        view.resize(800, 900);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.card(id) != nullptr; }));
        ASSERT_TRUE(c.press(view.card(id)));
        ASSERT_TRUE(waitUntil(c.marked));
        // The card is asked for again at every look and may be missing for a while, so a card
        // rebuilt after the change is never reached through an old pointer.
        EXPECT_TRUE(waitUntil([&] { return view.card(id) && view.card(id)->menuTitles().contains(u8(c.undoTitle)); }));
        if (c.drawsPin) {
            EXPECT_TRUE(waitUntil([&] { return view.card(id) && pinMark(view.card(id)); })) << "the header shows the pin";
        }
        ASSERT_TRUE(store->writes().undoManager().canUndo());
        // The undo goes through the store's own manager and not through the card, which shows that
        // the press was recorded there and that the open card follows a change made elsewhere.
        store->writes().undoManager().undo();
        EXPECT_TRUE(waitUntil([&] { return !c.marked(); }));
        if (c.drawsPin) {
            EXPECT_TRUE(waitUntil([&] { return view.card(id) && !pinMark(view.card(id)); })) << "and lets it go";
        }
    }

    // The views of the first loop are gone by now, so the store can be dropped and filled again
    // with the lock on. The checks above read the fixture's store member at each call and so see
    // the new store.
    lockApp();
    store.reset();
    standardAccounts();
    put(messages);
    ASSERT_TRUE(lock->isLocked());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ConversationView view(conversationMail(), messages, {}, viewMakers());
        view.resize(800, 900);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.card(id) != nullptr; }));
        // The press still has to find its item or button under the lock. Only the change to the
        // mail is held back.
        ASSERT_TRUE(c.press(view.card(id)));
        // Something that must not happen can't be waited for, so events already posted get their
        // turn before the mark is looked for.
        QCoreApplication::processEvents();
        EXPECT_FALSE(c.marked()) << "the app lock keeps the mail as it is";
    }
}

// View ▸ Bigger Text and its kin reach the open conversation's cards at once.
TEST_F(CardPartsTest, TheCardsTakeTheMessageTextSizeAtOnce)
{
    const QList<MailMessage> messages = conversation(2, 1, [](int, MailMessageFields &f) {
        f.body = QStringLiteral("A line long enough to wrap at this width, and then some more words after it.");
    });
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.card(messages[1].id()) != nullptr; }));
    // Measures at a fixed 300 pixels, so the result depends on the text and its size and not on
    // the width the view gives the body. The tallest body counts, and no body at all gives 0,
    // which is why the starting height is first checked to be above 0.
    const auto bodyHeight = [&] {
        int most = 0;
        for (PlainTextBodyView *body : view.findChildren<PlainTextBodyView *>())
            most = std::max(most, body->heightForWidth(300));
        return most;
    };
    ASSERT_TRUE(waitPastPostedEvents());
    const int before = bodyHeight();
    ASSERT_GT(before, 0);
    // Two steps up, so that the difference in height is plain.
    MessageTextSize::run(MessageTextSize::Command::bigger, prefs->defaults());
    MessageTextSize::run(MessageTextSize::Command::bigger, prefs->defaults());
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_GT(bodyHeight(), before);
    // Going back to the actual size must give exactly the first height, not one near it: nothing
    // of the two steps may stay behind in the cards.
    MessageTextSize::run(MessageTextSize::Command::actualSize, prefs->defaults());
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_EQ(bodyHeight(), before);
}

TEST_F(CardPartsTest, TheHeadingShowsTheLabelsAndSaysWhichFormIsShown)
{
    const QList<MailMessage> messages = conversation(3);
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.card(messages[2].id()) != nullptr; }));
    EXPECT_FALSE(view.labelChips());
    // A label on an older message shows under the title, and follows changes.
    const MailLabel travel = store->labels().addLabel(u8("Travel"), MailLabel::Tint::blue);
    // The label goes on the first message while the last one is waited for above, so the heading
    // has to gather labels from the whole conversation and not from the newest message alone.
    store->labels().setLabel(travel.id, {messages[0]}, true);
    ASSERT_TRUE(waitUntil([&] { return view.labelChips() != nullptr; }));
    ASSERT_EQ(view.labelChips()->chips().size(), 1);
    store->labels().setLabel(travel.id, {messages[0]}, false);
    // Once the last label is gone the row of chips goes too. It is not left standing empty under
    // the title.
    ASSERT_TRUE(waitUntil([&] { return view.labelChips() == nullptr; }));

    // Replaced headings go at the next turn; find the one shown.
    const auto shown = [&](const char *name) {
        // A retired heading is still a child until its deferred deletion is delivered, and the
        // search by name could return it. Delivering those events first leaves the current one to
        // be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view.findChild<QWidget *>(u8(name));
    };
    // Reads the tip a widget shows when the pointer enters it. The panel is shared by all widgets,
    // so it is hidden first, or the wait would be met by the tip of the widget before, and hidden
    // again once its text is copied.
    const auto tipOf = [&](QWidget *w) {
        QuickTipPanel::shared().hide();
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(w, &enter);
        EXPECT_TRUE(waitUntil([&] { return QuickTipPanel::shared().isShown(); }));
        const QString text = QuickTipPanel::shared().shownText();
        QuickTipPanel::shared().hide();
        return text;
    };
    QWidget *count = shown("conversationCount");
    ASSERT_TRUE(count);
    EXPECT_EQ(tipOf(count), u8("3 messages"));
    QWidget *styleSwitch = shown("threadStyleSwitch");
    ASSERT_TRUE(styleSwitch);
    EXPECT_EQ(tipOf(styleSwitch), u8("Shown as a thread"));
    prefs->setThreadStyle(ThreadStyle::chat);
    // Changing the form replaces the heading, so the pointer from before the change must not be
    // used again.
    styleSwitch = shown("threadStyleSwitch");
    ASSERT_TRUE(styleSwitch);
    EXPECT_EQ(tipOf(styleSwitch), u8("Shown as a chat"));
}

TEST_F(CardPartsTest, TheQuickReplyStaysUnderTheScrollingMessages)
{
    QList<const QList<MailMessage> *> asked;
    int made = 0;
    auto makers = std::make_shared<ViewMakers>();
    makers->reading = reading->services();
    // Called with the widget it made earlier, or with null the first time. Handing the earlier one
    // back is what keeps typed text through a rebuild, and the counter goes up only when a new one
    // is really made.
    makers->underConversation = [&](const QList<MailMessage> &, QWidget *previous) -> QWidget * {
        if (previous)
            return previous;
        ++made;
        auto *reply = new QLabel(u8("Reply to Maya"));
        reply->setObjectName(u8("underMessage"));
        return reply;
    };
    // Forty messages are far taller than the 600 pixels of the view, so there is a long way to
    // scroll.
    QList<MailMessage> messages = conversation(40);
    ConversationView view(conversationMail(), messages, {}, makers);
    view.resize(800, 600);
    view.show();
    auto *reply = view.findChild<QLabel *>(u8("underMessage"));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(view.pinned()->isAncestorOf(reply));
    EXPECT_FALSE(view.area()->isAncestorOf(reply)) << "the reply scrolls away with the messages";
    EXPECT_TRUE(reply->isVisible());
    // Far down the thread, the way back up stands over the messages, clear of the reply.
    QScrollBar *bar = view.area()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] {
        // Scrolls again on every try, since the maximum can still grow while cards are laid out,
        // and the bottom of a moment ago may no longer be far enough down.
        bar->setValue(bar->maximum());
        return view.backToTop()->isVisible();
    }));
    EXPECT_LT(view.backToTop()->geometry().bottom(), view.pinned()->geometry().top());
    EXPECT_GT(view.backToTop()->geometry().top(), view.area()->geometry().top());
    // Switching forms keeps the same reply (and what the user typed in it).
    prefs->setThreadStyle(ThreadStyle::chat);
    EXPECT_EQ(view.findChild<QLabel *>(u8("underMessage")), reply);
    // The pointer alone could match by chance if a new label took the old one's address. The count
    // rules that out.
    EXPECT_EQ(made, 1);
    // With nothing to answer the place is empty.
    makers->underConversation = {};
    prefs->setThreadStyle(ThreadStyle::thread);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view.findChild<QLabel *>(u8("underMessage")));
    EXPECT_FALSE(view.pinned()->isVisible());
}

TEST_F(CardPartsTest, AnOpenSentMessageSaysItWaitsForAReply)
{
    // The newest (second) message is the user's own.
    const QList<MailMessage> messages = conversation(2);
    // The workspaces' notice, as the application makes it.
    auto makers = std::make_shared<ViewMakers>();
    makers->reading = reading->services();
    // Makes a notice for any id it is asked about. A card without one at the end of the test
    // therefore never asked, as opposed to having been refused.
    makers->waitingNotice = [this](const QString &id) -> QWidget * {
        return new WaitingNotice(LibraryMail(store.get()).workspaces, id);
    };
    ConversationView view(conversationMail(), messages, {}, makers);
    view.resize(800, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.card(messages[1].id()) != nullptr; }));
    const auto notice = [&] { return view.card(messages[1].id())->findChild<WaitingNotice *>(u8("waitingNotice")); };
    ASSERT_TRUE(notice());
    // The notice is built along with the card and stays hidden until a record says the message is
    // waiting. Setting the record later only has to show it.
    EXPECT_FALSE(notice()->isVisible());
    store->followUps().setRecords({waitingForMaya(messages[1])});
    // The notice is looked up anew on each try, so it doesn't matter whether the card keeps its
    // notice or builds another when the records change.
    ASSERT_TRUE(waitUntil([&] { return notice() && notice()->isVisible(); }));
    EXPECT_TRUE(notice()->text().contains(u8("Maya Lindqvist"))) << notice()->text().toStdString();
    // A received message waits for nobody: its card has no notice at all.
    view.toggle(messages[0].id());
    // Opening by toggle takes effect at once: the card is there without a wait.
    ASSERT_TRUE(view.card(messages[0].id()));
    EXPECT_FALSE(view.card(messages[0].id())->findChild<WaitingNotice *>());
}

TEST_F(CardPartsTest, AnOpenCardShowsItsInvitation)
{
    // The index counts from 0, so only the second message, the one whose card opens by itself,
    // carries the calendar part.
    const QList<MailMessage> messages = conversation(2, 1, [](int i, MailMessageFields &f) {
        if (i == 1)
            f.attachments = {part("invite.ics", "text/calendar; method=REQUEST")};
    });
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.card(messages[1].id()) != nullptr; }));
    auto *row = view.card(messages[1].id())->findChild<InvitationFileRow *>(u8("invitation"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->openButton()->text(), u8("Open in Calendar…"));
    // The calendar's own card takes the place when the makers have one.
    auto makers = std::make_shared<ViewMakers>();
    makers->reading = reading->services();
    makers->invitation = [](const MailMessage &) -> QWidget * {
        auto *own = new QLabel(u8("Board meeting"));
        own->setObjectName(u8("calendarCard"));
        return own;
    };
    ConversationView withCard(conversationMail(), messages, {}, makers);
    withCard.resize(800, 900);
    withCard.show();
    ASSERT_TRUE(waitUntil([&] { return withCard.card(messages[1].id()) != nullptr; }));
    EXPECT_TRUE(withCard.card(messages[1].id())->findChild<QLabel *>(u8("calendarCard")));
    // The row for the file must be absent, not merely hidden: a card shows either the maker's
    // widget or the file row, never both.
    EXPECT_FALSE(withCard.card(messages[1].id())->findChild<InvitationFileRow *>());
}

TEST_F(CardPartsTest, InTheDarkAnHTMLCardCanShowItsLightGround)
{
    // Declared before the controller that keeps its address, so it is destroyed after it.
    FixedDesktopAppearance desktop;
    AppearanceController appearance(&desktop);
    appearance.setPreferences(prefs.get());
    // The preference alone is not enough here: the controller applies it, and the events that
    // follow are run before anything is measured or built.
    const auto look = [&](bool dark) {
        prefs->setAppearance(dark ? AppearanceMode::dark : AppearanceMode::light);
        appearance.apply();
        QApplication::processEvents();
    };
    const QList<MailMessage> messages = conversation(3, 1, [](int i, MailMessageFields &f) {
        if (i >= 1)
            f.html = u8("<p>See you at the station.</p>");
    });
    const QString html = messages[2].id();
    look(true);
    {
        ConversationView view(conversationMail(), messages, {}, viewMakers());
        view.resize(800, 900);
        view.show();
        // Waits for the page as well as the card, since the key read below comes from the page.
        ASSERT_TRUE(waitUntil([&] { return view.card(html) && view.card(html)->page(); }));
        view.toggle(messages[0].id());
        auto *button = view.card(html)->findChild<QToolButton *>(u8("lookButton"));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->toolTip(), u8("Show with Light Background"));
        // A plain message has no page to change.
        EXPECT_FALSE(view.card(messages[0].id())->findChild<QToolButton *>(u8("lookButton")));
        // A copy of the key, taken before the click, so that it can be compared with the key of
        // the page afterwards.
        const MessagePageKey before = view.card(html)->page()->pageKey();
        button->click();
        EXPECT_EQ(reading->darkModes.effectiveMode(html), MailHTML::DarkMode::light);
        // The same page takes the light ground; the button offers the dark look back.
        ASSERT_TRUE(view.card(html)->page());
        EXPECT_NE(view.card(html)->page()->pageKey(), before);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The click may have replaced the button, so retired ones are cleared out and the button
        // is found again before its tip is read.
        button = view.card(html)->findChild<QToolButton *>(u8("lookButton"));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->toolTip(), u8("Show in Dark"));
    }
    // Drops the choice made by the click. Otherwise the light half of the test could pass because
    // of that choice and not because of the light appearance.
    reading->darkModes.setChosen({});
    look(false);
    ConversationView light(conversationMail(), messages, {}, viewMakers());
    light.resize(800, 900);
    light.show();
    ASSERT_TRUE(waitUntil([&] { return light.card(html) != nullptr; }));
    EXPECT_FALSE(light.card(html)->findChild<QToolButton *>(u8("lookButton")));
}

TEST_F(CardPartsTest, AFarCardLetsItsWebViewGoAndKeepsAPictureOfItsPage)
{
    const QList<MailMessage> messages = conversation(24, 1, [](int i, MailMessageFields &f) {
        f.html = QStringLiteral("<h2>Day %1</h2><p>%2</p>").arg(i).arg(u8("The coast road, the ferry and the guesthouse. ").repeated(12));
    });
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 700);
    view.show();
    // Toggling a card that is already open would close it, so those are passed over.
    for (const MailMessage &m : messages)
        if (!view.isOpen(m.id()))
            view.toggle(m.id());
    const QString first = messages[0].id();
    // True only when every link is there: the card, its page, the page's web view and a first
    // paint. Any of them may be missing while the card is out of sight or still loading.
    const auto painted = [&](const QString &id) {
        MessageCard *c = view.card(id);
        return c && c->page() && c->page()->host() && c->page()->host()->isPainted();
    };
    ASSERT_TRUE(waitUntil([&] { return painted(first); }, 20s));
    // The card takes its picture only of a page painted that long ago, by
    // its own clock: that span is the rule under test, so it stays timed.
    spinFor(std::chrono::milliseconds(2 * MessageCard::kSnapshotSettleMs));
    QScrollBar *bar = view.area()->verticalScrollBar();
    // Far below, the first card holds no web view but shows its page's picture.
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        MessageCard *c = view.card(first);
        return c && !c->page() && c->snapshot();
    }, 20s));
    MessageCard *card = view.card(first);
    // A picture of some height shows that it was taken of a laid out page and not of an empty
    // strip.
    EXPECT_GT(card->snapshot()->height(), MeasuredMessagePage::kStartHeight / 2);
    EXPECT_LE(view.heldPages(), 4) << "cards out of sight hold web views";
    // Back in view, the live page returns and the picture goes.
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(0);
        return painted(first) && !view.card(first)->snapshot();
    }, 20s));
}

// Answers every piece at once with the piece in capitals.
class ShoutingEngine : public TranslationEngine {
public:
    struct Session : TranslationSession {
        std::shared_ptr<TranslationBatch> translate(const QList<TranslationRequest> &requests) override
        {
            auto batch = std::make_shared<TranslationBatch>();
            // Answering from the event loop gives the caller time to receive the batch and connect
            // to its signals. The lambda holds the batch and a copy of the requests, so both last
            // until the answers are out, even if the caller lets go.
            QTimer::singleShot(0, batch.get(), [batch, requests] {
                for (const TranslationRequest &r : requests)
                    emit batch->answered(TranslationResponse{r.sourceText.toUpper(), r.clientIdentifier});
                emit batch->finished();
            });
            return batch;
        }
    };
    bool isAvailable() const override { return true; }
    QCoro::Task<QList<Language>> supportedLanguages() override { co_return QList<Language>{}; }
    std::shared_ptr<TranslationSession> session(const TranslationConfiguration &) override
    {
        return std::make_shared<Session>();
    }
};

// The text a card's plain body shows now.
QString bodyText(MessageCard *card)
{
    for (PlainTextBodyView *view : card->findChildren<PlainTextBodyView *>())
        if (!view->isHidden())
            return view->text();
    return {};
}

// Makers that hand the views a translator of the test's own.
struct ShoutingTranslation {
    ShoutingEngine engine;
    const Cld2LanguageRecognizer recognizer;
    // Built from the engine, so it has to stay below it: members are made in the order they are
    // declared.
    TranslationLanguages languages{engine};
    SharedViewMakers makers()
    {
        auto made = std::make_shared<ViewMakers>();
        made->translation = {&engine, &recognizer, &languages};
        return made;
    }
};

TEST_F(CardPartsTest, ACardTranslatesItsOwnTextAndItsNoticesTellAFailure)
{
    const QList<MailMessage> messages = conversation(2);
    ShoutingTranslation shouting;
    {
        ConversationView view(conversationMail(), messages, {}, viewMakers(shouting.makers()));
        view.resize(800, 900);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.card(messages[1].id()) != nullptr; }));
        MessageCard *card = view.card(messages[1].id());
        EXPECT_TRUE(bodyText(card).contains(u8("Message 2 of the trip."))) << bodyText(card).toStdString();
        // The card's notices offer the pill, over the card's own translation.
        auto *row = card->findChild<MessageNotices *>(u8("cardNotices"));
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->translatePill());
        // The pill and the card must share one translation object. With two, pressing the pill
        // would translate something the card doesn't show.
        EXPECT_EQ(row->translatePill()->translation(), card->translation());
        card->translation()->translate(Language::fromIdentifier(u8("fr")));
        ASSERT_TRUE(waitUntil([&] { return bodyText(card).contains(u8("MESSAGE 2 OF THE TRIP.")); }))
            << bodyText(card).toStdString();
        // Another card keeps its own text.
        view.toggle(messages[0].id());
        ASSERT_TRUE(view.card(messages[0].id()));
        // The second card is opened while the first is translated, which shows that the
        // translation belongs to a card and not to the view.
        EXPECT_TRUE(bodyText(view.card(messages[0].id())).contains(u8("Message 1 of the trip.")));
        card->translation()->showOriginal();
        ASSERT_TRUE(waitUntil([&] { return bodyText(card).contains(u8("Message 2 of the trip.")); }));
    }
    // Handed no translator, the card's notices say why.
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(800, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.card(messages[1].id()) != nullptr; }));
    MessageCard *card = view.card(messages[1].id());
    // Asks for the same language as before, but with nothing to carry it out, so the translation
    // ends in a failure whose text the note must repeat.
    card->translation()->translate(Language::fromIdentifier(u8("fr")));
    auto *notices = card->findChild<MessageNotices *>(u8("cardNotices"));
    ASSERT_TRUE(notices);
    ASSERT_TRUE(waitUntil([&] { return notices->failureNote() && notices->failureNote()->isVisible(); }));
    EXPECT_EQ(notices->failureNote()->toolTip(), card->translation()->phase().text);
}

// A message shown alone translates over the translator its makers hand it,
// and its pill reads their list of languages.
TEST_F(CardPartsTest, AMessageShownAloneTranslatesOverTheTranslatorItIsHanded)
{
    const QList<MailMessage> messages = conversation(1);
    ShoutingTranslation shouting;
    SingleMessageView view(store.get(), messages[0], viewMakers(shouting.makers()));
    view.resize(800, 900);
    view.show();
    // Compares addresses: the view has to use the very engine it was handed, not one of its own
    // that behaves alike.
    ASSERT_EQ(&view.translation()->engine(), &shouting.engine);
    ASSERT_TRUE(waitUntil([&] { return view.notices() && view.notices()->translatePill(); }));
    EXPECT_EQ(view.notices()->translatePill()->translation(), view.translation());
    // Joins the text of all bodies not hidden, because the view may hold more than one.
    const auto shown = [&] {
        QString text;
        for (PlainTextBodyView *body : view.findChildren<PlainTextBodyView *>())
            if (!body->isHidden())
                text += body->text();
        return text;
    };
    ASSERT_TRUE(waitUntil([&] { return shown().contains(u8("Message 1 of the trip.")); })) << shown().toStdString();
    view.translation()->translate(Language::fromIdentifier(u8("fr")));
    ASSERT_TRUE(waitUntil([&] { return shown().contains(u8("MESSAGE 1 OF THE TRIP.")); })) << shown().toStdString();
    view.translation()->showOriginal();
    ASSERT_TRUE(waitUntil([&] { return shown().contains(u8("Message 1 of the trip.")); }));
}

} // namespace

// A sender's name reads whole beside a long address, in an open card and in
// a message shown alone: the address pill shortens first.
TEST_F(CardPartsTest, TheSendersNameReadsWholeWhileItsAddressGivesWay)
{
    const QList<MailMessage> messages = conversation(2, 1, [](int, MailMessageFields &f) {
        f.from = MailAddress{u8("Jessica Thornbury"), u8("jessica.thornbury@design-studio-of-the-north.example")};
    });
    // An ASSERT here leaves only this lambda, so a failure in the open card doesn't keep the
    // message alone from being checked. The label passed in tells which of the two failed.
    const auto check = [](QWidget &shown, const char *what) {
        QLabel *name = nullptr;
        for (QLabel *l : shown.findChildren<QLabel *>())
            if (l->isVisible() && l->text() == u8("Jessica Thornbury"))
                name = l;
        ASSERT_TRUE(name) << what;
        // A label at least as wide as its hint shows its whole text.
        EXPECT_GE(name->width(), name->sizeHint().width()) << what;
        AddressPill *pill = nullptr;
        for (AddressPill *p : shown.findChildren<AddressPill *>())
            if (p->isVisible())
                pill = p;
        ASSERT_TRUE(pill) << what;
        // Guards the test itself: if the address fitted too, the name would read whole for want of
        // any squeeze and nothing would be proved.
        EXPECT_LT(pill->width(), pill->sizeHint().width()) << what << ": the address had room to spare";
        EXPECT_GE(pill->geometry().left(), name->geometry().right()) << what;
    };
    ConversationView view(conversationMail(), messages, {}, viewMakers());
    view.resize(520, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.card(messages[1].id()) != nullptr; }));
    // Lets the layouts settle, since widths read before that are not the final ones.
    QApplication::processEvents();
    check(*view.card(messages[1].id()), "the open card");

    SingleMessageView alone(store.get(), messages[0], viewMakers());
    alone.resize(640, 700);
    alone.show();
    QApplication::processEvents();
    check(alone, "the message alone");
}
