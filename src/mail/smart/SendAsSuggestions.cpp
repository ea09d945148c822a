/*
 * Builds a short list of sender addresses out of sent messages, drops those a text already
 * mentions, and appends a chosen one to that text in header form. The functions keep no state
 * between calls, so the text itself is the record of what has been added. The list from
 * candidates() can be passed to suggestions() again whenever the text changes, and adding()
 * returns the new text instead of editing its argument.
 */
#include "mail/smart/SendAsSuggestions.h"

#include "mail/model/MailMessage.h"
#include "platform/base/Text.h"

#include <QHash>
#include <algorithm>

namespace qb {

QString headerForm(const MailAddress &address)
{
    // Without a name there is nothing to quote, so the bare address is returned without angle
    // brackets.
    if (address.name.isEmpty())
        return address.email;
    static const QString specials = QStringLiteral(",;<>\"@:()[]\\");
    QString name = address.name;
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return specials.contains(c); })) {
        // Backslashes are doubled before quotes are escaped; the other way round, the backslashes
        // added for the quotes would be doubled too. The name A "B" becomes "A \"B\"" with its
        // outer quotes.
        name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        name.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        name = QLatin1Char('"') + name + QLatin1Char('"');
    }
    return name + QStringLiteral(" <") + address.email + QLatin1Char('>');
}

namespace SendAsSuggestions {

QList<MailAddress> suggestions(const QList<MailAddress> &candidates, const QString &text)
{
    const QString lower = text.toLower();
    QList<MailAddress> out;
    // Matching ignores case because both sides are lower-cased, and the candidates that remain
    // keep their order.
    for (const MailAddress &c : candidates)
        if (!lower.contains(c.email.toLower()))
            out.append(c);
    return out;
}

QString adding(const MailAddress &suggestion, const QString &text)
{
    // Trimming first means that a trailing newline in the text does not leave a blank line before
    // the added address, and that a text of whitespace alone counts as empty.
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    if (trimmed.isEmpty())
        return headerForm(suggestion);
    return trimmed + QLatin1Char('\n') + headerForm(suggestion);
}

QList<MailAddress> candidates(const QList<MailMessage> &sentMessages, const QSet<QString> &own, int count)
{
    struct Seen {
        MailAddress address;
        int messages = 0;
    };
    QHash<QString, Seen> seen;
    for (const MailMessage &m : sentMessages) {
        const QString key = m->from->email.toLower();
        if (!key.contains(u'@') || own.contains(key))
            continue;
        Seen &s = seen[key];
        // operator[] has just created the entry when its count is still 0, so the lower-cased
        // address is set once. The name stays empty until a message supplies one.
        if (s.messages == 0)
            s.address = MailAddress(QString(), key);
        if (s.address.name.isEmpty() && !m->from->name.isEmpty())
            s.address.name = m->from->name;
        ++s.messages;
    }
    QList<Seen> all = seen.values();
    // QHash returns its values in no fixed order. The address is unique per entry, so using it to
    // break ties makes the result repeatable: counts of b 3, a 3, c 5 give c, a, b.
    std::sort(all.begin(), all.end(), [](const Seen &a, const Seen &b) {
        return a.messages != b.messages ? a.messages > b.messages : a.address.email < b.address.email;
    });
    QList<MailAddress> out;
    // A count of zero or less gives an empty list.
    for (qsizetype i = 0; i < all.size() && i < count; ++i)
        out.append(all[i].address);
    return out;
}

} // namespace SendAsSuggestions

} // namespace qb
