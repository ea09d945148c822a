/*
 * Gives each test a fresh chain of settings, preferences, mail store and appearance controller, in
 * which later objects are built on pointers or references to earlier ones. SetUp builds the chain
 * from the settings file upwards and TearDown takes it down in reverse, so that no object outlives
 * what it points to. Tests then fill the store through addAccounts and switch the look through
 * setScheme, which writes the preference before the controller applies it.
 */
#pragma once

#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/kit/AppTextSize.h"

#include <QApplication>
#include <memory>

namespace qb::test {

// A real mail store over settings in a temporary folder, with accounts of
// the given addresses (ids "a1", "a2", ...), and a real appearance
// controller so that views draw as a user's choice has them.
class WorkspacesTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(root() + "/defaults.json");
        prefs = std::make_unique<MailPreferences>(*defaults);
        store = std::make_unique<MailStore>(nullptr, prefs.get(), nullptr, nullptr);
        desktop = std::make_unique<FixedDesktopAppearance>();
        controller = std::make_unique<AppearanceController>(desktop.get());
        controller->setPreferences(prefs.get());
        // Comes last because it needs both the preferences and a controller already attached to
        // them.
        setScheme(ColorScheme::light);
    }
    void TearDown() override
    {
        // The text scale is reached through a static call and not held by the fixture, so a
        // changed scale would carry over into the next test.
        AppTextSize::current().setScale(1.0);
        setScheme(ColorScheme::light);
        controller.reset();
        desktop.reset();
        store.reset();
        prefs.reset();
        defaults.reset();
        TempPathsTest::TearDown();
    }
    void setScheme(ColorScheme scheme)
    {
        prefs->setAppearance(scheme == ColorScheme::dark ? AppearanceMode::dark : AppearanceMode::light);
        controller->apply();
        // Handles the events already queued by the change, so a test can look at its views as soon
        // as this returns.
        QApplication::processEvents();
    }
    static MailAccount account(const QString &id, const QString &address, const QString &name = {})
    {
        MailAccount a;
        a.id = id;
        a.address = address;
        a.name = name.isEmpty() ? address : name;
        a.kind = MailAccount::Kind::imap;
        return a;
    }
    void addAccounts(const QStringList &addresses)
    {
        QList<MailAccount> list;
        for (qsizetype i = 0; i < addresses.size(); ++i)
            list.append(account(QStringLiteral("a%1").arg(i + 1), addresses[i]));
        store->directoryChanges().setAccounts(list);
    }
    static Workspace workspace(const QString &id, const QString &name, const QStringList &accounts,
                               std::optional<QString> tint = std::nullopt)
    {
        Workspace w;
        w.id = id;
        w.name = name;
        w.accountIDs = accounts;
        w.tint = std::move(tint);
        return w;
    }

    // Declared in the order they are built: members die in reverse, so the order also holds where
    // TearDown did not get to its resets.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    std::unique_ptr<MailStore> store;
    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> controller;
};

} // namespace qb::test
