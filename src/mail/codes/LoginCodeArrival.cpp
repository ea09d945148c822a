/*
 * Works out how arrived codes are shown and which are still offered. senderLine sets the site of
 * the address beside the sender's name, and recent filters by age, sorts and then removes repeats,
 * in that order.
 */
#include "mail/codes/LoginCodeArrival.h"

#include "platform/base/Text.h"

#include <QSet>
#include <QStringList>
#include <algorithm>

namespace qb {

std::optional<QString> LoginCodeArrival::site(const QString &address)
{
    const qsizetype at = address.indexOf(u'@');
    if (at < 0)
        return std::nullopt;
    const QStringList labels = address.mid(at + 1).toLower().split(u'.', Qt::SkipEmptyParts);
    // A host of one label, as in "a@localhost", has no site.
    if (labels.size() <= 1)
        return std::nullopt;
    // Must come before the three-label rule, which would count back past the start of "co.uk".
    if (labels.size() == 2)
        return labels.join(u'.');
    static const QStringList secondLevelLabels = {QStringLiteral("com"), QStringLiteral("co"), QStringLiteral("org"),
                                                  QStringLiteral("net"), QStringLiteral("gov"), QStringLiteral("edu"),
                                                  QStringLiteral("ac"),  QStringLiteral("ne"),  QStringLiteral("or")};
    const qsizetype n = labels.size();
    // For "mail.example.co.uk" the last label has two letters and "co" is listed, so three labels
    // stay; "mail.example.com" keeps two.
    const bool threeLabels = labels[n - 1].size() == 2 && secondLevelLabels.contains(labels[n - 2]);
    return labels.mid(n - (threeLabels ? 3 : 2)).join(u'.');
}

QString LoginCodeArrival::senderLine() const
{
    // The sender's name is the mail's own: drawn as it is, it never turns the site after it around.
    const QString shown = text::shownInLine(sender);
    const auto theSite = site(senderAddress);
    if (!theSite || shown.isEmpty() || shown.toLower() == senderAddress.toLower())
        return shown;
    return shown + QStringLiteral(" · ") + *theSite;
}

QList<LoginCodeArrival> LoginCodeArrival::recent(const QList<LoginCodeArrival> &arrivals, Date now)
{
    QList<LoginCodeArrival> kept;
    // Both bounds are strict: an arrival exactly 900 s old is dropped.
    for (const LoginCodeArrival &a : arrivals)
        if (now.secondsSince(a.date) < 900 && a.date.secondsSince(now) < 60)
            kept.append(a);
    // Stable, so arrivals of the same date keep their given order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const LoginCodeArrival &a, const LoginCodeArrival &b) { return a.date > b.date; });
    // Relies on the sort above: the first arrival met for a code is its newest. The whole
    // LoginCode is compared, so the same digits with another link count as distinct.
    QSet<LoginCode> seen;
    QList<LoginCodeArrival> out;
    for (const LoginCodeArrival &a : std::as_const(kept)) {
        if (seen.contains(a.code))
            continue;
        seen.insert(a.code);
        out.append(a);
    }
    return out;
}

size_t qHash(const LoginCodeArrival &arrival, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, arrival.id);
    seed = combine(seed, arrival.code);
    seed = combine(seed, arrival.sender);
    seed = combine(seed, arrival.date.secondsSinceReferenceDate());
    return combine(seed, arrival.senderAddress);
}

} // namespace qb
