/*
 * Drives the smart folder editor as a user would, with typing, menu choices and clicks, against a
 * fake store that keeps what was saved. Each edit goes from a rule row into the editor's model,
 * which decides whether Save is enabled and what the footer says. Tests therefore read both sides:
 * the widgets for what is shown and the model for the value behind it. The store's saved list
 * stays empty until Save is pressed, which is how cancelling is told apart from saving.
 */
#include "SmartTestSupport.h"
#include "SmartViewsTestSupport.h"
#include "ui/smart/SmartFolderEditor.h"
#include "ui/smart/SmartRuleRow.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace qb;
using namespace qb::test;

namespace {

using F = SmartRule::Field;

class SmartFolderEditorTest : public SmartViewsTest {
protected:
    // One account and two folders are enough here: the account fills the account picker, and the
    // folder with the trash role lets a test put a message where it must not be counted.
    void SetUp() override
    {
        SmartViewsTest::SetUp();
        store.folderList = {MailFolder("inbox", "A1", "INBOX", MailFolder::Role::inbox, "INBOX"),
                            MailFolder("trash", "A1", "Trash", MailFolder::Role::trash, "Trash")};
        MailAccount a;
        a.id = "A1";
        a.name = "Ann";
        store.accountList = {a};
    }
    static SmartRule rule(const QString &id, F field, const QString &value = {})
    {
        return SmartRule{id, field, false, value};
    }
    // A stored folder of three rules, one of them incomplete.
    SmartFolder stored()
    {
        // The third value is the way of matching: false means any rule, true means all. Rule r2
        // has no value and so is the incomplete one.
        SmartFolder f{"f1", "Work", false,
                      {rule("r1", F::subject, "invoice"), rule("r2", F::from), rule("r3", F::received, "30")}};
        // Puts the folder in the store and returns an equal copy, so a test can open it and later
        // compare the store with it.
        store.smartFolders = {f};
        return f;
    }

    FakeSmartStore store;
};

} // namespace

TEST_F(SmartFolderEditorTest, NewFolderSavesOnceNamedWithACompleteRule)
{
    // Messages 1 and 2 are both unread but 2 lies in the trash, and 3 is read. An unread rule
    // therefore counts one.
    store.messages = {changed(message("1", "a@x.org", "Hi", Date::now()), [](MailMessageFields &f) { f.isUnread = true; }),
                      changed(message("2", "b@x.org", "Hi", Date::now(), "A1", "trash"),
                              [](MailMessageFields &f) { f.isUnread = true; }),
                      message("3", "c@x.org", "Hi", Date::now())};
    const SmartFolder fresh = SmartFolder::makeNew();
    SmartFolderEditor editor(store, fresh);
    // With no delay the count starts at once, but it still arrives later, so the footer is waited
    // for rather than read directly.
    editor.model().setCountDelay(std::chrono::milliseconds(0));
    editor.show();
    EXPECT_EQ(editor.titleLabel()->text(), "New Smart Folder");
    EXPECT_EQ(editor.size(), QSize(520, 460));
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    EXPECT_EQ(editor.footer()->text(), "Add a rule: a sender, words, an account, a label, unread or starred, a date.");
    ASSERT_EQ(editor.rows().size(), 1);
    EXPECT_EQ(editor.rows()[0]->wordsField()->placeholderText(), "Name or address");
    EXPECT_EQ(editor.rows()[0]->removeButton()->accessibleName(), "Remove Rule");

    // Three spaces are typed before the rule is complete. When Unread then completes it, the blank
    // name is the only thing still holding Save back.
    QTest::keyClicks(editor.nameField(), "   ");
    choose(editor.rows()[0]->fieldMenu(), "Unread");
    EXPECT_EQ(editor.rows()[0]->wordsField(), nullptr) << "Unread has no second line";
    EXPECT_FALSE(editor.saveButton()->isEnabled()) << "a name of spaces";
    // Typed after the spaces already there, so the field holds spaces on both sides of the word.
    // The saved name below must have lost both.
    QTest::keyClicks(editor.nameField(), "Unread  ");
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return editor.footer()->text() == "1 message matches now."; }))
        << editor.footer()->text().toStdString() << ": the trashed message is left out";

    // Removing the last rule closes the way to Save again.
    QTest::mouseClick(editor.rows()[0]->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(editor.rows().isEmpty());
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    EXPECT_EQ(editor.footer()->text(), "Add a rule: a sender, words, an account, a label, unread or starred, a date.");
    // The new rule is an empty From rule, which does not count as complete. Typing "anna" into it
    // completes it and opens Save again.
    QTest::mouseClick(editor.addRuleButton(), Qt::LeftButton);
    ASSERT_EQ(editor.rows().size(), 1);
    EXPECT_EQ(editor.model().folder().rules[0].field, F::from);
    QTest::keyClicks(editor.rows()[0]->wordsField(), "anna");
    EXPECT_TRUE(editor.saveButton()->isEnabled());

    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    ASSERT_EQ(store.saved.size(), 1);
    EXPECT_EQ(store.saved[0].name, "Unread") << "saved trimmed";
    // The folder keeps the id it was opened with, so saving does not make another one.
    EXPECT_EQ(store.saved[0].id, fresh.id);
    EXPECT_EQ(store.saved[0].rules.size(), 1);
    EXPECT_EQ(store.saved[0].rules[0].value, "anna");
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(editor.result(), QDialog::Accepted);
}

TEST_F(SmartFolderEditorTest, FieldChangeResetsTheValueAndTheStepperKeepsItsBounds)
{
    SmartFolderEditor editor(store, stored());
    editor.show();
    // The row itself is kept across field changes, but its value control is replaced, so the
    // stepper and the words field are fetched again after each choice.
    SmartRuleRow *row = editor.rows()[0];
    EXPECT_EQ(row->wordsField()->text(), "invoice");

    choose(row->fieldMenu(), "Date Received");
    // A new field starts with its own default instead of the old text: "invoice" gives way to "7"
    // for a date, and the days give way to an empty value when From is chosen.
    EXPECT_EQ(editor.model().folder().rules[0].value, "7");
    QSpinBox *days = row->daysStepper();
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->text(), "7 days");
    EXPECT_EQ(row->wayMenu()->itemText(0), SmartRule::operators(F::received).first);

    days->setValue(1);
    EXPECT_EQ(days->text(), "1 day");
    // The range is 1 to 3650. Stepping past either end leaves the value alone, and the model keeps
    // the same number as the stepper.
    days->stepDown();
    EXPECT_EQ(days->value(), 1);
    EXPECT_EQ(editor.model().folder().rules[0].value, "1");
    days->setValue(3650);
    days->stepUp();
    EXPECT_EQ(days->value(), 3650);
    EXPECT_EQ(editor.model().folder().rules[0].value, "3650");

    // Typed days go through the same bounds.
    days->setFocus();
    // The old text is selected so that the typed digits replace it instead of being added to it.
    days->selectAll();
    QTest::keyClicks(days, "99999");
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_EQ(editor.model().folder().rules[0].value, "3650");

    choose(row->fieldMenu(), "From");
    EXPECT_EQ(editor.model().folder().rules[0].value, "");
    ASSERT_NE(row->wordsField(), nullptr);
    EXPECT_EQ(row->wordsField()->text(), "");

    // A stored value that is not a number shows 7 days.
    editor.model().setRuleField("r3", F::received);
    // Set through the model because the stepper cannot produce such a value; it stands for a
    // stored folder with unreadable text. The row falls back to 7 days.
    editor.model().setRuleValue("r3", "soon");
    EXPECT_EQ(editor.rows()[2]->daysStepper()->text(), "7 days");
}

TEST_F(SmartFolderEditorTest, PickersOfferTheStoresChoicesAndKeepAVanishedGmailLabel)
{
    const MailLabel work = store.labelStore.addLabel("Work", MailLabel::Tint::blue);
    store.gmailChoices = {{"gmail:Projects", "Projects"}};
    // The first rule names a Gmail label that is not among the store's choices. The editor must
    // still show it, or opening the folder would lose the rule's value.
    SmartFolder f{"f1", "Labels", true, {rule("r1", F::label, "gmail:Old/Gone"), rule("r2", F::account, "A1")}};
    SmartFolderEditor editor(store, f);
    editor.show();

    QComboBox *labels = editor.rows()[0]->labelPicker();
    ASSERT_NE(labels, nullptr);
    QStringList entries;
    for (int i = 0; i < labels->count(); ++i)
        entries.append(labels->itemText(i));
    // The order is the placeholder, the store's own labels, a divider with empty text, Gmail's
    // labels, and last the vanished one, shown without its "gmail:" prefix.
    EXPECT_EQ(entries, (QStringList{"Choose a label", "Work", "", "Projects", "Old/Gone"})) << "a divider before Gmail's";
    EXPECT_EQ(labels->currentText(), "Old/Gone");
    // The entry's data keeps the whole stored value, prefix included, while its text is only for
    // reading.
    EXPECT_EQ(labels->currentData().toString(), "gmail:Old/Gone");

    // The picker takes in the new label while it is open, and refilling it must not move the
    // current choice.
    store.labelStore.addLabel("Home", MailLabel::Tint::green);
    EXPECT_GE(labels->findText("Home"), 0) << "a label made while the sheet is open";
    EXPECT_EQ(labels->currentText(), "Old/Gone");

    choose(labels, "Work");
    // A label of the store's own is kept by its id, not by the name shown in the picker.
    EXPECT_EQ(editor.model().folder().rules[0].value, work.id);
    // The placeholder is a real choice that empties the value, which makes the rule incomplete.
    choose(labels, "Choose a label");
    EXPECT_EQ(editor.model().folder().rules[0].value, "");
    EXPECT_EQ(editor.model().folder().rules[0].isComplete(), false);

    QComboBox *accounts = editor.rows()[1]->accountPicker();
    ASSERT_NE(accounts, nullptr);
    EXPECT_EQ(accounts->currentText(), "Ann");
    // The label rule was emptied above, so clearing the account leaves two incomplete rules, and
    // Save closes although the folder has a name.
    choose(accounts, "Choose an account");
    EXPECT_EQ(editor.model().folder().rules[1].value, "");
    EXPECT_FALSE(editor.saveButton()->isEnabled()) << "no complete rule left";
}

TEST_F(SmartFolderEditorTest, CancelAndEscapeLeaveTheStoreUntouched)
{
    const SmartFolder before = stored();
    // Both ways out run over the same edits: a longer name, another way of matching and one rule
    // removed. The store is checked after both rounds, so a leak from either one shows.
    for (const bool escape : {false, true}) {
        SmartFolderEditor editor(store, before);
        editor.show();
        EXPECT_EQ(editor.titleLabel()->text(), "Edit Smart Folder");
        EXPECT_EQ(editor.matchPicker()->currentText(), "any of the rules");
        ASSERT_EQ(editor.rows().size(), 3);
        EXPECT_EQ(editor.rows()[2]->daysStepper()->text(), "30 days");
        QTest::keyClicks(editor.nameField(), " and more");
        choose(editor.matchPicker(), "all of the rules");
        QTest::mouseClick(editor.rows()[1]->removeButton(), Qt::LeftButton);
        ASSERT_EQ(editor.rows().size(), 2);
        if (escape)
            QTest::keyClick(&editor, Qt::Key_Escape);
        else
            QTest::mouseClick(editor.cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(editor.isVisible());
        EXPECT_EQ(editor.result(), QDialog::Rejected);
    }
    EXPECT_TRUE(store.saved.isEmpty());
    // The editor works on its own copy, so the stored folder still equals the one it was opened
    // with, rules and order included.
    EXPECT_EQ(store.smartFolders, QList<SmartFolder>{before});
}

TEST_F(SmartFolderEditorTest, SaveHandsOverTheTrimmedFolderWithEveryRule)
{
    const SmartFolder before = stored();
    SmartFolderEditor editor(store, before);
    editor.show();
    editor.nameField()->selectAll();
    // The selected old name is replaced. Only the blanks around the new one are dropped; the space
    // inside "Work mail" stays.
    QTest::keyClicks(editor.nameField(), "  Work mail\t ");
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    ASSERT_EQ(store.saved.size(), 1);
    // Starts from the folder as it was opened and changes only the name, so comparing the whole
    // value catches any other field the editor altered.
    SmartFolder expected = before;
    expected.name = "Work mail";
    EXPECT_EQ(store.saved[0], expected) << "id, way and every rule, the incomplete one too";
    EXPECT_EQ(editor.result(), QDialog::Accepted);
}
