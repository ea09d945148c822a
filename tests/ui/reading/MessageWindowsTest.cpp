// Message windows over a real mail store, the raw source window, the
// reading slide's decisions and the plain-text body.

#include "StoreFixture.h"

#include "mail/store/StoredMessages.h"
#include "ui/kit/Palette.h"
#include "ui/reading/MessageWindows.h"
#include "ui/reading/PlainTextBodyView.h"
#include "ui/reading/RawSourceWindow.h"
#include "ui/reading/ReadingSlide.h"
#include "ui/web/MessageWebView.h"
#include "ui/window/MailWindow.h"
#include "mail/text/ReadingChoices.h"
#include "ui/window/ViewMakers.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Checks the windows and views a message is read in, from windows over a store down to single
// characters of a plain-text body. The fixture puts three messages in a store, notes each one's id
// under its UID and lends the windows its own reading services, so its tests can open, close and
// look up windows by sets of ids. The other tests need no store and drive the raw source windows,
// the slide's state and the body view directly. The raw source windows hang on one shared object,
// so the test that opens them also closes them.
class MessageWindowsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        // Makes the function that fills in one message. It keeps only the pointer to the subject,
        // which is enough because the callers pass string literals.
        const auto edit = [](const char *subject) {
            return [subject](MailMessageFields &f) {
                f.subject = QString::fromUtf8(subject);
                f.body = QStringLiteral("Body");
                f.isBodyLoaded = true;
            };
        };
        // The third message has an empty subject on purpose, for the title a window falls back to.
        put({makeMessage(u8("a/INBOX"), 1, u8("a"), 2, edit("Older")), makeMessage(u8("a/INBOX"), 2, u8("a"), 1, edit("Newer")),
             makeMessage(u8("a/INBOX"), 3, u8("a"), 0, edit(""))});
        const auto &all = store->storedMessages();
        // Slots can be empty, so the walk goes up to endSlot() and skips those that aren't live.
        // Reading the UID without a check relies on every message here having been made with one.
        for (auto slot = 0; slot < all.endSlot(); ++slot)
            if (all.isLive(slot))
                idsByUID.insert(*all.at(slot)->uid, all.at(slot).id());
        reading = std::make_unique<ReadingChoices>(*defaults);
    }
    void TearDown() override
    {
        // Built over the base fixture's defaults, so it goes before the base is torn down, the
        // reverse of SetUp.
        reading.reset();
        StoreTest::TearDown();
    }
    // The makers the windows are made with, with the test's own reading services.
    SharedViewMakers viewMakers() const
    {
        auto made = std::make_shared<ViewMakers>();
        made->reading = reading->services();
        return made;
    }
    QHash<quint32, QString> idsByUID;
    std::unique_ptr<ReadingChoices> reading;
};

QString titleOf(MessageWindowController *c) { return c->window()->windowTitle(); }

} // namespace

TEST_F(MessageWindowsTest, OneWindowPerSetOfIdsTitledByTheNewestSubject)
{
    MessageWindows windows(*store, viewMakers());
    const QString older = idsByUID[1], newer = idsByUID[2], untitled = idsByUID[3];
    windows.open({newer, older});
    windows.open({older, newer}); // the same set, another order
    EXPECT_EQ(windows.count(), 1);
    auto *pair = windows.controller({older, newer});
    ASSERT_TRUE(pair);
    EXPECT_EQ(titleOf(pair), u8("Newer"));
    ASSERT_EQ(pair->shownMessages().size(), 2);
    // The shown messages run oldest first, whatever order the ids were opened in, while the title
    // comes from the newest.
    EXPECT_EQ(pair->shownMessages()[0].id(), older);
    EXPECT_GE(pair->window()->minimumWidth(), 520);

    windows.open({older});
    windows.open({untitled});
    // A message open as part of a pair doesn't count as open by itself: the pair, the older one
    // alone and the untitled one make three.
    EXPECT_EQ(windows.count(), 3);
    EXPECT_EQ(titleOf(windows.controller({untitled})), u8("Message"));

    // Closing removes exactly that window.
    windows.controller({older})->window()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(windows.count(), 2);
    EXPECT_FALSE(windows.controller({older}));
    // The pair stays although it contains the closed window's message, and is found with its ids
    // the other way round.
    EXPECT_TRUE(windows.controller({newer, older}));
}

TEST_F(MessageWindowsTest, AWindowWhoseMessageIsGoneSaysSo)
{
    MessageWindows windows(*store, viewMakers());
    const QString id = idsByUID[2];
    windows.open({id});
    auto *c = windows.controller({id});
    // The slot is looked up inside the change, and can be dereferenced because the id was read
    // from this same store. The window stays open over an id that no longer leads to a message.
    store->changeMessages({}, [&](StoredMessages &table) { table.remove(*table.slotOf(id)); });
    QCoreApplication::processEvents();
    EXPECT_EQ(titleOf(c), u8("Message"));
    // One matching label anywhere below the window is enough, so the check doesn't depend on the
    // layout.
    bool notice = false;
    for (auto *label : c->window()->findChildren<QLabel *>())
        notice |= label->text() == u8("Not Here Any More");
    EXPECT_TRUE(notice);
}

TEST(RawSourceWindows, OnePerMessageWrappedAndSearchable)
{
    auto &windows = RawSourceWindows::shared();
    // The long run without a space gives the wrapping something to do, and the two needles lie on
    // different lines so that a search has a second place to go.
    const QString source = u8("Subject: Hi\r\n\r\n") + QString(3000, QLatin1Char('x')) + u8(" needle here\r\nand a needle again");
    windows.open(source, u8("m1"), u8("Hi"));
    windows.open(u8("fetched anew"), u8("m1"), u8("Hi"));
    windows.open(u8("other"), u8("m2"), QString());
    EXPECT_EQ(windows.count(), 2);
    RawSourceWindow *w = windows.window(u8("m1"));
    ASSERT_TRUE(w);
    // The first text stays: opening m1 again with "fetched anew" didn't replace it. The editor
    // hands back plain newlines, hence the replacement, made on a copy.
    EXPECT_EQ(w->textView()->toPlainText(), QString(source).replace(u8("\r\n"), u8("\n")));
    EXPECT_EQ(w->windowTitle(), u8("Raw Source: Hi"));
    EXPECT_EQ(windows.window(u8("m2"))->windowTitle(), u8("Raw Source"));
    EXPECT_EQ(w->textView()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_TRUE(w->textView()->isReadOnly());
    w->showFindBar();
    // Typing in the field already selects the first match, so the first findNext() goes to the
    // second and the next one wraps back.
    w->findField()->setText(u8("needle"));
    EXPECT_EQ(w->textView()->textCursor().selectedText(), u8("needle"));
    const int first = w->textView()->textCursor().position();
    EXPECT_TRUE(w->findNext());
    EXPECT_GT(w->textView()->textCursor().position(), first);
    EXPECT_TRUE(w->findNext()); // wraps round
    EXPECT_EQ(w->textView()->textCursor().position(), first);

    w->close();
    QCoreApplication::processEvents();
    // Deferred deletes aren't carried out by processEvents() when no event loop is running, so
    // they are sent explicitly before counting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows.count(), 1);
    EXPECT_FALSE(windows.window(u8("m1")));
    // The shared object outlives this test, so the last window is closed too and nothing is left
    // for a later one.
    windows.window(u8("m2"))->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ReadingMotion, DirectionFollowsTheListAndOnlyReplacementsAnimate)
{
    ReadingMotion motion;
    // Stands in for the list: an id's number is its position, so "3" lies above "5", and "none" is
    // a message the list doesn't have.
    const auto positions = [](const QString &id) -> std::optional<int> {
        if (id == QLatin1String("none"))
            return std::nullopt;
        return id.toInt();
    };
    // What the motion should hold after one arrival. The same motion goes through all rows, so
    // each expectation builds on the row before and their order matters.
    struct Step {
        std::optional<QString> id;
        double direction;
        bool animates;
        int generation;
    };
    const QList<Step> steps{
        {u8("5"), 1, false, 1},     // the first message does not move
        {u8("5"), 1, false, 1},     // reported again: nothing changes
        {u8("3"), -1, true, 2},     // further up: comes in from above
        {u8("3"), -1, true, 2},
        {u8("7"), 1, true, 3},
        {u8("none"), 1, true, 4},   // no position: downward
        {std::nullopt, 1, false, 5}, // to nothing: no motion
        {std::nullopt, 1, false, 5},
        {u8("2"), 1, false, 6},     // from nothing: no motion
    };
    for (const auto &s : steps) {
        motion.arrive(s.id, positions);
        // The id is added to the message to tell which row failed, with "-" for no message.
        EXPECT_EQ(motion.direction, s.direction) << s.id.value_or(u8("-")).toStdString();
        EXPECT_EQ(motion.animates, s.animates) << s.id.value_or(u8("-")).toStdString();
        EXPECT_EQ(motion.generation, s.generation) << s.id.value_or(u8("-")).toStdString();
    }
    // From "2" to "1" is a move up, which sets the direction that the offsets below depend on.
    motion.arrive(u8("1"), positions);
    motion.height = 0;
    EXPECT_EQ(motion.slideOffset(-1), 0); // not measured yet: no distance
    motion.height = 500;
    EXPECT_EQ(motion.slideOffset(-1), -500); // going up: it comes in from above
    EXPECT_EQ(motion.pushOutOffset(1), 8); // going up: the leaving view moves down
    EXPECT_EQ(motion.pushOutOpacity(0), 1);
    EXPECT_EQ(motion.pushArrivalOffset(true), -16);
    EXPECT_EQ(motion.durationMs(MessageTransition::none), 0);
    EXPECT_EQ(motion.durationMs(MessageTransition::slide), 260);
}

TEST(PlainTextBodyView, QuotesBehindBarsLinksThatLeaveAndTextAsWritten)
{
    // Holds characters that markup would swallow, and quote marks written bare, spaced and
    // unspaced.
    const QString text = u8("Fine by me <3 & see https://rota.example/a.\n\nJonas\n"
                            "> Pick two weekends\n>\n> > Water butts are full\n>> Thanks");
    PlainTextBodyView view(text, 15);
    view.resize(480, 400);
    QList<int> depths;
    QStringList shown;
    for (const auto &b : view.blocks()) {
        depths.append(b.depth);
        shown.append(b.text);
    }
    // Has to hold before going on, since the blocks are indexed below. "> >" and ">>" both mean
    // depth 2 and so share a block, and the bare ">" between the depths leaves no empty line in
    // either.
    ASSERT_EQ(depths, (QList<int>{0, 1, 2}));
    EXPECT_EQ(shown, (QStringList{u8("Fine by me <3 & see https://rota.example/a.\n\nJonas"), u8("Pick two weekends"),
                                  u8("Water butts are full\nThanks")}));
    // Quoted text is quieter than the message's own, and stands behind its bars.
    EXPECT_NE(view.textColour(0), view.textColour(1));
    EXPECT_EQ(view.textColour(1), Palette::secondaryText.resolve(&view));
    // Positions count through the whole text, so a block and an offset in it are converted first.
    // Offset 0 gives each block's left edge, which moves right with the depth.
    const QRectF own = view.characterRect(view.positionInBlock(0, 0));
    const QRectF quoted = view.characterRect(view.positionInBlock(1, 0));
    const QRectF deeper = view.characterRect(view.positionInBlock(2, 0));
    EXPECT_LT(own.left(), quoted.left());
    EXPECT_LT(quoted.left(), deeper.left());
    EXPECT_GT(quoted.top(), own.bottom());

    // The address is a link, without its full stop, and a click on it leaves like a page's link.
    const qsizetype at = shown[0].indexOf(u8("rota.example"));
    const QPointF onLink = view.characterRect(view.positionInBlock(0, at)).center();
    EXPECT_EQ(view.linkAt(onLink), QUrl(u8("https://rota.example/a")));
    // Finds the address's last letter before the line end and steps one on, to the full stop
    // itself. The dot within "rota.example" doesn't match because no newline follows it.
    const qsizetype stop = shown[0].indexOf(u8("a.\n")) + 1;
    EXPECT_EQ(view.linkAt(view.characterRect(view.positionInBlock(0, stop)).center()), std::nullopt);
    EXPECT_EQ(view.linkAt(view.characterRect(view.positionInBlock(0, 0)).center()), std::nullopt);
    QList<QUrl> opened;
    view.openLink = [&](const QUrl &url) { opened.append(url); };
    QTest::mouseClick(&view, Qt::LeftButton, {}, onLink.toPoint());
    // A click on quoted text opens nothing, so the list still holds just the one address.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.characterRect(view.positionInBlock(2, 2)).center().toPoint());
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u8("https://rota.example/a"))});

    // The text is selectable as written, across blocks, and copies without its quote marks.
    QTest::mousePress(&view, Qt::LeftButton, {}, view.characterRect(view.positionInBlock(0, 20)).topLeft().toPoint() + QPoint(1, 2));
    QTest::mouseMove(&view, view.characterRect(view.positionInBlock(1, 4)).topLeft().toPoint() + QPoint(1, 2));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, view.characterRect(view.positionInBlock(1, 4)).topLeft().toPoint() + QPoint(1, 2));
    EXPECT_EQ(view.selectedText(), u8("https://rota.example/a.\n\nJonas\nPick"));
    view.selectAll();
    EXPECT_EQ(view.selectedText(), view.text());
    // The view's text is the blocks joined by single newlines, not the string it was given: the
    // quote marks are gone.
    EXPECT_EQ(view.text(), shown.join(u8("\n")));
}
