/*
 * Gives a test all that a settings pane works on, so it can build one pane, use its controls and
 * look at what was stored or asked. SetUp builds the objects from the bottom up and gathers them
 * in one SettingsContext, which pane() hands to makeSettingsPane. The callbacks in that context
 * write into the fixture's own fields: a test sets the answer before it acts and reads the
 * questions, messages and chosen tab afterwards. TearDown lets the objects go in the opposite
 * direction, users before what they use.
 */
#pragma once

#include "app/mail/LibraryMail.h"
#include "ai/AIService.h"
#include "ai/AISettings.h"
#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "platform/appearance/DesktopAppearance.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/kit/AppTextSize.h"
#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"

#include <QApplication>
#include <QCoreApplication>
#include <memory>

namespace qb::test {

// A real mail store and preferences over the program's standard user
// defaults in a temporary folder, the AI settings over a keyring in memory,
// and a context whose questions answer as the test says.
class SettingsTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        QCoreApplication::setApplicationName(QStringLiteral("Quillbox"));
        // Reset here and again in TearDown, so that settings one test stored don't reach the next.
        UserDefaults::resetStandard();
        defaults = &UserDefaults::standard();
        prefs = std::make_unique<MailPreferences>(*defaults);
        // The store keeps to the preferences through a raw pointer, so they are made before it and
        // released after it.
        store = std::make_unique<MailStore>(nullptr, prefs.get(), nullptr, nullptr);
        desktop = std::make_unique<FixedDesktopAppearance>();
        appearance = std::make_unique<AppearanceController>(desktop.get());
        appearance->setPreferences(prefs.get());
        secrets = std::make_shared<InMemorySecretStore>();
        aiSettings = std::make_shared<AISettings>(*defaults, *secrets, true);
        // Loading the key state is a task. It is run to its end here, before the service is built
        // on these settings.
        runTask(aiSettings->loadKeyState());
        aiService = std::make_shared<AIService>(AIMode::proxyWithBYOK, aiSettings, OnDeviceAI::platformDefault(),
                                                QStringLiteral("quillbox.example"));
        context.preferences = prefs.get();
        context.defaults = defaults;
        context.mail = LibraryMail(store.get()).settings;
        context.aiSettings = aiSettings;
        context.aiService = aiService;
        context.appearance = appearance.get();
        context.siteHost = QStringLiteral("quillbox.example");
        context.executablePath = QStringLiteral("/usr/bin/quillbox");
        context.appIconFile = root() + QStringLiteral("/icons/quillbox.png");
        // Reads the answer when the question is asked, not now, so a test can change it between
        // two questions. Each question is kept as "title | text".
        context.confirm = [this](QWidget *, const QString &title, const QString &text, const QString &, bool) {
            questions.append(title + QStringLiteral(" | ") + text);
            return answer;
        };
        context.tell = [this](QWidget *, const QString &title, const QString &text) {
            told.append(title + QStringLiteral(" | ") + text);
        };
        // No file dialog: the picture is taken as chosen.
        context.chooseRailPicture = [this](const QString &id) {
            railPictures.append(id);
            return true;
        };
        context.removeRailPicture = [](const QString &) {};
        context.tab = [this] { return tab; };
        context.setTab = [this](SettingsTab t) { tab = t; };
    }
    void TearDown() override
    {
        // The text scale is shared by the whole process, so a test that changed it would otherwise
        // alter the next one.
        AppTextSize::current().setScale(1.0);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QDialog"))
                w->deleteLater();
        QApplication::processEvents();
        // The order matters: appearance holds a raw pointer to desktop and to prefs, and store
        // holds one to prefs.
        aiService.reset();
        aiSettings.reset();
        appearance.reset();
        desktop.reset();
        store.reset();
        prefs.reset();
        UserDefaults::resetStandard();
        TempPathsTest::TearDown();
    }

    // An account without a name gets its address as the name, so the name is empty only if both
    // are.
    static MailAccount account(const QString &id, const QString &address, const QString &name = {})
    {
        MailAccount a;
        a.id = id;
        a.address = address;
        a.name = name.isEmpty() ? address : name;
        a.kind = MailAccount::Kind::imap;
        return a;
    }
    // Ids go by position: two addresses become "a1" and "a2", and a second call starts at "a1"
    // again.
    void addAccounts(const QStringList &addresses)
    {
        QList<MailAccount> list;
        for (qsizetype i = 0; i < addresses.size(); ++i)
            list.append(account(QStringLiteral("a%1").arg(i + 1), addresses[i]));
        store->directoryChanges().setAccounts(list);
    }
    // The caller owns the pane. One held in a local variable is gone before TearDown releases what
    // the context points to.
    std::unique_ptr<SettingsPane> pane(SettingsTab t)
    {
        std::unique_ptr<SettingsPane> p(makeSettingsPane(t, context));
        p->refresh();
        return p;
    }

    UserDefaults *defaults = nullptr;
    std::unique_ptr<MailPreferences> prefs;
    std::unique_ptr<MailStore> store;
    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> appearance;
    std::shared_ptr<InMemorySecretStore> secrets;
    std::shared_ptr<AISettings> aiSettings;
    std::shared_ptr<AIService> aiService;
    SettingsContext context;
    SettingsTab tab = SettingsTab::general;
    // What confirm returns. Questions are agreed to unless a test sets this to false.
    bool answer = true;
    QStringList questions;
    QStringList told;
    QStringList railPictures;
};

// The control of `pane` whose object name is `name`.
template<typename W>
W *control(QWidget *pane, const QString &name)
{
    // Searches all descendants and gives null when none has both this name and this type, so
    // callers check before using it.
    return pane->findChild<W *>(name);
}

} // namespace qb::test
