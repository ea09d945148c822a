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
#include "ui/approvals/MCPPane.h"
#include "ui/approvals/MCPRequestCard.h"
#include "ui/approvals/MCPRequestCardModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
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
    EXPECT_EQ(*moving.contextLine(), "In User a");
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

TEST_F(ApprovalsTest, ANewRequestKeepsTheShownCardAndItsPlace)
{
    const auto first = save(MCPRequest::Update{{inbox[0].id()}, MCPRequest::Change::remove}, "Old newsletter.");
    approvals->handle();
    MCPApprovalWindow window(approvals.get(), store.get());
    auto *card = window.card();
    ASSERT_TRUE(card);
    card->makeReady();
    spinFor(1100ms); // a later creation time: it sorts after the shown one
    save(MCPRequest::Update{{inbox[1].id()}, MCPRequest::Change::spam}, "Looks like spam.");
    approvals->handle();
    ASSERT_EQ(approvals->waiting().size(), 2);
    // The user was looking at the first request: same card, still ready, now with the pager.
    EXPECT_EQ(window.card(), card);
    EXPECT_TRUE(card->isReady());
    QStringList texts;
    for (auto *l : card->findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("1 of 2 requests")) << texts.join(" | ").toStdString();
    // Answering it shows the next one, afresh.
    approvals->finish(first, MCPAnswer::Outcome::rejected, "");
    ASSERT_TRUE(window.card());
    EXPECT_NE(window.card()->request().id, first.id);
    EXPECT_FALSE(window.card()->isReady());
}

TEST_F(ApprovalsTest, SettingsPaneWritesWhatTheServerReads)
{
    defaults->remove("mcpEnabled");
    MCPFolder::addLog("Asked: archive 1 message", "Codex");
    MCPPane pane(*defaults, {{"a", "Work"}, {"b", "Home"}}, "/usr/bin/quillbox");
    int turnedOn = 0;
    pane.accessTurnedOn = [&] { ++turnedOn; };
    // Never stored: access off, drafts saved without asking, every account allowed.
    EXPECT_FALSE(pane.accessBox()->isChecked());
    EXPECT_TRUE(pane.draftsBox()->isChecked());
    ASSERT_EQ(pane.accountBoxes().size(), 2);
    EXPECT_TRUE(pane.accountBoxes()[1]->isChecked());
    EXPECT_FALSE(pane.accountBoxes()[1]->isEnabled());
    EXPECT_TRUE(pane.logText().contains("Codex · Asked: archive 1 message"));

    pane.accessBox()->click();
    EXPECT_EQ(defaults->boolStrict("mcpEnabled"), true);
    EXPECT_EQ(turnedOn, 1);
    pane.draftsBox()->click();
    EXPECT_EQ(defaults->boolStrict("mcpSavesDraftsWithoutAsking"), false);
    pane.accountBoxes()[1]->click();
    EXPECT_EQ(defaults->stringArray("mcpAccounts"), QStringList{"a"});
    // All accounts again is no list, so that accounts added later are allowed too.
    pane.accountBoxes()[1]->click();
    EXPECT_FALSE(defaults->contains("mcpAccounts"));
    pane.accessBox()->click();
    EXPECT_EQ(defaults->boolStrict("mcpEnabled"), false);
    EXPECT_EQ(turnedOn, 1);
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
    // The server's copy of the attached file, so that the draft builds and the buttons work.
    const QString copy = MCPFolder::requests() + "/files-1/0/plan.pdf";
    ASSERT_TRUE(MCPFolder::makePrivateFolder(QFileInfo(copy).absolutePath()));
    ASSERT_TRUE(MCPFolder::writeAtomically(copy, "%PDF-1.4"));
    send({copy});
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
        if (i == 0)
            ASSERT_TRUE(waitUntil([&] { return window.card()->primaryButton()->isEnabled(); }, 3s)) << "the draft builds";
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

TEST_P(ApprovalsGalleryTest, SettingsPane)
{
    MCPClient::setHomeForTests(root());
    MCPFolder::addLog("Asked: move 2 messages (waiting for approval)", "Claude Desktop");
    MCPFolder::addLog("Approved: move 2 messages (Done for 2 messages.)", "Claude Desktop");
    MCPPane pane(*defaults, {{"a", "a@example.com"}, {"b", "b@example.com"}}, "/usr/bin/quillbox");
    pane.resize(540, pane.sizeHint().height());
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&pane, "approvals-settings" + suffix())));
    MCPClient::setHomeForTests({});
}

INSTANTIATE_TEST_SUITE_P(Appearances, ApprovalsGalleryTest, ::testing::Values(true, false));

} // namespace
} // namespace qb::test
