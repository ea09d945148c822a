/*
 * Keeps the messages that were sent but whose copy is still owed to the Sent folder, in a list in
 * memory backed by rows in the mail cache. `keep` adds an entry and marks it in `m_filing` as
 * being worked on, and `settle` lifts that mark and drops the entry once nothing is left to do.
 * `restore` reads the rows back, and `finish` goes through what remains, appending copies that the
 * server doesn't have yet. The mark stops `finish` from appending a copy that a running send is
 * appending itself.
 */
#include "mail/store/SentCopies.h"

#include "mail/database/MailCache.h"
#include "mail/store/FolderRelists.h"
#include "mail/model/MailErrors.h"
#include "mail/model/Localized.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreFailures.h"
#include "platform/base/Json.h"
#include "platform/base/Logging.h"
#include "mail/model/MailSession.h"
#include "mail/model/RemoteMessage.h"

#include <algorithm>

namespace qb {

// Shared by the send's own append and the later tries in `finish`, so both report a refusal in the
// same words.
QString sentCopyRefusedOpening(const MailFolder &sent, const QString &accountSuffix)
{
    return localized("Sent, but couldn't keep a copy in %@", "Sent, but couldn't keep a copy in %@",
                     "The placeholder is the Sent folder's name.")
        .replace(QLatin1String("%@"), sent.title() + accountSuffix);
}

namespace {

// These keys are the stored format and must match those in `messageFromJson`. Rows outlive the run
// that wrote them, so renaming a key makes the waiting copies unreadable.
QJsonObject messageJson(const OutgoingMessage &m)
{
    QJsonObject o;
    json::put(o, QStringLiteral("from"), m.from);
    json::put(o, QStringLiteral("to"), m.to);
    json::put(o, QStringLiteral("cc"), m.cc);
    json::put(o, QStringLiteral("bcc"), m.bcc);
    json::put(o, QStringLiteral("subject"), m.subject);
    json::put(o, QStringLiteral("body"), m.body);
    json::put(o, QStringLiteral("html"), m.html);
    json::put(o, QStringLiteral("attachments"), m.attachments);
    json::put(o, QStringLiteral("messageID"), m.messageID);
    json::put(o, QStringLiteral("inReplyTo"), m.inReplyTo);
    json::put(o, QStringLiteral("references"), m.references);
    json::put(o, QStringLiteral("headers"), m.headers);
    json::put(o, QStringLiteral("tracksOpens"), m.tracksOpens);
    return o;
}

// The HTML, `inReplyTo` and `tracksOpens` may be missing; the rest must be there. A field added
// later has to be read as optional, or rows written before it would fail to load.
OutgoingMessage messageFromJson(const QJsonObject &o)
{
    OutgoingMessage m;
    m.from = json::required<MailAddress>(o, QStringLiteral("from"));
    m.to = json::required<QList<MailAddress>>(o, QStringLiteral("to"));
    m.cc = json::required<QList<MailAddress>>(o, QStringLiteral("cc"));
    m.bcc = json::required<QList<MailAddress>>(o, QStringLiteral("bcc"));
    m.subject = json::required<QString>(o, QStringLiteral("subject"));
    m.body = json::required<QString>(o, QStringLiteral("body"));
    m.html = json::optional<QString>(o, QStringLiteral("html"));
    m.attachments = json::required<QList<OutgoingAttachment>>(o, QStringLiteral("attachments"));
    m.messageID = json::required<QString>(o, QStringLiteral("messageID"));
    m.inReplyTo = json::optional<QString>(o, QStringLiteral("inReplyTo"));
    m.references = json::required<QStringList>(o, QStringLiteral("references"));
    m.headers = json::required<std::map<QString, QString>>(o, QStringLiteral("headers"));
    m.tracksOpens = json::optional<bool>(o, QStringLiteral("tracksOpens"));
    return m;
}

// Writing and deleting a row both go through this form, upper case and without braces. If they
// differed, the delete would miss its row and the copy would come back at the next `restore`.
QString copyRowID(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

} // namespace

QJsonObject UnfiledCopy::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("accountID"), accountID);
    json::put(o, QStringLiteral("message"), messageJson(message));
    json::put(o, QStringLiteral("sentAt"), sentAt);
    return o;
}

UnfiledCopy UnfiledCopy::fromJson(const QJsonObject &o)
{
    UnfiledCopy c;
    c.id = json::required<QUuid>(o, QStringLiteral("id"));
    c.accountID = json::required<QString>(o, QStringLiteral("accountID"));
    try {
        // An error inside the nested message is passed on with the key it lies under, so it can be
        // told from one in the outer record.
        c.message = messageFromJson(json::required<QJsonObject>(o, QStringLiteral("message")));
    } catch (const DecodingError &e) {
        json::rethrowAt(e, QStringLiteral("message"));
    }
    c.sentAt = json::required<Date>(o, QStringLiteral("sentAt"));
    return c;
}

// `cache` may be null; entries then live in memory only and end with the run.
SentCopies::SentCopies(const StoreDirectory &directory, Notices &notices, MailCache *cache, FolderRelists &relists)
    : m_directory(directory), m_notices(notices), m_cache(cache), m_relists(relists),
      m_alive(std::make_shared<SentCopies *>(this))
{
}

SentCopies::~SentCopies() = default;

// Returns the ID that the caller must hand to `settle`. Until then `finish` passes the entry over,
// so a send that drops the ID leaves its copy waiting until a `restore`.
QUuid SentCopies::keep(const QString &accountID, const OutgoingMessage &message)
{
    UnfiledCopy copy{QUuid::createUuid(), accountID, message, Date::now()};
    // A record that can't be written costs only the copy after a crash; the
    // send itself has gone and is never tried again.
    if (m_cache && !m_cache->saveLaterBlocking(copy, rowKind, copyRowID(copy.id)))
        qCWarning(lcMail) << "sent: the copy owed to Sent could not be written down";
    // Added even when the row could not be written, so the copy can still be filed during this
    // run.
    m_copies.append(copy);
    m_filing.insert(copy.id);
    return copy.id;
}

// The mark goes in both cases. After `settle(id, false)` the entry is still listed but unmarked,
// and so the next `finish` takes it up.
void SentCopies::settle(const QUuid &id, bool landed)
{
    m_filing.remove(id);
    if (landed)
        forget(id);
}

void SentCopies::forget(const QUuid &id)
{
    m_copies.removeIf([&](const UnfiledCopy &c) { return c.id == id; });
    if (m_cache)
        m_cache->deleteLaterBlocking(rowKind, copyRowID(id));
}

// Replaces the whole list and lifts all marks, which belong to sends that are no longer running.
// It has to come before any send starts, or a live send would lose its mark.
void SentCopies::restore()
{
    if (!m_cache)
        return;
    m_copies = m_cache->loadLater<UnfiledCopy>(rowKind);
    m_filing.clear();
}

// Also true while the copy is being appended, since an entry leaves the list only through
// `forget`.
bool SentCopies::owes(const QString &messageID) const
{
    return std::any_of(m_copies.cbegin(), m_copies.cend(),
                       [&](const UnfiledCopy &c) { return c.message.messageID == messageID; });
}

QCoro::Task<void> SentCopies::finish()
{
    // The awaits below let other code run, and a second pass started meanwhile could append the
    // same copies again.
    if (m_finishing)
        co_return;
    m_finishing = true;
    const std::weak_ptr<SentCopies *> alive = m_alive;
    QSet<QString> relisted;
    // Works on a snapshot, because `forget` shortens `m_copies` inside the loop and a send may add
    // to it during an await. What is added meanwhile waits for the next pass.
    const QList<UnfiledCopy> owed = m_copies;
    for (const UnfiledCopy &copy : owed) {
        if (m_filing.contains(copy.id))
            continue;
        const auto acc = m_directory.account(copy.accountID);
        if (!acc) {
            // The account was removed: there is no Sent folder to file it in.
            forget(copy.id);
            continue;
        }
        const std::shared_ptr<MailSession> session = m_directory.session(acc->id);
        const auto sent = m_directory.roleFolder(MailFolder::Role::sent, acc->id);
        // Without a session or a Sent folder the entry simply stays owed.
        if (!session || !sent)
            continue;
        // Marked for the time of the awaits, just as a send marks its own.
        m_filing.insert(copy.id);
        bool appended = false;
        std::exception_ptr failure;
        try {
            // The append may have landed before the run that made it ended.
            const QList<RemoteMessage> there = co_await session->foundByMessageID(copy.message.messageID, sent->path);
            // A match by Message-ID counts as filed, so a crash between the append and the
            // deletion of its row does not lead to a second copy.
            if (there.isEmpty()) {
                co_await session->append(copy.message, sent->path, false);
                appended = true;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // With the owner gone, neither the mark nor the record may be touched; a stored row is
        // still there for the next run.
        if (alive.expired())
            co_return;
        m_filing.remove(copy.id);
        if (!failure) {
            qCInfo(lcMail).noquote() << (appended ? "sent: an owed copy is now in Sent"
                                                  : "sent: the owed copy was in Sent already");
            forget(copy.id);
            // Only a folder that got something new needs listing again, and the set makes that
            // once per folder however many copies went in.
            if (appended)
                relisted.insert(sent->id());
            continue;
        }
        const bool forGood = store::withFailure(failure, [&](const std::exception &e) {
            qCInfo(lcMail).noquote() << QStringLiteral("sent: the copy owed to Sent waits: %1").arg(errorText(e));
            // A cancelled or passing failure keeps the entry without telling the user, as a later
            // pass may succeed. A permanent one is shown and then forgotten, so it isn't reported
            // at every pass.
            if (isCancellation(e) || !isPermanentFailure(e))
                return false;
            m_notices.showError(sentCopyRefusedOpening(*sent, m_directory.accountNameSuffix(copy.accountID)), e,
                                copy.accountID, QStringLiteral("send(_:tracks:whenSent:)"));
            return true;
        });
        if (forGood)
            forget(copy.id);
    }
    // Cleared before the relists, so a pass they set off is not turned away.
    m_finishing = false;
    for (const QString &folderID : std::as_const(relisted))
        m_relists.relist(folderID);
}

} // namespace qb
