#pragma once

#include "mail/model/Draft.h"
#include "mail/store/NewMailLinks.h"
#include "mail/store/SmartLinks.h"
#include "platform/base/Async.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class BackgroundTasks;
class BodyLoader;
class DraftCopies;
class DraftMaking;
class StoreDirectory;
class StoredMessages;

namespace store {
struct StoreHooks;
}

// Replies the AI drafts for new mail that asks the user something: up to
// five a batch, one per message in a run, written by the installed writer
// and saved to Drafts under the message, never sent.
class ReplyDrafts final : public NewMailDrafting {
public:

    // The bodies come through `bodies`: the batch road (never fails), and
    // the one message's road (database, arrival, server) for the quote.
    // `bodies`, `messages` and `hooks` (the installed writer) outlive the drafts.
    // A reply comes from the message's account in `directory`, signed as
    // `drafting` signs replies; none when the account is gone. Replies are
    // saved to `drafts`, and drafted while the directory's preferences have
    // it on and a writer is installed.
    ReplyDrafts(ReplyAsks &asks, BackgroundTasks &background, BodyLoader &bodies, const StoredMessages &messages,
                const store::StoreHooks &hooks, const StoreDirectory &directory, const DraftMaking &drafting,
                DraftCopies &drafts);
    ~ReplyDrafts();
    ReplyDrafts(const ReplyDrafts &) = delete;
    ReplyDrafts &operator=(const ReplyDrafts &) = delete;

    // Picks up to five of the messages and starts one reply each; returns at once.
    void draftFor(const QList<MailMessage> &messages) override;
    // Messages a reply was started for in this run; only grows.
    const QSet<QString> &drafted() const { return m_drafted; }

private:
    QCoro::Task<void> draftOne(MailMessage message);

    ReplyAsks &m_asks;
    std::optional<MailMessage> message(const QString &id) const;

    BackgroundTasks &m_background;
    BodyLoader &m_bodies;
    const StoredMessages &m_messages;
    const store::StoreHooks &m_hooks;
    const StoreDirectory &m_directory;
    const DraftMaking &m_drafting;
    DraftCopies &m_drafts;
    QSet<QString> m_drafted;
    // Gone with the drafts: a reply that resumes after an await checks this first.
    std::shared_ptr<ReplyDrafts *> m_alive;
};

} // namespace qb
