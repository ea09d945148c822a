/*
 * Maps the Zoho regions to their names and domains and finds a region from an address or a
 * server's host. A region's value is its index into one table, which the lookups and accessors
 * read.
 */
#include "mail/model/ZohoRegion.h"

#include "mail/model/Localized.h"
#include "mail/model/MailProvider.h"

namespace qb {

namespace {

struct RegionInfo {
    const char *raw;
    const char *domain;
    const char *mailDomain;
};

// The rows stand in the order of ZohoRegion::Value. A new region needs its row at the same
// position, and an entry in allCases() and title().
constexpr RegionInfo regions[] = {
    {"global", "zoho.com", "zohomail.com"},
    {"europe", "zoho.eu", "zohomail.eu"},
    {"india", "zoho.in", "zohomail.in"},
    {"australia", "zoho.com.au", "zohomail.com.au"},
    {"japan", "zoho.jp", "zohomail.jp"},
    {"canada", "zohocloud.ca", "zohocloud.ca"},
};

} // namespace

const QList<ZohoRegion> &ZohoRegion::allCases()
{
    static const QList<ZohoRegion> all{global, europe, india, australia, japan, canada};
    return all;
}

std::optional<ZohoRegion> ZohoRegion::fromRawValue(QStringView raw)
{
    // The comparison is exact, so "Europe" with a capital finds nothing.
    for (const ZohoRegion r : allCases())
        if (raw == QLatin1String(regions[r.m_value].raw))
            return r;
    return std::nullopt;
}

QString ZohoRegion::rawValue() const { return QString::fromLatin1(regions[m_value].raw); }
QString ZohoRegion::domain() const { return QString::fromLatin1(regions[m_value].domain); }
QString ZohoRegion::mailProductDomain() const { return QString::fromLatin1(regions[m_value].mailDomain); }

QString ZohoRegion::title() const
{
    const QStringList d{domain()};
    switch (m_value) {
    case global: return localized("Global (%@)", d);
    case europe: return localized("Europe (%@)", d);
    case india: return localized("India (%@)", d);
    case australia: return localized("Australia (%@)", d);
    case japan: return localized("Japan (%@)", d);
    case canada: return localized("Canada (%@)", d);
    }
    return domain();
}

std::optional<ZohoRegion> ZohoRegion::detect(const QString &address)
{
    if (!address.contains(QLatin1Char('@')))
        return std::nullopt;
    // Empty pieces are dropped, so "@zoho.eu" still yields the domain, while "@" alone leaves no
    // pieces. The last piece is the domain.
    const QStringList pieces = address.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString domain = pieces.last().toLower();
    for (const ZohoRegion r : allCases()) {
        // An address at zoho.com gives no region here; AccountDetection::fromAddress() fills in
        // global for it.
        if (r == global)
            continue;
        if (domain == r.domain() || domain == r.mailProductDomain())
            return r;
    }
    return std::nullopt;
}

std::optional<ZohoRegion> ZohoRegion::forHost(const QString &host)
{
    // Unlike detect(), this includes global, and it tests only domain(), not the mail product
    // domain.
    for (const ZohoRegion r : allCases())
        if (MailProvider::hostMatchesDomain(host, r.domain()))
            return r;
    return std::nullopt;
}

} // namespace qb
