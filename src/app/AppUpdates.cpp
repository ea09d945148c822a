// The software updates in the application: the update manager over the
// services' updater, the updater's dialogs, and What's New.
#include "app/AppInstall.h"

#include "app/AppServices.h"
#include "app/AppState.h"
#include "platform/base/StartTask.h"
#include "platform/updater/FeedUpdater.h"
#include "platform/userdefaults/UserDefaults.h"
#include "mail/settings/MailPreferences.h"
#include "ui/kit/PlainText.h"
#include "ui/updates/UpdateDialogs.h"
#include "ui/updates/UpdateManager.h"
#include "ui/updates/WhatsNew.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MainFrame.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>

namespace qb {

InstalledUpdates installUpdates(const AppInstall &in)
{
    AppServices &services = in.services;
    const WindowCommands::Held windows = in.windows.held();
    if (FeedUpdater *feed = services.ownUpdater.get()) {
        // After installing at once: the new program starts, this one quits.
        feed->restart = [windows, defaults = services.defaults] {
            // The new copy reads the settings as this one leaves them.
            if (defaults)
                defaults->flush();
            QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
            if (windows)
                windows->quit();
        };
    }
    const auto window = [windows]() -> QWidget * {
        QWidget *main = windows ? windows->mainWindow() : nullptr;
        return main ? main : QApplication::activeWindow();
    };
    InstalledUpdates updates;
    updates.dialogs = std::make_unique<UpdateDialogs>(window);
    if (services.updater)
        services.updater->setInterface(updates.dialogs.get());
    UpdateManager::Hooks hooks;
    hooks.bringToFront = windows.command(&WindowCommands::presentMainWindow);
    hooks.alert = [window](const QString &message, const QString &informative) {
        auto *box = new QMessageBox(QMessageBox::Information, QCoreApplication::translate("Updates", "Software Update"),
                                    message, QMessageBox::Ok, window());
        box->setInformativeText(informative);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        plainMessageBox(box);
        box->open();
    };
    const bool configured = !services.config.updatePublicKey.isEmpty();
    // A given updater starts even under a test runner; the own one never runs there.
    const bool starts = !AppConfig::isRunningTests() || services.updater;
    updates.manager = std::make_unique<UpdateManager>(configured, services.updater, starts, services.defaults, hooks);
    updates.whatsNew = std::make_unique<WhatsNewController>(services.config.name, services.config.version, services.config.siteHost,
                                                            services.preferences.get(), services.http);
    return updates;
}

void AppState::showWhatsNew()
{
    startTask(m_updates.whatsNew->showNotes());
}

} // namespace qb
