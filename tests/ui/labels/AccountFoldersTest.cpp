// The account sheet's role folders: the candidates and their order, what
// each picker shows, and what choosing stores, over a real mail store.

#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "mail/settings/MailPreferences.h"
#include "ui/labels/AccountFoldersSection.h"
#include "app/mail/LibraryMail.h"

#include <QComboBox>
#include <QLayout>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

using Role = MailFolder::Role;

class AccountFoldersTest : public StoreTest {
protected:
    // The base SetUp() comes first because `prefs` is used right after it. Two accounts are set up
    // so that a test on "a" would notice a folder or choice of "b" leaking in.
    void SetUp() override
    {
        StoreTest::SetUp();
        prefs->setMailAccounts({makeAccount("a", "ann@work.example"), makeAccount("b", "ann@home.example")});
        makeStore();
        store->directoryChanges().setAccounts(prefs->mailAccounts());
    }
    // Replaces the whole folder list. Both inboxes and b/Other are there in every test, so
    // folders({}) leaves "a" with its inbox alone, and b/Other would turn up among the candidates
    // of "a" if the account were ignored.
    void folders(const QList<MailFolder> &own)
    {
        QList<MailFolder> all{makeFolder("a/INBOX", "a", Role::inbox), makeFolder("b/INBOX", "b", Role::inbox),
                              makeFolder("b/Other", "b", Role::custom)};
        all << own;
        store->directoryChanges().setFolders(all);
    }
    // Turns stored paths into the form a user reads: Entw&APw-rfe, in IMAP's modified UTF-7,
    // becomes Entwürfe.
    QStringList paths(const QList<MailFolder> &list) const
    {
        QStringList out;
        for (const MailFolder &f : list)
            out << displayFolderPath(f.path, f.delimiter);
        return out;
    }
    // An empty result means "Automatic". A missing picker returns the same value, but marks the
    // test as failed first, so the two cannot be confused.
    std::optional<QString> shown(AccountFoldersSection &section, Role role) const
    {
        for (const auto &p : section.pickers())
            if (p.role == role)
                return p.chosen;
        ADD_FAILURE() << "no picker";
        return std::nullopt;
    }
    // Waits for the store to apply a choice made without a session.
    void settle() { QCoreApplication::processEvents(); }
};

} // namespace

TEST_F(AccountFoldersTest, AnAccountWithOnlyItsInboxHasNoSection)
{
    folders({});
    AccountFoldersSection section(LibraryMail(store.get()).labels, "a");
    EXPECT_TRUE(section.candidates().isEmpty());
    EXPECT_TRUE(section.pickers().isEmpty());
    AccountFoldersView view(LibraryMail(store.get()).labels, "a");
    // Without candidates the view makes no picker at all, and its layout stays empty rather than
    // holding a lone heading.
    EXPECT_EQ(view.picker(Role::sent), nullptr);
    EXPECT_EQ(view.layout()->count(), 0);
}

TEST_F(AccountFoldersTest, CandidatesAreEveryOtherFolderOfTheAccountInTheFileBrowsersOrder)
{
    // Given out of order on purpose. The sort ignores case and compares digits as numbers, so
    // "archive 2" comes before "Archive 10"; a plain character comparison would put them the other
    // way round. The inbox is not offered.
    folders({makeFolder("a/Archive 10", "a", Role::custom), makeFolder("a/archive 2", "a", Role::custom),
             makeFolder("a/Archive", "a", Role::archive), makeFolder("a/Entw&APw-rfe", "a", Role::drafts),
             makeFolder("a/Sent", "a", Role::sent)});
    AccountFoldersSection section(LibraryMail(store.get()).labels, "a");
    EXPECT_EQ(paths(section.candidates()), (QStringList{"Archive", "archive 2", "Archive 10", "Entwürfe", "Sent"}));

    const auto pickers = section.pickers();
    QStringList titles;
    for (const auto &p : pickers)
        titles << p.title;
    EXPECT_EQ(titles, (QStringList{"Sent", "Drafts", "Archive", "Spam", "Trash"}));
    // A role given by the server is not a choice: a/Sent already has Role::sent, yet its picker
    // has nothing chosen.
    for (const auto &p : pickers)
        EXPECT_EQ(p.chosen, std::nullopt);

    AccountFoldersView view(LibraryMail(store.get()).labels, "a");
    QComboBox *sent = view.picker(Role::sent);
    ASSERT_NE(sent, nullptr);
    QStringList items;
    for (int i = 0; i < sent->count(); ++i)
        items << sent->itemText(i);
    // "Automatic" is item 0 and the candidates start at 1.
    EXPECT_EQ(items, (QStringList{"Automatic", "Archive", "archive 2", "Archive 10", "Entwürfe", "Sent"}));
    EXPECT_EQ(sent->currentText(), "Automatic");
}

TEST_F(AccountFoldersTest, AChoiceIsStoredByPathAndAFolderServesOneChosenRole)
{
    folders({makeFolder("a/Old", "a", Role::custom), makeFolder("a/Trash", "a", Role::trash)});
    AccountFoldersSection section(LibraryMail(store.get()).labels, "a");
    section.choose(Role::trash, "a/Old");
    settle();
    // The key is the account and the role, and the value is the path within the account. The
    // picker reports the folder's id instead, hence "Old" here and "a/Old" below.
    EXPECT_EQ(prefs->chosenRoleFolders().at("a|trash"), "Old");
    EXPECT_EQ(shown(section, Role::trash), "a/Old");
    // The choice overrides the server: a/Old takes the role and a/Trash drops to custom, so the
    // account does not end up with two trash folders.
    EXPECT_EQ(store->directory().folder("a/Old")->role, Role::trash);
    EXPECT_EQ(store->directory().folder("a/Trash")->role, Role::custom);

    // The same folder for Archive: the Trash choice goes.
    section.choose(Role::archive, "a/Old");
    settle();
    EXPECT_EQ(prefs->chosenRoleFolders().count("a|trash"), 0u);
    EXPECT_EQ(prefs->chosenRoleFolders().at("a|archive"), "Old");
    EXPECT_EQ(shown(section, Role::trash), std::nullopt);
    EXPECT_EQ(shown(section, Role::archive), "a/Old");

    // "Automatic" removes the entry.
    section.choose(Role::archive, std::nullopt);
    settle();
    EXPECT_TRUE(prefs->chosenRoleFolders().empty());
}

TEST_F(AccountFoldersTest, AChosenFolderTheServerNoLongerListsShowsAutomaticAndTheEntryStays)
{
    // "Gone" matches no folder of "a". The entry of "b" has the same role, and must not show in
    // the picker of "a".
    prefs->setChosenRoleFolders({{"a|sent", "Gone"}, {"b|sent", "Other"}});
    folders({makeFolder("a/Sent Items", "a", Role::custom)});
    AccountFoldersSection section(LibraryMail(store.get()).labels, "a");
    EXPECT_EQ(shown(section, Role::sent), std::nullopt);
    // Reading the pickers must not remove the entry.
    EXPECT_EQ(prefs->chosenRoleFolders().at("a|sent"), "Gone");
    AccountFoldersView view(LibraryMail(store.get()).labels, "a");
    EXPECT_EQ(view.picker(Role::sent)->currentText(), "Automatic");
}

TEST_F(AccountFoldersTest, PickingInThePopUpChoosesAndThePickersFollow)
{
    folders({makeFolder("a/Sent Items", "a", Role::custom), makeFolder("a/Sent", "a", Role::sent)});
    AccountFoldersView view(LibraryMail(store.get()).labels, "a");
    QComboBox *sent = view.picker(Role::sent);
    const int at = sent->findText("Sent Items");
    ASSERT_GT(at, 0);
    // In Qt, setCurrentIndex() does not emit activated(), which stands for a user's pick, so the
    // signal is sent by hand.
    sent->setCurrentIndex(at);
    emit sent->activated(at);
    // A choice makes the view replace its pickers. From here `sent` may point to a deleted box, so
    // it is only compared and never dereferenced, and the current picker is fetched anew.
    ASSERT_TRUE(waitUntil([&] { return view.picker(Role::sent) && view.picker(Role::sent) != sent; }));
    EXPECT_EQ(view.picker(Role::sent)->currentText(), "Sent Items");
    EXPECT_EQ(prefs->chosenRoleFolders().at("a|sent"), "Sent Items");
    EXPECT_EQ(store->directory().folder("a/Sent Items")->role, Role::sent);

    QComboBox *again = view.picker(Role::sent);
    // Item 0 is "Automatic", and picking it must remove the stored entry.
    again->setCurrentIndex(0);
    emit again->activated(0);
    ASSERT_TRUE(waitUntil([&] { return prefs->chosenRoleFolders().empty(); }));
}
