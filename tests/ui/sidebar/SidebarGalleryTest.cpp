// Renders the sidebar with two IMAP accounts, a Gmail account's labels, a
// nested folder tree, pinned folders and local labels, on a light and a
// dark frame, to <build>/gallery for people to look at; nothing is compared.

#include "SidebarFixture.h"

#include "core/AppearanceController.h"
#include "core/PaletteChoices.h"
#include "platform/appearance/DesktopAppearance.h"
#include "platform/base/Error.h"
#include "support/Gallery.h"
#include "ui/kit/Palette.h"
#include "ui/sidebar/FolderNameSheet.h"
#include "ui/sidebar/FolderPicker.h"
#include "ui/sidebar/FolderPickerSheet.h"
#include "ui/sidebar/LabelSheet.h"
#include "ui/sidebar/NewFolderSheet.h"
#include "ui/window/FrameViews.h"
#include "ui/sidebar/MailSidebar.h"
#include "ui/sidebar/SidebarConfirmations.h"
#include "ui/sidebar/SidebarDelegate.h"
#include "ui/sidebar/SidebarEditor.h"
#include "ui/sidebar/SidebarEditorModel.h"
#include "ui/list/SmartTabs.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/KeptWrites.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// The open sheet shows all of its error sentence, inside it and above its buttons.
void expectWholeErrorAboveButtons(const QDialog &sheet, const QString &errorText)
{
    // The label is found by its exact text, so a sheet that shortened or reworded the sentence
    // would fail here.
    QLabel *error = nullptr;
    for (QLabel *l : sheet.findChildren<QLabel *>())
        if (l->text() == errorText)
            error = l;
    // An ASSERT leaves only this helper; the test that called it goes on to its next line.
    ASSERT_TRUE(error);
    // heightForWidth() is the height the wrapped text needs at the label's present width. A label
    // lower than that loses its last lines.
    EXPECT_GE(error->height(), error->heightForWidth(error->width())) << "the sentence is cut at its foot";
    EXPECT_TRUE(sheet.rect().contains(error->geometry()));
    for (QPushButton *b : sheet.findChildren<QPushButton *>())
        EXPECT_GE(b->geometry().top(), error->geometry().bottom()) << b->text().toStdString();
}

// The sidebar column as the window shows it: the frame's colour behind the tree.
class Column : public QWidget {
public:
    // Takes ownership: the content becomes a child and is deleted with the column. Callers pass a
    // widget made with new and don't delete it.
    explicit Column(QWidget *content)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 14, 12, 12);
        content->setParent(this);
        layout->addWidget(content);
        // A fixed size gives the light and the dark picture the same frame, whatever the content
        // would ask for.
        setFixedSize(270, 1080);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ChoiceColors::sidebarColor());
    }
};

} // namespace

// The parameter is true for the light frame and false for the dark one.
class SidebarGalleryTest : public SidebarTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        SidebarTest::SetUp();
        prefs->setSidebarTint(GetParam() ? SidebarTint::white : SidebarTint::graphite);
        // PaletteChoices::current() is shared by the whole process, not owned by this fixture. It
        // reads the tint from the preferences, so the tint is set first.
        PaletteChoices::current().update(*prefs, GetParam() ? ColorScheme::light : ColorScheme::dark);
        // Sheets take the window's appearance from the application's palette.
        controller = std::make_unique<AppearanceController>(&desktop);
        controller->setPreferences(prefs.get());
        prefs->setAppearance(GetParam() ? AppearanceMode::light : AppearanceMode::dark);
        controller->apply();
        // Lets events posted by the change of appearance arrive before a test builds its widgets.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The palette choices and the application's appearance outlast this test, so they are put
        // back for whatever runs next. This needs both the preferences and the controller, so it
        // comes before either of them goes.
        prefs->setSidebarTint(SidebarTint::graphite);
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        prefs->setAppearance(AppearanceMode::light);
        controller->apply();
        // The controller was given a raw pointer to the preferences, so it goes before the base
        // class's teardown.
        controller.reset();
        SidebarTest::TearDown();
    }
    // Declared before the controller, which is given its address, so that it is also destroyed
    // after it.
    FixedDesktopAppearance desktop;
    std::unique_ptr<AppearanceController> controller;
    // Keeps the two runs of a test from writing over each other's picture: "sidebar" becomes
    // "sidebar-light" and "sidebar-dark".
    QString suffix() const { return GetParam() ? "-light" : "-dark"; }

    // Sets up the mail that most of these tests draw. It makes the store itself, so a test calls
    // it before anything that takes store.get(), and changes preferences such as the pinned
    // folders afterwards, or they would be replaced here.
    void fill()
    {
        // The ids "a", "b" and "g" tie everything below together: folders, messages and statuses
        // name their account by them.
        prefs->setMailAccounts({makeAccount("a", "ann@work.example"), makeAccount("b", "ann@home.example"),
                                makeAccount("g", "ann.smith@gmail.com", MailAccount::Kind::gmail)});
        makeStore();
        store->directoryChanges().setAccounts(prefs->mailAccounts());
        QList<MailFolder> folders;
        // Six standard folders for each of the three accounts make 18; the seven custom ones below
        // bring the list to 25.
        for (const QString &id : {QString("a"), QString("b"), QString("g")})
            folders << makeFolder(id + "/INBOX", id, MailFolder::Role::inbox) << makeFolder(id + "/Sent", id, MailFolder::Role::sent)
                    << makeFolder(id + "/Drafts", id, MailFolder::Role::drafts)
                    << makeFolder(id + "/Archive", id, MailFolder::Role::archive)
                    << makeFolder(id + "/Spam", id, MailFolder::Role::spam)
                    << makeFolder(id + "/Trash", id, MailFolder::Role::trash);
        // "Clients/Acme" is listed without a folder "Clients", so the pictures also cover a path
        // whose parent isn't a listed folder itself.
        folders << makeFolder("a/Projects", "a", MailFolder::Role::custom, "Projects")
                << makeFolder("a/Projects/Bridge", "a", MailFolder::Role::custom, "Projects/Bridge")
                << makeFolder("a/Projects/Bridge/Drawings", "a", MailFolder::Role::custom, "Projects/Bridge/Drawings")
                << makeFolder("a/Projects/Tunnel", "a", MailFolder::Role::custom, "Projects/Tunnel")
                << makeFolder("a/Clients/Acme", "a", MailFolder::Role::custom, "Clients/Acme")
                << makeFolder("g/Receipts", "g", MailFolder::Role::custom, "Receipts")
                << makeFolder("g/Travel", "g", MailFolder::Role::custom, "Travel");
        store->directoryChanges().setFolders(folders);
        QList<MailMessage> mail;
        // Uneven numbers, 20 messages in all: 12 in a's inbox, 3 each in b's inbox and in Bridge,
        // and one each in g's inbox and Receipts.
        for (quint32 uid = 1; uid <= 12; ++uid)
            mail << makeMessage("a/INBOX", uid, "a");
        for (quint32 uid = 1; uid <= 3; ++uid)
            mail << makeMessage("b/INBOX", uid, "b") << makeMessage("a/Projects/Bridge", uid, "a");
        mail << makeMessage("g/INBOX", 1, "g") << makeMessage("g/Receipts", 2, "g");
        put(mail);
        store->labels().addLabel("Family", MailLabel::Tint::green);
        // Two labels share the path part "Work" while no label of that name is added, which gives
        // the labels a nested level too.
        store->labels().addLabel("Work/Clients", MailLabel::Tint::orange);
        store->labels().addLabel("Work/Urgent", MailLabel::Tint::red);
        store->gmailLabels().setTint(MailLabel::Tint::purple, "g/Receipts");
        // One pinned folder comes from an IMAP account and has folders below it; the other is a
        // Gmail label with a colour.
        prefs->setPinnedFolders({"a/Projects", "g/Receipts"});
        prefs->setAllInboxesUnfolded(true);
        // Account "a" is given no status here, so the pictures set an untouched account beside one
        // that is connecting and one that failed.
        store->folderSyncState().setStatus("b", MailStore::AccountStatus::connecting());
        store->folderSyncState().setStatus("g", MailStore::AccountStatus::failed("The server refused the password."));
    }
};

TEST_P(SidebarGalleryTest, TheSidebarWithAccountsFoldersAndLabels)
{
    fill();
    makeModel();
    // Opens "a" and "g" and leaves "b" folded, so both states are in the picture.
    model->toggleAccount("a");
    model->toggleAccount("g");
    store->listState().selectMailbox(Mailbox::folder("a/Projects/Bridge"));
    // The column owns the tree and is destroyed at the end of the test body, before TearDown()
    // resets the model the tree shows.
    auto *tree = new SidebarTree(model.get());
    Column column(tree);
    const QString path = renderToGallery(&column, "sidebar" + suffix());
    // Only that the picture was written is checked; how it looks is for people to judge.
    EXPECT_TRUE(QFileInfo::exists(path));
}

// Folders an agent or a server named to pass for Inbox and Sent, under the real ones.
TEST_P(SidebarGalleryTest, FoldersNamedToPassForMailboxes)
{
    fill();
    QList<MailFolder> folders = store->directory().folders();
    // U+202E makes the text after it run right to left, so "xobnI" is displayed as "Inbox". U+200B
    // is a space without width. U+2066 and U+2069 open and close a left-to-right isolate and have
    // no glyph of their own. Each path therefore differs from the real name in its characters but
    // hardly on screen.
    for (const QString &path : {QStringLiteral("\u202ExobnI"), QStringLiteral("Inbox\u200B"), QStringLiteral("\u2066Sent\u2069")})
        folders << makeFolder("a/" + path, "a", MailFolder::Role::custom, path);
    store->directoryChanges().setFolders(folders);
    makeModel();
    model->toggleAccount("a");
    auto *tree = new SidebarTree(model.get());
    Column column(tree);
    // The tree needs its layout before it can scroll: until it has been shown and its events have
    // run, the end of its contents isn't settled.
    column.show();
    QApplication::processEvents();
    // The account's own folders, at the end of the column.
    tree->scrollToBottom();
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&column, "sidebar-lookalike-folders" + suffix())));
}

TEST_P(SidebarGalleryTest, TheFolderNameSheetWithAnError)
{
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // error then travels inside the task to whoever awaits it; without it, the error would be
    // thrown straight out of the call.
    FolderNameSheet sheet("New Folder in “Projects”", "Bridge", "Create", [](QString) -> QCoro::Task<void> {
        throw Error("A folder named “Bridge” already exists here.");
        co_return;
    });
    sheet.commit();
    // commit() may still be at work when it returns, so the sheet is read only once it says it has
    // finished.
    ASSERT_TRUE(waitUntil([&] { return !sheet.isWorking(); }));
    EXPECT_FALSE(sheet.errorText().isEmpty());
    const QString path = renderToGallery(&sheet, "sidebar-folder-sheet" + suffix());
    EXPECT_TRUE(QFileInfo::exists(path));
}

// The new-folder sheet with its pickers open at a parent, and after a
// failure the store words.
TEST_P(SidebarGalleryTest, TheNewFolderSheetWithItsPickersAndAnError)
{
    fill();
    NewFolderSheet sheet(store.get(), "a", {});
    // Finds the entry by its folder id and not by the text shown. An id that isn't in the list
    // gives -1, which would leave the picker with nothing chosen.
    sheet.insidePicker()->setCurrentIndex(sheet.insidePicker()->findData("a/Projects/Bridge"));
    sheet.nameField()->setText("Site Visits");
    sheet.show();
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&sheet, "sidebar-new-folder" + suffix())));
    // The slash separates levels in folder paths such as "Projects/Bridge". The test expects this
    // name to end in an error sentence.
    sheet.nameField()->setText("Half/Way");
    sheet.create();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isWorking(); }));
    EXPECT_FALSE(sheet.errorText().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&sheet, "sidebar-new-folder-error" + suffix())));
}

// A server's sentence long enough to wrap: the open sheet grows to show all
// of it above the buttons, as the label sheet does.
TEST_P(SidebarGalleryTest, TheFolderNameSheetGrowsForALongError)
{
    FolderNameSheet sheet("New Folder", "Bridge", "Create", [](QString) -> QCoro::Task<void> {
        throw Error("The server refused the folder: names under “Projects” may not hold a dot, a slash, or more "
                    "than forty characters, and this one holds a slash.");
        co_return;
    });
    // The sheet is open and has its first size before the error comes, so it has to grow while it
    // stands on screen.
    sheet.show();
    QApplication::processEvents();
    sheet.commit();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isWorking(); }));
    ASSERT_FALSE(sheet.errorText().isEmpty());
    // Marks the sheet as having been given a size, so that showing it again for the picture
    // doesn't make Qt fit it anew. The size checked and drawn is the one it grew to by itself.
    sheet.setAttribute(Qt::WA_Resized);
    QApplication::processEvents();
    expectWholeErrorAboveButtons(sheet, sheet.errorText());
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&sheet, "sidebar-folder-sheet-long-error" + suffix())));
}

TEST_P(SidebarGalleryTest, TheWholeSidebarWithItsTopBarAndSmartFolders)
{
    fill();
    // A smart folder with a single rule, on the sender, so that the smart folders section has an
    // entry.
    SmartFolder unread;
    unread.id = "f1";
    unread.name = "Unread from Acme";
    SmartRule rule;
    rule.id = "r1";
    rule.field = SmartRule::Field::from;
    rule.value = "acme";
    unread.rules = {rule};
    prefs->setSmartFolders({unread});
    prefs->setMailLabelsFolded(true);
    FrameContext context;
    context.preferences = prefs.get();
    // MailSidebar brings its own model, so makeModel() isn't called here. The column takes
    // ownership of the sidebar, and is destroyed before the context declared above it.
    auto *sidebar = new MailSidebar(store.get(), context);
    Column column(sidebar);
    const QString path = renderToGallery(&column, "sidebar-whole" + suffix());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_P(SidebarGalleryTest, AGmailLabelsMenuNamedForTheRowItActsOn)
{
    fill();
    FrameContext context;
    context.preferences = prefs.get();
    MailSidebar sidebar(store.get(), context);
    // The label's row under the account exists only while the account is open; folded, the key
    // below would find no valid index. The pinned copy of Receipts goes by a different key.
    sidebar.model()->toggleAccount("g");
    // Made without a parent, the menu belongs to the test. It is declared after the sidebar and so
    // is deleted before it.
    std::unique_ptr<QMenu> menu(sidebar.menuFor(sidebar.model()->indexOfKey("tree:g/Receipts"), nullptr));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(menu.get(), "sidebar-folder-menu" + suffix())));
}

TEST_P(SidebarGalleryTest, TheFolderPickerWithABroughtFolderAndAFoldedAccount)
{
    fill();
    // Replaces the two pinned folders from fill() with one, so only Projects is already chosen
    // when the sheet opens.
    prefs->setPinnedFolders({"a/Projects"});
    FolderPickerSheet sheet(store.get(), prefs.get());
    sheet.picker()->setExpanded("b", false);
    const QString path = renderToGallery(&sheet, "sidebar-folder-picker" + suffix());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_P(SidebarGalleryTest, TheSmartTabsWithCountsAndTheChosenCategory)
{
    fill();
    prefs->setSmartInboxLayout(SmartInboxLayout::tabs);
    // An empty set switches no category off.
    prefs->setSmartCategoriesOff({});
    QList<MailMessage> mail;
    // Uids 100 to 111 stay clear of the 1 to 12 that fill() puts in the same inbox, so these are
    // twelve further messages and replace none.
    for (quint32 uid = 100; uid < 112; ++uid)
        mail << makeMessage("a/INBOX", uid, "a", 0, [](MailMessageFields &f) { f.from = MailAddress({}, "deals@shop.example"); });
    put(mail);
    // The message is named by folder id and uid, "a/INBOX|100". One is enough: all twelve have the
    // same sender, and the rule is set for the sender.
    store->smartInbox().setSenderRule({"a/INBOX|100"}, MailCategory::promotions);
    store->listState().selectMailbox(Mailbox::allInboxes());
    store->smartInbox().smartFilterMailbox(MailStore::SmartFilter::ofCategory(MailCategory::promotions));
    QWidget card;
    card.setAutoFillBackground(true);
    QPalette pal = card.palette();
    // The colour is resolved for this card into a fixed one, because a palette holds plain
    // colours. With autoFillBackground on, Qt then paints the card in it.
    pal.setColor(QPalette::Window, ChoiceColors::cardColor().resolve(&card));
    card.setPalette(pal);
    card.setFixedSize(560, 60);
    auto *tabs = new SmartTabs(store.get(), Mailbox::allInboxes(), &card);
    // The card has no layout, so the tabs are placed by hand: 12 pixels down, the card's full
    // width, and as high as they ask to be.
    tabs->setGeometry(0, 12, 560, tabs->sizeHint().height());
    const QString path = renderToGallery(&card, "sidebar-smart-tabs" + suffix());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_P(SidebarGalleryTest, TheSidebarEditorWithHiddenEntriesAndAnOpenAccount)
{
    fill();
    // One hidden entry of each kind: a mailbox, a whole account and a single folder.
    prefs->setSidebarHidden({"mailbox:starred", "account:b", "folder:a/Projects"});
    SidebarEditor sheet(store.get(), prefs.get());
    // Account "a" has to be open for its hidden Projects folder to have a row in the list.
    sheet.model()->setUnfolded("a", true);
    const QString path = renderToGallery(&sheet, "sidebar-editor" + suffix());
    EXPECT_TRUE(QFileInfo::exists(path));
    // A second picture of the same sheet, from the end of its list.
    sheet.list()->scrollToBottom();
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&sheet, "sidebar-editor-folders" + suffix())));
}

// The label sheet refusing a rename whose nested label would meet another:
// its sentence runs over lines, and the sheet grows to show all of them
// above its buttons.
TEST_P(SidebarGalleryTest, TheLabelSheetShowsItsWholeErrorAboveItsButtons)
{
    makeStore();
    const MailLabel work = store->labels().addLabel("Work", MailLabel::Tint::red);
    store->labels().addLabel("Work/Clients", MailLabel::Tint::orange);
    // Renaming "Work" to "Jobs" carries its nested labels along, so this one would become
    // "Jobs/Clients/Acme Holdings International". The label added next already has that name,
    // which is why the rename is refused.
    store->labels().addLabel("Work/Clients/Acme Holdings International", MailLabel::Tint::pink);
    store->labels().addLabel("Jobs/Clients/Acme Holdings International", MailLabel::Tint::green);
    // Names come from servers: one that looks like markup stays as written.
    const MailLabel marked = store->labels().addLabel("<b>Loud</b>", MailLabel::Tint::blue);
    {
        LabelSheet edit(store.get(), marked.id, {});
        // "Work" is taken by the first label, so submitting keeps the rename from going through
        // while the sheet's labels are looked at.
        edit.nameField()->setText("Work");
        edit.submit();
        int named = 0;
        for (QLabel *l : edit.findChildren<QLabel *>())
            if (l->text().contains("<b>")) {
                ++named;
                // A QLabel left at its default format guesses whether its text is rich, and would
                // show this name in bold without its tags.
                EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
            }
        // Also keeps the loop from passing because it found nothing: exactly one label has to hold
        // the name.
        EXPECT_EQ(named, 1) << "the heading names it";
    }
    LabelSheet sheet(store.get(), work.id, {});
    // Opened at its first size before the rename, so the error has to make an open sheet grow.
    sheet.show();
    QApplication::processEvents();
    sheet.nameField()->setText("Jobs");
    sheet.submit();
    ASSERT_FALSE(sheet.errorText().isEmpty());
    // The window as it stands, not laid out anew for the picture.
    sheet.setAttribute(Qt::WA_Resized);
    QApplication::processEvents();
    expectWholeErrorAboveButtons(sheet, sheet.errorText());
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&sheet, "sidebar-label-sheet-taken" + suffix())));
}

// Remove Account… for an account whose server was away: the question names
// what exists only on this computer and is lost with the account.
TEST_P(SidebarGalleryTest, TheRemoveAccountQuestionNamesWhatIsKeptOnlyHere)
{
    // fill() gives "b" the status connecting and no session, which is the state the first question
    // is worded for.
    fill();
    store->deviceDrafts().keep(plainDraft("b", "Re: Plans"));
    // Three kept changes whose write does nothing: the question only counts them. With the one
    // draft they give "1 draft and 3 changes" in the sentence below.
    for (int i = 0; i < 3; ++i) {
        store::KeptWrite write;
        write.what = "Couldn't mark the message";
        write.accountID = "b";
        write.write = []() -> QCoro::Task<void> { co_return; };
        store->keptWriteQueue().keep(std::move(write));
    }
    const SidebarConfirmation q = SidebarConfirmations::removeAccount(store.get(), *store->directory().account("b"));
    EXPECT_EQ(q.message, "Quillbox forgets this account and its password on this computer. Your mail stays on the server, "
                         "but 1 draft and 3 changes kept only on this computer will be lost.");
    const std::unique_ptr<QMessageBox> box = MailSidebar::questionBox(q, nullptr);
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(box.get(), "sidebar-remove-account" + suffix())));
    // Connected, it goes to the server first.
    store->sessions().put("b", std::make_shared<FakeSession>());
    // The same draft and changes are still kept. Only the session is new, and it turns "will be
    // lost" into sending them first.
    const SidebarConfirmation connected =
        SidebarConfirmations::removeAccount(store.get(), *store->directory().account("b"));
    EXPECT_EQ(connected.message, "Quillbox forgets this account and its password on this computer. Your mail stays on "
                                 "the server. First Quillbox sends it 1 draft and 3 changes kept only on this computer; "
                                 "whatever doesn't get there will be lost.");
    const std::unique_ptr<QMessageBox> sending = MailSidebar::questionBox(connected, nullptr);
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(sending.get(), "sidebar-remove-account-connected" + suffix())));
    // Takes the session out again, so account "b" is left as fill() made it.
    store->sessions().take("b");
    // Nothing kept here: everything is on the server.
    EXPECT_EQ(SidebarConfirmations::removeAccount(store.get(), *store->directory().account("a")).message,
              "Quillbox forgets this account and its password on this computer. Your mail stays on the server.");
}

// Runs each test above twice, first on the light frame and then on the dark one.
INSTANTIATE_TEST_SUITE_P(Frames, SidebarGalleryTest, ::testing::Values(true, false));
