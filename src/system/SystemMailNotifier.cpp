/*
 * Builds desktop notifications for new mail and unanswered messages, and acts as the notification
 * centre's delegate for showing and clicking them. Every request carries its ids in userInfo, and
 * that map is the only link back: withdrawing, presenting and opening all decide by which keys it
 * holds. New mail uses the folder key and, for single messages, the message key, while reminders
 * use keys of their own so that withdrawing mail leaves them alone.
 */
#include "system/SystemMailNotifier.h"

#include "mail/smart/SmartChip.h"
#include "mail/text/ContactNames.h"
#include "platform/base/AppPaths.h"
#include "platform/base/Async.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <QVariantMap>

#include <sys/stat.h>

namespace qb {

namespace {

const QString kMessageID = QStringLiteral("messageID");
const QString kFolderID = QStringLiteral("folderID");
const QString kReminder = QStringLiteral("reminder");
const QString kReminderMessageID = QStringLiteral("reminderMessageID");
const QString kReminderFolderID = QStringLiteral("reminderFolderID");
const QString kActivity = QStringLiteral("activity");

// Gives a value only if it is present and really a string, so a malformed entry counts as missing.
// The reminder mark is a bool and has to be tested with contains instead.
std::optional<QString> stringOf(const QVariantMap &info, const QString &key)
{
    const auto it = info.constFind(key);
    if (it == info.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

} // namespace

// Registers as the centre's delegate, which routes willPresent and didReceive here; the destructor
// takes the registration back so that the centre isn't left with a dangling pointer.
SystemMailNotifier::SystemMailNotifier(NotificationCenter *center, QObject *parent) : QObject(parent), m_center(center)
{
    if (m_center)
        m_center->setDelegate(this);
}

SystemMailNotifier::~SystemMailNotifier()
{
    if (m_center)
        m_center->setDelegate(nullptr);
}

QString SystemMailNotifier::senderTitle(const MailAddress &from)
{
    // A name that reads as another address comes with the real one.
    if (const auto known = ContactNames::name(from.email); known && !known->isEmpty())
        return MailAddress(*known, from.email).shortLabel();
    return from.shortLabel();
}

// Up to three messages get a notification each; from four on, one summary stands for the batch.
// Three messages give three entries, of which the first alone has the sound, and five give a
// single "5 new messages".
void SystemMailNotifier::postNewMail(const QList<MailMessage> &messages, const MailAccount &account,
                                     const std::optional<NotificationSound> &sound)
{
    if (!m_center || messages.isEmpty())
        return;
    const QString accountTitle = account.displayName();
    if (messages.size() >= 4) {
        NotificationRequest summary;
        summary.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        summary.content.title = tr("%n new messages", nullptr, int(messages.size()));
        summary.content.body = accountTitle;
        summary.content.threadIdentifier = account.id;
        summary.content.category = QStringLiteral("email.arrived");
        summary.content.sound = sound;
        // The first message's folder stands for the whole batch. With no message id, a click opens
        // the folder only, and staleIdentifiers drops the summary at the next withdrawal covering
        // that folder.
        summary.content.userInfo = {{kFolderID, messages.first()->folderID.text()}};
        m_center->add(summary);
        return;
    }
    bool first = true;
    for (const MailMessage &m : messages) {
        NotificationRequest r;
        r.identifier = m.id();
        r.content.title = senderTitle(m->from);
        r.content.subtitle = m->subject.isEmpty() ? tr("(No Subject)") : m->subject;
        const QString preview = m->displaySnippet();
        r.content.body = preview.isEmpty() ? accountTitle : preview;
        r.content.threadIdentifier = account.id;
        r.content.category = QStringLiteral("email.arrived");
        // One sound per batch, however many notifications it makes.
        if (first)
            r.content.sound = sound;
        // Ids are stored as plain text because stringOf accepts nothing else when they are read
        // back.
        r.content.userInfo = {{kMessageID, m.id().text()}, {kFolderID, m->folderID.text()}};
        // The picture is optional: without a provider, an image or a writable file, the
        // notification goes out without one.
        if (picture)
            if (const auto image = picture(m->from))
                if (auto attachment = pictureAttachment(*image))
                    r.content.attachments = {*attachment};
        m_center->add(r);
        first = false;
    }
}

QString SystemMailNotifier::picturesFolder()
{
    return QDir(AppPaths::privateTemp()).filePath(QStringLiteral("NotificationPictures"));
}

// Writes the image as a PNG in a private folder, since an attachment refers to a file. Any failure
// gives none.
std::optional<NotificationAttachment> SystemMailNotifier::pictureAttachment(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    const QString folder = picturesFolder();
    if (!QDir().mkpath(folder))
        return std::nullopt;
    // Pictures of who writes to the user are theirs alone.
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return std::nullopt;
    // A fresh random name keeps one notification's picture from overwriting another's.
    const QString file = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                               + QStringLiteral(".png"));
    if (!image.save(file, "PNG")) {
        // A failed save may leave a partial file behind.
        QFile::remove(file);
        return std::nullopt;
    }
    return NotificationAttachment{QStringLiteral("sender"), file};
}

void SystemMailNotifier::withdraw(const QHash<QString, QString> &unread, const QSet<QString> &folders)
{
    if (!m_center)
        return;
    const QStringList stale = staleIdentifiers(m_center->deliveredNotifications(), folders, unread);
    if (!stale.isEmpty())
        m_center->removeDeliveredNotifications(stale);
}

// Picks what to remove from the delivered notifications. Entries without a folder key, or of a
// folder not in the set, are kept. The unread map goes from message id to folder id: with m1
// mapped to A, a notification for m1 in A stays, but one for m1 in B is stale because the message
// has moved, and one for m2 is stale because it is no longer unread.
QStringList SystemMailNotifier::staleIdentifiers(const QList<DeliveredNotification> &delivered,
                                                 const QSet<QString> &folders, const QHash<QString, QString> &unread)
{
    QStringList out;
    for (const DeliveredNotification &d : delivered) {
        const QVariantMap &info = d.request.content.userInfo;
        const auto folder = stringOf(info, kFolderID);
        if (!folder || !folders.contains(*folder))
            continue;
        const auto message = stringOf(info, kMessageID);
        if (message) {
            const auto it = unread.constFind(*message);
            if (it != unread.constEnd() && *it == *folder)
                continue;
        }
        out.append(d.request.identifier);
    }
    return out;
}

void SystemMailNotifier::postReminder(const MailMessage &message, const QList<MailAddress> &recipients,
                                      const MailAccount &account)
{
    if (!m_center)
        return;
    const QString name = recipients.isEmpty() ? QString() : senderTitle(recipients.first());
    NotificationRequest r;
    // The prefix keeps this identifier apart from the one that the same message's new mail
    // notification would use.
    r.identifier = QStringLiteral("remind|") + message.id();
    //: A reminder's title: nobody answered the user's message.
    r.content.title = tr("No reply from %1").arg(name);
    r.content.subtitle = message->subject.isEmpty() ? tr("(No Subject)") : message->subject;
    //: The placeholder is how long: “3 days”.
    r.content.body = tr("Sent %1 ago").arg(agoText(message->date, Date::now()));
    r.content.threadIdentifier = account.id;
    // The ids go under the reminder's own keys. Under the plain folder key, staleIdentifiers would
    // treat the reminder as mail and remove it once the message isn't unread.
    r.content.userInfo = {{kReminder, true}, {kReminderMessageID, message.id().text()}, {kReminderFolderID, message->folderID.text()}};
    m_center->add(r);
}

QCoro::Task<PresentationOptions> SystemMailNotifier::willPresent(DeliveredNotification notification)
{
    const QVariantMap &info = notification.request.content.userInfo;
    // Must come before the folder test: a reminder has no folder key and would otherwise be
    // presented with sound.
    if (info.contains(kActivity) || info.contains(kReminder))
        co_return PresentationOptions(PresentationOption::banner | PresentationOption::list);
    // Only new mail keeps out of the way while the program is in front; what
    // others post through the same centre (the to-do reminders) shows.
    if (!info.contains(kFolderID))
        co_return PresentationOption::banner | PresentationOption::list | PresentationOption::sound;
    // Asked at the moment of showing, not when posted, so it reflects whether the program is in
    // front now.
    if (keepsNewMailQuiet && keepsNewMailQuiet())
        co_return PresentationOptions();
    co_return PresentationOption::banner | PresentationOption::list | PresentationOption::sound;
}

// The marks are tested in the same order as in willPresent. An activity opens its own view, while
// mail and reminders both go to onOpen with a folder and, where known, a message.
QCoro::Task<void> SystemMailNotifier::didReceive(NotificationResponse response)
{
    const QVariantMap &info = response.notification.request.content.userInfo;
    if (info.contains(kActivity)) {
        if (onOpenActivity)
            onOpenActivity();
        co_return;
    }
    if (info.contains(kReminder))
        if (const auto folder = stringOf(info, kReminderFolderID)) {
            if (onOpen)
                onOpen(stringOf(info, kReminderMessageID), *folder);
            co_return;
        }
    // A summary has no message id, so onOpen gets none and only the folder. Without a folder key
    // the click does nothing here.
    if (const auto folder = stringOf(info, kFolderID))
        if (onOpen)
            onOpen(stringOf(info, kMessageID), *folder);
    co_return;
}

} // namespace qb
