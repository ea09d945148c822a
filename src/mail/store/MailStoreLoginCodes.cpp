// Login codes found in new mail, and work the store runs in the background.

#include "mail/store/MailStore.h"

#include "mail/store/LoginCodes.h"
#include "mail/text/ContactNames.h"

namespace qb {

// Remembers the answer for each message, including the answer that there is no code. The body's
// loaded state is kept beside it: a search of the snippet that found nothing is done again once
// the body has arrived, since the two states then differ.
std::optional<store::LoginCode> MailStore::loginCode(const MailMessage &message)
{
    const bool loaded = message->isBodyLoaded;
    if (const auto known = m_loginCodeCache.constFind(message.id());
        known != m_loginCodeCache.constEnd() && known->first == loaded)
        return known->second;
    const auto code = loaded ? LoginCodes::find(message->subject, message->body, message->html)
                             : LoginCodes::find(message->subject, message->snippet, std::nullopt);
    m_loginCodeCache.insert(message.id(), {loaded, code});
    return code;
}

// Looks at no more than the first five ids. A cheap test of subject and snippet comes first, so
// bodies are fetched only for likely messages.
QCoro::Task<void> MailStore::findLoginCodes(QStringList ids)
{
    QPointer<MailStore> self(this);
    for (const QString &id : ids.mid(0, 5)) {
        const MailMessage *m = m_messages.find(id);
        if (!m)
            continue;
        // With neither snippet nor body there is nothing to judge by, so the body is fetched to
        // find out.
        bool mayCarry = (*m)->snippet.isEmpty() && !(*m)->isBodyLoaded;
        if (!mayCarry) {
            const QString probe = (*m)->subject + u'\n' + (*m)->snippet;
            // A hint is enough alone; a code phrase counts only without promotional wording, so
            // that a shop's discount code isn't taken for a login code.
            mayCarry = LoginCodes::hintPattern().match(probe).hasMatch()
                || (LoginCodes::codePhrasePattern().match(probe).hasMatch()
                    && !LoginCodes::promoPattern().match(probe).hasMatch());
        }
        if (!mayCarry)
            continue;
        co_await m_bodies.loadBody(id, false);
        if (!self)
            co_return;
        // Looked up again because the earlier pointer may not outlast the wait.
        const MailMessage *now = m_messages.find(id);
        if (!now)
            continue;
        const MailMessage message = *now;
        const auto code = loginCode(message);
        if (!code)
            continue;
        LoginCodeArrival arrival;
        arrival.id = id;
        arrival.code = *code;
        const QString &address = message->from.email;
        // The name from contacts wins, then the one in the message, then the bare address.
        arrival.sender = ContactNames::name(address).value_or(message->from.name.isEmpty() ? address : message->from.name);
        arrival.date = message->date;
        arrival.senderAddress = address;
        QList<LoginCodeArrival> arrivals = m_listingState.loginCodeArrivals();
        // The latest find goes first and twenty are kept, so a twenty-first pushes out the one at
        // the end.
        arrivals.prepend(arrival);
        if (arrivals.size() > 20)
            arrivals.resize(20);
        m_listingState.setLoginCodeArrivals(arrivals);
        // Codes of paused accounts and of accounts outside the workspace are kept, not announced.
        if (m_preferences && m_preferences->pausedAccounts().contains(message.accountID()))
            continue;
        // No set at all means that no workspace limits the accounts.
        if (const auto inWorkspace = workspaceAccountIDs(); inWorkspace && !inWorkspace->contains(message.accountID()))
            continue;
        if (m_hooks.onLoginCode)
            m_hooks.onLoginCode(arrival);
    }
}

// The store may be gone before the task starts, so the operation runs only if it is still there.
// After its own waits, the operation has to check for itself.
void MailStore::loadInBackground(std::function<QCoro::Task<void>(MailStore &)> operation)
{
    QPointer<MailStore> self(this);
    keepBackground(TaskHandle::spawn([self, operation](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await operation(*self);
    }));
}

} // namespace qb
