#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailAddress.h"
#include "mail/model/MailMessage.h"
#include "platform/notifications/NotificationCenter.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace qb {

// The poster of mail's desktop notifications, which the new-mail alerts
// decide on: one notification per new message (a summary from four on,
// ringing once), the sender's picture, the no-reply reminders, the
// withdrawal of mail that was read, how notifications show while the
// program is in front, and clicks back into the program. It is the centre's
// delegate. GUI thread.
class SystemMailNotifier : public QObject, public NotificationCenterDelegate {
    Q_OBJECT
public:
    explicit SystemMailNotifier(NotificationCenter *center, QObject *parent = nullptr);
    ~SystemMailNotifier() override;

    // The program's open-message action (a message id, or none for the folder).
    std::function<void(const std::optional<QString> &messageID, const QString &folderID)> onOpen;
    std::function<void()> onOpenActivity;
    // The contact picture of the address, else its site's icon.
    std::function<std::optional<QImage>(const MailAddress &address)> picture;
    // Whether new mail keeps out of the way as it shows (the program is in
    // front): the alerts that post through it answer; none: it shows.
    std::function<bool()> keepsNewMailQuiet;

    // Posts new mail with `sound` on the first notification (none: silent).
    void postNewMail(const QList<MailMessage> &messages, const MailAccount &account,
                     const std::optional<NotificationSound> &sound);
    // Nobody answered the sent message.
    void postReminder(const MailMessage &message, const QList<MailAddress> &recipients, const MailAccount &account);
    // Takes back the delivered notifications of `folders` whose message is
    // not in `unread` (message id -> folder id) for that same folder.
    void withdraw(const QHash<QString, QString> &unread, const QSet<QString> &folders);
    // The identifiers of delivered notifications that have gone stale:
    // those of `folders` whose message `unread` does not map to that folder.
    static QStringList staleIdentifiers(const QList<DeliveredNotification> &delivered, const QSet<QString> &folders,
                                        const QHash<QString, QString> &unread);
    // The sender's picture as a PNG in our private folder, or none.
    static std::optional<NotificationAttachment> pictureAttachment(const QImage &image);
    // Where the pictures go: a private folder (mode 0700) of our temporary folder.
    static QString picturesFolder();

    // NotificationCenterDelegate
    QCoro::Task<PresentationOptions> willPresent(DeliveredNotification notification) override;
    QCoro::Task<void> didReceive(NotificationResponse response) override;

    // The sender as titled: the contact name, else the display name, else the
    // address; a name that reads as another address comes with the real one.
    static QString senderTitle(const MailAddress &from);

private:
    QPointer<NotificationCenter> m_center;
};

} // namespace qb
