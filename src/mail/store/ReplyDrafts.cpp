/*
 * Picks new messages that want a reply and runs one background coroutine for each, from the stored
 * message to a saved draft. draftOne loads the body, asks the installed writer for text, loads the
 * body again for the quote, then builds the reply and saves it. The owner or the message can go
 * away during a wait, so after each body load it checks `alive` first and then looks the message
 * up again by id.
 */
#include "mail/store/ReplyDrafts.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/DraftCopies.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/StoreDirectory.h"

#include "mail/compose/ComposeBuilders.h"

#include "mail/model/MailErrors.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoredMessages.h"
#include "mail/text/ComposeHTML.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"
#include "mail/settings/StorePreferences.h"

namespace qb {

namespace {

constexpr int repliesPerBatch = 5;

// A null `failure` means the save went through. An exception that isn't a std::exception is
// swallowed without a log line.
void logDrafted(std::exception_ptr failure)
{
    if (!failure) {
        qCInfo(lcMail).noquote() << QStringLiteral("ai: a reply drafted for new mail");
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        qCInfo(lcMail).noquote() << QStringLiteral("ai: the drafted reply could not be saved: %1")
                                        .arg(describeMailError(e));
    } catch (...) {
    }
}

} // namespace

ReplyDrafts::ReplyDrafts(ReplyAsks &asks, BackgroundTasks &background, BodyLoader &bodies, const StoredMessages &messages,
                         const store::StoreHooks &hooks, const StoreDirectory &directory,
                         const DraftMaking &drafting, DraftCopies &drafts)
    : m_asks(asks), m_background(background), m_bodies(bodies), m_messages(messages), m_hooks(hooks),
      m_directory(directory), m_drafting(drafting), m_drafts(drafts), m_alive(std::make_shared<ReplyDrafts *>(this))
{
}

ReplyDrafts::~ReplyDrafts() = default;

void ReplyDrafts::draftFor(const QList<MailMessage> &messages)
{
    const StorePreferences *preferences = m_directory.preferences();
    if (!preferences || !preferences->draftsRepliesWithAI() || !m_hooks.writesReply)
        return;
    QList<MailMessage> chosen;
    for (const MailMessage &m : messages) {
        if (chosen.size() == repliesPerBatch)
            break;
        if (!m_drafted.contains(m.id()) && m_asks.wantsReplyDraft(m))
            chosen.append(m);
    }
    const std::weak_ptr<ReplyDrafts *> alive = m_alive;
    for (const MailMessage &m : chosen) {
        // Recorded before the work starts, so a later batch with the same message is passed over
        // while its reply is still being written. The id also stays when the reply fails: there is
        // no second try in this run.
        m_drafted.insert(m.id());
        auto write = [alive, m](CancellationToken) -> QCoro::Task<void> {
            if (ReplyDrafts *drafts = liveOwner(alive))
                co_await drafts->draftOne(m);
        };
        m_background.keep(TaskHandle::spawn(std::move(write)));
    }
}

std::optional<MailMessage> ReplyDrafts::message(const QString &id) const
{
    if (const MailMessage *m = m_messages.find(id))
        return *m;
    return std::nullopt;
}

QCoro::Task<void> ReplyDrafts::draftOne(MailMessage message)
{
    const std::weak_ptr<ReplyDrafts *> alive = m_alive;
    const QString id = message.id();
    QStringList ids;   // no braced list: g++ 12 can't build one in a coroutine frame
    ids.append(id);
    co_await m_bodies.loadBodies(ids);
    if (alive.expired())
        co_return;
    // The parameter is a copy from before the load, so the writer gets the message as the store
    // holds it now. One that was removed meanwhile gets no reply.
    const std::optional<MailMessage> current = this->message(id);
    if (!current)
        co_return;
    // The hook is read again because it may have been taken out during the load. The local copy
    // keeps the writer alive through its own await, even if the hook is replaced.
    const auto writer = m_hooks.writesReply;
    if (!writer)
        co_return;
    const std::optional<QString> written = co_await writer(*current);
    if (alive.expired() || !written)
        co_return;
    const QString text = text::trimmedWhitespaceAndNewlines(*written);
    if (text.isEmpty())
        co_return;
    // The quote in the reply wants the whole body.
    co_await m_bodies.loadBody(id, false);
    if (alive.expired())
        co_return;
    const std::optional<MailMessage> latest = this->message(id);
    if (!latest)
        co_return;
    const std::optional<MailAccount> account = m_directory.account(latest->accountID());
    if (!account)
        co_return;
    std::optional<Draft> draft = Compose::reply(*latest, false, *account, m_drafting.addsSignature(), m_drafting.appIdentity());
    draft->body = text + QLatin1Char('\n') + draft->body;
    // An HTML draft carries its body twice, so the written text goes before the quote in both
    // forms.
    if (draft->html)
        draft->html = ComposeHTML::htmlFromPlainText(text + QLatin1Char('\n')) + *draft->html;
    // A failed save ends in the log. No member is used after this await, so `alive` needs no
    // further check.
    std::exception_ptr failure;
    try {
        co_await m_drafts.saveDraft(*draft);
    } catch (...) {
        failure = std::current_exception();
    }
    logDrafted(failure);
}

} // namespace qb
