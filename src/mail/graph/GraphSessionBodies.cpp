// Message bodies with their inline pictures embedded, attachment lists,
// delivery reports folded into the text, invitations of event messages,
// attachment bytes and whole messages.

#include "mail/graph/GraphSession.h"

#include "mail/database/RemoteIDStore.h"
#include "mail/model/MailServiceError.h"
#include "mail/service/ReportText.h"
#include "platform/mime/MimeMessage.h"

#include <QRegularExpression>
#include <QSet>
#include <vector>

namespace qb {

namespace {

// Messages fetched by a few workers sharing one list of ids.
struct Fetching {
    QStringList ids;
    // Bound to one session by fetchConcurrently, and kept here so that it outlives the calls the
    // workers make through it.
    std::function<QCoro::Task<GraphMessage>(QString)> fetch;
    // One slot per id at the same index, so the answers keep the order of the ids whichever
    // request ends first.
    std::vector<std::optional<GraphMessage>> results;
    qsizetype next = 0;
    // The first failure wins. Once it is set, the workers take no further id, though requests
    // already under way still run to their end.
    std::exception_ptr error;
};

// Takes ids until none is left or a worker has failed. The pointer is passed by value so that the
// coroutine frame itself keeps the shared state alive. Exceptions are stored rather than thrown,
// so awaiting a worker doesn't cut short the wait for the others.
QCoro::Task<void> fetchWorker(std::shared_ptr<Fetching> shared)
{
    while (!shared->error && shared->next < shared->ids.size()) {
        // The index is claimed before the co_await, so two workers that interleave at suspension
        // points can't take the same id. There is no lock: this relies on the workers resuming on
        // one thread.
        const qsizetype index = shared->next++;
        try {
            GraphMessage message = co_await shared->fetch(shared->ids.at(index));
            shared->results[std::size_t(index)] = std::move(message);
        } catch (...) {
            if (!shared->error)
                shared->error = std::current_exception();
        }
    }
}

// The section carries the Graph attachment id, which attachment() later puts into the request
// path. A missing or empty name becomes "Attachment", and a missing type becomes the generic
// binary one.
MailAttachment mailAttachment(const GraphAttachment &a)
{
    MailAttachment m;
    m.section = a.id;
    m.filename = a.name && !a.name->isEmpty() ? *a.name : QStringLiteral("Attachment");
    m.mimeType = a.contentType ? a.contentType->toLower() : QStringLiteral("application/octet-stream");
    m.size = a.size;
    return m;
}

// A placeholder without a size or a server id. attachment() recognises the section "invitation"
// and cuts the bytes from the MIME message, so the two strings must stay the same.
MailAttachment invitationAttachment()
{
    MailAttachment m;
    m.section = QStringLiteral("invitation");
    m.filename = QStringLiteral("invite.ics");
    m.mimeType = QStringLiteral("text/calendar");
    return m;
}

// Strips angle brackets and spaces from both ends, as a Content-ID header has them and a cid:
// reference doesn't: "<pic1@host>" becomes "pic1@host".
QString trimmedContentID(QString id)
{
    const auto trimmable = [](QChar c) { return c == u'<' || c == u'>' || c == u' '; };
    while (!id.isEmpty() && trimmable(id.front()))
        id.remove(0, 1);
    while (!id.isEmpty() && trimmable(id.back()))
        id.chop(1);
    return id;
}

// A missing text becomes a null string, which fails the type comparisons below without a check of
// its own.
QString lowerOr(const std::optional<QString> &text) { return text ? text->toLower() : QString(); }

} // namespace

// Returns the messages in the order of the ids, or throws the first error after all workers have
// ended. There are no partial results.
QCoro::Task<QList<GraphMessage>> GraphSession::fetchConcurrently(QStringList ids, int limit)
{
    if (ids.isEmpty())
        co_return QList<GraphMessage>{};
    auto shared = std::make_shared<Fetching>();
    // The stored function holds the session weakly, so a long list doesn't keep it alive between
    // requests. If the session is gone, the next fetch throws CancelledError and the workers stop.
    std::weak_ptr<GraphSession> weak = weak_from_this();
    shared->fetch = [weak](QString id) -> QCoro::Task<GraphMessage> {
        auto self = weak.lock();
        if (!self)
            throw CancelledError();
        co_return co_await self->bodyMessage(std::move(id));
    };
    shared->ids = std::move(ids);
    shared->results.resize(std::size_t(shared->ids.size()));
    std::vector<QCoro::Task<void>> workers;
    // At least one worker and no more than there are ids: a limit of 3 with 2 ids gives 2 workers,
    // a limit of 0 gives 1.
    const qsizetype count = std::min<qsizetype>(std::max(limit, 1), shared->ids.size());
    // QCoro tasks start when they are created, so the requests already overlap here. The loop
    // below merely waits for them.
    for (qsizetype i = 0; i < count; ++i)
        workers.push_back(fetchWorker(shared));
    for (auto &worker : workers)
        co_await std::move(worker);
    if (shared->error)
        std::rethrow_exception(shared->error);
    QList<GraphMessage> out;
    // Without an error each index was claimed and its slot filled, so the dereference relies on
    // the check for an error above.
    for (auto &slot : shared->results)
        out.append(std::move(*slot));
    co_return out;
}

// The expanded attachments come without content id or bytes, which keeps the answer small.
// remoteBody() asks for those one picture at a time.
QCoro::Task<GraphMessage> GraphSession::bodyMessage(QString id)
{
    co_return co_await get<GraphMessage>(
        QStringLiteral("me/messages/") + id
        + QStringLiteral("?$select=id,body,isDraft&$expand=attachments($select=id,name,contentType,size,isInline)"));
}

QCoro::Task<QByteArray> GraphSession::rawBytes(QString path)
{
    HTTPRequest request = co_await makeRequest("GET", path, std::nullopt, std::nullopt);
    co_return co_await perform(std::move(request));
}

// Fills either html or text, then builds the attachment list, and last adds what the raw message
// yields. The limit applies to inline pictures alone, and without one they are embedded whatever
// their size.
QCoro::Task<RemoteBody> GraphSession::remoteBody(GraphMessage message, std::optional<qint64> partLimit)
{
    RemoteBody body;
    if (message.body) {
        const QString content = message.body->content.value_or(QString());
        if (lowerOr(message.body->contentType) == QLatin1String("html"))
            body.html = content;
        else
            body.text = content;
    }
    const QList<GraphAttachment> listed = message.attachments.value_or(QList<GraphAttachment>());

    // Inline pictures the HTML refers to become data addresses.
    QSet<QString> embedded;
    if (body.html) {
        for (const GraphAttachment &a : listed) {
            if (!a.isInline.value_or(false) || !lowerOr(a.contentType).startsWith(QLatin1String("image/")))
                continue;
            // A picture over the limit is not downloaded and stays in the attachment list. One
            // without a stated size counts as 0 and passes.
            if (partLimit && a.size.value_or(0) > *partLimit)
                continue;
            GraphAttachment fetched;
            // A picture that can't be loaded or decoded must not cost the reader the whole body,
            // so it is left as an ordinary attachment.
            try {
                const QByteArray answer = co_await rawBytes(QStringLiteral("me/messages/") + message.id
                                                            + QStringLiteral("/attachments/") + a.id);
                fetched = decodeGraph<GraphAttachment>(answer);
            } catch (const std::exception &) {
                continue;
            }
            // Both fields are needed: the id to find the place in the HTML, the bytes to fill it.
            if (!fetched.contentId || !fetched.contentBytes)
                continue;
            const QString reference = QStringLiteral("cid:") + trimmedContentID(*fetched.contentId);
            // A picture marked inline but not referred to would vanish if it were counted as
            // embedded, so it remains listed.
            if (!body.html->contains(reference, Qt::CaseInsensitive))
                continue;
            // Graph delivers contentBytes as base64 already, so they go into the address without
            // another encoding, after a prefix such as "data:image/png;base64,".
            const QString data = QStringLiteral("data:") + a.contentType.value_or(QString()) + QStringLiteral(";base64,")
                + *fetched.contentBytes;
            body.html->replace(reference, data, Qt::CaseInsensitive);
            embedded.insert(a.id);
        }
    }
    // Every attachment but the pictures now inside the HTML.
    for (const GraphAttachment &a : listed)
        if (!embedded.contains(a.id))
            body.attachments.append(mailAttachment(a));

    // Delivery reports and read receipts attached as messages join the text.
    qint64 totalSize = 0;
    bool hasMessagePart = false;
    for (const GraphAttachment &a : listed) {
        // Sums the listed sizes as an estimate of the download, since the raw message contains all
        // the attachments. A missing size adds 0.
        totalSize += a.size.value_or(0);
        hasMessagePart = hasMessagePart || lowerOr(a.contentType).startsWith(QLatin1String("message/"));
    }
    // The raw message is fetched just for a message/ part, and not when the sum reaches 10000000.
    // The report is an extra: if the download or the parsing fails, the body stays as it is.
    if (hasMessagePart && totalSize <= 9999999) {
        QByteArray raw;
        bool fetched = true;
        try {
            raw = co_await rawBytes(QStringLiteral("me/messages/") + message.id + QStringLiteral("/$value"));
        } catch (const std::exception &) {
            fetched = false;
        }
        if (fetched) {
            if (const auto parsed = mime::MimeMessage::parse(raw)) {
                if (const auto report = reportTexts(*parsed)) {
                    // The report goes into whichever form the body has, so a message with HTML
                    // doesn't gain a separate text beside it.
                    if (body.html)
                        body.html = appendPreformatted(*body.html, *report);
                    else
                        body.text = trimmedPartText(body.text, *report);
                }
            }
        }
    }

    // An invitation without its calendar file gets one, cut from the MIME.
    if (message.odataType && message.odataType->toLower().contains(QLatin1String("eventmessage"))) {
        // Type and file name are both looked at, so that a calendar file sent under a generic type
        // but named "meeting.ics" still counts and no second entry is added.
        bool hasCalendar = false;
        for (const MailAttachment &m : body.attachments) {
            const QString type = m.mimeType.toLower();
            if (type.startsWith(QLatin1String("text/calendar")) || type == QLatin1String("application/ics")
                || m.filename.toLower().endsWith(QLatin1String(".ics")))
                hasCalendar = true;
        }
        if (!hasCalendar)
            body.attachments.append(invitationAttachment());
    }
    co_return body;
}

// Common path of body(), bodies() and prefetchBodies(). Uids without a known remote id are absent
// from the result, while a message that fails to load fails the whole call.
QCoro::Task<std::map<MailSession::UID, RemoteBody>> GraphSession::fetchBodies(UIDs uids, QString folder,
                                                                             std::optional<qint64> partLimit)
{
    // Keeps the session alive across the suspensions below, even if its owner lets go of it
    // meanwhile.
    auto self = shared_from_this();
    const QString folderID = requireFolder(folder);
    const auto known = remoteIDsOf(folderID, uids);
    std::map<UID, RemoteBody> result;
    if (known.isEmpty())
        co_return result;
    // The answers carry Graph ids, so the map is turned round to lead from them back to the uids.
    QHash<QString, UID> byID;
    QStringList ids;
    for (auto it = known.begin(); it != known.end(); ++it) {
        byID.insert(it.value(), it.key());
        ids.append(it.value());
    }
    // Three messages load at a time. Their pictures and reports follow one message after the other
    // in the loop below.
    const QList<GraphMessage> messages = co_await fetchConcurrently(ids, 3);
    for (const GraphMessage &m : messages) {
        const auto it = byID.find(m.id);
        if (it == byID.end())
            continue;
        result[*it] = co_await remoteBody(m, partLimit);
    }
    co_return result;
}

// A batch of one, in which an absent entry becomes an exception, since the caller asked for this
// very message.
QCoro::Task<RemoteBody> GraphSession::body(UID uid, QString folder)
{
    UIDs one;
    one.append(uid);
    const std::map<UID, RemoteBody> found = co_await fetchBodies(one, folder, std::nullopt);
    const auto it = found.find(uid);
    if (it == found.end())
        throw MailServiceError::messageNotFound();
    co_return it->second;
}

QCoro::Task<std::map<MailSession::UID, RemoteBody>> GraphSession::bodies(UIDs uids, QString folder)
{
    co_return co_await fetchBodies(std::move(uids), std::move(folder), std::nullopt);
}

QCoro::Task<std::map<MailSession::UID, RemoteBody>> GraphSession::prefetchBodies(UIDs uids, QString folder,
                                                                                qint64 partLimit)
{
    co_return co_await fetchBodies(std::move(uids), std::move(folder), partLimit);
}

// The first text/calendar part decides: if it has no data, the search ends with messageNotFound
// and later parts aren't tried.
QCoro::Task<QByteArray> GraphSession::invitationData(QString id)
{
    const QByteArray raw = co_await rawBytes(QStringLiteral("me/messages/") + id + QStringLiteral("/$value"));
    const auto parsed = mime::MimeMessage::parse(raw);
    if (!parsed)
        throw GraphError::badAnswer();
    for (const mime::MimePart &part : parsed->parts) {
        if (!part.mimeType.toLower().startsWith(QLatin1String("text/calendar")))
            continue;
        const QByteArray data = part.decodedData();
        if (!part.data || data.isEmpty())
            throw MailServiceError::messageNotFound();
        co_return data;
    }
    throw MailServiceError::messageNotFound();
}

QCoro::Task<QByteArray> GraphSession::attachment(MailAttachment attachment, UID uid, QString folder)
{
    auto self = shared_from_this();
    const QString folderID = requireFolder(folder);
    const auto id = m_ids->remoteID(m_accountID, folderID, uid);
    if (!id)
        throw MailServiceError::messageNotFound();
    // Must come before the path is built, because "invitation" is a marker of this class and not
    // an id the server knows.
    if (attachment.section == QLatin1String("invitation"))
        co_return co_await invitationData(*id);
    const QString path = QStringLiteral("me/messages/") + *id + QStringLiteral("/attachments/") + attachment.section;
    const GraphAttachment record = co_await get<GraphAttachment>(path);
    if (record.contentBytes) {
        // Strict decoding reports a stray character as a failure instead of skipping it. Then, as
        // with a record that has no contentBytes, the bytes come from the /$value address.
        const auto decoded = QByteArray::fromBase64Encoding(record.contentBytes->toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            co_return *decoded;
    }
    co_return co_await rawBytes(path + QStringLiteral("/$value"));
}

QCoro::Task<QByteArray> GraphSession::rawMessage(UID uid, QString folder)
{
    auto self = shared_from_this();
    const QString folderID = requireFolder(folder);
    const auto id = m_ids->remoteID(m_accountID, folderID, uid);
    if (!id)
        throw MailServiceError::messageNotFound();
    co_return co_await rawBytes(QStringLiteral("me/messages/") + *id + QStringLiteral("/$value"));
}

} // namespace qb
