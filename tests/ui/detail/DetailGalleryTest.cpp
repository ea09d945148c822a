// Renders the detail pane to <build>/gallery for people to look at, light
// and dark: a single message and a summary of several selected messages.

#include "DetailFixture.h"

#include "core/AppearanceController.h"
#include "platform/appearance/DesktopAppearance.h"
#include "support/Gallery.h"
#include "ui/reading/DetailPane.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/reading/MessageWebViewPool.h"
#include "ui/reading/SingleMessageView.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

const char *kLetter = R"(<div>Hi Ann,</div><div><br></div>
<div>Thursday at ten works for me. I'll bring the printed drawings and the revised budget, so we can go
through the joints on sheet 4 together. The engineer's notes are in the shared folder.</div><div><br></div>
<div>If the site office is free we could walk over afterwards and look at the east abutment.</div>
<div><br></div><div>Maya</div><img src="https://cdn.northwind.example/logo.png" width=120 height=30>)";

class DetailGalleryTest : public DetailTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        DetailTest::SetUp();
        desktop = std::make_unique<FixedDesktopAppearance>();
        controller = std::make_unique<AppearanceController>(desktop.get());
        controller->setPreferences(prefs.get());
        prefs->setAppearance(GetParam() ? AppearanceMode::light : AppearanceMode::dark);
        controller->apply();
        QApplication::processEvents();
        MessageWebViewPool::shared().replenish();
    }
    void TearDown() override
    {
        prefs->setAppearance(AppearanceMode::light);
        controller->apply();
        controller.reset();
        desktop.reset();
        DetailTest::TearDown();
    }
    QString suffix() const { return GetParam() ? u8("-light") : u8("-dark"); }

    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> controller;
};

TEST_P(DetailGalleryTest, ASingleMessage)
{
    store->setGroupsConversations(false);
    const QString id = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.subject = u8("Re: Bridge drawings, revision C");
        f.from = MailAddress{u8("Maya Lindqvist"), u8("maya@northwind.example")};
        f.to = {MailAddress{u8("Ann Berg"), u8("a@example.com")}};
        f.cc = {MailAddress{u8("Tomás Herrera"), u8("tomas@herrera.example")}};
        f.html = u8(kLetter);
        f.body = u8("Thursday at ten works for me.");
        f.isBodyLoaded = true;
    });
    DetailHooks hooks;
    hooks.compose = [](DetailHooks::Compose, const QString &) {};
    hooks.openMovePalette = [](const QStringList &) {};
    hooks.fillLabels = [](QMenu *, const QStringList &) {};
    MessageDetail pane(store.get(), hooks);
    pane.resize(760, 620);
    select({id});
    pane.show();
    QApplication::processEvents();
    auto *card = qobject_cast<SingleMessageView *>(pane.page());
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->page());
    ASSERT_TRUE(waitUntil([&] { return card->page()->made().has_value(); }, 20s));
    spinFor(1500ms);
    EXPECT_TRUE(card->showsImageBanner());
    EXPECT_FALSE(renderToGallery(&pane, u8("detail-single") + suffix()).isEmpty());
}

TEST_P(DetailGalleryTest, ASummaryOfSeveralMessages)
{
    store->setGroupsConversations(false);
    QStringList ids;
    for (quint32 uid = 1; uid <= 4; ++uid)
        ids.append(add(u8("INBOX"), uid, [uid](MailMessageFields &f) { f.isUnread = uid % 2; }));
    MessageDetail pane(store.get());
    pane.resize(760, 520);
    select(ids);
    pane.show();
    QApplication::processEvents();
    ASSERT_EQ(pane.shown().key, u8("several"));
    spinFor(200ms);
    EXPECT_FALSE(renderToGallery(&pane, u8("detail-several") + suffix()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Looks, DetailGalleryTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "light" : "dark"; });

} // namespace
