#pragma once

#include "mail/model/MailMessage.h"
#include "mail/store/Unsubscribing.h"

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
class StoredMessages;

namespace store {
struct StoreHooks;
}
class ImapMailService;
class StorePreferences;
class SecretStore;

// Leaving mailing lists: the one-click request, the unsubscribe mail, or the
// list's page for the caller to open, and the senders left. Every address
// comes from the mail: a POST goes only to https, a page opens only for http(s).
// The way a request made of a message's ways goes, chosen before anything
// is sent, so the question asked first can name exactly what happens.
struct UnsubscribeRoute {
    enum class Kind { post, mail, page, none };
    Kind kind = Kind::none;
    QUrl url;                     // post, page: where it goes
    QString to, subject, body;    // mail: the request mail
    bool operator==(const UnsubscribeRoute &) const = default;
};
UnsubscribeRoute unsubscribeRoute(const MailUnsubscribe &ways);

class Unsubscribes {
public:
    // `directory`, `messages` and `hooks` outlive these; without preferences
    // the senders left are remembered for this run only. Without the hooks'
    // poster, requests go out through a client of their own.
    Unsubscribes(const StoreDirectory &directory, Notices &notices, const StoredMessages &messages,
                 const store::StoreHooks &hooks);
    ~Unsubscribes();
    Unsubscribes(const Unsubscribes &) = delete;
    Unsubscribes &operator=(const Unsubscribes &) = delete;

    // `ways` stands in for the message's own when given.
    QCoro::Task<UnsubscribeOutcome> unsubscribe(QString id, std::optional<MailUnsubscribe> ways = std::nullopt);
    bool isUnsubscribed(const MailMessage &message) const;

private:
    const StoreDirectory &m_directory;
    Notices &m_notices;
    const StoredMessages &m_messages;
    const store::StoreHooks &m_hooks;
    QSet<QString> m_unsubscribedHere;
    // Gone with the owner: a request that resumes after an await checks this first.
    std::shared_ptr<Unsubscribes *> m_alive;
};

} // namespace qb
