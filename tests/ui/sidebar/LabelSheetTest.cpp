// The label sheet: names joined with the label they nest under, edits that
// keep a label out of its own subtree, and names already taken refused.

#include "SidebarFixture.h"

#include "mail/model/MailLabels.h"
#include "platform/base/Error.h"
#include "support/Gallery.h"
#include "ui/sidebar/LabelSheet.h"
#include "mail/store/MailboxCounts.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// The full names in the store's order, so comparing them also catches a label that moved.
QStringList names(MailStore &store)
{
    QStringList out;
    for (const MailLabel &l : store.labels().labels())
        out << l.name;
    return out;
}

// The entries of the parent choice in order. "None" comes first, so index 0 always means top
// level.
QStringList offered(const LabelSheet &sheet)
{
    QStringList out;
    for (int i = 0; i < sheet.parentChoice()->count(); ++i)
        out << sheet.parentChoice()->itemText(i);
    return out;
}

} // namespace

TEST_F(SidebarTest, ANewLabelNestsUnderTheChosenParentAndLabelsTheMessagesItIsFor)
{
    standardAccounts();
    store->labels().addLabel("Work", MailLabel::Tint::red);
    put({makeMessage("a/INBOX", 1, "a")});
    // The sheet is given the message by id, the folder's id and the number joined with a bar, and
    // puts the new label on it when submitted.
    LabelSheet sheet(store.get(), std::nullopt, {"a/INBOX|1"});
    EXPECT_EQ(offered(sheet), QStringList({"None", "Work"}));
    EXPECT_EQ(sheet.tint(), MailLabel::Tint::blue);
    // The spaces around the name are to be dropped before it is joined with the parent: "  Clients
    // " under "Work" becomes "Work/Clients".
    sheet.nameField()->setText("  Clients  ");
    sheet.parentChoice()->setCurrentIndex(1);
    sheet.setTint(MailLabel::Tint::teal);
    sheet.submit();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(names(*store), QStringList({"Work", "Work/Clients"}));
    EXPECT_EQ(store->labels().labels().last().tint, MailLabel::Tint::teal);
    // Counts the unread mail under the new label. One means the message did get it; a label merely
    // created would give zero.
    EXPECT_EQ(store->mailboxCounts().unreadCount(Mailbox::label(store->labels().labels().last().id)), 1);
}

TEST_F(SidebarTest, ANameAnotherLabelHasIsRefusedAndTheSheetStays)
{
    makeStore();
    store->labels().addLabel("Work", MailLabel::Tint::red);
    const MailLabel home = store->labels().addLabel("Home", MailLabel::Tint::green);
    struct Case {
        const char *name;
        std::optional<QString> editing;
        bool refused;
    };
    // An edited label is not compared with itself, so Home may keep its name but may not become
    // Work. A longer name that only begins with a taken one is free.
    const QList<Case> cases{
        {"Work", std::nullopt, true},
        {"work", std::nullopt, true},          // keywords compare without case
        {" Work ", std::nullopt, true},
        {"Work", home.id, true},               // renaming onto another label
        {"Home", home.id, false},              // keeping its own name
        {"Workshop", std::nullopt, false},
    };
    // The cases share one store, so an accepted one changes what the next finds. The names are
    // therefore read afresh before each.
    for (const Case &c : cases) {
        const QStringList before = names(*store);
        LabelSheet sheet(store.get(), c.editing, {});
        // Chooses "None", so the typed name is the whole name and is compared as it stands.
        sheet.parentChoice()->setCurrentIndex(0);
        sheet.nameField()->setText(c.name);
        sheet.submit();
        EXPECT_EQ(!sheet.errorText().isEmpty(), c.refused) << c.name;
        EXPECT_EQ(sheet.result() == QDialog::Accepted, !c.refused) << c.name;
        if (c.refused) {
            EXPECT_EQ(names(*store), before) << c.name;
        }
    }
    // Counts entries equal to "Work", so the "Workshop" just added isn't among them.
    EXPECT_EQ(names(*store).count("Work"), 1);
}

TEST_F(SidebarTest, EditingALabelKeepsItOutOfItsOwnSubtree)
{
    makeStore();
    store->labels().addLabel("Work", MailLabel::Tint::red);
    const MailLabel clients = store->labels().addLabel("Work/Clients", MailLabel::Tint::orange);
    store->labels().addLabel("Work/Clients/Acme", MailLabel::Tint::pink);
    store->labels().addLabel("Home", MailLabel::Tint::green);
    // Work/Clients has a parent and a child: the sheet splits off the last part for the name field
    // and selects the rest as the parent. Neither the label nor Work/Clients/Acme is offered as a
    // parent, since nesting a label under itself would have no end.
    LabelSheet sheet(store.get(), clients.id, {});
    EXPECT_EQ(sheet.windowTitle(), "Edit “Work/Clients”");
    EXPECT_EQ(sheet.nameField()->text(), "Clients");
    EXPECT_EQ(sheet.parentChoice()->currentText(), "Work");
    EXPECT_EQ(offered(sheet), QStringList({"None", "Work", "Home"}));
    EXPECT_EQ(sheet.tint(), MailLabel::Tint::orange);
    sheet.nameField()->setText("Customers");
    sheet.submit();
    // The child's name starts with the old name of its parent and has to change with it. Both keep
    // their places in the list.
    EXPECT_EQ(names(*store), QStringList({"Work", "Work/Customers", "Work/Customers/Acme", "Home"}));
}

// A parent whose children could not follow it is not renamed at all: the
// sheet says which name is taken, and nothing changes.
TEST_F(SidebarTest, RenamingAParentWhoseChildsNewNameIsTakenChangesNothing)
{
    makeStore();
    const MailLabel work = store->labels().addLabel("Work", MailLabel::Tint::red);
    store->labels().addLabel("Work/Clients", MailLabel::Tint::orange);
    store->labels().addLabel("Work/Clients/Acme", MailLabel::Tint::pink);
    // "Jobs" itself is free, and so is "Jobs/Clients". Only the grandchild meets a taken name, and
    // only when case is ignored, so checking the new name alone would miss it.
    store->labels().addLabel("Jobs/Clients/acme", MailLabel::Tint::green);
    const QStringList before = names(*store);
    LabelSheet sheet(store.get(), work.id, {});
    sheet.nameField()->setText("Jobs");
    sheet.submit();
    // The message gives the existing label in its own spelling, "acme", beside the name that was
    // wanted.
    EXPECT_EQ(sheet.errorText(), "“Work/Clients/Acme” can't become “Jobs/Clients/Acme”: a label named "
                                 "“Jobs/Clients/acme” already exists.");
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(names(*store), before);
}

TEST_F(SidebarTest, TheLabelSheetForPeopleToLookAt)
{
    makeStore();
    store->labels().addLabel("Work", MailLabel::Tint::red);
    LabelSheet sheet(store.get(), std::nullopt, {});
    // A taken name, so that submitting is refused and the picture shows the sheet with its error.
    sheet.nameField()->setText("Work");
    sheet.setTint(MailLabel::Tint::purple);
    sheet.submit();
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&sheet, "sidebar-label-sheet")));
}
