/*
 * Converts the traits to and from JSON and hashes them. toJson() and fromJson() share one set of
 * keys, so both directions stay in step. The five flags are read as required values, while the
 * provider is optional.
 */
#include "mail/text/MailTraits.h"

namespace qb {

namespace {
// These names are part of the stored form: after a rename, fromJson() would ask for a key that
// objects written earlier do not have.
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

size_t qHash(const MailTraits &t, size_t seed) noexcept
{
    // Flags in field order, then presence of a provider and its raw value.
    seed = qHashMulti(seed, t.unsubscribes, t.isList, t.isDiscussion, t.isBulk, t.isAutomated, t.provider.has_value());
    // The running seed already carries the flags, so they and the provider's text both shape the
    // result.
    if (t.provider)
        seed = qHash(t.provider->rawValue(), seed);
    return seed;
}

} // namespace qb
