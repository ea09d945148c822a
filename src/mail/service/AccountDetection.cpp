/*
 * Works out mail settings from an address or a server name and describes the result to the user.
 * fromAddress() and fromMailServer() recognise known providers, while withServers() wraps servers
 * found in another way. withPresetProvider() can then trade such servers for a known provider's
 * preset, and best() picks one detection by the rank of its source. hostsToConfirm() and
 * resultText() read the chosen detection, so they depend on source, provider and servers fitting
 * together.
 */
#include "mail/service/AccountDetection.h"

#include "mail/model/Localized.h"
#include "platform/base/Text.h"

namespace qb {

namespace {

// A host equal to the domain or below it.
bool isUnder(const QString &host, const QString &domain)
{
    // The added dot keeps "notgoogle.com" from counting as under "google.com". Case matters here,
    // so callers lower the host first.
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

bool isHostLabel(QStringView label)
{
    // The limit of 63 is DNS's own for one label. A hyphen may stand inside a label but not at
    // either end.
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
        return false;
    for (const QChar c : label) {
        const char16_t u = c.unicode();
        // ASCII only, so an international domain passes in its "xn--" form but not in its native
        // letters.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

struct ExchangeRule {
    QStringList domains;
    MailProvider provider;
    QString name;
};

} // namespace

std::optional<AccountDetection::Source> AccountDetection::sourceFromRaw(int raw)
{
    // The range spans the seven sources that hostsToConfirm() and resultText() switch over. A
    // number outside it must not be cast, as neither switch would have a case for it.
    if (raw < 0 || raw > 6)
        return std::nullopt;
    return Source(raw);
}

bool AccountDetection::operator==(const AccountDetection &o) const
{
    return domain == o.domain && source == o.source && provider == o.provider && zohoRegion == o.zohoRegion
        && name == o.name && incoming == o.incoming && outgoing == o.outgoing;
}

// The provider is set to other and the name stays unset, so resultText() falls back on the domain.
// This is also the state that withPresetProvider() looks for.
AccountDetection AccountDetection::withServers(const QString &domain, Source source, std::optional<Server> incoming,
                                               std::optional<Server> outgoing)
{
    AccountDetection d;
    d.domain = domain;
    d.source = source;
    d.provider = MailProvider::other;
    d.incoming = std::move(incoming);
    d.outgoing = std::move(outgoing);
    return d;
}

// The lowest priority wins, then the highest weight. Of records with priority and weight 10/5,
// 10/20 and 20/90 the second is chosen. In a full tie the earlier one stays, as both comparisons
// are strict.
std::optional<AccountDetection::ServiceRecord> AccountDetection::ServiceRecord::best(const QList<ServiceRecord> &records)
{
    if (records.isEmpty())
        return std::nullopt;
    const ServiceRecord *chosen = &records.first();
    for (const auto &r : records)
        if (r.priority < chosen->priority || (r.priority == chosen->priority && r.weight > chosen->weight))
            chosen = &r;
    // Only the winner is checked: if it has no target or port, the answer is none, without trying
    // the next record.
    if (chosen->target.isEmpty() || chosen->port <= 0)
        return std::nullopt;
    return *chosen;
}

std::optional<QString> AccountDetection::addressDomain(const QString &address)
{
    const QStringList pieces = text::trimmedWhitespaceAndNewlines(address).split(QLatin1Char('@'));
    if (pieces.size() != 2 || pieces.first().isEmpty())
        return std::nullopt;
    const QString candidate = pieces.last().toLower();
    const QStringList labels = candidate.split(QLatin1Char('.'));
    if (labels.size() < 2 || labels.last().size() < 2)
        return std::nullopt;
    // The split keeps empty pieces, so the gap in "example..com" arrives here as an empty label
    // and is refused.
    for (const QString &l : labels)
        if (!isHostLabel(l))
            return std::nullopt;
    return candidate;
}

std::optional<AccountDetection> AccountDetection::fromAddress(const QString &address)
{
    // Checks the form of the address before asking for its provider, and supplies the domain in
    // lower case.
    const auto domain = addressDomain(address);
    if (!domain)
        return std::nullopt;
    const auto provider = MailProvider::detect(address);
    if (!provider)
        return std::nullopt;
    AccountDetection d;
    d.domain = *domain;
    d.source = Source::address;
    d.provider = *provider;
    // ZohoRegion::detect() doesn't report global, so no result for a Zoho address means the global
    // region.
    if (*provider == MailProvider::zoho)
        d.zohoRegion = ZohoRegion::detect(address).value_or(ZohoRegion::global);
    d.name = provider->title();
    return d;
}

std::optional<AccountDetection> AccountDetection::fromMailServer(const QString &host, const QString &domain)
{
    // DNS may write a name with a closing dot. "ASPMX.L.Google.com." becomes "aspmx.l.google.com",
    // which is under google.com and gives Gmail.
    QString h = host.toLower();
    while (h.startsWith(QLatin1Char('.')))
        h.remove(0, 1);
    while (h.endsWith(QLatin1Char('.')))
        h.chop(1);
    const auto under = [&](const QStringList &domains) {
        return std::any_of(domains.cbegin(), domains.cend(), [&](const QString &d) { return isUnder(h, d); });
    };
    AccountDetection d;
    // The address's own domain is kept, not the mail server's; hostsToConfirm() later compares
    // hosts with it.
    d.domain = domain;
    d.source = Source::mailServers;
    if (under({QStringLiteral("google.com"), QStringLiteral("googlemail.com")})) {
        d.provider = MailProvider::gmail;
        d.name = QStringLiteral("Google Workspace");
        return d;
    }
    if (under({QStringLiteral("protection.outlook.com"), QStringLiteral("mx.microsoft")})) {
        d.provider = MailProvider::outlook;
        d.name = QStringLiteral("Microsoft 365");
        return d;
    }
    // The region is taken from the server's host, because the address here may be at a customer's
    // own domain, which says nothing about the region.
    for (const ZohoRegion r : ZohoRegion::allCases()) {
        if (isUnder(h, r.domain())) {
            d.provider = MailProvider::zoho;
            d.zohoRegion = ZohoRegion::forHost(h).value_or(ZohoRegion::global);
            d.name = QStringLiteral("Zoho Mail");
            return d;
        }
    }
    if (under({QStringLiteral("messagingengine.com")})) {
        d.provider = MailProvider::fastmail;
        d.name = QStringLiteral("Fastmail");
        return d;
    }
    if (under({QStringLiteral("mail.icloud.com")})) {
        d.provider = MailProvider::icloud;
        d.name = QStringLiteral("iCloud+");
        return d;
    }
    if (under({MailProvider::hostedService().domain})) {
        d.provider = MailProvider::hostedMail;
        d.name = MailProvider(MailProvider::hostedMail).title();
        return d;
    }
    return std::nullopt;
}

QString AccountDetection::mailDomain(const QString &host)
{
    const QStringList labels = host.toLower().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // Two labels or fewer are already as short as they can usefully get, so they are only lowered
    // and freed of empty parts.
    if (labels.size() < 3)
        return labels.join(QLatin1Char('.'));
    static const QStringList generic{"co", "com", "net", "org", "ac", "gov", "edu", "ne", "or", "go"};
    // Country domains such as co.uk need one label more: "mx1.example.co.uk" ends in a two-letter
    // label after "co" and gives "example.co.uk", while "mx1.example.de" gives "example.de".
    const bool countryGeneric = labels.last().size() == 2 && generic.contains(labels.at(labels.size() - 2));
    return labels.mid(labels.size() - (countryGeneric ? 3 : 2)).join(QLatin1Char('.'));
}

AccountDetection AccountDetection::withPresetProvider() const
{
    // A detection that already names a provider, or has no incoming server to go by, is returned
    // unchanged.
    if (provider != MailProvider::other || !incoming)
        return *this;
    const QString h = incoming->host.toLower();
    AccountDetection d = *this;
    bool found = false;
    // Zoho comes first because a match must also record the region, which the general search
    // through the providers further down doesn't set.
    for (const ZohoRegion r : ZohoRegion::allCases()) {
        if (h == r.imapHost()) {
            d.provider = MailProvider::zoho;
            d.zohoRegion = r;
            found = true;
            break;
        }
    }
    if (!found) {
        for (const char *service : {"office365.com", "outlook.com", "hotmail.com", "live.com"}) {
            if (h.endsWith(QLatin1String(service))) {
                d.provider = MailProvider::outlook;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        for (const MailProvider p : MailProvider::allCases()) {
            if (p == MailProvider::other)
                continue;
            // A provider may have no preset server, hence the test before the host is read. The
            // host found was lowered above, so a preset's host has to be in lower case to match.
            if (const auto preset = p.incomingServer(); preset && preset->host == h) {
                d.provider = p;
                found = true;
                break;
            }
        }
    }
    if (!found)
        return *this;
    // The preset replaces both servers, although only the incoming one was compared. source and
    // name stay, so resultText() still tells how the settings were found.
    d.incoming.reset();
    d.outgoing.reset();
    return d;
}

std::optional<AccountDetection> AccountDetection::best(const QList<AccountDetection> &detections)
{
    const AccountDetection *chosen = nullptr;
    // The numeric order of Source is the ranking, the lowest being the best, so reordering that
    // enum changes which detection wins. Between equal sources the first in the list stays.
    for (const auto &d : detections)
        if (!chosen || int(d.source) < int(chosen->source))
            chosen = &d;
    if (!chosen)
        return std::nullopt;
    return *chosen;
}

// Lists the servers outside the address's domain that the user should see before connecting,
// lowered and without repeats. An empty list means there is nothing to confirm.
QStringList AccountDetection::hostsToConfirm() const
{
    switch (source) {
    case Source::address:
    case Source::domainConfig:
    case Source::providerDatabase: return {};
    case Source::mailServers:
    case Source::mailServersDatabase:
    case Source::serviceRecords:
    case Source::guess: break;
    }
    QStringList hosts;
    if (provider != MailProvider::other) {
        // A preset's servers, in the region the detection names.
        if (provider == MailProvider::zoho) {
            // Zoho's hosts depend on the region, so they come from ZohoRegion instead of the
            // provider's preset; a detection without a region counts as global.
            const ZohoRegion region = zohoRegion.value_or(ZohoRegion::global);
            hosts = {region.imapHost(), region.smtpHost()};
        } else {
            if (const auto in = provider.incomingServer())
                hosts.append(in->host);
            if (const auto out = provider.outgoingServer())
                hosts.append(out->host);
        }
    }
    if (incoming)
        hosts.append(incoming->host);
    if (outgoing)
        hosts.append(outgoing->host);
    QStringList out;
    for (const QString &h : hosts) {
        const QString lower = h.toLower();
        // For the domain "example.com", "imap.example.com" is left out, while "IMAP.provider.net"
        // named for both directions is listed once as "imap.provider.net".
        if (!isUnder(lower, domain) && !out.contains(lower))
            out.append(lower);
    }
    return out;
}

QString AccountDetection::resultText() const
{
    // A name set by the detection comes first. Without one, a known provider gives its title, and
    // other gives the domain, since its title would tell the user nothing about whose servers
    // these are.
    const QString p = name ? *name : provider == MailProvider::other ? domain : provider.title();
    // Used by the guess alone, which names the server that answered; without an incoming server
    // the domain stands in.
    const QString host = incoming ? incoming->host : domain;
    switch (source) {
    case Source::address:
        return localized("Found %1 from the address.", "Found %1 from the address.",
                         "The placeholder is a provider: Gmail, iCloud…")
            .arg(p);
    case Source::mailServers:
        return localized("Found %1 from the domain's mail servers.", "Found %1 from the domain's mail servers.",
                         "The placeholder is a provider: Google Workspace, Microsoft 365…")
            .arg(p);
    case Source::domainConfig:
        return localized("Found the settings %1 publishes for mail apps.", "Found the settings %1 publishes for mail apps.",
                         "The placeholder is the address's domain.")
            .arg(domain);
    case Source::providerDatabase:
        return localized("Found %1 in Thunderbird's database of mail providers.",
                         "Found %1 in Thunderbird's database of mail providers.",
                         "The placeholder is a provider's name, or the address's domain.")
            .arg(p);
    case Source::mailServersDatabase:
        return localized("Found %1 from the domain's mail servers, in Thunderbird's database of mail providers.",
                         "Found %1 from the domain's mail servers, in Thunderbird's database of mail providers.",
                         "The placeholder is a provider's name.")
            .arg(p);
    case Source::serviceRecords:
        return localized("Found the servers %1 names in its DNS records.", "Found the servers %1 names in its DNS records.",
                         "The placeholder is the address's domain.")
            .arg(domain);
    case Source::guess:
        return localized("%1 answered, so the servers below are a guess: check them before connecting.",
                         "%1 answered, so the servers below are a guess: check them before connecting.",
                         "The placeholder is a server's name, such as imap.example.com.")
            .arg(host);
    }
    return {};
}

QString AccountDetection::notFoundText(const QString &domain)
{
    return localized("Couldn't find the settings for %1. Type them below: your provider's help pages list them.",
                     "Couldn't find the settings for %1. Type them below: your provider's help pages list them.",
                     "The placeholder is the address's domain.")
        .arg(domain);
}

} // namespace qb
