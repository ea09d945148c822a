// The new-folder sheet: the account and the folder a new one goes inside,
// what it asks the server for, and its failures, which stay in the sheet.

#include "SidebarFixture.h"

#include "mail/model/MailServiceError.h"
#include "platform/base/Wakeup.h"
#include "settings/PreferencesStore.h"
#include "mail/store/MailStore.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"
#include "ui/kit/Buttons.h"
#include "ui/sidebar/FolderCreation.h"
#include "ui/sidebar/FolderPickerSheet.h"
#include "ui/sidebar/NewFolderSheet.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// A server whose listing holds the folders made on it, with "." between the
// levels; a creation can be held at a gate until the test lets it through.
class DottedSession : public FakeSession {
public:
    // While null, creations go straight through. When a test sets it, createFolder stops here
    // before it fails or records anything, so the test can act on the sheet while it is still
    // working.
    std::shared_ptr<Wakeup> gate;
    // False keeps created folders out of the listing: the creation succeeds, yet reading the list
    // again does not turn up the new folder.
    bool listsMade = true;
    // Starts from the fixed folderList and adds one custom folder for each recorded creation, so a
    // new folder reaches the store only when the list is read again. The name is the last part of
    // the path: "Projects.2024" is listed as "2024".
    QCoro::Task<QList<RemoteFolder>> folders() override
    {
        ++foldersListed;
        QList<RemoteFolder> out = folderList;
        if (listsMade)
            for (const QString &path : std::as_const(createdFolders))
                out.append(RemoteFolder{path, path.section(u'.', -1), MailFolder::Role::custom, QStringLiteral(".")});
        co_return out;
    }
    // The order matters: gate, then failure, then record. A refused creation leaves createdFolders
    // untouched, so the tests can read that list as what the server really holds. The path is
    // taken by value because the coroutine may be suspended at the gate, after the caller's own
    // string has gone.
    QCoro::Task<void> createFolder(QString path) override
    {
        if (gate)
            co_await gate->wait();
        if (createFailure)
            throw MailServiceError::sendFailed(*createFailure);
        createdFolders.append(path);
    }
};

// Uses the same "." as the session's own listing, so "INBOX.Clients" gets the name "Clients" and
// fixed folders look like created ones.
RemoteFolder remote(const QString &path, MailFolder::Role role = MailFolder::Role::custom)
{
    return RemoteFolder{path, path.section(u'.', -1), role, QStringLiteral(".")};
}

class NewFolderSheetTest : public SidebarTest {
protected:
    void SetUp() override
    {
        SidebarTest::SetUp();
        makeStore();
        MailAccount work = makeAccount("w", "me@work.example");
        work.label = "Work";
        MailAccount home = makeAccount("h", "me@home.example");
        home.label = "Home";
        prefs->setMailAccounts({work, home});
        store->directoryChanges().setAccounts(prefs->mailAccounts());
        // Deliberately out of order and in mixed case. The four role folders must be left out of
        // the parents on offer, which leaves five of the nine.
        workSession->folderList = {remote("INBOX", MailFolder::Role::inbox), remote("Sent", MailFolder::Role::sent),
                                   remote("Archive", MailFolder::Role::archive), remote("Trash", MailFolder::Role::trash),
                                   remote("Projects"), remote("INBOX.Clients"), remote("Folder 10"), remote("folder 2"),
                                   remote("Ärger")};
        homeSession->folderList = {remote("INBOX", MailFolder::Role::inbox), remote("Garden")};
        // The sessions go in before the reloads below, which take each account's folders from
        // them.
        store->sessions().put("w", workSession);
        store->sessions().put("h", homeSession);
        runTask(store->folderManagement().reloadFolders("w"));
        runTask(store->folderManagement().reloadFolders("h"));
        // Keeps the wait before the list is read again far below the 10 seconds waitForTheSheet
        // allows.
        FolderCreation::reloadDelayMs = 10;
    }
    QStringList choices(QComboBox *box) const
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    // Compares the path as the server spells it, so "Café" has to be asked for as "Caf&AOk-". The
    // result is an empty string as long as the directory has no such folder, so callers that wait
    // for a new one must ask again at each try.
    QString idOf(const QString &accountID, const QString &path) const
    {
        for (const MailFolder &f : store->directory().accountFolders(accountID))
            if (f.path == path)
                return f.id();
        return {};
    }
    // Waits for the sheet's creation to end: closed, or an error shown.
    void waitForTheSheet(QPointer<NewFolderSheet> sheet)
    {
        // The QPointer turns null when the sheet deletes itself, which counts as finished. A
        // failed ASSERT here leaves only this helper and not the test, so callers still check the
        // sheet's state themselves.
        ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isWorking(); }, 10s));
    }

    // Shared with the store, so a test can change what the server lists or refuses after the
    // session has been handed over.
    std::shared_ptr<DottedSession> workSession = std::make_shared<DottedSession>();
    std::shared_ptr<DottedSession> homeSession = std::make_shared<DottedSession>();
    QStringList made;
    // The callback gets the folder first and the account second, but the text is written the other
    // way round: account ID, a space, folder ID.
    NewFolderSheet::Made record = [this](const QString &folder, const QString &account) { made << account + " " + folder; };
};

} // namespace

TEST_F(NewFolderSheetTest, InsideOffersTheAccountsOwnFoldersInAFileBrowsersOrder)
{
    // No role folder; INBOX.Clients shows without its INBOX; digits by value, case aside.
    QStringList shown;
    for (const MailFolder &f : NewFolderSheet::parents(*store, "w"))
        shown << f.displayPath();
    // "folder 2" comes before "Folder 10" because 2 is less than 10 and case is ignored, and
    // "Ärger" sorts with the A's rather than after "Projects".
    EXPECT_EQ(shown, (QStringList{"Ärger", "Clients", "folder 2", "Folder 10", "Projects"}));
    EXPECT_EQ(NewFolderSheet::parents(*store, "h").size(), 1);
    // An unknown account gives an empty list, not another account's folders.
    EXPECT_TRUE(NewFolderSheet::parents(*store, "gone").isEmpty());

    NewFolderSheet sheet(store.get(), "w", record);
    EXPECT_EQ(choices(sheet.accountPicker()), (QStringList{"Work", "Home"}));
    EXPECT_EQ(sheet.accountPicker()->currentText(), "Work");
    EXPECT_EQ(choices(sheet.insidePicker()), (QStringList{"No Folder", "Ärger", "Clients", "folder 2", "Folder 10", "Projects"}));
    EXPECT_EQ(sheet.insidePicker()->currentText(), "No Folder");

    // Another account: back to its top level, and its own folders offered.
    sheet.insidePicker()->setCurrentIndex(5);
    // Index 0 is "No Folder", so index 5 is the fifth folder, "Projects". A real parent has to be
    // chosen here, or the reset after the change of account would prove nothing.
    EXPECT_EQ(sheet.parentID(), std::optional<QString>(idOf("w", "Projects")));
    sheet.accountPicker()->setCurrentIndex(1);
    EXPECT_EQ(sheet.accountID(), "h");
    EXPECT_EQ(sheet.parentID(), std::nullopt);
    EXPECT_EQ(choices(sheet.insidePicker()), (QStringList{"No Folder", "Garden"}));
    EXPECT_EQ(sheet.insidePicker()->currentText(), "No Folder");

    // A folder that comes while the sheet is open is offered at once.
    homeSession->folderList.append(remote("Attic"));
    // Only the store is told to read the list again. The open sheet has to notice the change by
    // itself and sort "Attic" in before "Garden".
    runTask(store->folderManagement().reloadFolders("h"));
    EXPECT_EQ(choices(sheet.insidePicker()), (QStringList{"No Folder", "Attic", "Garden"}));
}

TEST_F(NewFolderSheetTest, CreateMakesTheFolderInTheChosenAccountUnderTheChosenParent)
{
    // The typed name is trimmed, encoded in modified UTF-7 and joined to the parent's path with
    // ".". For "é", U+00E9, the bits 000000 001110 100100 give "AOk", hence "Caf&AOk-".
    const struct {
        const char *account;
        const char *parent;   // a path, or none for the top level
        QString typed;
        const char *asked;
    } cases[] = {
        {"w", "Projects", "  2024 ", "Projects.2024"},
        {"w", nullptr, "2024", "2024"},
        {"h", "Garden", "Café", "Garden.Caf&AOk-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        made.clear();
        // On the heap because WA_DeleteOnClose makes the sheet delete itself. After the click it
        // may only be reached through the QPointer.
        auto *sheet = new NewFolderSheet(store.get(), "w", record);
        QPointer<NewFolderSheet> open(sheet);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        // The account is chosen before the parent, since a change of account puts the inside
        // picker back to "No Folder" and would lose a parent chosen earlier.
        sheet->accountPicker()->setCurrentIndex(sheet->accountPicker()->findData(QString::fromLatin1(c.account)));
        if (c.parent)
            sheet->insidePicker()->setCurrentIndex(sheet->insidePicker()->findData(idOf(c.account, c.parent)));
        sheet->nameField()->setText(c.typed);
        ASSERT_TRUE(sheet->createButton()->isEnabled());
        sheet->createButton()->click();
        waitForTheSheet(open);
        // Passes whether the sheet is already deleted or merely closed, and reads the error text
        // only if the object still exists.
        ASSERT_FALSE(open && open->isVisible()) << (open ? open->errorText().toStdString() : std::string());
        auto &session = QString::fromLatin1(c.account) == "w" ? workSession : homeSession;
        EXPECT_EQ(session->createdFolders.last(), c.asked);
        // The ID is looked up after the creation, so this also needs the new folder to be in the
        // directory by now. As made is cleared for each case, the callback must have run exactly
        // once.
        EXPECT_EQ(made, QStringList{QString::fromLatin1(c.account) + " " + idOf(c.account, c.asked)});
    }
    // Two of the three cases go to "w". A third entry here would mean that the "Garden" case
    // reached the wrong account.
    EXPECT_EQ(workSession->createdFolders.size(), 2);
}

TEST_F(NewFolderSheetTest, AFailureStaysInTheSheetWithWhatWasChosenAndTyped)
{
    NewFolderSheet sheet(store.get(), "w", record);
    sheet.show();
    // Spaces and tabs alone make no name.
    sheet.nameField()->setText(" \t ");
    EXPECT_FALSE(sheet.createButton()->isEnabled());
    // Return does not go through the disabled button, so the sheet has to refuse the blank name on
    // this path too.
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_FALSE(sheet.isWorking());
    EXPECT_TRUE(workSession->createdFolders.isEmpty());

    sheet.insidePicker()->setCurrentIndex(sheet.insidePicker()->findData(idOf("w", "Projects")));
    // "." is the separator here, so this one name would otherwise become two levels, "Half" and
    // "Way".
    sheet.nameField()->setText("Half.Way");
    sheet.create();
    waitForTheSheet(&sheet);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.errorText(), "A folder needs a name, without the server's separator in it.");
    EXPECT_TRUE(workSession->createdFolders.isEmpty()) << "the server is not asked";

    // The session throws this before it records the path, so the failure leaves no folder behind
    // and the same name can be sent again.
    workSession->createFailure = "Permission denied";
    sheet.nameField()->setText("Kept");
    sheet.create();
    waitForTheSheet(&sheet);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.errorText().contains("Permission denied")) << sheet.errorText().toStdString();
    EXPECT_TRUE(sheet.createButton()->isEnabled()) << "it can be tried again";
    EXPECT_EQ(sheet.parentID(), std::optional<QString>(idOf("w", "Projects")));
    EXPECT_EQ(sheet.nameField()->text(), "Kept");
    EXPECT_TRUE(made.isEmpty());

    // Made but not found in the list read again: the sheet closes, nothing is told.
    workSession->createFailure.reset();
    // The retry changes neither picker nor name, so "Projects.Kept" below also shows that the
    // choices outlived both failures.
    workSession->listsMade = false;
    sheet.create();
    waitForTheSheet(&sheet);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(workSession->createdFolders, QStringList{"Projects.Kept"});
    EXPECT_TRUE(made.isEmpty());
}

TEST_F(NewFolderSheetTest, OneCreationAtATimeAndItsFolderIsPinnedAfterTheSheetsAreClosed)
{
    // Must be set before the click, because createFolder looks at the gate when it starts. Without
    // it the creation could be over before the checks on a working sheet.
    workSession->gate = Wakeup::create();
    auto *picker = new FolderPickerSheet(store.get(), prefs.get());
    QPointer<NewFolderSheet> sheet(picker->createFolder());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->accountID(), "w") << "the first account";
    sheet->nameField()->setText("Plans");
    sheet->createButton()->click();
    ASSERT_TRUE(sheet->isWorking());
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // Return and a direct call both try to start a second creation while the first waits at the
    // gate. The single "Plans" checked at the end proves that neither did.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    sheet->create();
    // Both closed while the server is still at it.
    sheet->close();
    delete picker;
    // The sheet object is gone at this point, so the pin awaited below has to come from something
    // that outlives both sheets.
    EXPECT_FALSE(sheet);
    workSession->gate->wake();
    // idOf runs anew at each poll, because "Plans" has no ID in the directory until the list has
    // been read again.
    ASSERT_TRUE(waitUntil([&] { return prefs->pinnedFolders().contains(idOf("w", "Plans")); }, 10s));
    EXPECT_EQ(workSession->createdFolders, QStringList{"Plans"}) << "one creation only";
}
