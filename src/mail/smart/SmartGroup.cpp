/*
 * Folds a message list into one group per category and builds the single row that stands for such
 * a group. The list is walked once, with a hash from category to position in the result, and the
 * groups are then ordered by their first message. The row builder starts from that same first
 * message, so both steps need groups that hold at least one.
 */
#include "mail/smart/SmartGroup.h"

#include "mail/model/MailMessage.h"
#include "mail/text/ContactNames.h"

#include <algorithm>

namespace qb {

QList<SmartGroup> SmartGroup::groups(const QList<MailMessage> &messages,
                                     const std::function<MailCategory(const MailMessage &)> &category)
{
    QList<SmartGroup> out;
    QHash<int, qsizetype> at;
    for (const MailMessage &m : messages) {
        const MailCategory c = category(m);
        // Primary shows as rows; an unsorted message shows in no group until it is sorted.
        if (c == MailCategory::primary || c == MailCategory::unsorted)
            continue;
        const auto it = at.constFind(int(c.value()));
        if (it == at.constEnd()) {
            at.insert(int(c.value()), out.size());
            out.append(SmartGroup{c, {m}});
        } else {
            out[*it].messages.append(m);
        }
    }
    // Only first messages are compared, so a group's date is its newest only when the input came
    // newest first. Groups with equal dates keep the order in which they appeared.
    std::stable_sort(out.begin(), out.end(), [](const SmartGroup &a, const SmartGroup &b) {
        return a.messages.first()->date > b.messages.first()->date;
    });
    return out;
}

MailMessage SmartGroup::summaryMessage(const SmartGroup &group)
{
    MailMessage summary = group.messages.first();
    const bool unread = std::any_of(group.messages.begin(), group.messages.end(), [](const MailMessage &m) { return m->isUnread; });
    const bool flagged = std::any_of(group.messages.begin(), group.messages.end(), [](const MailMessage &m) { return m->isFlagged; });
    QStringList names;
    for (const MailMessage &m : group.messages) {
        QString name = ContactNames::name(m->from->email.toLower()).value_or(QString());
        if (name.isEmpty())
            name = m->from->name.isEmpty() ? m->from->email : m->from->name;
        if (names.contains(name))
            continue;
        names.append(name);
        // Repeated names were skipped above, so this counts different senders: Ann, Ann, Bob gives
        // two names.
        if (names.size() == 6)
            break;
    }
    const QString title = group.category.title();
    summary.update([&](MailMessageFields &f) {
        f.from = MailAddress(title, QString());
        f.isUnread = unread;
        f.isFlagged = flagged;
        f.hasAttachments = false;
        f.snippet = names.join(QStringLiteral(", "));
    });
    return summary;
}

} // namespace qb
