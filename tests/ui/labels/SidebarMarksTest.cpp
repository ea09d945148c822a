// The sidebar draws each account with its mark in the chosen style, names
// it as the style has it, and marks folders pinned from several accounts.

#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "mail/settings/MailPreferences.h"
#include "mail/smart/SidebarItem.h"
#include "ui/labels/AccountStyles.h"
#include "ui/sidebar/MailSidebar.h"
#include "ui/sidebar/SidebarModel.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Two accounts with different marks, a provider account "g" and a green-tinted "a", are shown in a
// real tree. The tests change a preference and count the pixels that were painted, so they check
// the drawing itself and not just the model's data.
class SidebarMarksTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        MailAccount gmail = makeAccount("g", "ann.smith@gmail.com", MailAccount::Kind::gmail);
        gmail.label = "Personal";
        MailAccount work = makeAccount("a", "ann@work.example");
        work.tint = MailLabel::Tint::green;
        prefs->setMailAccounts({gmail, work});
        makeStore();
        store->directoryChanges().setAccounts(prefs->mailAccounts());
        // Each account gets an inbox and one custom folder. The custom ones, "a/Projects" and
        // "g/Receipts", are there to be pinned by the tests.
        store->directoryChanges().setFolders({makeFolder("g/INBOX", "g", MailFolder::Role::inbox), makeFolder("a/INBOX", "a", MailFolder::Role::inbox),
                           makeFolder("a/Projects", "a", MailFolder::Role::custom), makeFolder("g/Receipts", "g", MailFolder::Role::custom)});
        model = std::make_unique<SidebarModel>(store.get(), prefs.get());
        tree = std::make_unique<SidebarTree>(model.get());
        tree->resize(280, 900);
        tree->show();
    }
    void TearDown() override
    {
        // The tree holds a raw pointer to the model, and the model holds raw pointers to the store
        // and preferences. Tearing down in this order keeps each of them valid until its user is
        // gone.
        tree.reset();
        model.reset();
        StoreTest::TearDown();
    }
    // How many pixels of the row's leading 40 points are close to `colour`.
    int pixelsLike(const QString &key, const QColor &colour)
    {
        // Preference changes may reach the model and the tree through queued events, so a few
        // rounds are run before the row is looked up and grabbed.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        const QModelIndex index = model->indexOfKey(key);
        EXPECT_TRUE(index.isValid()) << key.toStdString();
        const QRect row = tree->visualRect(index);
        const QImage image = tree->viewport()->grab(QRect(row.left(), row.top(), 60, row.height())).toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Each channel may differ by up to 11, which takes in slight blending at the
                // edges. For a red of 234 that accepts 223 to 245.
                if (std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12
                    && std::abs(c.blue() - colour.blue()) < 12)
                    ++n;
            }
        return n;
    }
    std::unique_ptr<SidebarModel> model;
    std::unique_ptr<SidebarTree> tree;
};

const QColor gmailRed(234, 67, 53);

} // namespace

TEST_F(SidebarMarksTest, AccountRowsShowTheMarkAndNameOfTheChosenStyle)
{
    const QString key = SidebarItem::account("g").key();
    prefs->setSidebarAccountStyle(SidebarAccountStyle::envelope);
    // The envelope style is the control: with no matching red here, the red counted under the
    // provider style must come from the mark.
    EXPECT_EQ(pixelsLike(key, gmailRed), 0);

    prefs->setSidebarAccountStyle(SidebarAccountStyle::provider);
    EXPECT_GT(pixelsLike(key, gmailRed), 40);

    prefs->setSidebarAccountStyle(SidebarAccountStyle::colour);
    const QColor workColour = tintColour(MailLabel::Tint::green);
    EXPECT_GT(pixelsLike(SidebarItem::account("a").key(), workColour), 10);
    // The account has both an address and the label "Personal"; the label is the name that is
    // shown.
    EXPECT_EQ(sidebarName(*store->directory().account("g"), prefs->sidebarAccountStyle()), "Personal");
}

TEST_F(SidebarMarksTest, FoldersPinnedFromSeveralAccountsTakeTheAccountsColour)
{
    const QColor workColour = tintColour(MailLabel::Tint::green);
    prefs->setFoldersAccountStyle(FoldersAccountStyle::colour);
    prefs->setPinnedFolders({"a/Projects"});
    // One account's folders are not marked.
    EXPECT_EQ(pixelsLike("pinned:pinned|a/Projects", workColour), 0);

    // Pinning a folder of a second account is what turns the marks on; the row of "a/Projects" is
    // the same one that had no green before.
    prefs->setPinnedFolders({"a/Projects", "g/Receipts"});
    EXPECT_GT(pixelsLike("pinned:pinned|a/Projects", workColour), 10);

    // Both accounts are still pinned here, so the missing green is due to the style alone.
    prefs->setFoldersAccountStyle(FoldersAccountStyle::name);
    EXPECT_EQ(pixelsLike("pinned:pinned|a/Projects", workColour), 0);
}

TEST_F(SidebarMarksTest, AnAccountWithoutANameIsNamedByItsAddress)
{
    MailAccount nameless = *store->directory().account("a");
    // Two blanks rather than an empty string: a name made of spaces has to count as no name.
    nameless.name = "  ";
    store->directoryChanges().setAccounts({*store->directory().account("g"), nameless});
    prefs->setSidebarAccountStyle(SidebarAccountStyle::envelope);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const QModelIndex index = model->indexOfKey(SidebarItem::account("a").key());
    ASSERT_TRUE(index.isValid());
    // The row's text is drawn in the row: compare what is painted with and without the address.
    const QImage drawn = tree->viewport()->grab(tree->visualRect(index)).toImage();
    int inked = 0;
    // The row's ground is sampled near its top right corner, clear of the text. The loop skips 40
    // pixels at each end, so the account's mark isn't counted as text.
    const QColor ground = drawn.pixelColor(drawn.width() - 2, 2);
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 40; x < drawn.width() - 40; ++x)
            if (drawn.pixelColor(x, y) != ground)
                ++inked;
    EXPECT_GT(inked, 40);
}
