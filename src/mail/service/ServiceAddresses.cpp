#include "mail/service/ServiceAddresses.h"

#include "platform/userdefaults/UserDefaults.h"

#include <QMutex>

namespace qb {

namespace {

QMutex currentLock;

ServiceAddresses &currentValue()
{
    static ServiceAddresses value;
    return value;
}

} // namespace

ServiceAddresses ServiceAddresses::fromDefaults(const UserDefaults &defaults)
{
    ServiceAddresses a;
    const auto take = [&](const char *key, QString &field) {
        if (auto v = defaults.string(QString::fromLatin1(key)); v && !v->isEmpty())
            field = *v;
    };
    take("microsoftSignInAddress", a.microsoftSignIn);
    take("googleTokenAddress", a.googleToken);
    take("providerDatabaseAddress", a.providerDatabase);
    take("microsoftApprovalPageAddress", a.approvalPage);
    take("makerSiteAddress", a.makerSite);
    if (auto list = defaults.stringArray(QStringLiteral("autoconfigDocumentAddresses")); list && !list->isEmpty())
        a.domainDocuments = *list;
    return a;
}

ServiceAddresses ServiceAddresses::current()
{
    QMutexLocker locker(&currentLock);
    return currentValue();
}

void ServiceAddresses::setCurrent(ServiceAddresses addresses)
{
    QMutexLocker locker(&currentLock);
    currentValue() = std::move(addresses);
}

} // namespace qb
