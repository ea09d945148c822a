/*
 * Keeps three optional flags, from logind and from a screen saver, and turns them into a reason
 * why the screen can't be seen. The constructor subscribes to the screen savers; refresh() finds
 * the logind session, subscribes to its property changes and reads the flags over D-Bus, and the
 * two slots update them in between. refresh() and the slots compare reason() before and after and
 * emit changed() only when it differs. Until refresh() has found the session, no logind signal
 * arrives.
 */
#include "platform/desktop/SessionScreen.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QPointer>

namespace qb {

namespace {

constexpr int sessionCallTimeoutMs = 2000;
const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");

// Properties.Get wraps its value in a variant while GetActive returns a plain boolean: both are
// accepted. An error, a timeout, an empty reply or another type gives none, which means unknown
// rather than false.
std::optional<bool> sessionBoolean(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QVariant v = reply.arguments().first();
    if (v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    if (v.userType() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

} // namespace

SessionScreen::SessionScreen(QDBusConnection session, QDBusConnection system, QObject *parent)
    : QObject(parent), m_session(std::move(session)), m_system(std::move(system))
{
    // The empty object path matches the signal from whichever path the service sends it.
    for (const QString &saver : {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver")})
        m_session.connect(saver, QString(), saver, QStringLiteral("ActiveChanged"), this,
                          SLOT(onScreenSaverActive(bool)));
}

std::optional<QString> SessionScreen::reason() const
{
    // An optional without a value equals neither true nor false, so a flag that was never read
    // gives no reason.
    if (m_active == false)
        return QStringLiteral("another user");
    if (m_lockedHint == true || (!m_lockedHint && m_saverActive == true))
        return QStringLiteral("locked");
    return std::nullopt;
}

QCoro::Task<void> SessionScreen::refresh()
{
    // The object may be deleted while a call is awaited; this guard is checked after each
    // co_await, before a member is touched.
    QPointer<SessionScreen> self(this);
    const std::optional<QString> before = reason();
    // A path once found is kept, so later refreshes skip the lookup; a failed lookup leaves it
    // empty and the next refresh tries again.
    if (m_system.isConnected() && m_sessionPath.isEmpty()) {
        // "auto": the session this process belongs to.
        auto call = QDBusMessage::createMethodCall(login1, QStringLiteral("/org/freedesktop/login1"),
                                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                                   QStringLiteral("GetSession"));
        call << QStringLiteral("auto");
        const QDBusMessage reply = co_await m_system.asyncCall(call, sessionCallTimeoutMs);
        if (!self)
            co_return;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            m_sessionPath = reply.arguments().first().value<QDBusObjectPath>().path();
            if (!m_sessionPath.isEmpty())
                m_system.connect(login1, m_sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), this,
                                 SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
        }
    }
    if (!m_sessionPath.isEmpty()) {
        for (auto [name, slot] : {std::pair{QStringLiteral("Active"), &m_active},
                                  std::pair{QStringLiteral("LockedHint"), &m_lockedHint}}) {
            auto get = QDBusMessage::createMethodCall(login1, m_sessionPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
            get << sessionInterface << name;
            const QDBusMessage reply = co_await m_system.asyncCall(get, sessionCallTimeoutMs);
            if (!self)
                co_return;
            *slot = sessionBoolean(reply);
        }
    }
    m_saverActive.reset();
    if (m_session.isConnected()) {
        for (const QString &saver :
             {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver")}) {
            const QString path = saver == QLatin1String("org.gnome.ScreenSaver")
                                     ? QStringLiteral("/org/gnome/ScreenSaver")
                                     : QStringLiteral("/org/freedesktop/ScreenSaver");
            auto call = QDBusMessage::createMethodCall(saver, path, saver, QStringLiteral("GetActive"));
            const QDBusMessage reply = co_await m_session.asyncCall(call, sessionCallTimeoutMs);
            if (!self)
                co_return;
            // Tests whether there was an answer, not what it was: a false from GNOME's saver ends
            // the loop too, and the freedesktop one is asked only when GNOME's gave none.
            if ((m_saverActive = sessionBoolean(reply)))
                break;
        }
    }
    if (reason() != before)
        emit changed();
}

void SessionScreen::onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface != sessionInterface)
        return;
    const std::optional<QString> before = reason();
    // Only a property named in the signal is written; a flag it doesn't name keeps its last value.
    for (auto [name, slot] : {std::pair{QStringLiteral("Active"), &m_active},
                              std::pair{QStringLiteral("LockedHint"), &m_lockedHint}})
        if (const auto it = changed.constFind(name); it != changed.cend() && it->userType() == QMetaType::Bool)
            *slot = it->toBool();
    // The parameter hides the signal of the same name, hence the explicit this.
    if (reason() != before)
        emit this->changed();
}

void SessionScreen::onScreenSaverActive(bool active)
{
    const std::optional<QString> before = reason();
    m_saverActive = active;
    if (reason() != before)
        emit changed();
}

} // namespace qb
