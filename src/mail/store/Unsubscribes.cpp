// Leaving a mailing list: the one-click request, the unsubscribe mail, or
// the list's page for the caller to open. Every address comes from the
// mail, so each is used only for what its scheme is safe for.

#include "mail/store/Unsubscribes.h"
#include "mail/store/Notices.h"

#include "mail/settings/StorePreferences.h"
#include "platform/keychain/SecretStore.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/service/ImapMailService.h"
#include "mail/compose/OutgoingDrafts.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/StoreFailures.h"

#include <QUrlQuery>

namespace qb {

namespace {

// An absent, invalid or hostless URL matches nothing. The URL's scheme is lowered first, so
// `schemes` must be given in lower case.
bool isScheme(const std::optional<QUrl> &url, std::initializer_list<const char *> schemes)
{
    if (!url || !url->isValid() || url->host().isEmpty())
        return false;
    const QString scheme = url->scheme().toLower();
    for (const char *s : schemes)
        if (scheme == QLatin1String(s))
            return true;
    return false;
}

UnsubscribeOutcome failedWith(const QString &text) { return {UnsubscribeOutcome::Kind::failed, {}, text}; }

UnsubscribeOutcome noWay() { return failedWith(localized("This message does not say how to unsubscribe.")); }

} // namespace

// Tries the ways in order: one-click POST, mail, page. A one-click message whose web address is
// plain http takes the mail if it has a usable one and the page otherwise; with nothing usable the
// kind stays `none`.
UnsubscribeRoute unsubscribeRoute(const MailUnsubscribe &ways)
{
    UnsubscribeRoute route;
    // One click: a POST made on the mail's word goes only over TLS.
    if (ways.oneClick && isScheme(ways.web, {"https"})) {
        route.kind = UnsubscribeRoute::Kind::post;
        route.url = *ways.web;
        return route;
    }
    if (const std::optional<QUrl> &mailto = ways.mail;
        mailto && mailto->isValid() && mailto->scheme().toLower() == QLatin1String("mailto")) {
        // Decoded before the check, so an address whose @ is written as %40 still counts. One that
        // doesn't parse falls through to the page.
        const QString address = mailto->path(QUrl::FullyDecoded);
        if (address.contains(QLatin1Char('@')) && MailAddress::parse(address)) {
            // The first query item with this name in any letter case wins. A missing or empty one
            // becomes "unsubscribe", so a bare mailto sends that word as both subject and body.
            const auto item = [&](const QString &name) {
                for (const auto &[key, value] : QUrlQuery(*mailto).queryItems(QUrl::FullyDecoded))
                    if (key.compare(name, Qt::CaseInsensitive) == 0)
                        return value.isEmpty() ? QStringLiteral("unsubscribe") : value;
                return QStringLiteral("unsubscribe");
            };
            route.kind = UnsubscribeRoute::Kind::mail;
            route.to = address;
            route.subject = item(QStringLiteral("subject"));
            route.body = item(QStringLiteral("body"));
            return route;
        }
    }
    // Only a web page is ever handed on to be opened.
    if (isScheme(ways.web, {"http", "https"})) {
        route.kind = UnsubscribeRoute::Kind::page;
        route.url = *ways.web;
    }
    return route;
}

Unsubscribes::Unsubscribes(const StoreDirectory &directory, Notices &notices, const StoredMessages &messages,
                           const store::StoreHooks &hooks)
    : m_directory(directory), m_notices(notices), m_messages(messages), m_hooks(hooks),
      m_alive(std::make_shared<Unsubscribes *>(this))
{
}

Unsubscribes::~Unsubscribes() = default;

// Senders are compared in lower case, as `unsubscribe` stores them. With preferences present only
// their list counts; the set kept here answers when there are none.
bool Unsubscribes::isUnsubscribed(const MailMessage &message) const
{
    const QString address = message->from->email.toLower();
    if (StorePreferences *preferences = m_directory.preferences())
        return preferences->unsubscribedSenders().contains(address);
    return m_unsubscribedHere.contains(address);
}

// Settles the message, the ways and the route first, then posts, mails or hands back the page. The
// parameters are taken by value because the coroutine may still need them after the caller's own
// are gone.
QCoro::Task<UnsubscribeOutcome> Unsubscribes::unsubscribe(QString id, std::optional<MailUnsubscribe> ways)
{
    // Kept in the coroutine's frame, so it can still be asked after an await when `this` may be
    // gone.
    const std::weak_ptr<Unsubscribes *> self = m_alive;
    const MailMessage *found = m_messages.find(id);
    // Copied, since a pointer into the stored messages may no longer hold after an await.
    const std::optional<MailMessage> stored = found ? std::optional<MailMessage>(*found) : std::nullopt;
    // An unknown id ends here even when `ways` was given: the sender and the account both come
    // from the message.
    if (!stored)
        co_return noWay();
    const MailMessage message = *stored;
    if (!ways)
        ways = message->unsubscribe;
    if (!ways)
        co_return noWay();
    const auto acc = m_directory.account(message.accountID());
    // Uses members of this object, so it runs only after the check that `self` hasn't expired. The
    // sender goes into the set for this run and, if not yet listed, into the preferences.
    const auto remember = [&] {
        const QString address = message->from->email.toLower();
        m_unsubscribedHere.insert(address);
        StorePreferences *preferences = m_directory.preferences();
        if (preferences && !preferences->unsubscribedSenders().contains(address))
            preferences->setUnsubscribedSenders(preferences->unsubscribedSenders() << address);
        const QString name = message->from->name.trimmed().isEmpty() ? message->from->email : message->from->name.trimmed();
        store::Notice notice;
        notice.text = localized("Unsubscribed from %@").replace(QLatin1String("%@"), name);
        notice.kind = store::Notice::Kind::done;
        m_notices.setNotice(notice);
    };
    // A request or mail that failed: reported, and its reason handed back.
    const auto failedBy = [&](const std::exception_ptr &failure) {
        // Also reaches through `this`, to the notices, so it too must come after the `self` check.
        return store::withFailure(failure, [&](const std::exception &e) {
            m_notices.reportError(e, QStringLiteral("unsubscribe(from:using:)"), acc, true, false);
            return failedWith(describeMailError(e));
        });
    };
    const UnsubscribeRoute route = unsubscribeRoute(*ways);
    if (route.kind == UnsubscribeRoute::Kind::post) {
        HTTPRequest request;
        request.request = QNetworkRequest(route.url);
        // Milliseconds: the request is given up after 20 seconds without progress.
        request.request.setTransferTimeout(20000);
        request.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        request.method = "POST";
        // The body that the one-click standard, RFC 8058, prescribes, sent as a form.
        request.body = QByteArrayLiteral("List-Unsubscribe=One-Click");
        // Only a poster that checks where the address leads may post for the
        // user; without one the page is opened for them to act on.
        const auto poster = m_hooks.unsubscribePoster;
        // `poster` is a copy in the coroutine's frame, so it lasts through the wait even if the
        // owner goes away.
        if (!poster)
            co_return UnsubscribeOutcome{UnsubscribeOutcome::Kind::openPage, route.url, {}};
        std::optional<HTTPResponse> answer;
        // The failure is carried out of the catch block because reporting it needs the owner,
        // which is checked first.
        std::exception_ptr failure;
        try {
            answer = co_await poster(request);
        } catch (...) {
            failure = std::current_exception();
        }
        // The owner went away during the wait: no member may be touched, and the empty text leaves
        // nothing to tell the user.
        if (self.expired())
            co_return failedWith(QString());
        if (failure)
            co_return failedBy(failure);
        // Only a 2xx answer counts as done: 204 remembers the sender, while 302 or 404 remembers
        // nothing and offers the page instead.
        if (answer->status >= 200 && answer->status <= 299) {
            remember();
            co_return UnsubscribeOutcome{UnsubscribeOutcome::Kind::done, {}, {}};
        }
        co_return UnsubscribeOutcome{UnsubscribeOutcome::Kind::openPage, route.url, {}};
    }
    if (route.kind == UnsubscribeRoute::Kind::mail) {
        Draft draft;
        draft.accountID = message.accountID();
        draft.to = {route.to};
        draft.subject = route.subject;
        draft.body = route.body;
        const auto service = m_directory.service();
        if (!service || !acc)
            co_return failedWith(localized("The account is not connected."));
        const auto secrets = m_directory.secrets();
        std::exception_ptr failure;
        // Building the message and reading the password sit inside the try too, so their failures
        // are reported like a failed send.
        try {
            const OutgoingMessage out = outgoing::messageOf(draft, *acc, outgoing::newMessageID(*acc));
            std::optional<QString> password;
            if (secrets)
                password = co_await secrets->read(SecretStore::accountPasswordName(acc->id));
            // Without a secret store or a stored password, the send is made with an empty one.
            co_await service->send(out, *acc, password.value_or(QString()));
        } catch (...) {
            failure = std::current_exception();
        }
        if (self.expired())
            co_return failedWith(QString());
        if (failure)
            co_return failedBy(failure);
        remember();
        co_return UnsubscribeOutcome{UnsubscribeOutcome::Kind::done, {}, {}};
    }
    if (route.kind == UnsubscribeRoute::Kind::page)
        co_return UnsubscribeOutcome{UnsubscribeOutcome::Kind::openPage, route.url, {}};
    co_return noWay();
}

} // namespace qb
