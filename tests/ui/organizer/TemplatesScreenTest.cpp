// The Templates screen: the list, the editor's saving rules, its From
// choices and files, and the detail's placeholder.
#include "organizer/Organizer.h"
#include "support/TestSupport.h"
#include "ui/organizer/TemplateModels.h"
#include "ui/organizer/TemplatesScreen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>

using namespace qb;
using namespace qb::test;

namespace {

MailAccount account(const QString &id, const QString &address)
{
    MailAccount a;
    a.id = id;
    a.address = address;
    return a;
}

class TemplatesScreenTest : public TempPathsTest {
protected:
    double clock = 1000;
    std::unique_ptr<Organizer> organizer;
    QList<MailAccount> accounts{account("a", "ann@example.com")};

    void SetUp() override
    {
        // The base goes first, so that what it prepares is there when the organizer is built.
        TempPathsTest::SetUp();
        Organizer::Options o;
        // Reads the member at every call, so setting clock in a test takes effect at once.
        o.now = [this] { return Date(clock); };
        organizer = std::make_unique<Organizer>(o);
    }
    // The result is a copy: later changes in the store don't show in it, and tests that look for
    // them ask templates().item() again.
    MailTemplate add(const QString &name, const QString &subject = {})
    {
        MailTemplate t = MailTemplate::make(Date(1));
        t.name = name;
        t.subject = subject;
        organizer->templates().put(t);
        return t;
    }
    // Takes just the id from t and builds on the stored template, so t must have been put first;
    // the result of item() is dereferenced unchecked.
    TemplateEditorModel editor(const MailTemplate &t)
    {
        return TemplateEditorModel(*organizer, *organizer->templates().item(t.id), [this] { return accounts; });
    }
};

} // namespace

TEST_F(TemplatesScreenTest, ListsByTitleCountsWhatItShowsAndDeletesWithTheFiles)
{
    TemplateListModel model(*organizer);
    EXPECT_EQ(model.emptyTitle(), "No Templates");
    const MailTemplate offer = add("Offer 10", "Prices");
    add("Offer 9");
    add("Welcome");
    // Numbers in names sort by value: 9 comes before 10, though character by character "Offer 10"
    // would be first. It was also added first, so the order isn't that of arrival.
    EXPECT_EQ(model.index(0).data().toString(), "Offer 9");
    EXPECT_EQ(model.index(0).data(TemplateListModel::subjectRole).toString(), "No subject");
    model.setQuery("offer");
    EXPECT_EQ(model.countText(), QString("2"));
    model.setQuery("zzz");
    EXPECT_FALSE(model.countText().has_value());
    EXPECT_EQ(model.emptyDescription(), QString::fromUtf8("No template mentions “zzz”."));
    // The search for "zzz" is still on. The new template doesn't match it and has no row, yet it
    // becomes the selected one.
    const QString made = model.newTemplate();
    EXPECT_EQ(organizer->templates().selectedID(), made);
    EXPECT_EQ(model.rowOf(made), -1) << "hidden by the search until it matches";
    // The template was never given a file, so its folder is made by hand for the deletion to have
    // something to remove.
    QDir().mkpath(MailTemplate::folder(offer.id, organizer->templateFiles()));
    model.deleteTemplate(offer.id);
    EXPECT_FALSE(organizer->templates().item(offer.id));
    EXPECT_FALSE(QFileInfo::exists(MailTemplate::folder(offer.id, organizer->templateFiles())));
    model.deleteTemplate("never-had-files");
}

TEST_F(TemplatesScreenTest, TheEditorStoresEachChangeOnceAndPlainMarkupAsPlainText)
{
    // HTML is kept when it says more than the plain text can: bold, a link, an image. Line and
    // quote markup alone is dropped, whatever the case of its tags, and so is an empty body.
    struct Case {
        QString html;
        bool kept;
    } cases[] = {{"<div>Hi<br></div><blockquote>quoted</blockquote>", false},
                 {"<div>Hi <b>there</b></div>", true},
                 {"<DIV>a</DIV><BR/>", false},
                 {"<div><a href=\"https://x.example\">x</a></div>", true},
                 {"<div><img src=\"data:image/png;base64,AA\"></div>", true},
                 {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(TemplateEditorModel::storedHTML(c.html).has_value(), c.kept) << c.html.toStdString();

    const MailTemplate t = add("Note");
    auto model = editor(t);
    clock = 2000;
    // The body is in the store as soon as setBody() returns, with no save() in between.
    EXPECT_TRUE([&] {
        model.setBody("Hi there", "<div>Hi <b>there</b></div>");
        return organizer->templates().item(t.id)->html.has_value();
    }());
    EXPECT_EQ(organizer->templates().item(t.id)->updatedAt, Date(2000));
    // The clock moves on so that a needless write would show as 3000 in updatedAt.
    clock = 3000;
    EXPECT_FALSE(model.save()) << "nothing left to write";
    EXPECT_EQ(organizer->templates().item(t.id)->updatedAt, Date(2000));
    model.setRecipients("a@x.org, , b@x.org");
    // The blank piece between the two commas is dropped. When no address is left, as with " , ,",
    // the field is unset rather than an empty list.
    EXPECT_EQ(organizer->templates().item(t.id)->recipients, (QStringList{"a@x.org", "b@x.org"}));
    model.setRecipients(" , ,");
    EXPECT_FALSE(organizer->templates().item(t.id)->recipients.has_value());
    model.setSenderAddress("ann@example.com");
    model.setSenderAddress("");
    EXPECT_FALSE(organizer->templates().item(t.id)->senderAddress.has_value()) << "Default stores no sender";
    organizer->templates().remove(t.id);
    EXPECT_FALSE(model.save()) << "a deleted template is not written back";
}

TEST_F(TemplatesScreenTest, FromOffersTheAccountsAndAKeptSenderAndFocusGoesToANewName)
{
    MailTemplate t = add("");
    EXPECT_TRUE(editor(t).focusesName());
    EXPECT_FALSE(editor(t).showsFrom()) << "one account, no sender";
    // Differs from the account's address in its capitals alone. The stored spelling still gets a
    // choice of its own, after Default and the account, and having a sender makes From show
    // despite the single account.
    t.senderAddress = "Ann@Example.com";
    organizer->templates().put(t);
    auto model = editor(t);
    EXPECT_TRUE(model.showsFrom());
    EXPECT_EQ(model.fromChoices(), (QList<TemplateEditorModel::Choice>{{"Default", ""},
                                                                         {"ann@example.com", "ann@example.com"},
                                                                         {"Ann@Example.com", "Ann@Example.com"}}));
    t.name = "Named";
    organizer->templates().put(t);
    EXPECT_FALSE(editor(t).focusesName());
}

TEST_F(TemplatesScreenTest, DroppedFilesShowAsChipsAndRemovingOneTouchesNothingElse)
{
    const MailTemplate t = add("With files");
    const QString source = QDir(root()).filePath("agenda.txt");
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1. Numbers");
    f.close();
    auto model = editor(t);
    clock = 2000;
    // The same path twice gives two files, not one.
    model.drop({source, source});
    ASSERT_EQ(model.files().size(), 2);
    EXPECT_FALSE(model.problem().has_value());
    const Date touched = organizer->templates().item(t.id)->updatedAt;
    EXPECT_EQ(touched, Date(2000));
    clock = 3000;
    // Dropping moved updatedAt to 2000; removing a file at 3000 must leave it there, along with
    // the other file.
    model.removeFile(model.files().first());
    EXPECT_EQ(model.files().size(), 1);
    EXPECT_EQ(organizer->templates().item(t.id)->updatedAt, touched);
}

TEST_F(TemplatesScreenTest, TheDetailCountsTemplatesAndRebuildsAfterAttaching)
{
    add("One");
    OrganizerHooks hooks;
    QList<QString> composed;
    hooks.composeFromTemplate = [&](const MailTemplate &t) { composed << t.id; };
    TemplateDetailColumn detail(*organizer, hooks);
    detail.show();
    QApplication::processEvents();
    EXPECT_EQ(detail.placeholderCount()->text(), "1 Template");
    EXPECT_FALSE(detail.actions()->isVisible());
    const MailTemplate t = add("Two");
    organizer->templates().setSelectedID(t.id);
    QApplication::processEvents();
    ASSERT_TRUE(detail.editor());
    EXPECT_TRUE(detail.actions()->isVisible());
    // A QPointer turns null when its object is destroyed, which tells a new editor from the old
    // one filled again.
    QPointer<TemplateEditor> before = detail.editor();
    const QString source = QDir(root()).filePath("big.bin");
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte over 25,000,000, enough for the problem line to speak of 25 MB. resize() sets the
    // length without writing any content.
    f.resize(25'000'001);
    f.close();
    detail.attachFiles({source});
    EXPECT_FALSE(before) << "a new editor reads the folder again";
    ASSERT_TRUE(detail.editor());
    EXPECT_TRUE(detail.editor()->problemLine()->text().contains("25 MB"));
    detail.deleteShown();
    QApplication::processEvents();
    EXPECT_EQ(detail.placeholderCount()->text(), "1 Template");
}
