#pragma once

#include <QString>

namespace qb::Compose {

// The application's name and web site for the "Sent with" line: an empty
// name is the running application's, no site leaves the name unlinked.
struct AppIdentity {
    QString name;
    QString siteHost;
    friend bool operator==(const AppIdentity &, const AppIdentity &) = default;
};

} // namespace qb::Compose
