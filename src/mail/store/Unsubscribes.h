#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailMessage.h"
#include "mail/store/StoreTypes.h"
#include "mail/store/Unsubscribing.h"
#include "platform/network/HTTPClient.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class Notices;
class StoreDirectory;
class ImapMailService;
class StorePreferences;
class SecretStore;

// Leaving mailing lists: the one-click request, the unsubscribe mail, or the
// list's page for the caller to open, and the senders left. Every address
// comes from the mail: a POST goes only to https, a page opens only for http(s).
class Unsubscribes {
public:
    // What unsubscribing needs of the store.
    struct Host {
        std::function<std::optional<MailMessage>(const QString &id)> message;
        // Absent: requests go out through a client of its own.
        std::function<std::function<QCoro::Task<HTTPResponse>(HTTPRequest)>()> poster;
    };

    // `directory` outlives these; without preferences the senders left are
    // remembered for this run only.
    Unsubscribes(Host host, const StoreDirectory &directory, Notices &notices);
    ~Unsubscribes();
    Unsubscribes(const Unsubscribes &) = delete;
    Unsubscribes &operator=(const Unsubscribes &) = delete;

    // `ways` stands in for the message's own when given.
    QCoro::Task<UnsubscribeOutcome> unsubscribe(QString id, std::optional<MailUnsubscribe> ways = std::nullopt);
    bool isUnsubscribed(const MailMessage &message) const;

private:
    Host m_host;
    const StoreDirectory &m_directory;
    Notices &m_notices;
    QSet<QString> m_unsubscribedHere;
    // Gone with the owner: a request that resumes after an await checks this first.
    std::shared_ptr<Unsubscribes *> m_alive;
};

} // namespace qb
