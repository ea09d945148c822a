/*
 * Picks the usable unsubscribe links out of the two list headers and keeps at most one web and one
 * mail link. parse gathers candidates, sorts them by scheme and then decides on one-click, which
 * depends on the web link chosen before it. The JSON pair and the hash cover the same three
 * fields.
 */
#include "mail/model/MailUnsubscribe.h"

#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/base/TextPattern.h"

namespace qb {

namespace {

const TextPattern &whiteRun()
{
    static const TextPattern re(QStringLiteral("\\s+"));
    return re;
}

const TextPattern &bracketed()
{
    static const TextPattern re(QStringLiteral("<([^>]+)>"));
    return re;
}

} // namespace

std::optional<MailUnsubscribe> MailUnsubscribe::parse(const std::optional<QString> &listUnsubscribe,
                                                      const std::optional<QString> &listUnsubscribePost)
{
    if (!listUnsubscribe)
        return std::nullopt;
    // Header values may be folded over several lines, so each run of white space becomes one space
    // before matching.
    const QString h = whiteRun().replaceAll(*listUnsubscribe, QStringLiteral(" "));

    // Text in angle brackets is preferred, as a comma inside a bracketed link then stays part of
    // it. Splitting at commas is the fallback for a header with no brackets.
    QStringList candidates;
    for (const auto &m : bracketed().allMatches(h))
        candidates.append(m.captured(h, 1).toString());
    if (candidates.isEmpty()) {
        for (const auto &piece : h.split(QLatin1Char(','), Qt::SkipEmptyParts))
            candidates.append(text::trimmedSpacesAndTabs(piece));
    }

    MailUnsubscribe result;
    for (const auto &candidate : candidates) {
        // Strict parsing turns malformed candidates away rather than repairing them; one without a
        // scheme can't be sorted and is skipped too.
        const QUrl url(text::trimmedSpacesAndTabs(candidate), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            continue;
        const QString scheme = url.scheme().toLower();
        if ((scheme == u"https" || scheme == u"http")) {
            // The first link of a kind wins, so the sender's order of preference is kept.
            if (!result.web)
                result.web = url;
        } else if (scheme == u"mailto") {
            if (!result.mail)
                result.mail = url;
        }
    }
    if (!result.web && !result.mail)
        return std::nullopt;

    if (result.web && result.web->scheme().toLower() == u"https") {
        QString post = listUnsubscribePost.value_or(QString());
        // With spaces removed, "List-Unsubscribe = One-Click" matches as well.
        post.remove(QLatin1Char(' '));
        result.oneClick = post.contains(QStringLiteral("List-Unsubscribe=One-Click"), Qt::CaseInsensitive);
    }
    return result;
}

QJsonObject MailUnsubscribe::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("web"), web);
    json::put(o, QStringLiteral("mail"), mail);
    json::put(o, QStringLiteral("oneClick"), oneClick);
    return o;
}

MailUnsubscribe MailUnsubscribe::fromJson(const QJsonObject &o)
{
    MailUnsubscribe u;
    u.web = json::optional<QUrl>(o, QStringLiteral("web"));
    u.mail = json::optional<QUrl>(o, QStringLiteral("mail"));
    u.oneClick = json::required<bool>(o, QStringLiteral("oneClick"));
    return u;
}

size_t qHash(const MailUnsubscribe &u, size_t seed)
{
    // Absent links are hashed as empty URLs, and the has_value flags keep them apart from links
    // that are present but empty.
    return qHashMulti(seed, u.web.value_or(QUrl()), u.web.has_value(), u.mail.value_or(QUrl()), u.mail.has_value(), u.oneClick);
}

} // namespace qb
