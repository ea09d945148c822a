// Server writes of message actions: the pacing wrapper, folder batches,
// the store's side of the kept writes (KeptWrites), the report of undone
// writes, and the flag writes that read and star actions share.

#include "mail/store/MailStore.h"
#include "mail/store/ActionGrouping.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <algorithm>

namespace qb {

namespace {

const QString keptFlagsKind = QStringLiteral("flags");

ContinuousClock::duration span(double seconds)
{
    return std::chrono::duration_cast<ContinuousClock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

store::FolderValidityChanged::FolderValidityChanged()
    : Error(localized("The folder changed on the server."), QStringLiteral("folder UIDVALIDITY changed"))
{
}

store::AccountNotSignedIn::AccountNotSignedIn(const QString &accountID)
    : Error(localized("The account isn't signed in."), QStringLiteral("account not signed in")), m_accountID(accountID)
{
}

QCoro::Task<void> MailStore::persisting(bool waitingOutLimits, std::optional<QString> account, WritePacer::Body body)
{
    if (!m_pacer.onPassingFailure) {
        QPointer<MailStore> self(this);
        m_pacer.onPassingFailure = [self](const QString &accountID, const std::exception &error) {
            if (self)
                self->noteCrowded(accountID, error);
        };
    }
    co_await m_pacer.persisting(waitingOutLimits, std::move(account), std::move(body));
}

QCoro::Task<store::HeldFailure> MailStore::failureOfWrite(WritePacer::Body write)
{
    std::exception_ptr failure;
    try {
        co_await persisting(true, std::nullopt, std::move(write));
    } catch (...) {
        failure = std::current_exception();
    }
    co_return store::HeldFailure{failure};
}

QList<MailStore::FolderBatch> MailStore::folderBatches(const QList<MailMessage> &messages) const
{
    QList<FolderBatch> batches;
    QHash<QString, qsizetype> byFolder;
    QSet<QString> passed;   // folders without a batch
    for (const MailMessage &m : messages) {
        if (!m->uid || passed.contains(m->folderID))
            continue;
        auto at = byFolder.constFind(m->folderID);
        if (at == byFolder.constEnd()) {
            const auto f = folder(m->folderID);
            auto session = f ? m_sessions.session(f->accountID()) : nullptr;
            if (!session) {
                passed.insert(m->folderID);
                continue;
            }
            at = byFolder.insert(m->folderID, batches.size());
            batches.append({std::move(session), f->accountID(), f->id(), f->path, {}, {}});
        }
        FolderBatch &batch = batches[*at];
        batch.uids.append(*m->uid);
        batch.ids.append(m.id());
    }
    return batches;
}

// ---- kept writes ----

void MailStore::restoreKeptWrites()
{
    m_moves.addKeptKinds();
    addKeptFlagKind();
    m_kept.restore();
}

KeptWrites::Host MailStore::keptWritesHost()
{
    KeptWrites::Host host;
    host.isAway = [this] { return m_inboxWatches.isAway(); };
    host.uidValidity = [this](const QString &folderID) { return uidValidity(folderID); };
    host.reportQuietly = [this](const std::exception &error, const QString &function,
                                const std::optional<QString> &accountID, const QVariantMap &extras) {
        reportError(error, function, accountID ? account(*accountID) : std::nullopt, false, true, extras);
    };
    host.reportUndone = [this](const QString &what, const std::exception &error, const std::optional<QString> &accountID,
                               const QString &function) { reportUndoneWrite(what, error, accountID, function); };
    host.tell = [this](const QString &text, ErrorKind kind) { setError(text, kind); };
    host.accountSuffix = [this](const QString &accountID) { return accountNameSuffix(accountID); };
    return host;
}

QCoro::Task<void> checkFolderValidity(std::shared_ptr<MailSession> session, QString path,
                                      std::optional<quint32> expected)
{
    // Only IMAP folders change their UIDVALIDITY; asking costs one listing
    // of the newest message.
    if (!expected || !session->isIMAP())
        co_return;
    const FolderPage page = co_await session->recentMessages(path, 1);
    if (page.uidValidity != 0 && page.uidValidity != *expected)
        throw store::FolderValidityChanged();
}

QCoro::Task<void> MailStore::withAccountSession(QString accountID,
                                                std::function<QCoro::Task<void>(std::shared_ptr<MailSession>)> body)
{
    auto session = m_sessions.session(accountID);
    if (!session)
        throw AccountNotSignedIn(accountID);
    co_await body(std::move(session));
}

void MailStore::reportUndoneWrite(const QString &what, const std::exception &error,
                                  const std::optional<QString> &accountID, const QString &function)
{
    if (isCancellation(error))
        return;
    const QString text = what + (accountID ? accountNameSuffix(*accountID) : QString());
    const auto acc = accountID ? account(*accountID) : std::nullopt;
    if (isPermanentFailure(error)) {
        reportError(error, function, acc, true, false);
        setError(text + QStringLiteral(": ") + describeMailError(error), ErrorKind::problem);
        if (m_hooks.onSound)
            m_hooks.onSound(SoundEvent::error);
    } else {
        reportError(error, function, acc, false, true);
        qCInfo(lcMail).noquote()
            << QStringLiteral("%1: %2 (undone; not the user's, not shown)").arg(text, describeMailError(error));
    }
}

// ---- flag writes ----

void MailStore::trustFlagWrites(const QStringList &ids, std::optional<bool> isUnread, std::optional<bool> isFlagged,
                                double seconds)
{
    const auto until = ContinuousClock::now() + span(seconds);
    for (const QString &id : ids) {
        RecentFlagWrite write = m_recentFlagWrites.value(id);
        if (isUnread)
            write.isUnread = isUnread;
        if (isFlagged)
            write.isFlagged = isFlagged;
        write.until = until;
        m_recentFlagWrites.insert(id, write);
    }
}

void MailStore::forgetFlagWrites(const QStringList &ids, bool readPart, bool starPart)
{
    for (const QString &id : ids) {
        auto it = m_recentFlagWrites.find(id);
        if (it == m_recentFlagWrites.end())
            continue;
        if (readPart)
            it->isUnread.reset();
        if (starPart)
            it->isFlagged.reset();
        if (!it->isUnread && !it->isFlagged)
            m_recentFlagWrites.erase(it);
    }
}

QCoro::Task<void> MailStore::writeFlagBatches(QList<FolderBatch> batches, FlagWrite flags)
{
    QPointer<MailStore> self(this);
    const bool read = flags.isUnread.has_value();
    const bool star = flags.isFlagged.has_value();
    for (const FolderBatch &batch : batches) {
        auto call = flags.call;
        auto body = [call, batch]() -> QCoro::Task<void> { co_await call(batch.session, batch); };
        const std::exception_ptr failure = co_await failureOfWrite(std::move(body));
        if (!self)
            co_return;
        if (!failure) {
            trustFlagWrites(batch.ids, flags.isUnread, flags.isFlagged, m_tuning.flagWriteDoubt);
            continue;
        }
        // The local state wins over listings while the write is pending.
        trustFlagWrites(batch.ids, flags.isUnread, flags.isFlagged, 86400);
        const auto source = folder(batch.folderID);
        if (!source) {
            forgetFlagWrites(batch.ids, read, star);
            continue;
        }
        KeptWrite kept = keptFlagWrite(flags, *source, batch.uids, batch.ids);
        // In this run the action's own revert puts the local state back.
        auto revert = flags.revert;
        kept.undo = [self, revert, batch, read, star] {
            if (!self)
                return;
            if (revert)
                revert(batch);
            self->forgetFlagWrites(batch.ids, read, star);
        };
        // The session is looked up at each try: the batch's own may have
        // been replaced by a new sign-in.
        const QString batchAccount = batch.accountID;
        const auto validity = kept.uidValidity;
        kept.write = [self, call, batch, batchAccount, validity]() -> QCoro::Task<void> {
            if (!self)
                throw AccountNotSignedIn(batchAccount);
            auto session = self->session(batchAccount);
            if (!session)
                throw AccountNotSignedIn(batchAccount);
            co_await checkFolderValidity(session, batch.path, validity);
            co_await call(session, batch);
        };
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            m_kept.keepFailed(std::move(kept), e, flags.function);
        }
    }
}

} // namespace qb

namespace qb {

// ---- flag writes kept across quitting ----

MailStore::KeptWrite MailStore::keptFlagWrite(const FlagWrite &flags, const MailFolder &source, const QList<quint32> &uids,
                                              const QStringList &ids)
{
    KeptWrite w;
    w.what = flags.what;
    w.accountID = source.accountID();
    w.ids = ids;
    w.kind = keptFlagsKind;
    QJsonArray uidList;
    for (quint32 uid : uids)
        uidList.append(qint64(uid));
    w.record = QJsonObject{{QStringLiteral("account"), source.accountID()},
                           {QStringLiteral("folder"), source.id()},
                           {QStringLiteral("path"), source.path},
                           {QStringLiteral("uids"), uidList},
                           {QStringLiteral("reverts"), bool(flags.revert)}};
    if (flags.isUnread)
        w.record.insert(QStringLiteral("unread"), *flags.isUnread);
    if (flags.isFlagged)
        w.record.insert(QStringLiteral("flagged"), *flags.isFlagged);
    if (const auto validity = uidValidity(source.id()))
        w.record.insert(QStringLiteral("uidValidity"), qint64(*validity));
    fillKeptFlags(w);
    return w;
}

bool MailStore::fillKeptFlags(KeptWrite &w)
{
    const QJsonObject &r = w.record;
    const QString accountID = r.value(QStringLiteral("account")).toString();
    const QString path = r.value(QStringLiteral("path")).toString();
    MailSession::UIDs uids;
    for (const auto &u : r.value(QStringLiteral("uids")).toArray())
        uids.append(quint32(u.toInteger()));
    std::optional<bool> isUnread;
    std::optional<bool> isFlagged;
    if (r.value(QStringLiteral("unread")).isBool())
        isUnread = r.value(QStringLiteral("unread")).toBool();
    if (r.value(QStringLiteral("flagged")).isBool())
        isFlagged = r.value(QStringLiteral("flagged")).toBool();
    if (accountID.isEmpty() || path.isEmpty() || uids.isEmpty() || uids.size() != w.ids.size() || (!isUnread && !isFlagged))
        return false;
    w.folderID = r.value(QStringLiteral("folder")).toString();
    if (r.contains(QStringLiteral("uidValidity")))
        w.uidValidity = quint32(r.value(QStringLiteral("uidValidity")).toInteger());
    const bool reverts = r.value(QStringLiteral("reverts")).toBool();
    const QStringList ids = w.ids;
    const auto validity = w.uidValidity;
    QPointer<MailStore> self(this);
    w.write = [self, accountID, uids, path, validity, isUnread, isFlagged, ids]() -> QCoro::Task<void> {
        if (!self)
            throw AccountNotSignedIn(accountID);
        // While it waits the local state wins over listings.
        self->trustFlagWrites(ids, isUnread, isFlagged, 86400);
        auto body = [uids, path, validity, isUnread, isFlagged](std::shared_ptr<MailSession> session) -> QCoro::Task<void> {
            co_await checkFolderValidity(session, path, validity);
            if (isUnread)
                co_await session->setSeen(!*isUnread, uids, path);
            if (isFlagged)
                co_await session->setFlagged(*isFlagged, uids, path);
        };
        co_await self->withAccountSession(accountID, std::move(body));
    };
    w.done = [self, ids, isUnread, isFlagged] {
        if (self)
            self->trustFlagWrites(ids, isUnread, isFlagged, self->tuning().flagWriteDoubt);
    };
    w.undo = [self, ids, isUnread, isFlagged, reverts] {
        if (!self)
            return;
        if (reverts && isUnread) {
            FolderBatch batch;
            batch.ids = ids;
            self->revertReadWrite(batch, *isUnread);
        }
        if (reverts && isFlagged)
            self->markFlaggedLocally(ids, !*isFlagged, false);
        self->forgetFlagWrites(ids, isUnread.has_value(), isFlagged.has_value());
    };
    // The messages under the old UIDs are gone from the store with the
    // folder's listing; only the trust is left to drop.
    w.stale = [self, ids, isUnread, isFlagged] {
        if (self)
            self->forgetFlagWrites(ids, isUnread.has_value(), isFlagged.has_value());
    };
    return true;
}

void MailStore::supersedeFlagWrites(const QSet<QString> &ids, bool readPart, bool starPart)
{
    for (const auto &w : QList(m_kept.writes())) {
        if (w->kind != keptFlagsKind)
            continue;
        const bool read = w->record.contains(QStringLiteral("unread"));
        const bool star = w->record.contains(QStringLiteral("flagged"));
        if (!((read && readPart) || (star && starPart)))
            continue;
        const QJsonArray uids = w->record.value(QStringLiteral("uids")).toArray();
        QStringList keptIDs;
        QJsonArray keptUIDs;
        for (qsizetype i = 0; i < w->ids.size() && i < uids.size(); ++i)
            if (!ids.contains(w->ids.at(i))) {
                keptIDs.append(w->ids.at(i));
                keptUIDs.append(uids.at(i));
            }
        if (keptIDs.size() == w->ids.size())
            continue;
        // A newer mark of the same messages decides: the older one would
        // undo it if it went through later.
        if (keptIDs.isEmpty()) {
            m_kept.drop(w, false);
            continue;
        }
        w->ids = keptIDs;
        w->record.insert(QStringLiteral("uids"), keptUIDs);
        fillKeptFlags(*w);
        m_kept.save(w);
    }
}

void MailStore::keepUnsentFlagWrites(const QList<MailMessage> &messages, const FlagWrite &flags)
{
    QSet<QString> marked;
    for (const MailMessage &m : messages)
        marked.insert(m.id());
    supersedeFlagWrites(marked, flags.isUnread.has_value(), flags.isFlagged.has_value());
    QList<MailMessage> unsent;
    for (const MailMessage &m : messages)
        if (m->uid && !m_sessions.has(m.accountID()))
            unsent.append(m);
    for (const auto &[folderID, group] : byFolderInOrder(unsent)) {
        const auto source = folder(folderID);
        if (!source)
            continue;
        QList<quint32> uids;
        QStringList ids;
        for (const MailMessage &m : group) {
            uids.append(*m->uid);
            ids.append(m.id());
        }
        trustFlagWrites(ids, flags.isUnread, flags.isFlagged, 86400);
        KeptWrite w = keptFlagWrite(flags, *source, uids, ids);
        qCInfo(lcMail).noquote() << QStringLiteral("kept: %1: the account is not signed in; sent when it is").arg(w.what);
        m_kept.keep(std::move(w));
    }
}

void MailStore::addKeptFlagKind()
{
    if (m_kept.hasKind(keptFlagsKind))
        return;
    m_kept.addKind(keptFlagsKind, [this](KeptWrite &w) {
        if (!fillKeptFlags(w))
            return false;
        // The first listing after the next sign-in must not undo the marks.
        const QJsonObject &r = w.record;
        std::optional<bool> isUnread;
        std::optional<bool> isFlagged;
        if (r.value(QStringLiteral("unread")).isBool())
            isUnread = r.value(QStringLiteral("unread")).toBool();
        if (r.value(QStringLiteral("flagged")).isBool())
            isFlagged = r.value(QStringLiteral("flagged")).toBool();
        trustFlagWrites(w.ids, isUnread, isFlagged, 86400);
        return true;
    });
}

} // namespace qb
