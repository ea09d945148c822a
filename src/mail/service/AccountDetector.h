#pragma once

// Finds the server settings of an address whose domain is no provider
// preset: starts every lookup at once (the domain's mail exchangers, its own
// autoconfiguration document, the public database of mail providers, DNS
// service records and probed host-name guesses) and returns the most trusted
// detection as soon as no lookup still running could beat it, or when the
// time is up.

#include "mail/service/AccountDetection.h"
#include "mail/service/HostConfirmations.h"
#include "platform/base/Cancellation.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QUrl>
#include <chrono>
#include <functional>

namespace qb {

struct AccountDetector {
    using Duration = std::chrono::milliseconds;

    // The network operations a run uses; none of them fails (failure is an
    // empty or absent result) and each stops soon after its token is cancelled.
    struct Lookups {
        std::function<QCoro::Task<QList<AccountDetection::MailExchange>>(QString domain, CancellationToken)> mailExchangers;
        std::function<QCoro::Task<QList<AccountDetection::ServiceRecord>>(QString name, CancellationToken)> serviceRecords;
        std::function<QCoro::Task<std::optional<QByteArray>>(QUrl url, CancellationToken)> fetch;
        std::function<QCoro::Task<bool>(QString host, int port, MailAccount::Security security, CancellationToken)> answers;

        // DNS through the system resolver (4 s a query), documents over
        // HTTPS (5 s without data, 6 s in all), probes of 4 s.
        static Lookups standard();
    };

    Lookups lookups = Lookups::standard();
    Duration timeout{8000};
    // Where the servers of a detection that only DNS or a guess named go to
    // wait for the user's confirmation before the mail service signs in to
    // them: the service's own record (ImapMailService::hostConfirmations).
    std::shared_ptr<HostConfirmations> confirmations;

    // The best detection for the address, or nothing. Fails only when no
    // record of servers to confirm was handed in; its hostsToConfirm() wait
    // in `confirmations` for the address.
    QCoro::Task<std::optional<AccountDetection>> detect(QString address, QString domain,
                                                        CancellationToken token = {}) const;

    // ---- the lookups of a run ----
    // The domain's mail exchangers, best first (null MX left out).
    QCoro::Task<QList<AccountDetection::MailExchange>> mailServers(QString domain, CancellationToken token = {}) const;
    // The records of "_<service>._tcp.<domain>", in the order given.
    QCoro::Task<QList<AccountDetection::ServiceRecord>> serviceRecords(QString service, QString domain,
                                                                       CancellationToken token = {}) const;
    QCoro::Task<std::optional<AccountDetection>> serviceRecordSettings(QString domain, CancellationToken token = {}) const;
    // Downloads every URL at once; position in the list -> body.
    QCoro::Task<QMap<int, QByteArray>> fetchAll(QList<QUrl> urls, CancellationToken token = {}) const;
    QCoro::Task<std::optional<AccountDetection>> publishedSettings(QString domain, QString address,
                                                                   CancellationToken token = {}) const;
    QCoro::Task<std::optional<AccountDetection>> databaseSettings(QString askFor, QString address, QString domain,
                                                                  AccountDetection::Source source,
                                                                  CancellationToken token = {}) const;
    struct Candidate {
        QString host;
        int port = 0;
        MailAccount::Security security = MailAccount::Security::tls;
    };
    // The first candidate, in list order, that answered (all are probed at once).
    QCoro::Task<std::optional<AccountDetection::Server>> firstAnswering(QList<Candidate> candidates,
                                                                        CancellationToken token = {}) const;
    QCoro::Task<std::optional<AccountDetection::Server>> guessedIncoming(QString domain, CancellationToken token = {}) const;
    QCoro::Task<std::optional<AccountDetection::Server>> guessedOutgoing(QString domain, CancellationToken token = {}) const;
    QCoro::Task<std::optional<AccountDetection>> guessedSettings(QString domain, CancellationToken token = {}) const;
};

// ---- the standard lookups, usable on their own ----
QCoro::Task<QList<AccountDetection::MailExchange>> dnsMailExchangers(QString domain, std::chrono::milliseconds timeout,
                                                                      CancellationToken token = {});
QCoro::Task<QList<AccountDetection::ServiceRecord>> dnsServiceRecords(QString name, std::chrono::milliseconds timeout,
                                                                       CancellationToken token = {});
// The body of a 200 answer shorter than 524,288 bytes, or nothing.
QCoro::Task<std::optional<QByteArray>> fetchDocument(QUrl url, CancellationToken token = {});
// Whether a server accepts a connection (and, for TLS, completes a trusted
// handshake) within the time-out. Sends nothing.
QCoro::Task<bool> answers(QString host, int port, MailAccount::Security security, std::chrono::milliseconds timeout,
                          CancellationToken token = {});

} // namespace qb
