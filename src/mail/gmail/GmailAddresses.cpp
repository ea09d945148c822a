#include "mail/gmail/GmailAddresses.h"

#include "platform/userdefaults/UserDefaults.h"

#include <QMutex>

namespace qb {

namespace {

QMutex currentLock;

GmailAddresses &currentValue()
{
    static GmailAddresses value;
    return value;
}

} // namespace

GmailAddresses GmailAddresses::fromDefaults(const UserDefaults &defaults)
{
    GmailAddresses a;
    if (auto v = defaults.string(QStringLiteral("gmailAPIAddress")); v && !v->isEmpty())
        a.api = *v;
    if (auto v = defaults.string(QStringLiteral("googleAuthorizationAddress")); v && !v->isEmpty())
        a.authorization = *v;
    return a;
}

GmailAddresses GmailAddresses::current()
{
    QMutexLocker locker(&currentLock);
    return currentValue();
}

void GmailAddresses::setCurrent(GmailAddresses addresses)
{
    QMutexLocker locker(&currentLock);
    currentValue() = std::move(addresses);
}

} // namespace qb
