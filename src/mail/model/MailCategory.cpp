/*
 * Picks the Smart Inbox category of a message and maps categories to stored text, shown text and
 * back. classify is a chain in which the first test that fits decides, from the user's rule down
 * to primary as the default. It gets a lower-cased local part and domain from splitAddress and
 * hands them to isNoReplyAddress and isSocialDomain, whose comparisons are exact and depend on
 * that lower-casing. JSON decoding goes through fromRawValue and throws on text it doesn't know.
 */
#include "mail/model/MailCategory.h"

#include "mail/model/MailTraits.h"

#include <QCoreApplication>

namespace qb {

namespace {

// Indexed by the enum's number, so the order must stay that of Value and a new case needs an entry
// here. The texts are what gets stored: changing one makes saved values unreadable.
constexpr std::array<QLatin1StringView, 6> rawValues = {
    QLatin1StringView("primary"), QLatin1StringView("updates"), QLatin1StringView("promotions"),
    QLatin1StringView("social"), QLatin1StringView("forums"), QLatin1StringView("unsorted")};

} // namespace

QString MailCategory::rawValue() const { return QString(rawValues[std::size_t(m_value)]); }

std::optional<MailCategory> MailCategory::fromRawValue(QStringView raw)
{
    // The search runs over allCases rather than the table, so "unsorted" gives nothing although it
    // has a raw value. Case counts: "Primary" isn't found.
    for (const auto c : allCases())
        if (raw == rawValues[std::size_t(c.value())])
            return c;
    return std::nullopt;
}

QString MailCategory::title() const
{
    switch (m_value) {
    case primary:
        return QCoreApplication::translate("Localizable", "Primary", "The Smart Inbox's category for mail from people.");
    case updates:
        return QCoreApplication::translate("Localizable", "Updates",
                                           "The Smart Inbox's category for receipts, alerts and notifications.");
    case promotions:
        return QCoreApplication::translate("Localizable", "Promotions",
                                           "The Smart Inbox's category for newsletters and offers.");
    case social:
        return QCoreApplication::translate("Localizable", "Social", "The Smart Inbox's category for social networks.");
    case forums:
        return QCoreApplication::translate("Localizable", "Forums",
                                           "The Smart Inbox's category for discussion lists and groups.");
    // Has no title to translate, so it falls through to the raw value.
    case unsorted: break;
    }
    return rawValue();
}

QString MailCategory::detail() const
{
    switch (m_value) {
    case primary: return QCoreApplication::translate("Localizable", "People, and anyone you moved here");
    case updates: return QCoreApplication::translate("Localizable", "Receipts, orders, alerts, notifications");
    case promotions: return QCoreApplication::translate("Localizable", "Newsletters, offers, mailing lists");
    case social: return QCoreApplication::translate("Localizable", "Social networks and their notifications");
    case forums: return QCoreApplication::translate("Localizable", "Discussion lists and groups");
    case unsorted: break;
    }
    return rawValue();
}

std::optional<MailCategory> MailCategory::fromGmailLabels(const QStringList &labelIDs)
{
    // The order of the ids decides, not the order of the tests: forums before social in the list
    // gives forums.
    for (const QString &id : labelIDs) {
        if (id == u"CATEGORY_PERSONAL")
            return primary;
        if (id == u"CATEGORY_SOCIAL")
            return social;
        if (id == u"CATEGORY_PROMOTIONS")
            return promotions;
        if (id == u"CATEGORY_UPDATES")
            return updates;
        if (id == u"CATEGORY_FORUMS")
            return forums;
    }
    return std::nullopt;
}

MailCategory MailCategory::classify(const std::optional<MailTraits> &traits, QStringView senderAddress,
                                    std::optional<MailCategory> rule, bool hasWritten)
{
    // The user's own rule beats all other evidence, the provider's category included.
    if (rule)
        return *rule;
    const MailTraits t = traits.value_or(MailTraits{});
    // The provider's category stands even where the tests below would differ, such as primary for
    // a sender at a social domain.
    if (t.provider)
        return *t.provider;
    const auto [local, domain] = splitAddress(senderAddress);
    if (isSocialDomain(domain))
        return social;
    // Tested before the unsubscribe flag, so an automated notice that offers to unsubscribe stays
    // an update and isn't taken for a promotion.
    if (t.isAutomated || isNoReplyAddress(local))
        return updates;
    // hasWritten isn't asked here: having written to the sender doesn't lift mail that can be
    // unsubscribed from into primary.
    if (t.unsubscribes)
        return t.isDiscussion ? forums : promotions;
    // These flags are weaker evidence, so an earlier message from the user to the sender outweighs
    // them. Otherwise a discussion goes to forums and other bulk or list mail to updates.
    if (t.isBulk || t.isList || t.isDiscussion) {
        if (hasWritten)
            return primary;
        return t.isDiscussion ? forums : updates;
    }
    return primary;
}

namespace {

// Social networks and the separate domains they send their notices from.
constexpr std::array<QLatin1StringView, 27> socialDomains = {
    QLatin1StringView("facebook.com"),    QLatin1StringView("facebookmail.com"), QLatin1StringView("instagram.com"),
    QLatin1StringView("twitter.com"),     QLatin1StringView("x.com"),            QLatin1StringView("linkedin.com"),
    QLatin1StringView("tiktok.com"),      QLatin1StringView("pinterest.com"),    QLatin1StringView("reddit.com"),
    QLatin1StringView("redditmail.com"),  QLatin1StringView("snapchat.com"),     QLatin1StringView("tumblr.com"),
    QLatin1StringView("youtube.com"),     QLatin1StringView("quora.com"),        QLatin1StringView("discord.com"),
    QLatin1StringView("discordapp.com"),  QLatin1StringView("threads.net"),      QLatin1StringView("mastodon.social"),
    QLatin1StringView("meetup.com"),      QLatin1StringView("nextdoor.com"),     QLatin1StringView("strava.com"),
    QLatin1StringView("twitch.tv"),       QLatin1StringView("vk.com"),           QLatin1StringView("xing.com"),
    QLatin1StringView("bsky.app"),        QLatin1StringView("whatsapp.com"),     QLatin1StringView("flickr.com"),
};

// Compared with a local part that has lost its separators, so an entry must not contain '-', '_'
// or '.': "mailer-daemon" is listed as "mailerdaemon".
constexpr std::array<QLatin1StringView, 24> noReplyPrefixes = {
    QLatin1StringView("notification"), QLatin1StringView("notify"),       QLatin1StringView("alert"),
    QLatin1StringView("mailerdaemon"), QLatin1StringView("postmaster"),   QLatin1StringView("bounce"),
    QLatin1StringView("automated"),    QLatin1StringView("autoconfirm"),  QLatin1StringView("receipt"),
    QLatin1StringView("billing"),      QLatin1StringView("invoice"),      QLatin1StringView("orders"),
    QLatin1StringView("orderupdate"),  QLatin1StringView("shipping"),     QLatin1StringView("shipment"),
    QLatin1StringView("delivery"),     QLatin1StringView("security"),     QLatin1StringView("verify"),
    QLatin1StringView("verification"), QLatin1StringView("system"),       QLatin1StringView("digest"),
    QLatin1StringView("updates"),      QLatin1StringView("calendar"),     QLatin1StringView("reminder"),
};

} // namespace

bool isSocialDomain(QStringView domain)
{
    if (domain.isEmpty())
        return false;
    for (const QLatin1StringView entry : socialDomains) {
        if (domain == entry)
            return true;
        // The character before the match must be a dot: "mail.x.com" is under "x.com", but
        // "netflix.com", which also ends in "x.com", is not. The size test keeps the index from
        // going negative.
        if (domain.size() > entry.size() && domain.endsWith(entry) && domain[domain.size() - entry.size() - 1] == u'.')
            return true;
    }
    return false;
}

bool isNoReplyAddress(QStringView localPart)
{
    // Dropping the separators makes "no-reply", "no_reply" and "no.reply" one word.
    QString squeezed;
    squeezed.reserve(localPart.size());
    for (const QChar c : localPart)
        if (c != u'-' && c != u'_' && c != u'.')
            squeezed.append(c);
    // These two count anywhere, as in "shop-noreply-eu". The prefixes below count only at the
    // start, so "alerts" matches and "john.orders" doesn't.
    if (squeezed.contains(QLatin1StringView("noreply")) || squeezed.contains(QLatin1StringView("donotreply")))
        return true;
    for (const QLatin1StringView prefix : noReplyPrefixes)
        if (squeezed.startsWith(prefix))
            return true;
    return false;
}

std::pair<QString, QString> splitAddress(QStringView address)
{
    const QString lower = address.toString().toLower();
    // The last at sign is used because a quoted local part may hold one: "a@b"@c.example has the
    // domain c.example. Without an at sign everything is local part, and isSocialDomain turns the
    // empty domain down.
    const qsizetype at = lower.lastIndexOf(u'@');
    if (at < 0)
        return {lower, QString()};
    return {lower.left(at), lower.mid(at + 1)};
}

} // namespace qb

namespace qb::json {

qb::MailCategory Coder<qb::MailCategory>::decode(const QJsonValue &v)
{
    const auto text = Coder<QString>::decode(v);
    // "unsorted" is refused here like unknown text, so a stored one would not read back.
    if (const auto c = qb::MailCategory::fromRawValue(text))
        return *c;
    throw DecodingError(QStringLiteral("unknown category \"%1\"").arg(text));
}

} // namespace qb::json
