/*
 * Holds one locked state that starts from the stored setting and from whether the device can check
 * its owner; after that lockIfNeeded sets it and a passed check clears it. Both unlock and
 * setLocksApp send their prompt through checkOwner and share m_isAsking, so one prompt runs at a
 * time. Each prompt suspends the coroutine, and the members are used again only once the object is
 * known to be alive.
 */
#include "core/AppLock.h"

#include "core/PrivacySettings.h"

#include <QCoreApplication>

namespace qb {

namespace {

// Any failure of the check is a refusal: a prompt that ended with an error
// must not leave the lock thinking a prompt is still on screen.
QCoro::Task<bool> checkOwner(std::shared_ptr<OwnerAuthenticator> authenticator, QString reason)
{
    if (!authenticator)
        co_return false;
    try {
        co_return co_await authenticator->check(std::move(reason));
    } catch (...) {
        co_return false;
    }
}

} // namespace

AppLock::AppLock(PrivacySettings &preferences, std::shared_ptr<OwnerAuthenticator> authenticator, QObject *parent)
    : QObject(parent), m_preferences(&preferences), m_authenticator(std::move(authenticator))
{
    // Asked once and kept: without a way to check the owner the lock never closes, since nobody
    // could open it again.
    m_canCheck = m_authenticator && m_authenticator->canCheck();
    m_isLocked = m_canCheck && preferences.locksApp();
}

QString AppLock::unlockTitle()
{
    return QCoreApplication::translate("AppLock", "Unlock Quillbox",
                                       "Why the device asks for Face ID, Touch ID or the passcode; also the button on the locked app.");
}

void AppLock::setLocked(bool locked)
{
    if (locked == m_isLocked)
        return;
    m_isLocked = locked;
    emit isLockedChanged();
}

void AppLock::lockIfNeeded()
{
    if (!m_preferences || !m_preferences->locksApp() || !m_canCheck)
        return;
    setLocked(true);
    // Also reset when already locked, so each such call allows one more automatic prompt.
    m_askedSinceLocked = false;
}

QCoro::Task<void> AppLock::askIfLocked()
{
    if (!m_isLocked || m_askedSinceLocked)
        co_return;
    // Set before the wait, so a second call during the prompt stops above.
    m_askedSinceLocked = true;
    co_await unlock();
}

QCoro::Task<void> AppLock::unlock()
{
    if (!m_isLocked || m_isAsking)
        co_return;
    m_isAsking = true;
    QPointer<AppLock> self(this);
    const bool ok = co_await checkOwner(m_authenticator, unlockTitle());
    if (!self)
        co_return;
    if (ok && m_isLocked)
        setLocked(false);
    m_isAsking = false;
}

QCoro::Task<bool> AppLock::setLocksApp(bool wanted)
{
    if (!m_preferences)
        co_return false;
    if (wanted == m_preferences->locksApp())
        co_return true;
    if (!m_canCheck || m_isAsking)
        co_return false;
    m_isAsking = true;
    QPointer<AppLock> self(this);
    const bool ok = co_await checkOwner(m_authenticator, unlockTitle());
    if (!self)
        co_return ok;
    if (ok && m_preferences) {
        m_preferences->setLocksApp(wanted);
        // The passed check also opens the app, with no second prompt.
        if (m_isLocked)
            setLocked(false);
    }
    m_isAsking = false;
    co_return ok;
}

} // namespace qb
