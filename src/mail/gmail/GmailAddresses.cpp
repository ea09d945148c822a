/*
 * Keeps one process-wide pair of service addresses, read and replaced whole through a Guarded
 * value; building a pair from the user defaults does not install it, which takes a separate
 * setCurrent.
 */
#include "mail/gmail/GmailAddresses.h"

#include "platform/base/Guarded.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QUrl>

namespace qb {

namespace {

Guarded<GmailAddresses> &currentValue()
{
    static Guarded<GmailAddresses> value;
    return value;
}

} // namespace

GmailAddresses GmailAddresses::fromDefaults(const UserDefaults &defaults)
{
    GmailAddresses a;
    // An empty stored string counts as unset, so the built-in address stays.
    if (auto v = defaults.string(QStringLiteral("gmailAPIAddress")); v && !v->isEmpty())
        a.api = *v;
    if (auto v = defaults.string(QStringLiteral("googleAuthorizationAddress")); v && !v->isEmpty())
        a.authorization = *v;
    return a;
}

QString GmailAddresses::upload() const
{
    QUrl url(api);
    // "/gmail/v1/users/me/" becomes "/upload/gmail/v1/users/me/"; scheme and host stay.
    url.setPath(QStringLiteral("/upload") + url.path());
    return url.toString();
}

GmailAddresses GmailAddresses::current() { return currentValue().get(); }

void GmailAddresses::setCurrent(GmailAddresses addresses) { currentValue().set(std::move(addresses)); }

} // namespace qb
