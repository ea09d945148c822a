// The bar of two chosen actions under a message: which controls it shows
// and what they act on.

#include "StoreFixture.h"

#include "mail/settings/MailPreferences.h"
#include "ui/menus/RowMenu.h"
#include "ui/reading/MessageActionButtons.h"
#include "mail/store/ListState.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <QTime>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

class ActionButtonsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        put({shown, other, elsewhere});
    }
    QStringList titles(const QuickReplyButtonsModel &model) const
    {
        QStringList out;
        for (const auto &c : model.controls())
            out.append(c.title + (c.enabled ? "" : " (off)") + (c.accentTint ? " (accent)" : ""));
        return out;
    }
    const MailMessage shown = makeMessage("a/INBOX", 1, "a");
    const MailMessage other = makeMessage("a/INBOX", 2, "a", 1, [](auto &f) {
        f.isUnread = false;
        f.isFlagged = true;
    });
    const MailMessage elsewhere = makeMessage("b/INBOX", 3, "b");
};

} // namespace

TEST_F(ActionButtonsTest, TheChosenControlsAndTheirTargets)
{
    QuickReplyButtonsModel model(*store, *prefs, shown);
    EXPECT_EQ(titles(model), QStringList({"Reply All", "Archive"}));
    EXPECT_EQ(model.targets(), QStringList({shown.id()}));

    prefs->setMessageBottomActions({MessageBottomAction::toggleRead, MessageBottomAction::star});
    EXPECT_EQ(titles(model), QStringList({"Mark as Read", "Star"}));

    // Several selected: the actions take all the store holds; ids it lost are ignored.
    store->listState().setSelection({other.id(), "gone|9"});
    EXPECT_EQ(model.targets(), QStringList({other.id()}));
    EXPECT_EQ(titles(model), QStringList({"Mark as Unread", "Remove Star (accent)"}));
    store->listState().setSelection({"gone|9"});
    EXPECT_EQ(model.targets(), QStringList({shown.id()}));

    // Move To only for one known account.
    prefs->setMessageBottomActions({MessageBottomAction::moveTo, MessageBottomAction::delete_});
    store->listState().setSelection({shown.id(), other.id()});
    EXPECT_EQ(titles(model), QStringList({"Move To", "Delete"}));
    QMenu menu;
    model.fillMenu(MessageBottomAction::moveTo, &menu);
    EXPECT_FALSE(menu.actions().isEmpty());
    store->listState().setSelection({shown.id(), elsewhere.id()});
    EXPECT_EQ(titles(model), QStringList({"Delete"}));

    // Snooze offers the row menu's times in its order, and a time of one's own.
    // Both menus name clock times: they are made again when a minute turned in between.
    QStringList shownTimes, rowTimes;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int minute = QTime::currentTime().minute();
        QMenu snoozes, rowSnoozes;
        model.fillMenu(MessageBottomAction::snooze, &snoozes);
        addSnoozeItems(&rowSnoozes, store.get(), model.targets());
        shownTimes.clear();
        rowTimes.clear();
        for (const QAction *a : snoozes.actions())
            shownTimes.append(a->text());
        for (const QAction *a : rowSnoozes.actions())
            rowTimes.append(a->text());
        if (QTime::currentTime().minute() == minute)
            break;
    }
    EXPECT_EQ(shownTimes, rowTimes);
    EXPECT_TRUE(shownTimes.contains(QString::fromUtf8("Choose a Time…")));

    // A message the store doesn't hold, nothing selected: no targets at all.
    store->listState().setSelection({});
    QuickReplyButtonsModel orphan(*store, *prefs, makeMessage("a/INBOX", 77, "a"));
    prefs->setMessageBottomActions({MessageBottomAction::toggleRead, MessageBottomAction::star});
    EXPECT_EQ(titles(orphan), QStringList({"Mark as Unread", "Remove Star (accent)"}));
    prefs->setMessageBottomActions({MessageBottomAction::moveTo, MessageBottomAction::archive});
    EXPECT_EQ(titles(orphan), QStringList({"Archive (off)"}));
}

TEST_F(ActionButtonsTest, ActionsActOnTheTargetsAndRepliesOnTheMessage)
{
    QuickReplyButtonsModel model(*store, *prefs, shown);
    QList<QPair<Draft::Kind, QString>> composed;
    model.compose = [&](Draft::Kind kind, QString id) { composed.append({kind, id}); };
    store->listState().setSelection({shown.id(), other.id()});
    model.trigger(MessageBottomAction::replyAll);
    ASSERT_EQ(composed.size(), 1);
    EXPECT_EQ(composed[0].second, shown.id());

    // One unstarred target: Star stars them all.
    model.trigger(MessageBottomAction::star);
    EXPECT_TRUE(waitUntil([&] { return store->message(shown.id()).value()->isFlagged; }));
    EXPECT_TRUE(store->message(other.id()).value()->isFlagged);
    // One unread target: Mark as Read reads them all.
    model.trigger(MessageBottomAction::toggleRead);
    EXPECT_TRUE(waitUntil([&] { return !store->message(shown.id()).value()->isUnread; }));
    EXPECT_FALSE(store->message(other.id()).value()->isUnread);

    QuickReplyButtons bar(&model);
    EXPECT_EQ(bar.height(), 46);
}

// The bar follows its controls, and keeps its buttons while they stay the
// same: the model tells after every change of the messages.
TEST_F(ActionButtonsTest, TheBarMakesItsButtonsAgainOnlyWhenItsControlsChange)
{
    prefs->setMessageBottomActions({MessageBottomAction::toggleRead, MessageBottomAction::star});
    QuickReplyButtonsModel model(*store, *prefs, shown);
    QuickReplyButtons bar(&model);
    const auto buttons = [&] {
        QList<QAbstractButton *> out;
        for (QAbstractButton *b : bar.findChildren<QAbstractButton *>())
            if (!b->isHidden())
                out.append(b);
        return out;
    };
    const auto names = [&] {
        QStringList out;
        for (const QAbstractButton *b : buttons())
            out.append(b->accessibleName());
        return out;
    };
    EXPECT_EQ(names(), QStringList({"Mark as Read", "Star"}));
    struct Step {
        const char *what;
        QStringList selection;
        QStringList names;
        bool kept;   // the buttons before the step are the ones after it
    };
    const Step steps[] = {
        {"the same controls for the message alone", {shown.id()}, {"Mark as Read", "Star"}, true},
        {"another message's controls", {other.id()}, {"Mark as Unread", "Remove Star"}, false},
        {"the same again", {other.id(), "gone|9"}, {"Mark as Unread", "Remove Star"}, true},
        {"back to the first", {}, {"Mark as Read", "Star"}, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        QList<QPointer<QAbstractButton>> before;
        for (QAbstractButton *b : buttons())
            before.append(b);
        store->listState().setSelection(QSet<QString>(step.selection.cbegin(), step.selection.cend()));
        EXPECT_EQ(names(), step.names);
        for (const auto &b : before)
            EXPECT_EQ(!b.isNull(), step.kept);
    }
}
