// The assistant's panel in the application: the AI button's tip names the
// AI that answers and where to change it.
#include "AppTestSupport.h"

#include "ai/AIService.h"
#include "ai/AISettings.h"
#include "app/AppAssistant.h"

#include <QPushButton>

using namespace qb;
using namespace qb::test;

namespace {

class AssistantWiringTest : public ShellTest {};

} // namespace

TEST_F(AssistantWiringTest, TheAIButtonsTipSaysWhereTheAIIsChosen)
{
    AppState &s = makeState();
    const auto tipOf = [&] {
        std::unique_ptr<QWidget> panel(s.assistant().makePanel());
        auto *button = panel->findChild<QPushButton *>(QStringLiteral("aiProvider"));
        EXPECT_TRUE(button);
        return button ? std::pair(button->text(), button->toolTip()) : std::pair(QString(), QString());
    };
    const auto [name, tip] = tipOf();
    EXPECT_EQ(name, "QuillAI");
    EXPECT_TRUE(tip.contains(QString::fromUtf8("QuillAI, the app's own AI. Connect your own in Settings → AI"))) << tip.toStdString();

    if (s.aiService()->mode() != AIMode::byok && s.aiService()->mode() != AIMode::proxyWithBYOK)
        GTEST_SKIP() << "this build takes no key of the user's own";
    s.aiSettings()->setProvider(AIProvider::anthropic);
    ASSERT_TRUE(runTask(s.aiSettings()->setAPIKey(QStringLiteral("sk-ant-test"))));
    const auto [own, ownTip] = tipOf();
    EXPECT_EQ(own, "Claude");
    EXPECT_TRUE(ownTip.contains(QString::fromUtf8("Answered by your own AI. Change it in Settings → AI"))) << ownTip.toStdString();
}
