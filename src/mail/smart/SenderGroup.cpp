/*
 * Gathers messages into groups by sender address or by domain, and condenses a group into one
 * message that can stand for it in a list. build() sorts by date before grouping, and the rest
 * relies on that order: the first message of a group is its newest, and groups appear in the order
 * of their newest messages. rowMessage() takes that first message as its base.
 */
#include "mail/smart/SenderGroup.h"

#include "mail/text/ContactNames.h"

#include <algorithm>

namespace qb {

QList<SenderGroup> SenderGroup::build(const QList<MailMessage> &messages, bool byDomain)
{
    QList<MailMessage> sorted = messages;
    // The stable sort keeps messages with equal dates in the order they came in.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
    QList<SenderGroup> out;
    // Maps a key to its group's position in the output list; a position stays valid when appending
    // makes the list reallocate.
    QHash<QString, qsizetype> at;
    for (const MailMessage &m : sorted) {
        QString key = m->from->email.toLower();
        if (byDomain) {
            const qsizetype sign = key.indexOf(u'@');
            if (sign >= 0)
                key = key.mid(sign + 1);
        }
        const auto it = at.constFind(key);
        if (it != at.constEnd()) {
            out[*it].messages.append(m);
            continue;
        }
        QString title = key;
        if (!byDomain) {
            // The title is settled by the newest message of the group: the contact name first,
            // then the name in the message, then the address as written. Later messages do not
            // change it.
            title = ContactNames::name(m->from->email.toLower()).value_or(QString());
            if (title.isEmpty())
                title = m->from->name.isEmpty() ? m->from->email : m->from->name;
        }
        at.insert(key, out.size());
        out.append(SenderGroup{QStringLiteral("sender|") + key, SenderFilter{key, byDomain, title}, {m}});
    }
    return out;
}

MailMessage SenderGroup::rowMessage(const SenderGroup &group)
{
    // Needs a group with at least one message, which build() ensures by creating each group with
    // its first one.
    MailMessage row = group.messages.first();
    const auto any = [&](auto field) {
        return std::any_of(group.messages.begin(), group.messages.end(), [&](const MailMessage &m) { return field(m.fields()); });
    };
    const bool unread = any([](const MailMessageFields &f) { return f.isUnread; });
    const bool flagged = any([](const MailMessageFields &f) { return f.isFlagged; });
    const bool attachments = any([](const MailMessageFields &f) { return f.hasAttachments; });
    row.update([&](MailMessageFields &f) {
        f.isUnread = unread;
        f.isFlagged = flagged;
        f.hasAttachments = attachments;
        if (group.filter.byDomain)
            f.from.edit().name = group.filter.title;
    });
    return row;
}

} // namespace qb
