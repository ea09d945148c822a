#pragma once

// The list's filters as one value, and the Smart Inbox view among them:
// what the list state holds and the list memos are keyed by.

#include "core/SettingOptions.h"
#include "mail/model/MailCategory.h"
#include "mail/store/WindowValues.h"

#include <QString>
#include <optional>

namespace qb::store {

// The Smart Inbox category or view in effect.
struct SmartFilter {
    enum class Kind { category, needsReply, waiting };
    Kind kind = Kind::category;
    MailCategory category = MailCategory::primary;

    static SmartFilter ofCategory(MailCategory c) { return {Kind::category, c}; }
    static SmartFilter needsReply() { return {Kind::needsReply, MailCategory::primary}; }
    static SmartFilter waiting() { return {Kind::waiting, MailCategory::primary}; }
    friend bool operator==(const SmartFilter &a, const SmartFilter &b)
    {
        return a.kind == b.kind && (a.kind != Kind::category || a.category == b.category);
    }
};

// Every filter of the list, as one value.
struct ListFilters {
    QString search;
    std::optional<SenderFilter> sender;
    std::optional<AccountScope> scope;
    std::optional<SmartFilter> smart;
    bool smartOn = false;
    SmartInboxLayout layout = SmartInboxLayout::tabs;
    bool unreadOnly = false;
    bool attachmentsOnly = false;
    bool operator==(const ListFilters &) const = default;
};

} // namespace qb::store
