#include "platform/desktop/LauncherEntry.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QVariantMap>

namespace qb {

LauncherEntry::LauncherEntry(QDBusConnection bus, QString desktopFile)
    : m_bus(std::move(bus)), m_desktopFile(std::move(desktopFile))
{
}

QString LauncherEntry::objectPath(const QString &desktopFile)
{
    // Any path of ours does; docks match on the application URI.
    const QByteArray hash = QCryptographicHash::hash(desktopFile.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("/com/canonical/unity/launcherentry/") + QString::fromLatin1(hash);
}

void LauncherEntry::setCount(qint64 count)
{
    const qint64 shown = std::max<qint64>(count, 0);
    if (m_sent == shown)
        return;
    m_sent = shown;
    auto signal = QDBusMessage::createSignal(objectPath(m_desktopFile), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                             QStringLiteral("Update"));
    const QVariantMap properties{{QStringLiteral("count"), QVariant::fromValue<qint64>(shown)},
                                 {QStringLiteral("count-visible"), shown > 0}};
    signal << QStringLiteral("application://") + m_desktopFile << properties;
    m_bus.send(signal);
}

} // namespace qb
