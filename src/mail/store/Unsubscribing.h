#pragma once

#include <QString>
#include <QUrl>

namespace qb {

// What leaving a mailing list came to.
struct UnsubscribeOutcome {
    enum class Kind { openPage, failed, done };
    Kind kind = Kind::done;
    QUrl page;      // openPage: the list's page for the caller to open
    QString text;   // failed: the sentence for the user
    bool operator==(const UnsubscribeOutcome &) const = default;
};

} // namespace qb
