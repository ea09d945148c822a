/*
 * Runs PamOwnerAuthenticator with prompts that answer at once: none at all, a cancelled one and a
 * wrong password must each end in a refusal.
 */
#include "platform/applock/OwnerAuthenticator.h"
#include "support/TestSupport.h"

using namespace qb;
using qb::test::runTask;

namespace {

// Takes the password by value, so the coroutine keeps its own copy after the prompt's lambda has
// returned.
QCoro::Task<std::optional<QString>> answer(std::optional<QString> password)
{
    co_return password;
}

TEST(PamOwnerAuthenticator, CannotCheckWithoutAPrompt)
{
    PamOwnerAuthenticator pam(nullptr);
    EXPECT_FALSE(pam.canCheck());
    EXPECT_FALSE(runTask(pam.check("Unlock Quillbox")));
}

TEST(PamOwnerAuthenticator, CancelledPromptIsARefusal)
{
    QString askedWith;
    PamOwnerAuthenticator pam([&](QString reason) {
        askedWith = reason;
        return answer(std::nullopt);
    });
    EXPECT_FALSE(runTask(pam.check("Unlock Quillbox")));
    EXPECT_EQ(askedWith, QStringLiteral("Unlock Quillbox"));
}

TEST(PamOwnerAuthenticator, WrongPasswordIsRefused)
{
    PamOwnerAuthenticator pam([](QString) { return answer(QStringLiteral("certainly-not-the-password-\u00e9")); });
    if (!pam.canCheck())
        GTEST_SKIP() << "PAM cannot check passwords here";
    EXPECT_FALSE(PamOwnerAuthenticator::currentUser().isEmpty());
    // PAM may delay its answer to a wrong password, hence the explicit limit.
    EXPECT_FALSE(runTask(pam.check("Unlock Quillbox"), std::chrono::seconds(15)));
}

} // namespace
