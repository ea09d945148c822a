#include "platform/desktop/DoNotDisturb.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <optional>

namespace qb {

namespace {

constexpr int callTimeoutMs = 2000;

// The portal wraps its answer in one variant (ReadOne) or two (Read).
QVariant unwrapped(QVariant v)
{
    for (int depth = 0; depth < 4; ++depth) {
        if (v.userType() == qMetaTypeId<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        else if (v.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument arg = v.value<QDBusArgument>();
            if (arg.currentType() != QDBusArgument::VariantType)
                return {};
            QDBusVariant inner;
            arg >> inner;
            v = inner.variant();
        } else
            break;
    }
    return v;
}

std::optional<bool> boolean(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant v = unwrapped(reply.arguments().first());
    if (v.userType() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

QCoro::Task<std::optional<bool>> call(QDBusConnection bus, QDBusMessage message)
{
    const QDBusMessage reply = co_await bus.asyncCall(message, callTimeoutMs);
    co_return boolean(reply);
}

QDBusMessage portalRead(const QString &method)
{
    auto m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                            QStringLiteral("/org/freedesktop/portal/desktop"),
                                            QStringLiteral("org.freedesktop.portal.Settings"), method);
    m << QStringLiteral("org.gnome.desktop.notifications") << QStringLiteral("show-banners");
    return m;
}

QDBusMessage property(const QString &interface, const QString &name)
{
    auto m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                            QStringLiteral("/org/freedesktop/Notifications"),
                                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m << interface << name;
    return m;
}

} // namespace

DoNotDisturb::DoNotDisturb(QDBusConnection bus) : m_bus(std::move(bus)) {}

QCoro::Task<bool> DoNotDisturb::isOn()
{
    m_source = Source::none;
    if (!m_bus.isConnected())
        co_return false;
    // ReadOne is the portal's newer call; older portals only have Read.
    for (const QString &method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
        auto reading = call(m_bus, portalRead(method));
        const std::optional<bool> banners = co_await reading;
        if (banners) {
            m_source = Source::portal;
            co_return !*banners;
        }
    }
    auto inhibited = call(m_bus, property(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Inhibited")));
    if (const std::optional<bool> on = co_await inhibited) {
        m_source = Source::notificationService;
        co_return *on;
    }
    auto paused = call(m_bus, property(QStringLiteral("org.dunstproject.cmd0"), QStringLiteral("paused")));
    if (const std::optional<bool> on = co_await paused) {
        m_source = Source::dunst;
        co_return *on;
    }
    co_return false;
}

} // namespace qb
