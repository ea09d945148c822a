#pragma once

#include "core/SettingOptions.h"
#include "mail/store/MailNotifier.h"
#include "core/SoundChoice.h"
#include "notch/NotchRecords.h"
#include "platform/notifications/NotificationTypes.h"
#include "mail/codes/LoginCodeArrival.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class DoNotDisturb;
class LoginCodeScanner;
class NotchAlerts;
class SystemMailNotifier;

// The store's one notifier: decides for each announcement whether new mail
// goes to the top panel, to the desktop's notifications (which it posts
// through the system notifier), to both or nowhere, how its sound plays, and
// hands a code found in it to the panel. The panel is
// used only while the program is not in front and nothing keeps it quiet
// (the program's lock, a locked screen, no screen, the desktop's
// do-not-disturb). GUI thread.
class NewMailAlerts : public QObject, public MailNotifier {
    Q_OBJECT
public:
    // `isInFront`: whether the program is in front, when the panel stays
    // closed and the notifications of new mail show nowhere; `system` asks
    // it here.
    NewMailAlerts(SystemMailNotifier *system, NotchAlerts *notch, std::function<bool()> isInFront, QObject *parent = nullptr);
    ~NewMailAlerts() override;

    // The settings and the program's state, read on every decision.
    std::function<NewMailAlertStyle()> style = [] { return NewMailAlertStyle::notch; };
    std::function<bool()> playsSounds = [] { return true; };
    std::function<bool()> announcesLoginCodes = [] { return true; };
    std::function<bool()> isAppLocked = [] { return false; };
    // Why the screen can't show the panel ("locked", "no screen"), or none.
    std::function<std::optional<QString>()> screenReason;
    // The choice for new mail, and the player of what the program plays itself.
    std::function<SoundChoice()> newMailSound = [] { return SoundChoice::notificationDefault(); };
    std::function<void(const SoundChoice &)> play;
    // Where an own sound's bytes are (a resource), and the user's sounds
    // folder that the notification service can read them from.
    std::function<QString(const QString &name)> soundResource;
    QString soundsFolder;
    // The desktop's do-not-disturb switch, read after every announcement.
    std::shared_ptr<DoNotDisturb> doNotDisturb;

    // MailNotifier
    QCoro::Task<void> requestPermission() override;
    void notifyNewMail(const QList<MailMessage> &messages, const MailAccount &account) override;
    void withdraw(const QHash<QString, QString> &unread, const QSet<QString> &folders) override;
    void notifyMessage(const MailMessage &message, const MailAccount &account) override;
    void remindNoReply(const MailMessage &message, const QList<MailAddress> &recipients,
                       const MailAccount &account) override;

    // Why the panel must stay quiet now, or none.
    std::optional<QString> blocker() const;
    // Why the screen can't show the panel: the session's reason ("another
    // user", "locked"), then "no screen", "screens asleep", and "mirrored"
    // when the main screen shows what another one does.
    static std::optional<QString> screenReasonOf(const std::optional<QString> &session, const QList<QRect> &screens,
                                                 qsizetype mainScreen, bool asleep);
    // Reads the desktop's do-not-disturb again; the next decision sees it.
    QCoro::Task<void> refreshFocus();
    // The path of an own sound copied where the notification service can
    // play it ("Quillbox-<name>.wav" in the sounds folder), or none.
    std::optional<QString> installSound(const QString &name) const;

    // A tracking event of sent mail: shows it on the panel when it may, and
    // answers whether the tracker should post its own notification too.
    struct Activity {
        NotchActivity::Kind kind = NotchActivity::Kind::open;
        std::optional<MailAddress> from;
        QList<MailAddress> recipients;
        // The tracker's sentence for it.
        QString line;
    };
    bool routeActivity(const Activity &activity, bool isFirst);
    // Whether the panel took a code the store reported.
    bool showLoginCode(const LoginCodeArrival &arrival);
    // A send that started waiting behind its undo window: on the panel while
    // the program is in the background and nothing blocks it.
    void showSending(const QUuid &ticket, const QString &recipients, Date began, double duration);

    // Code scans started by announcements still running (tests).
    int pendingScans() const { return *m_pendingScans; }
    bool isRefreshingFocus() const { return *m_refreshing > 0; }

private:
    void announce(const QList<MailMessage> &messages, const MailAccount &account, bool withSound);
    void findCode(QList<MailMessage> messages);

    QPointer<SystemMailNotifier> m_system;
    QPointer<NotchAlerts> m_notch;
    std::function<bool()> m_isInFront;
    std::shared_ptr<LoginCodeScanner> m_scanner;
    std::shared_ptr<int> m_pendingScans = std::make_shared<int>(0);
    std::shared_ptr<int> m_refreshing = std::make_shared<int>(0);
};

} // namespace qb
