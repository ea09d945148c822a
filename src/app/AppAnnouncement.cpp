// The maker's announcement: asked for once a launch, shown once the first run
// is done and the app is unlocked.
#include "app/AnnouncementAlert.h"
#include "app/AppServices.h"
#include "app/AppState.h"
#include "app/MainWindowSurface.h"
#include "core/Announcement.h"
#include "core/AppLock.h"
#include "mail/settings/MailPreferences.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace qb {

QMessageBox *makeAnnouncementAlert(const Announcement &announcement, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(announcement.title);
    box->setInformativeText(announcement.text);
    box->setStandardButtons(QMessageBox::Ok);
    // The informative label does not follow setTextFormat; no label may read markup.
    for (auto *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    return box;
}

QCoro::Task<void> AppState::announceAfterLaunch()
{
    QPointer<AppState> self(this);
    const auto due = co_await Announcement::fetch(m_services->config.siteHost, *m_services->defaults, *m_services->http);
    if (!self || !due)
        co_return;
    presentAnnouncement(*due);
}

void AppState::presentAnnouncement(const Announcement &announcement)
{
    // Waits for the first run's end and the unlock as they happen, rather
    // than looking again every few seconds.
    auto waiting = std::make_shared<QList<QMetaObject::Connection>>();
    auto tryNow = [this, announcement, waiting] {
        if (waiting->isEmpty() || !preferences().hasCompletedOnboarding() || lock().isLocked())
            return;
        for (const auto &c : std::exchange(*waiting, {}))
            disconnect(c);
        QTimer::singleShot(std::chrono::seconds(1), this, [this, announcement] {
            Announcement::markSeen(announcement.id, *m_services->defaults);
            QWidget *over = nullptr;
            for (MainWindowSurface *surface : surfaces())
                if (surface->window() && surface->window()->isVisible()) {
                    over = surface->window();
                    break;
                }
            QMessageBox *box = makeAnnouncementAlert(announcement, over);
            box->setAttribute(Qt::WA_DeleteOnClose);
            // A sheet on the first mail window, or over the whole app without one.
            box->setWindowModality(over ? Qt::WindowModal : Qt::ApplicationModal);
            box->open();
        });
    };
    waiting->append(connect(&preferences(), &PreferencesStore::settingChanged, this, [tryNow](const QString &name) {
        if (name == QLatin1String("hasCompletedOnboarding"))
            tryNow();
    }));
    waiting->append(connect(&lock(), &AppLock::isLockedChanged, this, tryNow));
    tryNow();
}

} // namespace qb
