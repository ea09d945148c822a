// The approval window and request card as the user meets them, and their
// pictures (send, move and deletion requests; the agent set-up rows) in
// light and dark.
#include "MCPFixture.h"
#include "core/AppearanceController.h"
#include "core/PaletteChoices.h"
#include "mcp/MCPApprovals.h"
#include "platform/appearance/DesktopAppearance.h"
#include "support/Gallery.h"
#include "ui/approvals/MCPAgentRows.h"
#include "ui/approvals/MCPRequestCard.h"
#include "ui/approvals/MCPRequestCardModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

namespace qb::test {
namespace {

class ApprovalsTest : public MCPTest {
protected:
    void SetUp() override
    {
        MCPTest::SetUp();
        fill();
        approvals = std::make_unique<MCPApprovals>(MCPApprovals::Host{[this] { return store.get(); }, {}, {}, {}});
    }
    void TearDown() override
    {
        approvals.reset();
        MCPTest::TearDown();
    }
    MCPRequest save(MCPRequest::Action action, const QString &reason, std::optional<QString> folder = {})
    {
        auto r = MCPRequest::make("claude-ai", std::move(action), reason);
        r.folderID = folder;
        MCPFolder::saveRequest(r);
        return r;
    }
    MCPRequest send(QStringList files = {})
    {
        MCPRequest::Compose c;
        c.to = {"Dee Park <dee@example.com>", "a@example.com"};
        c.subject = "Friday";
        c.body = "Hi Dee,\n\nSee https://docs.example.org/plan and https://docs.example.org/plan again.\nThanks";
        if (!files.isEmpty())
            c.files = files;
        return save(MCPRequest::Send{c}, "You asked me to confirm Friday with Dee.");
    }
    std::unique_ptr<MCPApprovals> approvals;
};

TEST_F(ApprovalsTest, CardTellsWhatWouldHappenAndNamesAttachedFiles)
{
    const auto r = send({"/x/files-1/0/plan.pdf", "/x/files-1/1/budget.xlsx"});
    MCPRequestCardModel model(r, store.get());
    EXPECT_EQ(model.headline(), "Claude Desktop wants to send an email");
    EXPECT_EQ(model.primaryTitle(), "Send");
    const auto facts = model.facts();
    ASSERT_EQ(facts.size(), 4);
    EXPECT_EQ(facts[0].mark, "New address");
    EXPECT_EQ(facts[1].value, "docs.example.org");
    EXPECT_EQ(facts[1].mark, "2 links");
    EXPECT_EQ(facts[3].label, "Attachments");
    EXPECT_EQ(facts[3].value, "plan.pdf, budget.xlsx");
    EXPECT_EQ(facts[3].mark, "2 files");
    EXPECT_EQ(facts[3].tone, MCPRequestCardModel::Mark::caution);

    const auto move = save(MCPRequest::Update{{inbox[0].id(), inbox[1].id(), "gone"}, MCPRequest::Change::move}, "Tidy",
                           QString("a/Archive"));
    MCPRequestCardModel moving(move, store.get());
    EXPECT_EQ(moving.headline(), "Claude Desktop wants to move 3 messages to Archive");
    EXPECT_EQ(moving.messageRows().size(), 2);
    EXPECT_EQ(*moving.contextLine(), "In a@example.com");
}

TEST_F(ApprovalsTest, ButtonsWaitASecondAndTurnDownAnswersAtOnce)
{
    const auto r = save(MCPRequest::Update{{inbox[0].id()}, MCPRequest::Change::remove}, "Old newsletter.");
    approvals->handle();
    ASSERT_EQ(approvals->waiting().size(), 1);
    MCPApprovalWindow window(approvals.get(), store.get());
    auto *card = window.card();
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->primaryButton()->isEnabled());
    card->primaryButton()->click();
    EXPECT_FALSE(MCPFolder::loadAnswer(r.id));
    ASSERT_TRUE(waitUntil([&] { return card->isReady(); }, 3s));
    EXPECT_TRUE(card->primaryButton()->isEnabled());
    QPushButton *turnDown = nullptr;
    for (auto *b : card->findChildren<QPushButton *>())
        if (b->text() == "Turn Down")
            turnDown = b;
    ASSERT_TRUE(turnDown);
    turnDown->click();
    const auto answer = MCPFolder::loadAnswer(r.id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, MCPAnswer::Outcome::rejected);
    EXPECT_TRUE(approvals->waiting().isEmpty());
}

class ApprovalsGalleryTest : public ApprovalsTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ApprovalsTest::SetUp();
        desktop = std::make_unique<FixedDesktopAppearance>();
        controller = std::make_unique<AppearanceController>(desktop.get());
        controller->setPreferences(prefs.get());
        prefs->setAppearance(GetParam() ? AppearanceMode::light : AppearanceMode::dark);
        controller->apply();
        PaletteChoices::shared().update(*prefs, GetParam() ? ColorScheme::light : ColorScheme::dark);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        prefs->setAppearance(AppearanceMode::light);
        controller->apply();
        PaletteChoices::shared().update(*prefs, ColorScheme::dark);
        controller.reset();
        desktop.reset();
        ApprovalsTest::TearDown();
    }
    QString suffix() const { return GetParam() ? "-light" : "-dark"; }
    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> controller;
};

TEST_P(ApprovalsGalleryTest, WindowWithSendMoveAndDeletion)
{
    send({MCPFolder::requests() + "/files-1/0/plan.pdf"});
    spinFor(1100ms); // keep the order by creation time
    save(MCPRequest::Update{{inbox[0].id(), inbox[1].id()}, MCPRequest::Change::move},
         "These are done; you file finished reports in Archive.", QString("a/Archive"));
    spinFor(1100ms);
    save(MCPRequest::Update{{other[0].id()}, MCPRequest::Change::remove}, "You asked me to clear old lunch invitations.");
    approvals->handle();
    ASSERT_EQ(approvals->waiting().size(), 3);
    MCPApprovalWindow window(approvals.get(), store.get());
    const char *names[] = {"approvals-send", "approvals-move", "approvals-delete"};
    for (int i = 0; i < 3; ++i) {
        window.showRequest(i);
        ASSERT_TRUE(window.card());
        window.card()->makeReady();
        spinFor(100ms);
        window.adjustSize();
        EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, names[i] + suffix())));
    }
}

TEST_P(ApprovalsGalleryTest, AgentSetUpRows)
{
    MCPClient::setHomeForTests(root());
    QDir().mkpath(root() + "/.cursor");
    QFile cursor(root() + "/.cursor/mcp.json");
    ASSERT_TRUE(cursor.open(QIODevice::WriteOnly));
    cursor.write(R"({"mcpServers": {"quillbox": {"command": "/usr/bin/quillbox", "args": ["--mcp"]}}})");
    cursor.close();
    MCPAgentRows rows("/usr/bin/quillbox");
    rows.resize(520, rows.sizeHint().height());
    EXPECT_EQ(rows.statusText(MCPClient::Kind::cursor), "Set up");
    EXPECT_EQ(rows.statusText(MCPClient::Kind::codex), "Not set up");
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&rows, "approvals-agents" + suffix())));
    MCPClient::setHomeForTests({});
}

INSTANTIATE_TEST_SUITE_P(Appearances, ApprovalsGalleryTest, ::testing::Values(true, false));

} // namespace
} // namespace qb::test
