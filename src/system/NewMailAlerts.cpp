/*
 * Routes each mail event to the panel, the system notifier, both or neither, going by the user's
 * style, whether the program is in front and whether something blocks the panel. New and returned
 * mail share one path, which settles the targets first, then the sound, then posts, and finally
 * looks for a login code when the panel was used. Tracking events, codes and pending sends make
 * smaller decisions from the same blocker. Do-not-disturb is read asynchronously after an
 * announcement, so a decision uses the flag left by an earlier read.
 */
#include "system/NewMailAlerts.h"

#include "mail/text/ContactNames.h"
#include "notch/NotchAlerts.h"
#include "platform/base/Async.h"
#include "platform/base/KeptFile.h"
#include "platform/base/Logging.h"
#include "platform/desktop/DoNotDisturb.h"
#include "system/NotchFocusFilter.h"
#include "system/SystemMailNotifier.h"
#include "mail/codes/LoginCodeScanner.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

namespace qb {

NewMailAlerts::NewMailAlerts(SystemMailNotifier *system, NotchAlerts *notch, std::function<bool()> isInFront, QObject *parent)
    : QObject(parent), m_system(system), m_notch(notch), m_isInFront(std::move(isInFront)),
      m_scanner(std::make_shared<LoginCodeScanner>())
{
    // The default knows only one reason, a missing screen. Session locks and the like need a
    // replacement function, for which screenReasonOf gives the order of reasons.
    screenReason = []() -> std::optional<QString> {
        if (QGuiApplication::screens().isEmpty())
            return QStringLiteral("no screen");
        return std::nullopt;
    };
    soundResource = [](const QString &name) { return QStringLiteral(":/sounds/") + name + QStringLiteral(".wav"); };
    // The notifier keeps this function and may outlive this object, so it holds a guarded pointer
    // instead of a bare this. Once this object is gone the answer is false, and new mail shows
    // normally.
    if (m_system)
        m_system->keepsNewMailQuiet = [alive = QPointer<NewMailAlerts>(this)] {
            return alive && alive->m_isInFront && alive->m_isInFront();
        };
    // The freedesktop sound theme's folder for the user's own sounds.
    soundsFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/sounds");
}

NewMailAlerts::~NewMailAlerts() = default;

QCoro::Task<void> NewMailAlerts::requestPermission()
{
    // The desktop's notification service asks nobody: there is no question to settle.
    co_return;
}

// The first reason found wins: program lock, then screen, then do-not-disturb. Callers mostly need
// only whether there is one; announce also logs the text. The do-not-disturb part is the flag from
// the last finished read, not a fresh query.
std::optional<QString> NewMailAlerts::blocker() const
{
    if (isAppLocked && isAppLocked())
        return QStringLiteral("Quillbox is locked");
    if (std::optional<QString> screen = screenReason ? screenReason() : std::nullopt)
        return screen;
    if (NotchFocusFilter::isQuietingNotch())
        return QStringLiteral("Focus");
    return std::nullopt;
}

std::optional<QString> NewMailAlerts::screenReasonOf(const std::optional<QString> &session,
                                                    const QList<QRect> &screens, qsizetype mainScreen, bool asleep)
{
    // The session's reason goes first because it holds whatever the screens are like.
    if (session)
        return session;
    if (screens.isEmpty())
        return QStringLiteral("no screen");
    if (asleep)
        return QStringLiteral("screens asleep");
    const QRect main = screens.value(std::clamp<qsizetype>(mainScreen, 0, screens.size() - 1));
    // Mirrored screens share one geometry. With mainScreen 0 and two screens both at 0,0 sized
    // 1920x1080, index 1 equals the main one and the answer is "mirrored"; a second screen at
    // 1920,0 differs and blocks nothing.
    for (qsizetype i = 0; i < screens.size(); ++i)
        if (i != mainScreen && screens[i] == main)
            return QStringLiteral("mirrored");
    return std::nullopt;
}

QCoro::Task<void> NewMailAlerts::refreshFocus()
{
    ++*m_refreshing;
    // The guard lowers the count on every way out, an exception included. It owns a share of the
    // counter, so it can still do so if this object is destroyed while the read is suspended.
    struct Done {
        std::shared_ptr<int> refreshing;
        ~Done() { --*refreshing; }
    } done{m_refreshing};
    co_await NotchFocusFilter::readCurrent(doNotDisturb);
}

std::optional<QString> NewMailAlerts::installSound(const QString &name) const
{
    // The name becomes part of a path, so a slash or a leading dot is refused, as is an empty
    // name. The caller then falls back to the default sound.
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.') || !soundResource || soundsFolder.isEmpty())
        return std::nullopt;
    QFile source(soundResource(name));
    if (!source.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = source.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    const QString path = soundsFolder + QStringLiteral("/Quillbox-") + name + QStringLiteral(".wav");
    // A copy with the same bytes is reused without writing. A differing one, such as after the
    // built-in sound changed, is replaced below.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return path;
    existing.close();
    if (!QDir().mkpath(soundsFolder))
        return std::nullopt;
    if (!writeKeptFile(path, bytes))
        return std::nullopt;
    return path;
}

// The return value speaks only of the tracker's own notification. Style notifications or both
// gives true; style notch gives true only in the background with the panel blocked. A repeated
// event (isFirst false) in style notch with a free panel therefore shows nowhere.
bool NewMailAlerts::routeActivity(const Activity &activity, bool isFirst)
{
    const NewMailAlertStyle s = style ? style() : NewMailAlertStyle::notch;
    if (s == NewMailAlertStyle::notifications)
        return true;
    const bool active = m_isInFront && m_isInFront();
    const bool mayUseNotch = !blocker().has_value();
    const bool toNotch = !active && mayUseNotch;
    if (toNotch && isFirst && m_notch) {
        NotchActivity shown;
        shown.kind = activity.kind;
        // A single recipient must be the one who acted, so that address is shown. With none or
        // several, the event's own sender field is used, which may be empty.
        shown.who = activity.recipients.size() == 1 ? std::optional<MailAddress>(activity.recipients.first())
                                                    : activity.from;
        shown.line = activity.line;
        m_notch->showActivity(shown);
    }
    if (s == NewMailAlertStyle::both)
        return true;
    return !active && !mayUseNotch;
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

// Both surfaces get the same unread map and folder set, so mail read elsewhere leaves the panel
// and the notifications together.
void NewMailAlerts::withdraw(const QHash<QString, QString> &unread, const QSet<QString> &folders)
{
    if (m_system)
        m_system->withdraw(unread, folders);
    if (m_notch)
        m_notch->refreshList(unread, folders);
}

// Reminders go straight to the system notifier: neither the style nor the panel's blocker has a
// say.
void NewMailAlerts::remindNoReply(const MailMessage &message, const QList<MailAddress> &recipients,
                                  const MailAccount &account)
{
    if (m_system)
        m_system->postReminder(message, recipients, account);
}

// All conditions are read once at the top, so the targets, the sound and the log line agree with
// each other.
void NewMailAlerts::announce(const QList<MailMessage> &messages, const MailAccount &account, bool withSound)
{
    if (messages.isEmpty())
        return;
    const std::optional<QString> blocked = blocker();
    const bool active = m_isInFront && m_isInFront();
    const NewMailAlertStyle s = style ? style() : NewMailAlertStyle::notch;
    const bool toNotch = s != NewMailAlertStyle::notifications && !active && !blocked;
    const bool toSystem = s == NewMailAlertStyle::notch ? (!active && blocked.has_value()) : true;
    if (s != NewMailAlertStyle::notifications && !toNotch && blocked)
        qCInfo(lcSurface).noquote() << QStringLiteral("new mail to the notifications, not the panel: %1").arg(*blocked);
    // A Focus switched since this announcement counts from the next one.
    TaskHandle::spawn([this](CancellationToken) { return refreshFocus(); });

    // The sound: with the notification when it goes out in the background,
    // else played here and every notification silent.
    std::optional<NotificationSound> sound;
    if (withSound && (!playsSounds || playsSounds())) {
        const SoundChoice choice = newMailSound ? newMailSound() : SoundChoice::none();
        // In front, a posted notification may be suppressed along with its sound, so the other
        // branch plays the choice directly. That branch also serves mail going only to the panel.
        if (toSystem && !active) {
            switch (choice.kind) {
            case SoundChoice::Kind::own: {
                // The notification service plays a file, not a resource inside the program, so the
                // sound is copied out first. If that fails, the default sound is used rather than
                // silence.
                const std::optional<QString> installed = installSound(choice.value);
                sound = installed ? NotificationSound::named(*installed) : NotificationSound::defaultSound();
                break;
            }
            case SoundChoice::Kind::notificationDefault:
                sound = NotificationSound::defaultSound();
                break;
            // The program plays this kind itself; sound stays empty so that the notification
            // doesn't add a second one.
            case SoundChoice::Kind::system:
                if (play)
                    play(choice);
                break;
            case SoundChoice::Kind::none:
                break;
            }
        } else if (choice.kind != SoundChoice::Kind::none && play) {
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
        // Codes are sought only when the panel showed the mail, and only in the first five
        // messages, which bounds the work for a large batch.
        m_notch->showMail(shown);
        if (!announcesLoginCodes || announcesLoginCodes())
            findCode(messages.mid(0, 5));
    }
}

void NewMailAlerts::findCode(QList<MailMessage> messages)
{
    // Raised before the task is spawned, so pendingScans counts the scan as soon as announce
    // returns.
    ++*m_pendingScans;
    // The scanner's thread reads the text; only the first code of the five counts.
    TaskHandle::spawn([this, alive = QPointer<NewMailAlerts>(this), pending = m_pendingScans, scanner = m_scanner,
                       messages = std::move(messages)](CancellationToken) -> QCoro::Task<void> {
        // Shares the counter, not this object, so the count also drops when the scan ends after
        // the alerts are gone.
        struct Done {
            std::shared_ptr<int> pending;
            ~Done() { --*pending; }
        } done{pending};
        for (const MailMessage &m : messages) {
            if (!alive)
                co_return;
            // Each find suspends, and this object or the panel may be destroyed meanwhile. That is
            // why alive is tested again after the await, before any member is touched. The
            // captured scanner share keeps the scanner itself alive.
            auto scanning = scanner->find(m->subject, m->snippet, std::nullopt);
            const std::optional<LoginCode> found = co_await std::move(scanning);
            if (!alive || !m_notch)
                co_return;
            if (!found || !found->code)
                continue;
            const MailAddress &from = m->from;
            // The contact's name wins, then the name in the message, then the bare address, so
            // that the panel has something to show for a nameless sender.
            const QString sender = ContactNames::name(from.email).value_or(from.name.isEmpty() ? from.email : from.name);
            m_notch->showLoginCode({m.id(), *found, sender, m->date, from.email});
            co_return;
        }
    });
}

// Returns false when the style, a blocker or a missing panel rules it out, so the caller can
// report the code another way. Being in front doesn't matter here, unlike in showSending.
bool NewMailAlerts::showLoginCode(const LoginCodeArrival &arrival)
{
    if ((style && style() == NewMailAlertStyle::notifications) || blocker() || !m_notch)
        return false;
    m_notch->showLoginCode(arrival);
    return true;
}

} // namespace qb

namespace qb {

// Does nothing when the panel can't be used; there is no fallback to a notification.
void NewMailAlerts::showSending(const QUuid &ticket, const QString &recipients, Date began, double duration)
{
    if ((style && style() == NewMailAlertStyle::notifications) || (m_isInFront && m_isInFront())
        || blocker() || !m_notch)
        return;
    m_notch->showSending({ticket, recipients, began, duration});
}

} // namespace qb
