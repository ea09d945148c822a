#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace qb {

// Zoho keeps accounts in separate regional data centres, each under its own
// mail domain; the account setup builds "imap." and "smtp." + the domain.
class ZohoRegion {
public:
    enum Value { global, europe, india, australia, japan, canada };

    constexpr ZohoRegion(Value v) : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    static const QList<ZohoRegion> &allCases();
    static std::optional<ZohoRegion> fromRawValue(QStringView raw);
    QString rawValue() const;

    QString domain() const;
    // The domain with the "zohomail" label (Canada's cloud domain stays as is).
    QString mailProductDomain() const;
    QString imapHost() const { return QStringLiteral("imap.") + domain(); }
    QString smtpHost() const { return QStringLiteral("smtp.") + domain(); }
    // "Europe (zoho.eu)"
    QString title() const;

    // The region of an address at a regional domain; never `global`.
    static std::optional<ZohoRegion> detect(const QString &address);
    // The region whose domain the host is, or lies under.
    static std::optional<ZohoRegion> forHost(const QString &host);

private:
    Value m_value;
};

} // namespace qb
