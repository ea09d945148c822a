#pragma once

#include "mail/smart/SmartMatching.h"
#include "mail/store/SmartInboxTypes.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace qb::store {

// The Smart Inbox's answers kept between changes of their inputs: the
// Smart Inbox fills them and drops what a change touched.
struct SmartMemos {
    // Worked out once per change of the settings.
    std::optional<SmartContext> context;
    QHash<QString, std::shared_ptr<const SmartFolderMatcher>> matchers;
    // Per message, valid while the signature of their inputs holds.
    qint64 categorySignature = 0;
    QHash<QString, CategoryEntry> category;
    qint64 needsReplySignature = 0;
    QHash<QString, NeedsReplyEntry> needsReply;
    QHash<QString, AsksEntry> asks;
    // While the change journal feeds the kept indexes, the ids it touched.
    bool keepingIndexes = false;
    QSet<QString> touched;
};

} // namespace qb::store
