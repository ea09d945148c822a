#pragma once

#include "core/SettingsArea.h"
#include "platform/applock/OwnerAuthenticator.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace qb {

class PrivacySettings;

// Hides the application's content behind a locked screen while the setting
// locksApp is on, whenever the screen locks or the machine sleeps; the owner
// must authenticate to get back in, and to switch the setting either way.
class AppLock : public QObject {
    Q_OBJECT
public:
    AppLock(PrivacySettings &preferences, std::shared_ptr<OwnerAuthenticator> authenticator, QObject *parent = nullptr);

    bool isLocked() const { return m_isLocked; }
    bool isAsking() const { return m_isAsking; }
    bool canCheck() const { return m_canCheck; }
    bool askedSinceLocked() const { return m_askedSinceLocked; }

    // The reason shown by the authentication, also the locked view's button.
    static QString unlockTitle();

    void lockIfNeeded();
    // The automatic request, at most once per lock.
    QCoro::Task<void> askIfLocked();
    QCoro::Task<void> unlock();
    // Changes locksApp after the owner authenticated; true when it now holds `wanted`.
    QCoro::Task<bool> setLocksApp(bool wanted);

signals:
    void isLockedChanged();

private:
    void setLocked(bool locked);

    SettingsPointer<PrivacySettings> m_preferences;
    std::shared_ptr<OwnerAuthenticator> m_authenticator;
    bool m_isLocked = false;
    bool m_isAsking = false;
    bool m_canCheck = false;
    bool m_askedSinceLocked = false;
};

} // namespace qb
