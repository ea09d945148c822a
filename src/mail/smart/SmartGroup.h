#pragma once

#include "mail/model/MailCategory.h"

#include <QList>
#include <QString>
#include <functional>

namespace qb {

class MailMessage;

// One folded category of the grouped smart inbox: its messages stand as one
// row. Never primary, never empty.
struct SmartGroup {
    MailCategory category = MailCategory::updates;
    QList<MailMessage> messages; // in the order of the list they came from

    // "smart|" followed by the category's raw value.
    QString id() const { return QStringLiteral("smart|") + category.rawValue(); }

    // The messages outside primary, one group per category in order of
    // their first message's date, newest first.
    static QList<SmartGroup> groups(const QList<MailMessage> &messages,
                                    const std::function<MailCategory(const MailMessage &)> &category);

    // The message that stands for the group in its row: the first message
    // with the category as sender, the senders' names as preview, unread or
    // flagged when any message is, and never an attachment mark.
    static MailMessage summaryMessage(const SmartGroup &group);
};

} // namespace qb
