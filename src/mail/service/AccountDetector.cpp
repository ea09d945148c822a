/*
 * Runs the lookups for an address side by side and settles on one detection. In runDetect, child
 * coroutines each do one lookup and send one Finding into a shared channel, and the loop there
 * crosses the source off a pending set, ranks what was found and stops once no pending source
 * could win. It then cancels and awaits the children before it hands the hosts to confirm to the
 * confirmation record. The coroutines take their arguments by value, since a reference could
 * dangle once they suspend. The public methods forward to the same coroutines.
 */
#include "mail/service/AccountDetector.h"

#include "mail/service/ServiceAddresses.h"
#include "mail/service/SettingsFileReader.h"
#include "platform/base/AsyncChannel.h"
#include "platform/base/Clocks.h"
#include "platform/base/RequiredService.h"

#include <set>
#include <vector>

namespace qb {

using Lookups = AccountDetector::Lookups;
using Source = AccountDetection::Source;
using Server = AccountDetection::Server;

namespace {

// DNS answers may spell a name absolutely, so "MX.Example.org." becomes "mx.example.org" and
// compares equal to a domain written the usual way. The root name "." becomes empty, which callers
// read as no host.
QString withoutFinalDots(QString name)
{
    name = name.toLower();
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name;
}

QCoro::Task<QList<AccountDetection::MailExchange>> mailServersOf(Lookups lookups, QString domain, CancellationToken token)
{
    QList<AccountDetection::MailExchange> out;
    for (auto mx : co_await lookups.mailExchangers(domain, token)) {
        mx.host = withoutFinalDots(mx.host);
        // A null MX says the domain takes no mail.
        if (!mx.host.isEmpty())
            out.append(mx);
    }
    // The sort is stable, so exchangers of equal preference keep the order of the answer.
    // Preferences 20, 10, 10 put the first of the two tens in front, and runDetect looks at that
    // front entry only.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.preference < b.preference; });
    co_return out;
}

QCoro::Task<QList<AccountDetection::ServiceRecord>> serviceRecordsOf(Lookups lookups, QString service, QString domain,
                                                                     CancellationToken token)
{
    // For the service "imaps" and the domain "example.org" this asks for
    // "_imaps._tcp.example.org".
    const QString name = QLatin1Char('_') + service + QStringLiteral("._tcp.") + domain;
    QList<AccountDetection::ServiceRecord> out;
    for (auto r : co_await lookups.serviceRecords(name, token)) {
        r.target = withoutFinalDots(r.target);
        // Unlike a null MX, a record with an empty target stays in the list, because
        // ServiceRecord::best needs it to tell that the service is declared as not offered.
        out.append(r);
    }
    co_return out;
}

// Records carry no hint of encryption, so the caller passes the security that belongs to the
// service name it asked for. The user name stays absent, which stands for the address itself.
std::optional<Server> serverFrom(const QList<AccountDetection::ServiceRecord> &records, MailAccount::Security security)
{
    const auto best = AccountDetection::ServiceRecord::best(records);
    if (!best)
        return std::nullopt;
    return Server{best->target, best->port, security, std::nullopt};
}

QCoro::Task<std::optional<AccountDetection>> serviceRecordSettingsOf(Lookups lookups, QString domain,
                                                                     CancellationToken token)
{
    // All four asked at once.
    auto imaps = serviceRecordsOf(lookups, QStringLiteral("imaps"), domain, token);
    auto imap = serviceRecordsOf(lookups, QStringLiteral("imap"), domain, token);
    auto submissions = serviceRecordsOf(lookups, QStringLiteral("submissions"), domain, token);
    auto submission = serviceRecordsOf(lookups, QStringLiteral("submission"), domain, token);
    // The tasks already run from the moment they were created, so awaiting them in turn costs the
    // time of the slowest one, not the sum.
    const auto imapsRecords = co_await std::move(imaps);
    const auto imapRecords = co_await std::move(imap);
    const auto submissionsRecords = co_await std::move(submissions);
    const auto submissionRecords = co_await std::move(submission);

    // Implicit TLS wins over STARTTLS whenever it has a usable record. If the imaps records give
    // nothing and the imap ones name port 143, the result is that host on 143 with STARTTLS.
    auto incoming = serverFrom(imapsRecords, MailAccount::Security::tls);
    if (!incoming)
        incoming = serverFrom(imapRecords, MailAccount::Security::startTLS);
    // Without an incoming server there is no detection, even if submission records exist. The
    // reverse is accepted: outgoing may stay absent.
    if (!incoming)
        co_return std::nullopt;
    auto outgoing = serverFrom(submissionsRecords, MailAccount::Security::tls);
    if (!outgoing)
        outgoing = serverFrom(submissionRecords, MailAccount::Security::startTLS);
    co_return AccountDetection::withServers(domain, Source::serviceRecords, incoming, outgoing);
}

// Failed downloads leave a gap instead of shifting the rest: if the second of three URLs fails,
// the keys are 0 and 2. The map iterates by ascending key, so callers see the bodies in the order
// of the URLs, whichever arrived first.
QCoro::Task<QMap<int, QByteArray>> fetchAllOf(Lookups lookups, QList<QUrl> urls, CancellationToken token)
{
    std::vector<QCoro::Task<std::optional<QByteArray>>> downloads;
    for (const QUrl &url : urls)
        downloads.push_back(lookups.fetch(url, token));
    QMap<int, QByteArray> out;
    for (int i = 0; i < int(downloads.size()); ++i) {
        const auto body = co_await std::move(downloads[std::size_t(i)]);
        if (body)
            out.insert(i, *body);
    }
    co_return out;
}

QCoro::Task<std::optional<AccountDetection>> publishedSettingsOf(Lookups lookups, QString domain, QString address,
                                                                 CancellationToken token)
{
    QList<QUrl> urls;
    // The pattern is a copy because replace changes the string in place, and the configured list
    // must keep its placeholder.
    for (QString pattern : ServiceAddresses::current().domainDocuments) {
        const QUrl url(pattern.replace(QStringLiteral("{domain}"), domain), QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty())
            urls.append(url);
    }
    const auto bodies = co_await fetchAllOf(lookups, urls, token);
    // The first document that yields a detection wins, in the order of the configured patterns.
    // One that was downloaded but cannot be read as settings just passes the turn to the next.
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it)
        if (auto d = SettingsFileReader::read(it.value(), address, domain, Source::domainConfig))
            co_return d;
    co_return std::nullopt;
}

// askFor is the domain looked up in the database, while domain is the one the detection is made
// for. They differ when the mail exchanger's domain is asked about on behalf of the address's own.
QCoro::Task<std::optional<AccountDetection>> databaseSettingsOf(Lookups lookups, QString askFor, QString address,
                                                                QString domain, Source source, CancellationToken token)
{
    const QUrl url(ServiceAddresses::current().providerDatabase + askFor, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        co_return std::nullopt;
    const auto body = co_await lookups.fetch(url, token);
    if (!body)
        co_return std::nullopt;
    co_return SettingsFileReader::read(*body, address, domain, source);
}

QCoro::Task<std::optional<Server>> firstAnsweringOf(Lookups lookups, QList<AccountDetector::Candidate> candidates,
                                                    CancellationToken token)
{
    std::vector<QCoro::Task<bool>> probes;
    for (const auto &c : candidates)
        probes.push_back(lookups.answers(c.host, c.port, c.security, token));
    std::optional<Server> first;
    for (int i = 0; i < int(probes.size()); ++i) {
        const bool yes = co_await std::move(probes[std::size_t(i)]);
        // List order decides, not speed: a later candidate that answers sooner still loses to an
        // earlier one. The loop goes on after a hit so that every started probe is awaited.
        if (yes && !first) {
            const auto &c = candidates.at(i);
            first = Server{c.host, c.port, c.security, std::nullopt};
        }
    }
    co_return first;
}

QList<AccountDetector::Candidate> incomingCandidates(const QString &d)
{
    return {{QStringLiteral("imap.") + d, 993, MailAccount::Security::tls},
            {QStringLiteral("mail.") + d, 993, MailAccount::Security::tls}};
}

// Both hosts are tried with TLS on 465 before either with STARTTLS on 587, so mail.example.org on
// 465 is preferred to smtp.example.org on 587.
QList<AccountDetector::Candidate> outgoingCandidates(const QString &d)
{
    return {{QStringLiteral("smtp.") + d, 465, MailAccount::Security::tls},
            {QStringLiteral("mail.") + d, 465, MailAccount::Security::tls},
            {QStringLiteral("smtp.") + d, 587, MailAccount::Security::startTLS},
            {QStringLiteral("mail.") + d, 587, MailAccount::Security::startTLS}};
}

QCoro::Task<std::optional<AccountDetection>> guessedSettingsOf(Lookups lookups, QString domain, CancellationToken token)
{
    // The outgoing probes get their own source, derived from the caller's token, so they can be
    // stopped alone when the incoming side finds nothing.
    CancellationSource outgoingSource(token);
    auto incomingTask = firstAnsweringOf(lookups, incomingCandidates(domain), token);
    auto outgoingTask = firstAnsweringOf(lookups, outgoingCandidates(domain), outgoingSource.token());
    const auto incoming = co_await std::move(incomingTask);
    if (!incoming) {
        outgoingSource.cancel();
        // The cancelled task is still awaited, so no probe is left running after this coroutine
        // returns.
        co_await std::move(outgoingTask);
        co_return std::nullopt;
    }
    const auto outgoing = co_await std::move(outgoingTask);
    co_return AccountDetection::withServers(domain, Source::guess, incoming, outgoing);
}

// ---------------------------------------------------------------- the run

struct Finding {
    // The kind tells which fields count: mailServers fills exchanges, found fills source and
    // perhaps detection, and timedOut uses neither.
    enum class Kind { mailServers, found, timedOut };
    Kind kind = Kind::timedOut;
    QList<AccountDetection::MailExchange> exchanges;
    Source source = Source::guess;
    std::optional<AccountDetection> detection;
};

using Findings = AsyncChannel<Finding>;

QCoro::Task<void> timerChild(std::chrono::milliseconds timeout, Findings findings, CancellationToken token)
{
    try {
        co_await sleepOn(ClockKind::Continuous, timeout, token);
    } catch (...) {
    }
    // Sent even when the sleep is cut short. If the caller cancels the run, this finding ends the
    // loop early with the best result so far.
    findings.send(Finding{Finding::Kind::timedOut, {}, Source::guess, std::nullopt});
}

QCoro::Task<void> mailServersChild(Lookups lookups, QString domain, Findings findings, CancellationToken token)
{
    QList<AccountDetection::MailExchange> list;
    try {
        list = co_await mailServersOf(lookups, domain, token);
    } catch (...) {
    }
    // A failed lookup reports an empty list, which the loop treats like a domain without
    // exchangers.
    findings.send(Finding{Finding::Kind::mailServers, list, Source::mailServers, std::nullopt});
}

// Runs one lookup that yields a detection and reports it under `source`.
template<typename Make>
QCoro::Task<void> foundChild(Source source, Findings findings, Make make)
{
    std::optional<AccountDetection> d;
    try {
        d = co_await make();
    } catch (...) {
    }
    findings.send(Finding{Finding::Kind::found, {}, source, d});
}

// The detector is taken by value, so the caller's object may go away while the run is suspended.
QCoro::Task<std::optional<AccountDetection>> runDetect(AccountDetector self, QString address, QString domain,
                                                       CancellationToken outer)
{
    const Lookups lookups = self.lookups;
    CancellationSource children(outer);
    const CancellationToken token = children.token();
    Findings findings;
    std::vector<QCoro::Task<void>> running;

    running.push_back(timerChild(self.timeout, findings, token));
    running.push_back(mailServersChild(lookups, domain, findings, token));
    // Named, not temporaries: g++ 12 mishandles temporaries with captures in coroutines.
    auto published = [=] { return publishedSettingsOf(lookups, domain, address, token); };
    running.push_back(foundChild(Source::domainConfig, findings, std::move(published)));
    auto database = [=] { return databaseSettingsOf(lookups, domain, address, domain, Source::providerDatabase, token); };
    running.push_back(foundChild(Source::providerDatabase, findings, std::move(database)));
    auto records = [=] { return serviceRecordSettingsOf(lookups, domain, token); };
    running.push_back(foundChild(Source::serviceRecords, findings, std::move(records)));
    auto guesses = [=] { return guessedSettingsOf(lookups, domain, token); };
    running.push_back(foundChild(Source::guess, findings, std::move(guesses)));

    // mailServersDatabase is pending before its lookup exists, because that lookup can start only
    // once the exchangers are known. Without the entry, a service record result (5) could end the
    // run while the better-ranked database lookup (4) is still going.
    std::set<Source> pending{Source::mailServers, Source::domainConfig, Source::providerDatabase,
                             Source::mailServersDatabase, Source::serviceRecords, Source::guess};
    QList<AccountDetection> found;
    std::optional<AccountDetection> best;
    while (true) {
        const std::optional<Finding> next = co_await findings.next();
        if (!next)
            break;
        switch (next->kind) {
        case Finding::Kind::mailServers: {
            pending.erase(Source::mailServers);
            // No exchanger means no second database question, so both sources are settled. This
            // break leaves only the switch; the ranking below still runs.
            if (next->exchanges.isEmpty()) {
                pending.erase(Source::mailServersDatabase);
                break;
            }
            const QString host = next->exchanges.first().host;
            if (auto d = AccountDetection::fromMailServer(host, domain)) {
                // The database is not asked about an exchanger that already identifies a preset.
                found.append(*d);
            } else if (const QString mailDomain = AccountDetection::mailDomain(host); mailDomain == domain) {
                // An exchanger inside the address's own domain, such as mx.example.org for
                // example.org, would repeat the question the providerDatabase lookup already asks.
                pending.erase(Source::mailServersDatabase);
            } else {
                auto exchangerDatabase = [=] {
                    return databaseSettingsOf(lookups, mailDomain, address, domain, Source::mailServersDatabase, token);
                };
                running.push_back(foundChild(Source::mailServersDatabase, findings, std::move(exchangerDatabase)));
            }
            break;
        }
        case Finding::Kind::found:
            pending.erase(next->source);
            if (next->detection)
                found.append(next->detection->withPresetProvider());
            break;
        // Emptying the set makes the check below end the loop with whatever has been found,
        // possibly nothing.
        case Finding::Kind::timedOut: pending.clear(); break;
        }
        best = AccountDetection::best(found);
        if (pending.empty())
            break;
        if (!best)
            continue;
        // Smaller numbers rank higher. With a service record result (5) in hand, the run waits
        // while any of 1 to 5 is pending but not for the guess (6). A result from the domain's own
        // document (2) waits only for the mail exchangers.
        const bool couldBeBeaten =
            std::any_of(pending.cbegin(), pending.cend(), [&](Source s) { return int(s) <= int(best->source); });
        if (!couldBeBeaten)
            break;
    }
    // Cancelling comes first so that the awaits below are short; awaiting every child ensures none
    // is still running when the result is handed back.
    children.cancel();
    for (auto &child : running)
        co_await std::move(child);
    // Recorded before the result is returned, so a caller never holds a detection whose hosts are
    // not yet waiting for confirmation.
    if (best)
        self.confirmations->awaitConfirmation(address, best->hostsToConfirm());
    co_return best;
}

} // namespace

// Not a coroutine itself, so the check for the record runs at the call, before any lookup starts.
QCoro::Task<std::optional<AccountDetection>> AccountDetector::detect(QString address, QString domain,
                                                                     CancellationToken token) const
{
    // Servers recorded nowhere would be signed in to unasked.
    requireService(confirmations.get(), "a record of the servers to confirm");
    return runDetect(*this, std::move(address), std::move(domain), std::move(token));
}

// The lookups are copied into the task, so it does not depend on this detector staying alive. The
// same holds for the forwarding methods below.
QCoro::Task<QList<AccountDetection::MailExchange>> AccountDetector::mailServers(QString domain, CancellationToken token) const
{
    return mailServersOf(lookups, std::move(domain), std::move(token));
}

QCoro::Task<QList<AccountDetection::ServiceRecord>> AccountDetector::serviceRecords(QString service, QString domain,
                                                                                    CancellationToken token) const
{
    return serviceRecordsOf(lookups, std::move(service), std::move(domain), std::move(token));
}

QCoro::Task<std::optional<AccountDetection>> AccountDetector::serviceRecordSettings(QString domain,
                                                                                    CancellationToken token) const
{
    return serviceRecordSettingsOf(lookups, std::move(domain), std::move(token));
}

QCoro::Task<QMap<int, QByteArray>> AccountDetector::fetchAll(QList<QUrl> urls, CancellationToken token) const
{
    return fetchAllOf(lookups, std::move(urls), std::move(token));
}

QCoro::Task<std::optional<AccountDetection>> AccountDetector::publishedSettings(QString domain, QString address,
                                                                                CancellationToken token) const
{
    return publishedSettingsOf(lookups, std::move(domain), std::move(address), std::move(token));
}

QCoro::Task<std::optional<AccountDetection>> AccountDetector::databaseSettings(QString askFor, QString address,
                                                                               QString domain, Source source,
                                                                               CancellationToken token) const
{
    return databaseSettingsOf(lookups, std::move(askFor), std::move(address), std::move(domain), source, std::move(token));
}

QCoro::Task<std::optional<Server>> AccountDetector::firstAnswering(QList<Candidate> candidates,
                                                                   CancellationToken token) const
{
    return firstAnsweringOf(lookups, std::move(candidates), std::move(token));
}

// Probes the incoming side alone; guessedSettings also probes the outgoing side and drops it when
// no incoming server answers.
QCoro::Task<std::optional<Server>> AccountDetector::guessedIncoming(QString domain, CancellationToken token) const
{
    return firstAnsweringOf(lookups, incomingCandidates(domain), std::move(token));
}

QCoro::Task<std::optional<Server>> AccountDetector::guessedOutgoing(QString domain, CancellationToken token) const
{
    return firstAnsweringOf(lookups, outgoingCandidates(domain), std::move(token));
}

QCoro::Task<std::optional<AccountDetection>> AccountDetector::guessedSettings(QString domain, CancellationToken token) const
{
    return guessedSettingsOf(lookups, std::move(domain), std::move(token));
}

} // namespace qb
