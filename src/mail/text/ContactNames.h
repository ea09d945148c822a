#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace qb {

// The display names the contact book knows, by lower-cased address: one
// shared instance, filled by the contact book and read from any thread.
class ContactNames {
public:
    // The name known for an address (looked up lower-cased), or none.
    static std::optional<QString> name(const QString &address);
    // Replaces every known name; keys are lower-cased here.
    static void setNames(const QHash<QString, QString> &names);
    // The whole map, for work that looks up many names at once.
    static QHash<QString, QString> snapshot();
};

} // namespace qb
