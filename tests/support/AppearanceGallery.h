#pragma once

#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "platform/appearance/DesktopAppearance.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <memory>

namespace qb::test {

// A gallery fixture run once light and once dark: its own settings in a
// scratch folder, the appearance applied, and picture names that say which.
class AppearanceGalleryTest : public TempPathsTest, public ::testing::WithParamInterface<ColorScheme> {
protected:
    explicit AppearanceGalleryTest(QString prefix) : m_prefix(std::move(prefix)) {}
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(root()).filePath(QStringLiteral("d.json")));
        prefs = std::make_unique<MailPreferences>(*defaults);
        appearance = std::make_unique<AppearanceController>(&desktop);
        appearance->setPreferences(prefs.get());
        prefs->setAppearance(GetParam() == ColorScheme::dark ? AppearanceMode::dark : AppearanceMode::light);
        appearance->apply();
    }
    QString name(const QString &what) const
    {
        return m_prefix + QLatin1Char('-') + what + (GetParam() == ColorScheme::dark ? "-dark" : "-light");
    }
    FixedDesktopAppearance desktop;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    std::unique_ptr<AppearanceController> appearance;

private:
    QString m_prefix;
};

} // namespace qb::test
