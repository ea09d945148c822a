#pragma once

// What account detection found for one address: its mail domain, the step
// that found it, the provider preset (with its Zoho region) and the servers.
// Also the rules that turn an address into its mail domain, recognise a
// preset from a mail exchanger or from found servers, pick the best of
// several detections, and the status texts the account sheet shows.

#include "mail/model/MailAccount.h"
#include "mail/model/MailProvider.h"
#include "mail/model/ZohoRegion.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

struct AccountDetection {
    // Smaller is more trusted.
    enum class Source {
        address = 0,             // the address's domain is a preset's
        mailServers = 1,         // the domain's first mail exchanger (DNS MX)
        domainConfig = 2,        // the domain's own autoconfiguration document
        providerDatabase = 3,    // the public database, for the domain
        mailServersDatabase = 4, // the public database, for the mail exchanger's domain
        serviceRecords = 5,      // DNS SRV records
        guess = 6,               // conventional host names that answered a probe
    };
    static std::optional<Source> sourceFromRaw(int raw);

    struct Server {
        QString host; // lower case
        qint64 port = 0;
        MailAccount::Security security = MailAccount::Security::tls;
        std::optional<QString> username; // absent: the address itself
        bool operator==(const Server &) const = default;
    };
    struct ServiceRecord {
        int priority = 0;
        int weight = 0;
        int port = 0;
        QString target; // lower case; empty: the service is not offered
        bool operator==(const ServiceRecord &) const = default;
        // Lowest priority, then highest weight, then the first; nothing when
        // that record's target is empty or its port not positive.
        static std::optional<ServiceRecord> best(const QList<ServiceRecord> &records);
    };
    struct MailExchange {
        int preference = 0;
        QString host; // lower case
        bool operator==(const MailExchange &) const = default;
    };

    QString domain;
    Source source = Source::address;
    MailProvider provider = MailProvider::other;
    std::optional<ZohoRegion> zohoRegion;
    std::optional<QString> name;
    std::optional<Server> incoming;
    std::optional<Server> outgoing;

    bool operator==(const AccountDetection &o) const;

    // Servers a generic step found, under no preset yet.
    static AccountDetection withServers(const QString &domain, Source source, std::optional<Server> incoming,
                                        std::optional<Server> outgoing);

    // The lower-case mail domain of an address, or nothing when it has no
    // valid one (ASCII host labels only).
    static std::optional<QString> addressDomain(const QString &address);
    static std::optional<AccountDetection> fromAddress(const QString &address);
    static std::optional<AccountDetection> fromMailServer(const QString &host, const QString &domain);
    // "mail.example.co.uk" -> "example.co.uk".
    static QString mailDomain(const QString &host);
    // The preset whose servers were found, without those servers.
    AccountDetection withPresetProvider() const;
    static std::optional<AccountDetection> best(const QList<AccountDetection> &detections);

    // The servers that would receive the password although only DNS (which
    // anyone on the network path can forge) or a guess named them, and that
    // lie outside the address's own domain: the account sheet shows them and
    // asks, and the mail service signs in to them only once the answer is
    // recorded (HostConfirmations). Empty for detections from the address,
    // the domain's own document or the public database.
    QStringList hostsToConfirm() const;
    bool needsConfirmation() const { return !hostsToConfirm().isEmpty(); }

    QString resultText() const;
    static QString notFoundText(const QString &domain);
};

} // namespace qb
