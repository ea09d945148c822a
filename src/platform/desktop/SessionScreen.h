#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <optional>

namespace qb {

// Whether this login's screen can be seen: logind's session says whether
// another user's session is in front ("Active") and whether the screen is
// locked ("LockedHint"); desktops that leave the hint alone answer through
// their screen saver (GNOME's or the freedesktop one). Read at the start,
// after each refresh and on their change signals; a service that is missing
// or answers oddly blocks nothing. GUI thread.
class SessionScreen : public QObject {
    Q_OBJECT
public:
    SessionScreen(QDBusConnection session, QDBusConnection system, QObject *parent = nullptr);

    // "another user", "locked", or none, as last read.
    std::optional<QString> reason() const;
    QCoro::Task<void> refresh();

signals:
    void changed();

private slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void onScreenSaverActive(bool active);

private:
    QDBusConnection m_session;
    QDBusConnection m_system;
    QString m_sessionPath;
    std::optional<bool> m_active, m_lockedHint, m_saverActive;
};

} // namespace qb
