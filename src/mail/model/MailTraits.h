#pragma once

#include "mail/model/MailCategory.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace qb {

// What a message's headers say about the kind of mail it is.
struct MailTraits {
    bool unsubscribes = false; // non-empty List-Unsubscribe
    bool isList = false;       // non-empty List-Id
    bool isDiscussion = false; // Precedence: list
    bool isBulk = false;       // Precedence: bulk/junk, or a bulk sender's header
    bool isAutomated = false;  // Auto-Submitted other than "no"
    // The category the provider itself gave the message (Gmail only).
    std::optional<MailCategory> provider;

    friend bool operator==(const MailTraits &, const MailTraits &) = default;

    QJsonObject toJson() const;
    static MailTraits fromJson(const QJsonObject &o);

    // Header fields as name and value, in message order.
    using Headers = QList<std::pair<QString, QString>>;
    // Reads the list and bulk-mail headers; only the first header of each
    // name counts (names compared ignoring case).
    static MailTraits fromHeaders(std::optional<MailCategory> provider, const Headers &headers);
};

size_t qHash(const MailTraits &t, size_t seed = 0) noexcept;

} // namespace qb
