// The sidebar's tree: its sections, nested folder rows, account sections,
// unified rows, counts told row by row, and the settings it writes.

#include "SidebarFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "mail/store/MailboxCounts.h"
#include "mail/store/Workspaces.h"
#include "mail/store/ListState.h"
#include "ui/sidebar/MarkAllReadPrompt.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

// The whole list is compared, so an extra header, such as one for accounts, fails this as surely
// as a missing row. Folders, labels and smart folders have nothing to list yet, and each still
// offers its row for adding something.
TEST_F(SidebarTest, WithoutAccountsTheDefaultSectionsShowTheirStandingRows)
{
    makeModel();
    EXPECT_EQ(rows(), QStringList({"MAILBOXES", "Inbox", "Starred", "FOLDERS", "Add Folders", "LABELS", "New Label",
                                   "SMART FOLDERS", "New Smart Folder"}));
    // The mark for the topmost header follows the position, not the section: here the mailboxes
    // carry it, and under a saved order that starts with the labels, the labels do.
    EXPECT_TRUE(at("section:mailboxes").data(SidebarModel::FirstRole).toBool());
    // There is no pinned header among the rows, so this index is invalid. Data read from an
    // invalid index is an empty QVariant, which turns into false.
    EXPECT_FALSE(at("section:pinned").data(SidebarModel::FirstRole).toBool());
}

TEST_F(SidebarTest, SectionsFollowTheSavedOrderAndAccountsComeWithAccounts)
{
    standardAccounts();
    // The order has to be saved before the model is made, so that what is tested is the model
    // starting from a stored order.
    prefs->setSidebarOrder({{"sections", {"section:labels", "section:accounts", "section:mailboxes"}}});
    makeModel();
    QStringList headers;
    // Walking the root's own children collects the headers alone; rows() would mix in what lies
    // below them.
    for (int r = 0; r < model->rowCount(); ++r)
        headers << model->index(r, 0).data().toString();
    EXPECT_EQ(headers.first(), "LABELS");
    EXPECT_TRUE(headers.contains("ACCOUNTS"));
    EXPECT_TRUE(at("section:labels").data(SidebarModel::FirstRole).toBool());

    model->setCompact(true);
    EXPECT_FALSE(at("section:accounts").isValid());   // no accounts section in the compact layout
}

TEST_F(SidebarTest, AnAccountsFolderTreeNestsIndentsAndFoldsInTheSettings)
{
    standardAccounts();
    QList<MailFolder> folders = store->directory().folders();
    // "Work" and "Work/Clients" are folders in their own right, while for "Old/2023" no folder
    // "Old" is listed. The tree has to supply that level itself, which is the muted row checked
    // below.
    folders << makeFolder("a/Work", "a", MailFolder::Role::custom, "Work")
            << makeFolder("a/Work/Clients", "a", MailFolder::Role::custom, "Work/Clients")
            << makeFolder("a/Work/Clients/Acme", "a", MailFolder::Role::custom, "Work/Clients/Acme")
            << makeFolder("a/Old/2023", "a", MailFolder::Role::custom, "Old/2023");
    // The new folders were appended to a copy of the current list, because the call is given the
    // complete list and not an addition to it.
    store->directoryChanges().setFolders(folders);
    makeModel();
    EXPECT_FALSE(at("tree:a/Work").isValid());   // every account starts folded
    model->toggleAccount("a");
    const QModelIndex account = at("account:a");
    ASSERT_TRUE(account.isValid());
    QStringList shown = rows(account);
    // The standard mailboxes come first, then the custom folders by name with children directly
    // under their parent: "Old" stands before "Work" although it was added last.
    EXPECT_EQ(shown, QStringList({"Inbox", "Drafts", "Sent", "Archive", "Spam", "Trash", "Old", "2023", "Work", "Clients",
                                  "Acme"}));

    struct Case {
        const char *title;
        qreal indent;
        bool muted;
    };
    // A real folder is indented by 26 plus 14 for each level above it: Work 26, Clients 26 + 14 =
    // 40, Acme 26 + 28 = 54. "Old", a level without a folder, sits at 34, yet its child 2023 still
    // gets the 40 of a second level.
    const QList<Case> cases{{"Inbox", 26, false}, {"Work", 26, false}, {"Clients", 40, false},
                            {"Acme", 54, false},  {"Old", 34, true},   {"2023", 40, false}};
    for (const Case &c : cases) {
        QModelIndex found;
        // The lambda calls itself, which needs a named std::function captured by reference. It
        // visits the whole subtree without stopping, so if a title came up twice the last one
        // would count; the titles in the cases are unique in this account.
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &p) {
            for (int r = 0; r < model->rowCount(p); ++r) {
                const QModelIndex i = model->index(r, 0, p);
                if (i.data().toString() == c.title)
                    found = i;
                walk(i);
            }
        };
        walk(account);
        ASSERT_TRUE(found.isValid()) << c.title;
        EXPECT_EQ(found.data(SidebarModel::IndentRole).toReal(), c.indent) << c.title;
        EXPECT_EQ(found.data(SidebarModel::MutedRole).toBool(), c.muted) << c.title;
    }

    // Folding "Work" hides what lies below it and is kept in "foldedFolders".
    const QModelIndex work = at("tree:a/Work");
    ASSERT_TRUE(work.isValid()) << rows().join(", ").toStdString();
    EXPECT_EQ(work.data(SidebarModel::ChevronRole).toInt(), int(SidebarModel::Chevron::open));
    EXPECT_EQ(work.data(SidebarModel::IconRole).toString(), "folder-03");
    model->toggleFold(work);
    // What is stored is the folder's id, account included, so a folder "Work" in another account
    // has its own fold state.
    EXPECT_EQ(defaults->stringArray("foldedFolders"), QStringList{"a/Work"});
    EXPECT_FALSE(rows(at("account:a")).contains("Clients"));
    EXPECT_EQ(at("tree:a/Work").data(SidebarModel::IconRole).toString(), "folder-01");
    // The row is looked up by key again instead of reusing "work": a plain QModelIndex must not be
    // kept across a change of the model, and the fold above has just changed the rows.
    model->toggleFold(at("tree:a/Work"));
    EXPECT_TRUE(rows(at("account:a")).contains("Acme"));
}

// Folders a server lists or an agent made are drawn as they are: none reads
// as a mailbox it isn't, in its row, its tooltip or its title elsewhere.
TEST_F(SidebarTest, NoFolderNameReadsAsAMailboxItIsnt)
{
    standardAccounts();
    // A character that is invisible or turns the text direction is replaced one for one, not
    // dropped: "Trash" with one before it and two after it gets one mark in front and two behind.
    // Dropping them would leave a plain "Trash", the very name of the standard mailbox.
    const QString mark = QString(QChar(QChar::ReplacementCharacter));
    // The joiner U+200D is judged by where it stands: at the end of "Sent" it becomes a mark,
    // between the emoji of a family it stays, since without it the picture would fall apart.
    // Hebrew letters, which run right to left by themselves, are not touched.
    const struct {
        QString path;
        QString shown;
    } cases[] = {
        {QStringLiteral("\u202ExobnI"), mark + "xobnI"},
        {QStringLiteral("Inbox\u200B"), "Inbox" + mark},
        {QStringLiteral("In\u2060box"), "In" + mark + "box"},
        {QStringLiteral("Sent\u200D"), "Sent" + mark},
        {QStringLiteral("\u2066Trash\u2069\u200E"), mark + "Trash" + mark + mark},
        {QStringLiteral("Arch\u00ADive"), "Arch" + mark + "ive"},
        {QStringLiteral("\u202EstcejorP/Inbox\uFEFF"), "Inbox" + mark},
        // Names that need what they hold keep it.
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 Family"), QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 Family")},
        {QStringLiteral("\u05D0\u05E8\u05DB\u05D9\u05D5\u05DF"), QStringLiteral("\u05D0\u05E8\u05DB\u05D9\u05D5\u05DF")},
    };
    QList<MailFolder> folders = store->directory().folders();
    for (const auto &c : cases)
        folders << makeFolder("a/" + c.path, "a", MailFolder::Role::custom, c.path);
    store->directoryChanges().setFolders(folders);
    makeModel();
    model->toggleAccount("a");
    const QStringList shown = rows(at("account:a"));
    // The single match is the account's real inbox. The count compares whole strings, so a
    // lookalike such as "Inbox" followed by a mark does not add to it, while one drawn without its
    // mark would make it 2.
    EXPECT_EQ(shown.count("Inbox"), 1) << shown.join(" | ").toStdString();
    for (const char *standard : {"Sent", "Trash"})
        EXPECT_EQ(shown.count(QString(standard)), 1) << standard;
    EXPECT_TRUE(shown.contains(mark + "stcejorP")) << "a level of the path is drawn as it is too";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto folder = store->directory().folder("a/" + c.path);
        ASSERT_TRUE(folder);
        // The title is the last level of the path alone: for the case with a slash it is "Inbox"
        // and a mark, without the level before it.
        EXPECT_EQ(folder->title().toStdString(), c.shown.toStdString());
        const QModelIndex row = at("tree:a/" + c.path);
        ASSERT_TRUE(row.isValid()) << shown.join(" | ").toStdString();
        EXPECT_EQ(row.data(Qt::DisplayRole).toString().toStdString(), c.shown.toStdString());
        const QString tip = row.data(Qt::ToolTipRole).toString();
        EXPECT_TRUE(tip.contains(c.shown)) << tip.toStdString();
        // Finding the cleaned name in the tooltip is not enough, as the raw path could stand
        // beside it. So neither the tooltip nor the display path may hold one of these direction
        // controls, each of which occurs in a case above.
        for (const char32_t control : {0x202E, 0x2066, 0x200E})
            EXPECT_FALSE(tip.contains(QString::fromUcs4(&control, 1)) || folder->displayPath().contains(QString::fromUcs4(&control, 1)));
    }
}

TEST_F(SidebarTest, SelectingAFolderAnywhereOpensItsAccount)
{
    standardAccounts();
    makeModel();
    EXPECT_FALSE(at("folder:b/Sent").isValid());
    // The selection is made in the store's list state and not through the model, so the model has
    // to notice a change that came from elsewhere and unfold account b by itself.
    store->listState().selectMailbox(Mailbox::folder("b/Sent"));
    ASSERT_TRUE(at("folder:b/Sent").isValid());
    EXPECT_TRUE(at("folder:b/Sent").data(SidebarModel::SelectedRole).toBool());
    // Account a has a Sent folder too, and must stay folded: only the account of the selected
    // folder opens.
    EXPECT_FALSE(at("folder:a/Sent").isValid());
}

TEST_F(SidebarTest, UnifiedRowsUnfoldIntoOneLinePerAccount)
{
    standardAccounts();
    makeModel();
    const QModelIndex inbox = at("mailbox:allInboxes");
    ASSERT_TRUE(inbox.isValid());
    // A folded row has no children in the model at all, rather than children the view hides.
    // Anything that needs a line's index has to unfold its row first.
    EXPECT_EQ(model->rowCount(inbox), 0);
    EXPECT_EQ(inbox.data(SidebarModel::ChevronRole).toInt(), int(SidebarModel::Chevron::folded));
    model->toggleFold(inbox);
    EXPECT_EQ(defaults->boolStrict("allInboxesUnfolded"), true);
    EXPECT_EQ(rows(at("mailbox:allInboxes")), QStringList({"User a", "User b"}));

    // All Sent starts hidden; shown, it unfolds into each account's Sent.
    prefs->setHiddenUnifiedMailboxes({});
    const QModelIndex sent = at("mailbox:all:sent");
    ASSERT_TRUE(sent.isValid());
    model->toggleFold(sent);
    // The inbox row keeps its fold state in a boolean of its own, the other unified rows in this
    // shared list of names. Code that reads or moves fold states has to handle both.
    EXPECT_EQ(defaults->stringArray("unfoldedUnifiedMailboxes"), QStringList{"sent"});
    // Lines follow the order of the accounts, so row 1 is the second account, b.
    const QModelIndex line = model->index(1, 0, at("mailbox:all:sent"));
    EXPECT_EQ(line.data(SidebarModel::IconRole).toString(), "sent");
    model->activate(line);
    // Activating a line selects that account's real folder, not the unified mailbox, and the line
    // itself then shows as selected.
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::folder("b/Sent"));
    EXPECT_TRUE(at("line:sent:b").data(SidebarModel::SelectedRole).toBool());
}

TEST_F(SidebarTest, OneFolderCountChangeTellsOnlyTheRowsShowingIt)
{
    standardAccounts();
    makeModel();
    model->toggleAccount("a");
    model->toggleAccount("b");
    // Both counters are read after the accounts are opened, since opening them changes the rows;
    // whatever is built from here on is the doing of the steps below.
    const int builds = model->buildCount();
    const int trees = model->folderTreeBuilds();
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    put({makeMessage("b/INBOX", 7, "b")});
    QStringList told;
    // Each signal is turned into the key of its first row. A row told twice would appear twice in
    // the list and fail the comparison.
    for (const auto &args : changed)
        told << args.at(0).toModelIndex().data(SidebarModel::KeyRole).toString();
    // The order in which rows are told is no rule, so the keys are sorted before they are
    // compared.
    told.sort();
    EXPECT_EQ(told, QStringList({"account:b", "folder:b/INBOX", "mailbox:allInboxes"}));
    // First and last index must be the same, one row to a signal. A wider range would take in rows
    // whose keys the list above does not show.
    for (const auto &args : changed)
        EXPECT_EQ(args.at(0).toModelIndex(), args.at(1).toModelIndex());
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model->buildCount(), builds);
    EXPECT_EQ(at("folder:b/INBOX").data(SidebarModel::CountRole).toString(), "1");
    EXPECT_EQ(at("account:b").data(SidebarModel::CountRole).toString(), "1");

    // A setting that changes the rows builds the tree again, but not the folder trees.
    prefs->setAllInboxesUnfolded(true);
    EXPECT_GT(model->buildCount(), builds);
    // The folder trees are kept from one build to the next and depend on the folder list, not on
    // settings. That spares the work of nesting all folders whenever a row folds or unfolds.
    EXPECT_EQ(model->folderTreeBuilds(), trees);
    // A new folder list does.
    QList<MailFolder> folders = store->directory().folders();
    folders << makeFolder("a/New", "a", MailFolder::Role::custom, "New");
    store->directoryChanges().setFolders(folders);
    EXPECT_GT(model->folderTreeBuilds(), trees);
    EXPECT_TRUE(at("tree:a/New").isValid());
}

// The rows write their counts as the locale writes numbers; the account's
// header keeps bare digits.
TEST_F(SidebarTest, RowCountsReadAsTheLocaleWritesNumbersAndTheAccountsAsDigits)
{
    // A default-constructed QLocale is the current default, which is kept here to be put back. The
    // default holds for the whole process, so leaving en_US in place would reach the tests that
    // run later; the guard restores it even when an ASSERT returns early.
    const QLocale before;
    QLocale::setDefault(QLocale("en_US"));
    const auto restored = qScopeGuard([&] { QLocale::setDefault(before); });
    standardAccounts();
    const MailLabel work = store->labels().addLabel("Work", MailLabel::Tint::blue);
    QList<MailMessage> many;
    // 1234 is large enough to need a group separator, so "1,234" and "1234" can be told apart. The
    // messages are unread for the inbox, label and account counts, and flagged so that they appear
    // under Starred.
    for (quint32 uid = 1; uid <= 1234; ++uid)
        many.append(makeMessage("a/INBOX", uid, "a", 0, [](MailMessageFields &f) {
            f.isUnread = true;
            f.isFlagged = true;
        }));
    put(many);
    makeModel();
    // One drag carries all the ids, and dropping it on the label's row labels every message, which
    // brings the label's count to the same 1,234.
    std::unique_ptr<QMimeData> drag(SidebarModel::messagesDrag(ids(many)));
    ASSERT_TRUE(model->take(drag.get(), at("label:" + work.id)));
    model->toggleAccount("a");
    // This array hides the fixture's rows() for the rest of the test.
    const struct {
        QString key, count;
    } rows[] = {
        {"mailbox:allInboxes", "1,234"}, {"mailbox:starred", "1,234"}, {"folder:a/INBOX", "1,234"},
        {"label:" + work.id, "1,234"},   {"account:a", "1234"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(at(r.key).data(SidebarModel::CountRole).toString().toStdString(), r.count.toStdString())
            << r.key.toStdString();
}

TEST_F(SidebarTest, MessagesDropOnlyAsThisProgramsPayloadAndLabelThem)
{
    standardAccounts();
    const MailLabel work = store->labels().addLabel("Work", MailLabel::Tint::blue);
    put({makeMessage("a/INBOX", 1, "a")});
    makeModel();
    const QModelIndex label = at("label:" + work.id);
    ASSERT_TRUE(label.isValid());

    QMimeData plain;
    // The text looks like a message payload, but it is plain text that any program could put on a
    // drag, and so it is refused by both the check and the drop.
    plain.setText("quillbox-messages\na/INBOX|1");
    EXPECT_FALSE(model->canTake(&plain, label));
    EXPECT_FALSE(model->take(&plain, label));

    // This drag is made by the model's own function, but its ids are empty. It names no message,
    // so the drop must report failure instead of success with nothing done.
    std::unique_ptr<QMimeData> empty(SidebarModel::messagesDrag({"", ""}));
    EXPECT_FALSE(model->take(empty.get(), label));

    // A message id is the folder id, a bar and the uid: this is the message with uid 1 put into
    // a/INBOX above.
    std::unique_ptr<QMimeData> drag(SidebarModel::messagesDrag({"a/INBOX|1"}));
    EXPECT_TRUE(model->canTake(drag.get(), label));
    // The same drag is refused here, so the answer depends on the target as well as on the
    // payload: a label takes messages, a unified mailbox does not.
    EXPECT_FALSE(model->canTake(drag.get(), at("mailbox:allInboxes")));
    ASSERT_TRUE(model->take(drag.get(), label));
    EXPECT_EQ(store->mailboxCounts().unreadCount(Mailbox::label(work.id)), 1);
    EXPECT_EQ(at("label:" + work.id).data(SidebarModel::CountRole).toString(), "1");
}

TEST_F(SidebarTest, AnAccountDroppedOnAnotherMovesBeforeIt)
{
    standardAccounts();
    makeModel();
    // mimeData() hands over a new object that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<QMimeData> drag(model->mimeData({at("account:b")}));
    ASSERT_TRUE(drag);
    // The first line of the payload tells the kind of drag and the second the account's id.
    EXPECT_EQ(drag->text(), "quillbox-account\nb");
    ASSERT_TRUE(model->take(drag.get(), at("account:a")));
    // The move is made in the store's account list, and the section's rows follow from it; the
    // sidebar's order is not a separate one.
    EXPECT_EQ(store->directory().accounts().first().id, "b");
    EXPECT_EQ(model->index(0, 0, at("section:accounts")).data(SidebarModel::KeyRole).toString(), "account:b");
}

TEST_F(SidebarTest, LabelsNestByTheirNamesUnderInertRows)
{
    makeStore();
    store->labels().addLabel("Work/Clients", MailLabel::Tint::green);
    makeModel();
    // The only label is "Work/Clients". "Work" is no label but a level taken from the name, so its
    // row is muted, and "Clients" stands one step of 14 further in.
    EXPECT_EQ(rows(at("section:labels")), QStringList({"Work", "Clients", "New Label"}));
    const QModelIndex group = model->index(0, 0, at("section:labels"));
    EXPECT_TRUE(group.data(SidebarModel::MutedRole).toBool());
    EXPECT_EQ(model->index(1, 0, at("section:labels")).data(SidebarModel::IndentRole).toReal(), 14);
    // Activating a section's header folds it. That takes away all its rows, "New Label" included,
    // and is kept in the settings.
    model->activate(at("section:labels"));
    EXPECT_EQ(defaults->boolStrict("mailLabelsFolded"), true);
    EXPECT_EQ(rows(at("section:labels")), QStringList());
}

// ---- the mark-all-read prompt ----

struct PromptStep {
    // One step is a click and the state expected after it. The prompt is carried from step to
    // step, so the order within a sequence matters.
    const char *mailbox;   // "inbox" or "sent"
    int clicks;
    // Whether the mailbox has anything to mark at the moment of this click. The caller passes it
    // anew with every click, so it can turn false between the question and its confirmation.
    bool canMark;
    const char *asking;      // after the click; "" for none
    const char *confirming;  // after the click; "" for none
};

// One parameter is a whole sequence, run against a prompt of its own, so no question is left over
// from another sequence.
class PromptTest : public ::testing::TestWithParam<std::vector<PromptStep>> {};

TEST_P(PromptTest, ClicksMoveTheQuestionOn)
{
    MarkAllReadPrompt prompt;
    const auto box = [](const char *name) {
        return QString(name) == "inbox" ? Mailbox::folder("a/INBOX") : Mailbox::folder("a/Sent");
    };
    // Turns the prompt's answer back into the table's word. An unset mailbox gives a null QString,
    // which compares equal to the "" in the table; any mailbox other than the inbox is reported as
    // "sent".
    const auto name = [&](const std::optional<Mailbox> &m) -> QString {
        return !m ? QString() : *m == box("inbox") ? QString("inbox") : QString("sent");
    };
    int step = 0;
    for (const PromptStep &s : GetParam()) {
        prompt.click(box(s.mailbox), s.clicks, s.canMark);
        EXPECT_EQ(name(prompt.asking()), s.asking) << "step " << step;
        EXPECT_EQ(name(prompt.confirming()), s.confirming) << "step " << step;
        ++step;
    }
}

// The second sequence in full: the first click leaves everything unset, the click counted as 2
// sets asking to the inbox, and the next single click clears asking and sets confirming. The third
// shows that a count of 2 asks even without a 1 before it, and that a withdrawn question does not
// come back with a later single click.
INSTANTIATE_TEST_SUITE_P(
    Steps, PromptTest,
    ::testing::Values(
        // A single click never asks.
        std::vector<PromptStep>{{"inbox", 1, true, "", ""}},
        // A double click asks; one more click on the same row confirms.
        std::vector<PromptStep>{{"inbox", 1, true, "", ""}, {"inbox", 2, true, "inbox", ""}, {"inbox", 1, true, "", "inbox"}},
        // A click on another row withdraws the question.
        std::vector<PromptStep>{{"inbox", 2, true, "inbox", ""}, {"sent", 1, false, "", ""}, {"inbox", 1, true, "", ""}},
        // Nothing to mark: never asks.
        std::vector<PromptStep>{{"sent", 2, false, "", ""}},
        // Marked read meanwhile: the confirming click withdraws and confirms nothing.
        std::vector<PromptStep>{{"inbox", 2, true, "inbox", ""}, {"inbox", 1, false, "", ""}}));

TEST(MarkAllReadPromptTest, TheQuestionGoesAfterItsWindow)
{
    MarkAllReadPrompt prompt;
    // The short window keeps the test quick.
    prompt.setWindow(50);
    prompt.click(Mailbox::allInboxes(), 2, true);
    ASSERT_TRUE(prompt.asking());
    // The spy is made after the click, so the change to asking is not what it records. Nothing in
    // between runs the event loop, so the question cannot run out unseen before the spy listens.
    QSignalSpy gone(&prompt, &MarkAllReadPrompt::askingChanged);
    // The wait ends with the first signal; 30000 ms is only the limit for a slow machine.
    ASSERT_TRUE(gone.wait(30000));
    EXPECT_FALSE(prompt.asking());
}

TEST_F(SidebarTest, ADoubleClickOnAnInboxWithUnreadMailAsksInItsRow)
{
    standardAccounts();
    put({makeMessage("a/INBOX", 1, "a")});
    makeModel();
    const QModelIndex inbox = at("mailbox:allInboxes");
    // A double click reaches the model as two calls, with counts 1 and 2. The first acts as an
    // ordinary click, and the question comes with the second.
    model->activate(inbox, 1);
    model->activate(inbox, 2);
    EXPECT_EQ(at("mailbox:allInboxes").data().toString(), "Mark All as Read?");
    EXPECT_EQ(at("mailbox:allInboxes").data(SidebarModel::IconRole).toString(), "tick-double-02");
    model->activate(at("mailbox:allInboxes"), 1);
    // The confirming click leaves the mailbox in the prompt's confirming state, while the row
    // drops the question and shows its own title again.
    EXPECT_EQ(model->prompt()->confirming(), Mailbox::allInboxes());
    EXPECT_EQ(at("mailbox:allInboxes").data().toString(), "Inbox");
}

// ---- the tree widget ----

#include "ui/sidebar/MailSidebar.h"
#include "ui/sidebar/SidebarDelegate.h"

#include <QTest>

TEST_F(SidebarTest, AClickOnARowActsAndAClickOnItsChevronFolds)
{
    standardAccounts();
    makeModel();
    SidebarTree tree(model.get());
    tree.resize(260, 800);
    tree.show();
    // Clicks are aimed at the rows' rectangles, which need the tree to be shown and laid out
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    const auto click = [&](const QString &key, bool onChevron) {
        // The index is looked up at every click, because earlier clicks add and remove rows and so
        // move the ones below.
        const QModelIndex i = at(key);
        const QRect r = tree.visualRect(i);
        // The chevron's place comes from the delegate, so the test aims where the chevron is
        // drawn. For the row itself, a point 40 pixels from its left edge is used.
        const QPoint p = onChevron ? SidebarDelegate::chevronRect(r, i).center().toPoint() : QPoint(r.left() + 40, r.center().y());
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, p);
    };
    click("account:a", false);
    EXPECT_TRUE(model->expandedAccounts().contains("a"));
    EXPECT_TRUE(at("folder:a/Sent").isValid());
    // This row exists only because the click before it opened account a; the order of the two
    // clicks matters.
    click("folder:a/Sent", false);
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::folder("a/Sent"));
    click("mailbox:allInboxes", true);
    EXPECT_TRUE(prefs->allInboxesUnfolded());
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::folder("a/Sent"));   // the chevron only folds
}

#include "ui/sidebar/SidebarViews.h"
#include "ui/window/RegisteredViews.h"
#include "ui/window/FramePieces.h"

TEST_F(SidebarTest, TheListColumnNamesTheMailboxTheSidebarSelected)
{
    standardAccounts();
    makeModel();
    FrameContext context;
    context.preferences = prefs.get();
    RegisteredViews views;
    // Both views are registered with the same store. They are not given each other, so the store
    // is the way by which a selection in the sidebar reaches the list.
    addSidebarViews(views, store.get());
    std::unique_ptr<QWidget> list(views.make(FrameViews::Slot::list, Screen::mail, context, nullptr));
    std::unique_ptr<QWidget> side(views.make(FrameViews::Slot::sidebar, Screen::mail, context, nullptr));
    ASSERT_TRUE(list && side);
    // Reads the title of the last placeholder pane found inside the list, anew at each call, and
    // gives an empty string if there is none.
    const auto shown = [&] {
        const auto panes = list->findChildren<PlaceholderPane *>();
        return panes.isEmpty() ? QString() : panes.last()->title();
    };
    EXPECT_EQ(shown(), "Inbox");
    // The cast is unchecked and relies on the sidebar slot being filled with a MailSidebar;
    // registering another widget there would make it undefined behaviour.
    auto *sidebar = static_cast<MailSidebar *>(side.get());
    // The sidebar works on a model of its own, not the fixture's. Account b has to be opened in
    // that one before the key of its Archive folder can be found.
    sidebar->model()->toggleAccount("b");
    sidebar->model()->activate(sidebar->model()->indexOfKey("folder:b/Archive"));
    EXPECT_EQ(shown(), "Archive");
    EXPECT_TRUE(views.isPlaceholder(FrameViews::Slot::list));
    EXPECT_FALSE(views.isPlaceholder(FrameViews::Slot::sidebar));
}

// ---- arranging ----

namespace {

// Builds an arranging payload by hand, including ones a real drag would not produce. The caller
// owns the result and has to delete it.
QMimeData *arranging(const QString &payload)
{
    auto *data = new QMimeData;
    data->setData(SidebarModel::arrangingMime, payload.toUtf8());
    return data;
}

} // namespace

TEST_F(SidebarTest, ADraggedEntryLandsJustBeforeItsTargetInItsOwnListOnly)
{
    prefs->setHiddenUnifiedMailboxes({});   // every unified mailbox shows
    standardAccounts();
    makeModel();
    // Reads the keys from the model at each call, so a result taken before a move can be compared
    // with one taken after it.
    const auto mailboxes = [&] {
        QStringList keys;
        const QModelIndex section = at("section:mailboxes");
        for (int r = 0; r < model->rowCount(section); ++r)
            keys << model->index(r, 0, section).data(SidebarModel::KeyRole).toString();
        return keys;
    };
    const QStringList before = mailboxes();
    ASSERT_GE(before.size(), 3);

    // The drag's own payload, read back on another entry.
    std::unique_ptr<QMimeData> third(model->mimeData({at(before[2])}));
    ASSERT_TRUE(third);
    // The payload has three lines: a fixed tag, the list the entry belongs to, and the entry's
    // key. The list's name is what keeps an entry from landing in another list.
    EXPECT_EQ(QString::fromUtf8(third->data(SidebarModel::arrangingMime)), "quillbox-sidebar\nmailboxes\n" + before[2]);
    ASSERT_TRUE(model->take(third.get(), at(before[0])));
    // The third entry is dropped on the first: 0, 1, 2 becomes 2, 0, 1. The target and those after
    // it move down by one.
    EXPECT_EQ(mailboxes().mid(0, 3), QStringList({before[2], before[0], before[1]}));
    EXPECT_TRUE(defaults->contains("sidebarOrder"));

    struct Refused {
        const char *why;
        QString payload;
        QString target;
    };
    // The targets are worked out here, after the first move, so the second entry is now the one
    // that used to be first.
    const QList<Refused> refused{
        {"another list's payload", "quillbox-sidebar\nsections\nsection:labels", mailboxes()[1]},
        {"nothing after the list", "quillbox-sidebar\nmailboxes\n", mailboxes()[1]},
        {"dropped on itself", "quillbox-sidebar\nmailboxes\n" + mailboxes()[1], mailboxes()[1]},
        {"not shown", "quillbox-sidebar\nmailboxes\nmailbox:vip", mailboxes()[1]},
        {"a mailbox onto a section", "quillbox-sidebar\nmailboxes\n" + mailboxes()[0], "section:labels"},
    };
    for (const Refused &r : refused) {
        // The order is taken afresh before each refused drop, because a drop that returns false
        // must also leave the rows as they were.
        const QStringList now = mailboxes();
        std::unique_ptr<QMimeData> data(arranging(r.payload));
        EXPECT_FALSE(model->take(data.get(), at(r.target))) << r.why;
        EXPECT_EQ(mailboxes(), now) << r.why;
    }

    // The payload refused above on a mailbox is accepted on a section header, which belongs to the
    // same list as the dragged section.
    std::unique_ptr<QMimeData> labels(arranging("quillbox-sidebar\nsections\nsection:labels"));
    ASSERT_TRUE(model->take(labels.get(), at("section:mailboxes")));
    EXPECT_EQ(model->index(0, 0).data(SidebarModel::KeyRole).toString(), "section:labels");
}

// ---- workspaces ----

TEST_F(SidebarTest, AWorkspaceScopesTheSidebarAndLeavingItShowsEveryAccountsCountsAtOnce)
{
    standardAccounts();
    // One message for account a and two for b, so that the totals 3, 1 and 2 below tell which
    // accounts are being counted.
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("b/INBOX", 2, "b"), makeMessage("b/INBOX", 3, "b")});
    prefs->setPinnedFolders({"b/Archive"});
    makeModel();
    model->toggleAccount("b");
    ASSERT_TRUE(at("folder:b/INBOX").isValid());
    EXPECT_EQ(at("mailbox:allInboxes").data(SidebarModel::CountRole).toString(), "3");

    // A workspace of account a alone: b's section, folders and counts go.
    store->workspaces().saveWorkspace(Workspace{"w", "Work", {"a"}, {}, {}, {}});
    ASSERT_EQ(prefs->activeWorkspaceID(), QString("w"));
    EXPECT_FALSE(at("account:b").isValid());
    EXPECT_FALSE(at("folder:b/INBOX").isValid());
    EXPECT_FALSE(at("pinned:pinned|b/Archive").isValid());
    EXPECT_TRUE(at("account:a").isValid());
    EXPECT_EQ(at("mailbox:allInboxes").data(SidebarModel::CountRole).toString(), "1");

    // Back in all accounts, everything shows again with its counts.
    store->workspaces().switchWorkspace(std::nullopt, false);
    EXPECT_TRUE(at("account:b").isValid());
    EXPECT_TRUE(at("pinned:pinned|b/Archive").isValid());
    EXPECT_EQ(at("mailbox:allInboxes").data(SidebarModel::CountRole).toString(), "3");

    // Pausing an account takes it out the same way.
    prefs->setPausedAccounts({"a"});
    EXPECT_FALSE(at("account:a").isValid());
    EXPECT_EQ(at("mailbox:allInboxes").data(SidebarModel::CountRole).toString(), "2");
}
