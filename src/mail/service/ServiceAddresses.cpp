/*
 * Builds the set of service addresses from the user defaults and holds the one set the whole
 * process uses. Reading the defaults does not put them in use: the result has to be passed to
 * setCurrent, and readers get their own copy, which later changes do not reach.
 */
#include "mail/service/ServiceAddresses.h"

#include "platform/base/Guarded.h"
#include "platform/userdefaults/UserDefaults.h"

namespace qb {

namespace {

Guarded<ServiceAddresses> &currentValue()
{
    static Guarded<ServiceAddresses> value;
    return value;
}

} // namespace

ServiceAddresses ServiceAddresses::fromDefaults(const UserDefaults &defaults)
{
    ServiceAddresses a;
    const auto take = [&](const char *key, QString &field) {
        // A missing or empty value keeps the built-in address.
        if (auto v = defaults.string(QString::fromLatin1(key)); v && !v->isEmpty())
            field = *v;
    };
    take("microsoftSignInAddress", a.microsoftSignIn);
    take("googleTokenAddress", a.googleToken);
    take("providerDatabaseAddress", a.providerDatabase);
    take("microsoftApprovalPageAddress", a.approvalPage);
    take("makerSiteAddress", a.makerSite);
    // A list replaces both built-in documents rather than adding to them.
    if (auto list = defaults.stringArray(QStringLiteral("autoconfigDocumentAddresses")); list && !list->isEmpty())
        a.domainDocuments = *list;
    return a;
}

ServiceAddresses ServiceAddresses::current() { return currentValue().get(); }

void ServiceAddresses::setCurrent(ServiceAddresses addresses) { currentValue().set(std::move(addresses)); }

} // namespace qb
