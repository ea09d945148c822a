// Renders the sidebar with two IMAP accounts, a Gmail account's labels, a
// nested folder tree, pinned folders and local labels, on a light and a
// dark frame, to <build>/gallery for people to look at; nothing is compared.

#include "SidebarFixture.h"

#include "core/PaletteChoices.h"
#include "platform/base/Error.h"
#include "support/Gallery.h"
#include "ui/kit/Palette.h"
#include "ui/sidebar/FolderNameSheet.h"
#include "ui/sidebar/MailSidebar.h"
#include "ui/sidebar/SidebarDelegate.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// The sidebar column as the window shows it: the frame's colour behind the tree.
class Column : public QWidget {
public:
    explicit Column(QWidget *content)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 14, 12, 12);
        content->setParent(this);
        layout->addWidget(content);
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

class SidebarGalleryTest : public SidebarTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        SidebarTest::SetUp();
        prefs->setSidebarTint(GetParam() ? SidebarTint::white : SidebarTint::graphite);
        PaletteChoices::shared().update(*prefs, GetParam() ? ColorScheme::light : ColorScheme::dark);
    }
    void TearDown() override
    {
        prefs->setSidebarTint(SidebarTint::graphite);
        PaletteChoices::shared().update(*prefs, ColorScheme::dark);
        SidebarTest::TearDown();
    }
    QString suffix() const { return GetParam() ? "-light" : "-dark"; }

    void fill()
    {
        prefs->setMailAccounts({makeAccount("a", "ann@work.example"), makeAccount("b", "ann@home.example"),
                                makeAccount("g", "ann.smith@gmail.com", MailAccount::Kind::gmail)});
        makeStore();
        store->setAccounts(prefs->mailAccounts());
        QList<MailFolder> folders;
        for (const QString &id : {QString("a"), QString("b"), QString("g")})
            folders << makeFolder(id + "/INBOX", id, MailFolder::Role::inbox) << makeFolder(id + "/Sent", id, MailFolder::Role::sent)
                    << makeFolder(id + "/Drafts", id, MailFolder::Role::drafts)
                    << makeFolder(id + "/Archive", id, MailFolder::Role::archive)
                    << makeFolder(id + "/Spam", id, MailFolder::Role::spam)
                    << makeFolder(id + "/Trash", id, MailFolder::Role::trash);
        folders << makeFolder("a/Projects", "a", MailFolder::Role::custom, "Projects")
                << makeFolder("a/Projects/Bridge", "a", MailFolder::Role::custom, "Projects/Bridge")
                << makeFolder("a/Projects/Bridge/Drawings", "a", MailFolder::Role::custom, "Projects/Bridge/Drawings")
                << makeFolder("a/Projects/Tunnel", "a", MailFolder::Role::custom, "Projects/Tunnel")
                << makeFolder("a/Clients/Acme", "a", MailFolder::Role::custom, "Clients/Acme")
                << makeFolder("g/Receipts", "g", MailFolder::Role::custom, "Receipts")
                << makeFolder("g/Travel", "g", MailFolder::Role::custom, "Travel");
        store->setFolders(folders);
        QList<MailMessage> mail;
        for (quint32 uid = 1; uid <= 12; ++uid)
            mail << makeMessage("a/INBOX", uid, "a");
        for (quint32 uid = 1; uid <= 3; ++uid)
            mail << makeMessage("b/INBOX", uid, "b") << makeMessage("a/Projects/Bridge", uid, "a");
        mail << makeMessage("g/INBOX", 1, "g") << makeMessage("g/Receipts", 2, "g");
        put(mail);
        store->labels().addLabel("Family", MailLabel::Tint::green);
        store->labels().addLabel("Work/Clients", MailLabel::Tint::orange);
        store->labels().addLabel("Work/Urgent", MailLabel::Tint::red);
        store->setGmailLabelTint(MailLabel::Tint::purple, "g/Receipts");
        prefs->setPinnedFolders({"a/Projects", "g/Receipts"});
        prefs->setAllInboxesUnfolded(true);
        store->setStatus("b", MailStore::AccountStatus::connecting());
        store->setStatus("g", MailStore::AccountStatus::failed("The server refused the password."));
    }
};

TEST_P(SidebarGalleryTest, TheSidebarWithAccountsFoldersAndLabels)
{
    fill();
    makeModel();
    model->toggleAccount("a");
    model->toggleAccount("g");
    store->selectMailbox(Mailbox::folder("a/Projects/Bridge"));
    auto *tree = new SidebarTree(model.get());
    Column column(tree);
    const QString path = renderToGallery(&column, "sidebar" + suffix());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_P(SidebarGalleryTest, TheFolderNameSheetWithAnError)
{
    FolderNameSheet sheet("New Folder in “Projects”", "Bridge", "Create", [](QString) -> QCoro::Task<void> {
        throw Error("A folder named “Bridge” already exists here.");
        co_return;
    });
    sheet.commit();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isWorking(); }));
    EXPECT_FALSE(sheet.errorText().isEmpty());
    const QString path = renderToGallery(&sheet, "sidebar-folder-sheet" + suffix());
    EXPECT_TRUE(QFileInfo::exists(path));
}

INSTANTIATE_TEST_SUITE_P(Frames, SidebarGalleryTest, ::testing::Values(true, false));
