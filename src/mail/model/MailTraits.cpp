/*
 * Turns a message's header fields into flags for list, discussion, bulk and automated mail, and
 * carries those flags to and from JSON. fromHeaders does the reading, and the provider's own
 * category passes through it untouched. toJson and fromJson share one set of key names, so stored
 * traits stay readable only while both use the same keys.
 */
#include "mail/model/MailTraits.h"

namespace qb {

namespace {
const QString kUnsubscribes = QStringLiteral("unsubscribes");
const QString kIsList = QStringLiteral("isList");
const QString kIsDiscussion = QStringLiteral("isDiscussion");
const QString kIsBulk = QStringLiteral("isBulk");
const QString kIsAutomated = QStringLiteral("isAutomated");
const QString kProvider = QStringLiteral("provider");
} // namespace

QJsonObject MailTraits::toJson() const
{
    QJsonObject o;
    json::put(o, kUnsubscribes, unsubscribes);
    json::put(o, kIsList, isList);
    json::put(o, kIsDiscussion, isDiscussion);
    json::put(o, kIsBulk, isBulk);
    json::put(o, kIsAutomated, isAutomated);
    json::put(o, kProvider, provider);
    return o;
}

// The five flags are asked for as required and the provider as optional, since a message may have
// no category from its provider.
MailTraits MailTraits::fromJson(const QJsonObject &o)
{
    MailTraits t;
    t.unsubscribes = json::required<bool>(o, kUnsubscribes);
    t.isList = json::required<bool>(o, kIsList);
    t.isDiscussion = json::required<bool>(o, kIsDiscussion);
    t.isBulk = json::required<bool>(o, kIsBulk);
    t.isAutomated = json::required<bool>(o, kIsAutomated);
    t.provider = json::optional<MailCategory>(o, kProvider);
    return t;
}

MailTraits MailTraits::fromHeaders(std::optional<MailCategory> provider, const Headers &headers)
{
    // The first header of a name, trimmed and lower-cased; empty when absent.
    const auto value = [&](QLatin1StringView name) {
        // The search stops at the first header of the name even if its value is blank, so a later
        // header of the same name can't fill in for it.
        for (const auto &[n, v] : headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v.trimmed().toLower();
        return QString();
    };
    MailTraits t;
    t.unsubscribes = !value(QLatin1StringView("List-Unsubscribe")).isEmpty();
    t.isList = !value(QLatin1StringView("List-Id")).isEmpty();
    const QString precedence = value(QLatin1StringView("Precedence"));
    // The value is lower-cased by now, so "Precedence: List" counts as well. A single value
    // decides both flags, so a message with "list" is bulk only if one of the sender headers below
    // is there.
    t.isDiscussion = precedence == u"list";
    t.isBulk = precedence == u"bulk" || precedence == u"junk";
    // Precedence has already settled the matter when it says bulk or junk; otherwise one non-empty
    // header from the table is enough.
    if (!t.isBulk) {
        // Headers that bulk-sending platforms add.
        static constexpr QLatin1StringView bulkHeaders[] = {
            QLatin1StringView("Feedback-ID"),     QLatin1StringView("X-SES-Outgoing"), QLatin1StringView("X-SG-EID"),
            QLatin1StringView("X-PM-Message-Id"), QLatin1StringView("X-Mailgun-Sid"),  QLatin1StringView("X-MC-User"),
            QLatin1StringView("X-Campaign"),      QLatin1StringView("X-CampaignID"),
        };
        for (const auto name : bulkHeaders)
            if (!value(name).isEmpty()) {
                t.isBulk = true;
                break;
            }
    }
    const QString autoSubmitted = value(QLatin1StringView("Auto-Submitted"));
    // An absent or blank header means not automated, and so does "no"; "auto-replied", for one,
    // sets the flag.
    t.isAutomated = !autoSubmitted.isEmpty() && autoSubmitted != u"no";
    t.provider = provider;
    return t;
}

size_t qHash(const MailTraits &t, size_t seed) noexcept
{
    // Flags in field order, then presence of a provider and its raw value.
    seed = qHashMulti(seed, t.unsubscribes, t.isList, t.isDiscussion, t.isBulk, t.isAutomated, t.provider.has_value());
    // Presence was mixed in above, so the raw value is added only when there is one to read.
    if (t.provider)
        seed = qHash(t.provider->rawValue(), seed);
    return seed;
}

} // namespace qb
