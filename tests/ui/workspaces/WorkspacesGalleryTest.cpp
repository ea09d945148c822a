// Renders the workspace tab strip in light and dark to <build>/gallery for
// people to look at; nothing is compared.
#include "WorkspacesTestSupport.h"
#include "mail/store/StoredMessages.h"
#include "support/Gallery.h"
#include "ui/kit/Palette.h"
#include "ui/workspaces/WaitingNotice.h"
#include "ui/workspaces/WorkspaceBadge.h"
#include "ui/workspaces/WorkspaceEditor.h"
#include "app/mail/LibraryMail.h"
#include "ui/workspaces/WorkspaceTabs.h"
#include "mail/store/FollowUps.h"
#include "mail/store/Workspaces.h"
#include "mail/store/DirectoryChanges.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// The window's frame colour behind the strip, as the frame paints it.
class Ground : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The colour is resolved while painting and against this widget, so the same class serves
        // both schemes.
        p.fillRect(rect(), ChoiceColors::frameColor().resolve(this));
    }
};

} // namespace

// Runs every test once per colour scheme. Each sets the scheme before it builds a widget, fills
// the store with what the picture needs, renders, and then checks just that the file exists.
class WorkspacesGalleryTest : public WorkspacesTest, public ::testing::WithParamInterface<ColorScheme> {
protected:
    // Keeps the two runs apart; without it the second scheme would overwrite the first one's
    // picture.
    QString suffix() const { return GetParam() == ColorScheme::dark ? "-dark" : "-light"; }
};

TEST_P(WorkspacesGalleryTest, TabStrip)
{
    setScheme(GetParam());
    addAccounts({"work@example.com", "home@example.com", "club@example.com", "loose@example.com"});
    Workspace home = workspace("w2", "Home", {"a2"}, "green");
    home.icon = QStringLiteral("home-01");
    // Three of the four accounts are placed and a4 stays loose. With w1 switched on next, the
    // unread message in a3 is out of view, so the Chess club tab has an arrival to show.
    prefs->setWorkspaces({workspace("w1", "Work", {"a1"}, "blue"), home, workspace("w3", "Chess club", {"a3"}, "purple")});
    store->workspaces().switchWorkspace(QStringLiteral("w1"), false);
    MailMessageFields f(QStringLiteral("m1"), QStringLiteral("a3"));
    f.folderID = QStringLiteral("a3|INBOX");
    f.isUnread = true;
    store->changeMessages({}, [&](StoredMessages &messages) { messages.append(MailMessage(std::move(f))); });
    store->workspaces().noteArrivedElsewhere({QStringLiteral("m1")}, QStringLiteral("a3"));

    Ground ground;
    auto *column = new QVBoxLayout(&ground);
    column->setContentsMargins(10, 0, 10, 0);
    // The strip is a child of ground and is deleted with it.
    auto *strip = new WorkspaceTabs(LibraryMail(store.get()).workspaces, {}, &ground);
    column->addWidget(strip);
    // The column has no vertical margins, so the strip's own height is enough for the ground.
    ground.resize(640, strip->sizeHint().height());
    const QString path = renderToGallery(&ground, "workspace-tabs" + suffix());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_P(WorkspacesGalleryTest, Badges)
{
    setScheme(GetParam());
    Ground ground;
    auto *row = new QHBoxLayout(&ground);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    // The first mark has no icon and so shows its letter. The last has an icon but an empty name.
    const QList<QPair<QString, std::optional<QString>>> marks{
        {"Work", std::nullopt}, {"Home", "home-01"}, {"Travel", "airplane-01"}, {"Money", "coins-dollar"}, {"", "rocket-01"}};
    // Read with the same index as marks, so it needs at least as many entries.
    const QStringList tints{"orange", "blue", "purple", "red", "green"};
    // Serves as a number and as a flag: the first pass draws the badges at 34, the second draws
    // them flat at 16, all in one row.
    for (int flat = 0; flat < 2; ++flat)
        for (qsizetype i = 0; i < marks.size(); ++i) {
            Workspace w = workspace(QStringLiteral("b%1").arg(i), marks[i].first, {}, tints[i]);
            w.icon = marks[i].second;
            auto *badge = new WorkspaceBadgeView(flat ? 16 : 34, flat, &ground);
            badge->setWorkspace(w);
            row->addWidget(badge, 0, Qt::AlignVCenter);
        }
    const QString path = renderToGallery(&ground, "workspace-badges" + suffix());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_P(WorkspacesGalleryTest, EditorSheets)
{
    setScheme(GetParam());
    QList<MailAccount> accounts{account("a1", "ann@work.example", "Ann at Work"), account("a2", "ann@home.example"),
                                account("a3", "chess@club.example", "Chess Club")};
    // The accounts are set directly because the sheets should show particular names and addresses.
    store->directoryChanges().setAccounts(accounts);
    WorkspaceEditor created(LibraryMail(store.get()).workspaces, std::nullopt);
    created.nameField()->setText(QStringLiteral("Clients"));
    // QLineEdit's setText doesn't emit textEdited, so the model is given the name as well and the
    // sheet is right whichever signal the editor listens to.
    created.model().setName(QStringLiteral("Clients"));
    created.model().setChosen(QStringLiteral("a1"), true);
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&created, "workspace-editor-new" + suffix())));

    Workspace home = workspace("w2", "Home", {"a2"}, "green");
    home.icon = QStringLiteral("home-01");
    // Stored first, so the editor opens on a workspace that the store holds.
    prefs->setWorkspaces({home});
    WorkspaceEditor edited(LibraryMail(store.get()).workspaces, home);
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&edited, "workspace-editor-edit" + suffix())));
    // Made without a parent, so the test owns the picker. Being declared after the editor, it is
    // destroyed before it.
    std::unique_ptr<QWidget> picker(edited.makeMarkPicker(nullptr, [] {}));
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(picker.get(), "workspace-mark-picker" + suffix())));
}

TEST_P(WorkspacesGalleryTest, WaitingNotice)
{
    setScheme(GetParam());
    addAccounts({"me@example.com"});
    MailMessageFields f(QStringLiteral("m1"), QStringLiteral("a1"));
    f.folderID = QStringLiteral("a1|Sent");
    f.messageID = QStringLiteral("<s@example.com>");
    store->changeMessages({}, [&](StoredMessages &messages) { messages.append(MailMessage(std::move(f))); });
    FollowUp due;
    due.accountID = QStringLiteral("a1");
    // The record names the message by account and message ID, not by m1. Both have to equal the
    // fields above, or the record wouldn't belong to the message the notice is given.
    due.messageID = QStringLiteral("<s@example.com>");
    due.to = {MailAddress(QStringLiteral("Bob Stone"), QStringLiteral("bob@example.com"))};
    // 3 * 86400 seconds back is three days ago. The reminder time is now and isDue is set by hand,
    // so the test needn't wait for anything to fall due.
    due.sentAt = Date::fromSecondsSince1970(Date::now().secondsSince1970() - 3 * 86400);
    due.remindAt = Date::now();
    due.isDue = true;
    store->followUps().setRecords({due});
    Ground ground;
    auto *column = new QVBoxLayout(&ground);
    column->setContentsMargins(12, 8, 12, 8);
    column->addWidget(new WaitingNotice(LibraryMail(store.get()).workspaces, QStringLiteral("m1"), &ground));
    ground.resize(560, 40);
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&ground, "waiting-notice" + suffix())));
}

// Four tests with two schemes make eight runs. The names carry no dash, unlike the file suffix,
// because GoogleTest accepts just letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Appearances, WorkspacesGalleryTest, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });
