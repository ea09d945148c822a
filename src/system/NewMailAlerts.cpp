#include "system/NewMailAlerts.h"

#include "mail/text/ContactNames.h"
#include "notch/NotchAlerts.h"
#include "platform/base/Async.h"
#include "platform/base/Logging.h"
#include "system/SystemMailNotifier.h"
#include "system/codes/LoginCodeScanner.h"

#include <QFileInfo>
#include <QGuiApplication>

namespace qb {

NewMailAlerts::NewMailAlerts(SystemMailNotifier *system, NotchAlerts *notch, QObject *parent)
    : QObject(parent), m_system(system), m_notch(notch), m_scanner(std::make_shared<LoginCodeScanner>())
{
    screenReason = []() -> std::optional<QString> {
        if (QGuiApplication::screens().isEmpty())
            return QStringLiteral("no screen");
        return std::nullopt;
    };
}

NewMailAlerts::~NewMailAlerts() = default;

QCoro::Task<void> NewMailAlerts::requestPermission()
{
    if (m_system)
        co_await m_system->requestPermission();
}

std::optional<QString> NewMailAlerts::blocker() const
{
    if (isAppLocked && isAppLocked())
        return QStringLiteral("Quillbox is locked");
    // There is no Focus filter on this desktop to ask after the screen.
    return screenReason ? screenReason() : std::nullopt;
}

void NewMailAlerts::notifyNewMail(const QList<MailMessage> &messages, const MailAccount &account)
{
    announce(messages, account, true);
}

void NewMailAlerts::notifyMessage(const MailMessage &message, const MailAccount &account)
{
    // A message back from snooze: announced like new mail, without a sound.
    announce({message}, account, false);
}

void NewMailAlerts::withdraw(const QHash<QString, QString> &unread, const QSet<QString> &folders)
{
    if (m_system)
        m_system->withdraw(unread, folders);
    if (m_notch)
        m_notch->refreshList(unread, folders);
}

void NewMailAlerts::remindNoReply(const MailMessage &message, const QList<MailAddress> &recipients,
                                  const MailAccount &account)
{
    if (m_system)
        m_system->postReminder(message, recipients, account);
}

void NewMailAlerts::announce(const QList<MailMessage> &messages, const MailAccount &account, bool withSound)
{
    if (messages.isEmpty())
        return;
    const std::optional<QString> blocked = blocker();
    const bool active = isApplicationActive && isApplicationActive();
    const NewMailAlertStyle s = style ? style() : NewMailAlertStyle::notch;
    const bool toNotch = s != NewMailAlertStyle::notifications && !active && !blocked;
    const bool toSystem = s == NewMailAlertStyle::notch ? (!active && blocked.has_value()) : true;
    if (s != NewMailAlertStyle::notifications && !toNotch && blocked)
        qCInfo(lcSurface).noquote() << QStringLiteral("new mail to the notifications, not the panel: %1").arg(*blocked);

    // The sound: with the notification when it goes out in the background,
    // else played here and every notification silent.
    std::optional<NotificationSound> sound;
    if (withSound && (!playsSounds || playsSounds())) {
        const AlertSound choice = newMailSound ? newMailSound() : AlertSound{};
        if (toSystem && !active) {
            switch (choice.kind) {
            case AlertSound::Kind::own:
                sound = QFileInfo(choice.name).isReadable() ? NotificationSound::named(choice.name)
                                                            : NotificationSound::defaultSound();
                break;
            case AlertSound::Kind::notificationDefault:
                sound = NotificationSound::defaultSound();
                break;
            case AlertSound::Kind::system:
                if (play)
                    play(choice);
                break;
            case AlertSound::Kind::none:
                break;
            }
        } else if (choice.kind != AlertSound::Kind::none && play) {
            play(choice);
        }
    }

    if (toSystem && m_system)
        m_system->postNewMail(messages, account, sound);
    if (toNotch && m_notch) {
        QList<NotchMessage> shown;
        for (const MailMessage &m : messages)
            shown.append({m.id(), m->folderID, account.displayName(), m->from, m->subject, m->displaySnippet(), m->date,
                          m->isUnread});
        m_notch->showMail(shown);
        if (!announcesLoginCodes || announcesLoginCodes())
            findCode(messages.mid(0, 5));
    }
}

void NewMailAlerts::findCode(QList<MailMessage> messages)
{
    ++*m_pendingScans;
    // The scanner's thread reads the text; only the first code of the five counts.
    TaskHandle::spawn([this, alive = QPointer<NewMailAlerts>(this), pending = m_pendingScans, scanner = m_scanner,
                       messages = std::move(messages)](CancellationToken) -> QCoro::Task<void> {
        struct Done {
            std::shared_ptr<int> pending;
            ~Done() { --*pending; }
        } done{pending};
        for (const MailMessage &m : messages) {
            if (!alive)
                co_return;
            auto scanning = scanner->find(m->subject, m->snippet, std::nullopt);
            const std::optional<LoginCode> found = co_await std::move(scanning);
            if (!alive || !m_notch)
                co_return;
            if (!found || !found->code)
                continue;
            const MailAddress &from = m->from;
            const QString sender = ContactNames::name(from.email).value_or(from.name.isEmpty() ? from.email : from.name);
            m_notch->showLoginCode({m.id(), *found, sender, m->date, from.email});
            co_return;
        }
    });
}

bool NewMailAlerts::showLoginCode(const LoginCodeArrival &arrival)
{
    if ((style && style() == NewMailAlertStyle::notifications) || blocker() || !m_notch)
        return false;
    m_notch->showLoginCode(arrival);
    return true;
}

} // namespace qb

namespace qb {

void NewMailAlerts::showSending(const QUuid &ticket, const QString &recipients, Date began, double duration)
{
    if ((style && style() == NewMailAlertStyle::notifications) || (isApplicationActive && isApplicationActive())
        || blocker() || !m_notch)
        return;
    m_notch->showSending({ticket, recipients, began, duration});
}

} // namespace qb
