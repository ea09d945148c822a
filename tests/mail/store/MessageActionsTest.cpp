/*
 * Checks what a set of message ids may have done to it and what then happens: archive, spam,
 * delete and move, and the read, star and pin marks. The fixture builds a store over three
 * accounts with one message in each folder that matters, and each test puts MessageActions over
 * that store, with or without an app lock. state() is compared with the wanted title and switches,
 * while perform() is run to its end and judged by what the store holds afterwards: folders,
 * notices, or a permanent deletion waiting for an answer.
 */
#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"

#include "core/AppLock.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MessageActions.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/ListState.h"
#include "platform/applock/OwnerAuthenticator.h"
#include "mail/store/Notices.h"

#include <gtest/gtest.h>
#include "mail/store/OrderedLists.h"

namespace qb::test {
namespace {

// Agrees to any check, so an AppLock can be built without a real prompt. No test here asks to
// unlock, so each lock made with it stays shut.
class YesAuthenticator : public OwnerAuthenticator {
public:
    bool canCheck() const override { return true; }
    QCoro::Task<bool> check(QString) override { co_return true; }
};

// Accounts a and b have every role folder; c has only an inbox.
class MessageActionsTest : public StoreTest {
protected:
    // The accounts go into the preferences before the store is made over them, and the directory
    // is then told the same accounts and the folders. Messages come last, once their folders are
    // known.
    void SetUp() override
    {
        StoreTest::SetUp();
        prefs->setMailAccounts({makeAccount(QStringLiteral("a"), QStringLiteral("a@example.com")),
                                makeAccount(QStringLiteral("b"), QStringLiteral("b@example.com")),
                                makeAccount(QStringLiteral("c"), QStringLiteral("c@example.com"))});
        makeStore();
        store->directoryChanges().setAccounts(prefs->mailAccounts());
        QList<MailFolder> folders;
        for (const QString &account : {QStringLiteral("a"), QStringLiteral("b")})
            for (const auto &[name, role] : {std::pair{"INBOX", MailFolder::Role::inbox},
                                             std::pair{"Archive", MailFolder::Role::archive},
                                             std::pair{"Spam", MailFolder::Role::spam},
                                             std::pair{"Trash", MailFolder::Role::trash}})
                folders << makeFolder(account + QLatin1Char('/') + QLatin1String(name), account, role);
        // With no Archive, Spam or Trash, c shows what happens when an action has no folder to go
        // to.
        folders << makeFolder(QStringLiteral("c/INBOX"), QStringLiteral("c"), MailFolder::Role::inbox);
        store->directoryChanges().setFolders(folders);
        // The UIDs run from 1 to 7 across all folders, so a message can be told by its number
        // alone in a failing test.
        put({makeMessage(QStringLiteral("a/INBOX"), 1, QStringLiteral("a")),
             makeMessage(QStringLiteral("a/Archive"), 2, QStringLiteral("a")),
             makeMessage(QStringLiteral("a/Spam"), 3, QStringLiteral("a")),
             makeMessage(QStringLiteral("a/Trash"), 4, QStringLiteral("a")),
             makeMessage(QStringLiteral("b/INBOX"), 5, QStringLiteral("b")),
             makeMessage(QStringLiteral("c/INBOX"), 6, QStringLiteral("c")),
             // Still held while its account goes: the store no longer knows it.
             makeMessage(QStringLiteral("gone/INBOX"), 7, QStringLiteral("gone"))});
    }
};

// What state() should give for one action. asksFirst defaults to false, so only deletions that
// need a yes spell it out.
struct Expected {
    bool enabled;
    const char *title;
    bool asksFirst = false;
};

struct Case {
    const char *name;
    QStringList ids;
    bool locked;
    // The cases are filled by position, so this order must match the columns of the table below.
    Expected archive, spam, delete_, move;
};

// A message id is its folder's id, a bar and the UID; these must follow the messages put in SetUp.
const QString aInbox = QStringLiteral("a/INBOX|1"), aArchive = QStringLiteral("a/Archive|2"),
              aSpam = QStringLiteral("a/Spam|3"), aTrash = QStringLiteral("a/Trash|4"), bInbox = QStringLiteral("b/INBOX|5"),
              cInbox = QStringLiteral("c/INBOX|6"), gone = QStringLiteral("gone/INBOX|7");

// Runs every selection through all four actions. An action that is off still has a title, so
// titles are compared in the disabled cases too.
TEST_F(MessageActionsTest, OneRuleForEveryPlace)
{
    const Expected archiveOn{true, "Archive"}, archiveOff{false, "Archive"}, spamOn{true, "Move to Spam"},
        spamOff{false, "Move to Spam"}, deleteOn{true, "Delete"}, deleteOff{false, "Delete"},
        deleteAsks{true, "Delete", true}, forGood{true, "Delete Permanently", true}, moveOn{true, "Move To"},
        moveOff{false, "Move To"};
    // One message that can go is enough: Archive is on for an archived message together with an
    // inbox one. Delete reads "Delete Permanently" only when the whole selection is in Trash; with
    // Trash and inbox mixed it keeps "Delete" but asks first, as it does when an account has no
    // Trash. Move goes off for two known accounts, yet stays on when the second account is the one
    // being removed, because that message is left out.
    const Case cases[] = {
        {"in the inbox", {aInbox}, false, archiveOn, spamOn, deleteOn, moveOn},
        {"already in Archive", {aArchive}, false, archiveOff, spamOn, deleteOn, moveOn},
        {"Archive and inbox", {aArchive, aInbox}, false, archiveOn, spamOn, deleteOn, moveOn},
        {"in Spam", {aSpam}, false, archiveOn, spamOff, deleteOn, moveOn},
        {"in Trash: for good, asked", {aTrash}, false, archiveOn, spamOn, forGood, moveOn},
        {"Trash and inbox: part goes for good", {aTrash, aInbox}, false, archiveOn, spamOn, deleteAsks, moveOn},
        {"no Archive, Spam or Trash folder", {cInbox}, false, archiveOff, spamOff, deleteAsks, moveOn},
        {"mixed accounts", {aInbox, bInbox}, false, archiveOn, spamOn, deleteOn, moveOff},
        {"mixed accounts, one without folders", {aInbox, cInbox}, false, archiveOn, spamOn, deleteAsks, moveOff},
        {"locked", {aInbox}, true, archiveOff, spamOff, deleteOff, moveOff},
        {"nothing selected", {}, false, archiveOff, spamOff, deleteOff, moveOff},
        {"not held", {QStringLiteral("a/INBOX|99")}, false, archiveOff, spamOff, deleteOff, moveOff},
        {"account being removed", {gone}, false, archiveOff, spamOff, deleteOff, moveOff},
        {"account being removed, with another", {gone, aInbox}, false, archiveOn, spamOn, deleteOn, moveOn},
    };
    // Set before the lock is made, which then starts out locked; the assertion guards the "locked"
    // case against passing for another reason.
    prefs->setLocksApp(true);
    AppLock lock(*prefs, std::make_shared<YesAuthenticator>());
    ASSERT_TRUE(lock.isLocked());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a lock passed in, the preference just set does not switch the actions off.
        const MessageActions actions(*store, c.locked ? &lock : nullptr);
        for (const auto &[action, want] : {std::pair{MessageAction::archive, c.archive}, std::pair{MessageAction::spam, c.spam},
                                           std::pair{MessageAction::delete_, c.delete_},
                                           std::pair{MessageAction::move, c.move}}) {
            const MessageActions::State got = actions.state(action, c.ids);
            EXPECT_EQ(got.enabled, want.enabled) << int(action);
            EXPECT_EQ(got.title, QString::fromUtf8(want.title)) << int(action);
            EXPECT_EQ(got.asksFirst, want.asksFirst) << int(action);
        }
    }
}

// Doing: mail of an account being removed is left alone, an account
// without the folder is named, and what would go for good waits for the
// user's yes.
TEST_F(MessageActionsTest, DoesWhatItCanAndSaysWhatItCant)
{
    // Made without a lock, so it goes on working after the preference is turned on further down.
    const MessageActions actions(*store);
    runTask(actions.perform(MessageAction::archive, {aArchive}));
    EXPECT_EQ(store->message(aArchive).value()->folderID, QStringLiteral("a/Archive"));
    // No notice may be left here, or the one expected for c's missing Archive below could be an
    // old one.
    EXPECT_FALSE(store->notices().notice());

    runTask(actions.perform(MessageAction::delete_, {gone}));
    EXPECT_FALSE(store->moves().permanentDeletion());
    EXPECT_TRUE(store->message(gone));

    // The message stays where it was and the failure is told by a notice instead.
    runTask(actions.perform(MessageAction::archive, {cInbox}));
    EXPECT_EQ(store->message(cInbox).value()->folderID, QStringLiteral("c/INBOX"));
    ASSERT_TRUE(store->notices().notice());
    EXPECT_EQ(store->notices().notice()->kind, store::Notice::Kind::failed);

    prefs->setLocksApp(true);
    AppLock lock(*prefs, std::make_shared<YesAuthenticator>());
    // The locked attempt comes first: had the unlocked one run before it, its waiting question
    // would hide whether this one asked.
    runTask(MessageActions(*store, &lock).perform(MessageAction::delete_, {aTrash}));
    EXPECT_FALSE(store->moves().permanentDeletion());

    runTask(actions.perform(MessageAction::delete_, {aTrash}));
    // Only the question is raised; the message is still held until it is answered.
    ASSERT_TRUE(store->moves().permanentDeletion());
    EXPECT_EQ(store->moves().permanentDeletion()->ids, QStringList{aTrash});
    EXPECT_TRUE(store->message(aTrash));
}

// What a command found of its messages is done as found while the
// messages stay as they were, and found again once they changed.
TEST_F(MessageActionsTest, FilingFoundOnceIsDoneAsFoundUntilTheMessagesChange)
{
    const MessageActions actions(*store);
    const QString later = QStringLiteral("b/INBOX|8");
    // Four ids are asked and two are found: the account of one is unknown to the store, and the
    // last has not arrived yet.
    MessageActions::Held held = actions.heldOf({aInbox, bInbox, gone, later});
    EXPECT_EQ(held.ids, (QStringList{aInbox, bInbox}));
    EXPECT_EQ(held.facts.found, 2);
    // Unchanged: the found ids are what is filed, not looked up again.
    held.ids = QStringList{aInbox};
    runTask(actions.perform(MessageAction::archive, held));
    EXPECT_EQ(store->message(aInbox).value()->folderID, QStringLiteral("a/Archive"));
    // Still in its inbox although it was asked for, which shows that the shortened list was used
    // and not the four ids first asked.
    EXPECT_EQ(store->message(bInbox).value()->folderID, QStringLiteral("b/INBOX"));

    // A message arriving since: the ids asked are looked up anew.
    held = actions.heldOf({bInbox, later});
    // The id not yet stored is missing from the found ids but is remembered as asked, so it can be
    // filed once it arrives.
    EXPECT_EQ(held.ids, QStringList{bInbox});
    // Any change to the messages outdates what was found, and the next perform() has to look
    // again.
    put({makeMessage(QStringLiteral("b/INBOX"), 8, QStringLiteral("b"))});
    runTask(actions.perform(MessageAction::archive, held));
    EXPECT_EQ(store->message(bInbox).value()->folderID, QStringLiteral("b/Archive"));
    EXPECT_EQ(store->message(later).value()->folderID, QStringLiteral("b/Archive"));

    // Locked since: nothing.
    const MessageActions::Held trash = actions.heldOf({aTrash});
    prefs->setLocksApp(true);
    AppLock lock(*prefs, std::make_shared<YesAuthenticator>());
    // Finding the message before the lock shut gives no way round it: the lock is looked at when
    // the action is performed.
    runTask(MessageActions(*store, &lock).perform(MessageAction::delete_, trash));
    EXPECT_FALSE(store->moves().permanentDeletion());
}

// Read, star and pin go the way the messages give (any unread: Mark as
// Read), and back; locked, they are off and do nothing.
TEST_F(MessageActionsTest, MarksToggleTheWayTheMessagesGive)
{
    const QStringList ids{aInbox, bInbox};
    // True when the given check holds for both messages. It reads each one from the store anew, so
    // it sees the state after the last action.
    const auto all = [&](auto has) {
        return std::all_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return has(*store->message(id)); });
    };
    const struct {
        MessageMark mark;
        const char *before, *after;
        // Whether the mark is on for a message. Read is the absence of isUnread, and a pin is kept
        // in the list state under the message's key, not in the message.
        std::function<bool(const MailMessage &)> set;
    } cases[] = {
        {MessageMark::read, "Mark as Read", "Mark as Unread", [](const MailMessage &m) { return !m->isUnread; }},
        {MessageMark::star, "Star", "Remove Star", [](const MailMessage &m) { return m->isFlagged; }},
        {MessageMark::pin, "Pin", "Unpin",
         [&](const MailMessage &m) { return store->listState().pins().contains(OrderedLists::messageKey(m)); }},
    };
    prefs->setLocksApp(true);
    AppLock lock(*prefs, std::make_shared<YesAuthenticator>());
    const MessageActions locked(*store, &lock);
    const MessageActions &actions = store->actions();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_FALSE(locked.state(c.mark, ids).enabled);
        runTask(locked.perform(c.mark, ids));
        // mark() is given its direction while perform() works it out, so both are tried against
        // the lock.
        runTask(locked.mark(c.mark, true, ids));
        EXPECT_TRUE(all([&](const MailMessage &m) { return !c.set(m); }));

        const MessageActions::MarkState first = actions.state(c.mark, ids);
        EXPECT_TRUE(first.enabled);
        // sets tells the direction: true means performing turns the mark on, which goes with the
        // "before" title.
        EXPECT_TRUE(first.sets);
        EXPECT_EQ(first.title, QString::fromUtf8(c.before));
        runTask(actions.perform(c.mark, ids));
        EXPECT_TRUE(all(c.set));
        EXPECT_EQ(actions.state(c.mark, ids).title, QString::fromUtf8(c.after));
        // The same call a second time goes the other way, since the messages now all carry the
        // mark.
        runTask(actions.perform(c.mark, ids));
        EXPECT_TRUE(all([&](const MailMessage &m) { return !c.set(m); }));
        EXPECT_FALSE(actions.state(c.mark, {}).enabled);
    }
}

} // namespace
} // namespace qb::test
