// The application state's updates: the update manager over the feed
// updater (or the one the surroundings give), the updater's dialogs, and
// What's New.
#include "app/AppState.h"

#include "settings/PreferencesStore.h"
#include "platform/updater/FeedUpdater.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/updates/UpdateDialogs.h"
#include "ui/updates/UpdateManager.h"
#include "ui/updates/WhatsNew.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MainFrame.h"
#include "ui/kit/PlainText.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>

namespace qb {

void AppState::setUpUpdates(Updater *given)
{
    const bool configured = !m_services->config.updatePublicKey.isEmpty();
    const bool starts = !AppConfig::isRunningTests();
    Updater *updater = given;
    if (!updater && configured && starts) {
        FeedUpdater::Config c;
        c.siteHost = m_services->config.siteHost;
        c.publicKey = m_services->config.updatePublicKey;
        c.runningVersion = m_services->config.version;
        c.program = QCoreApplication::applicationFilePath();
        c.http = m_services->http;
        c.defaults = m_services->defaults;
        c.packaged = FeedUpdater::isPackaged(c.program);
        auto feed = std::make_unique<FeedUpdater>(c);
        QPointer<AppState> weak(this);
        // After installing at once: the new program starts, this one quits.
        feed->restart = [weak, defaults = m_services->defaults] {
            // The new copy reads the settings as this one leaves them.
            if (defaults)
                defaults->flush();
            QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
            if (weak)
                weak->quit();
        };
        updater = feed.get();
        m_ownUpdater = std::move(feed);
    }
    QPointer<AppState> weak(this);
    const auto window = [weak]() -> QWidget * {
        return weak && weak->m_frame ? static_cast<QWidget *>(weak->m_frame->mainWindow()) : QApplication::activeWindow();
    };
    m_updateDialogs = std::make_unique<UpdateDialogs>(window);
    if (updater)
        updater->setInterface(m_updateDialogs.get());
    UpdateManager::Hooks hooks;
    hooks.bringToFront = [weak] {
        if (weak)
            weak->presentMainWindow();
    };
    hooks.alert = [window](const QString &message, const QString &informative) {
        auto *box = new QMessageBox(QMessageBox::Information, QCoreApplication::translate("Updates", "Software Update"),
                                    message, QMessageBox::Ok, window());
        box->setInformativeText(informative);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        plainMessageBox(box);
        box->open();
    };
    m_updates = std::make_unique<UpdateManager>(configured, updater, starts || given, m_services->defaults, hooks);
}

void AppState::setUpWhatsNew()
{
    m_whatsNew = std::make_unique<WhatsNewController>(m_services->config.name, m_services->config.version, m_services->config.siteHost,
                                                      m_services->preferences.get(), m_services->http);
}

} // namespace qb
