#pragma once

#include "core/SettingOptions.h"
#include "mail/store/MailNotifier.h"
#include "platform/notifications/NotificationTypes.h"
#include "system/codes/LoginCodeArrival.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class LoginCodeScanner;
class NotchAlerts;
class SystemMailNotifier;

// A sound the user chose for an event: a file of ours, a named desktop
// sound, the notification service's own, or none.
struct AlertSound {
    enum class Kind { own, system, notificationDefault, none };
    Kind kind = Kind::none;
    // own: the file's path; system: the sound's name.
    QString name;
    bool operator==(const AlertSound &) const = default;
};

// The store's notifier: decides for each announcement whether new mail goes
// to the top panel, to the desktop's notifications, to both or nowhere, how
// its sound plays, and hands a code found in it to the panel. The panel is
// used only while the program is not in front and nothing keeps it quiet
// (the program's lock, a locked screen, no screen). GUI thread.
class NewMailAlerts : public QObject, public MailNotifier {
    Q_OBJECT
public:
    NewMailAlerts(SystemMailNotifier *system, NotchAlerts *notch, QObject *parent = nullptr);
    ~NewMailAlerts() override;

    // The settings and the program's state, read on every decision.
    std::function<NewMailAlertStyle()> style = [] { return NewMailAlertStyle::notch; };
    std::function<bool()> playsSounds = [] { return true; };
    std::function<bool()> announcesLoginCodes = [] { return true; };
    std::function<bool()> isAppLocked = [] { return false; };
    std::function<bool()> isApplicationActive = [] { return false; };
    // Why the screen can't show the panel ("locked", "no screen"), or none.
    std::function<std::optional<QString>()> screenReason;
    // The choice for new mail, and the player of what the program plays itself.
    std::function<AlertSound()> newMailSound = [] { return AlertSound{AlertSound::Kind::notificationDefault, {}}; };
    std::function<void(const AlertSound &)> play;

    // MailNotifier
    QCoro::Task<void> requestPermission() override;
    void notifyNewMail(const QList<MailMessage> &messages, const MailAccount &account) override;
    void withdraw(const QHash<QString, QString> &unread, const QSet<QString> &folders) override;
    void notifyMessage(const MailMessage &message, const MailAccount &account) override;
    void remindNoReply(const MailMessage &message, const QList<MailAddress> &recipients,
                       const MailAccount &account) override;

    // Why the panel must stay quiet now, or none.
    std::optional<QString> blocker() const;
    // Whether the panel took a code the store reported.
    bool showLoginCode(const LoginCodeArrival &arrival);
    // A send that started waiting behind its undo window: on the panel while
    // the program is in the background and nothing blocks it.
    void showSending(const QUuid &ticket, const QString &recipients, Date began, double duration);

    // Code scans started by announcements still running (tests).
    int pendingScans() const { return *m_pendingScans; }

private:
    void announce(const QList<MailMessage> &messages, const MailAccount &account, bool withSound);
    void findCode(QList<MailMessage> messages);

    QPointer<SystemMailNotifier> m_system;
    QPointer<NotchAlerts> m_notch;
    std::shared_ptr<LoginCodeScanner> m_scanner;
    std::shared_ptr<int> m_pendingScans = std::make_shared<int>(0);
};

} // namespace qb
