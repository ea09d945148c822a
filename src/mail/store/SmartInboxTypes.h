#pragma once

// The smart inbox's memo keys and answers: the context every per-message
// decision reads, the unread and needs-reply counts of a mailbox and the
// follow-up counts of the sidebar.

#include "mail/model/MailCategory.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>

namespace qb::store {

struct SmartContext {
    QSet<QString> own;                        // lower-cased addresses of the accounts and their aliases
    std::map<QString, MailCategory> rules;    // lower-cased sender -> category
    QSet<MailCategory> shown;                 // the categories in use
    QSet<QString> done;                       // Message-IDs marked done
    QSet<QString> marked;                     // Message-IDs marked as needing a reply
    qint64 signature = 0;                     // changes whenever a per-message answer may change
};

struct SmartCounts {
    std::map<MailCategory::Value, qint64> unread;   // categories without unread mail are absent
    qint64 needsReply = 0;
    bool operator==(const SmartCounts &) const = default;
};

struct FollowUpCounts {
    qint64 count = 0;
    qint64 due = 0;
    bool operator==(const FollowUpCounts &) const = default;
};

// The per-message answers kept between changes, with what revalidates them.
struct CategoryEntry {
    MailCategory category;
    bool hadTraits = false;
};
struct NeedsReplyEntry {
    qint32 shown = 0;   // the shown text's length (at most 2^31 - 1 told apart)
    bool value = false;
};
struct AsksEntry {
    size_t words = 0;
    bool value = false;
};

} // namespace qb::store
