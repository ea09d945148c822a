#include "AppTestSupport.h"
#include "app/AppServices.h"
#include "mail/service/ImapMailService.h"
#include "organizer/Organizer.h"
#include "settings/PreferencesStore.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace qb::test {

using AppServicesTest = ShellTest;

TEST_F(AppServicesTest, MadeAloneTheyShowNothingAndShareWhatTheyWereGiven)
{
    AppServices services({AppConfig{}, defaults.get(), secrets, nullptr, nullptr});
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_EQ(services.secrets, secrets);
    ASSERT_TRUE(services.http);
    EXPECT_EQ(services.mailService->transport, services.http);
    EXPECT_EQ(services.mailService->remoteIDs, services.remoteIDs);
    EXPECT_EQ(services.templateFiles, services.organizer->templateFiles());
    // The mail service reads the preferences over the given defaults.
    services.preferences->setUsesGraphAPI(false);
    EXPECT_FALSE(services.mailService->usesGraphAPI());
    EXPECT_FALSE(PreferencesStore(*defaults).usesGraphAPI());
}

TEST_F(AppServicesTest, TheStateAnswersWithItsServices)
{
    auto &s = makeState();
    EXPECT_EQ(&s.preferences(), s.services().preferences.get());
    EXPECT_EQ(&s.mailService(), s.services().mailService.get());
    EXPECT_EQ(&s.organizer(), s.services().organizer.get());
    EXPECT_EQ(s.aiSettings(), s.services().aiSettings);
    EXPECT_EQ(s.secrets(), secrets);
}

} // namespace qb::test
