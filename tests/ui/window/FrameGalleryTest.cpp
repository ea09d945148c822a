// Renders the main window at its three arrangements, in light and dark, to
// <build>/gallery for people to look at.
#include "FrameFakes.h"

#include "support/Gallery.h"
#include "ui/window/MailView.h"
#include "ui/window/MailWindow.h"

#include <QApplication>

using namespace qb;
using namespace qb::test;

namespace {

class FrameGalleryTest : public FrameTest, public ::testing::WithParamInterface<ColorScheme> {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        prefs->setAppearance(GetParam() == ColorScheme::dark ? AppearanceMode::dark : AppearanceMode::light);
        appearance->apply();
    }
    QString suffix() const { return GetParam() == ColorScheme::dark ? "-dark" : "-light"; }

    void render(const QString &name, QSize size, MailViewModel::Arrangement expected)
    {
        std::unique_ptr<MailWindow> window(WindowSurface::makeWindow(context, defaults.get()));
        window->resize(size);
        auto *root = qobject_cast<MainWindowView *>(window->centralWidget());
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->mailView(), nullptr);
        EXPECT_EQ(root->mailView()->model().arrangement(), expected);
        const QString path = renderToGallery(window.get(), "window-" + name + suffix());
        EXPECT_FALSE(path.isEmpty());
    }
};

} // namespace

TEST_P(FrameGalleryTest, NoAccounts)
{
    render("no-accounts", {1120, 720}, MailViewModel::Arrangement::noAccounts);
}

TEST_P(FrameGalleryTest, Compact)
{
    withAccounts(2);
    prefs->setCompactMode(true);
    render("compact", {1120, 720}, MailViewModel::Arrangement::compact);
}

TEST_P(FrameGalleryTest, Full)
{
    QList<MailAccount> list{makeAccount("work", "ada@work.example"), makeAccount("home", "ada@gmail.com", "imap.gmail.com"),
                            makeAccount("club", "ada@fastmail.com", "imap.fastmail.com")};
    for (const auto &a : list)
        mail.inboxes.insert(a.id, "inbox-" + a.id);
    mail.setAccounts(list);
    prefs->setRailShowsEachAccount(true);
    counters.folders.insert("inbox-work", 12);
    counters.folders.insert("inbox-home", 3);
    counters.allInboxes = 15;
    render("full", {1280, 800}, MailViewModel::Arrangement::full);
}

INSTANTIATE_TEST_SUITE_P(Appearances, FrameGalleryTest, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });
