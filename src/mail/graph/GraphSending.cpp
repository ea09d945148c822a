// Storing an outgoing message in a folder as a Graph message, and sending a
// whole MIME message through Graph.

#include "mail/graph/GraphHelpers.h"
#include "mail/graph/GraphSession.h"

#include "mail/database/RemoteIDStore.h"
#include "mail/model/MailServiceError.h"
#include "platform/base/Clocks.h"
#include "platform/mime/MessageWriter.h"
#include "platform/mime/MimeMessage.h"

#include "platform/base/Logging.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUuid>

namespace qb {

namespace {

// What the service takes: attachments of 3 MB or more only through an upload
// session, requests only up to about 4 MB, upload ranges in multiples of
// 320 KiB below 4 MB.
constexpr qsizetype uploadSessionFrom = 3 * 1024 * 1024;
// Counts characters of the finished request, Base64 included, and leaves room below the service's
// limit for what isn't counted. It comes to 3,670,016, so a raw MIME message fits in one request
// up to 2,752,512 bytes, which Base64 turns into exactly that many characters.
constexpr qsizetype requestBudget = 3 * 1024 * 1024 + 512 * 1024;
// 3,932,160 bytes. Another size must stay a multiple of 320 KiB; only the last range of an upload
// may be shorter.
constexpr qsizetype uploadRange = 12 * 320 * 1024;

// The whole content goes into the JSON as Base64, a third larger than the data, so this suits only
// attachments below uploadSessionFrom.
QJsonObject fileAttachment(const OutgoingAttachment &a)
{
    QJsonObject o;
    o.insert(QStringLiteral("@odata.type"), QStringLiteral("#microsoft.graph.fileAttachment"));
    o.insert(QStringLiteral("name"), a.filename);
    o.insert(QStringLiteral("contentType"), a.mimeType);
    o.insert(QStringLiteral("contentBytes"), QString::fromLatin1(a.data.toBase64()));
    return o;
}

// Measures by serialising in compact form, which costs a full copy of the content; append
// therefore measures each part once and adds the sizes up.
qsizetype jsonSize(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).size(); }

// Gives the Message-ID in angle brackets, the form in which it is stored and later searched for:
// "abc" becomes "<abc>", while "<abc>" stays as it is. An ID of blanks alone counts as none.
QString messageIDFor(const OutgoingMessage &message)
{
    QString id = message.messageID.trimmed();
    if (!id.isEmpty())
        return id.startsWith(QLatin1Char('<')) ? id : QLatin1Char('<') + id + QLatin1Char('>');
    // One of our own, so that a copy can be found again after an answer that never came.
    const QString domain = message.from.email.section(QLatin1Char('@'), 1);
    return QLatin1Char('<') + QUuid::createUuid().toString(QUuid::WithoutBraces)
        + QLatin1Char('@') + (domain.isEmpty() ? QStringLiteral("quillbox.invalid") : domain) + QLatin1Char('>');
}

} // namespace

// Answers a small JSON record holding just the id, so that a caller can decode it as a
// GraphMessage in place of the answer to a create that was lost. Nothing means that the folder
// holds no such message; a failed search is thrown instead.
QCoro::Task<std::optional<QByteArray>> GraphSession::messageByID(QString folderID, QString messageID)
{
    QString value = messageID;
    // Inside an OData string an apostrophe is written twice; a single one would end the filter's
    // value early. This must come before the percent-encoding, which works on the finished value.
    value.replace(QLatin1Char('\''), QStringLiteral("''"));
    const auto page = co_await get<GraphList<GraphMessage>>(
        QStringLiteral("me/mailFolders/") + folderID + QStringLiteral("/messages?$filter=internetMessageId%20eq%20'")
        + encodeQueryText(value, true) + QStringLiteral("'&$select=id,isDraft&$top=1"));
    if (page.value.isEmpty())
        co_return std::nullopt;
    QJsonObject found;
    found.insert(QStringLiteral("id"), page.value.first().id);
    co_return QJsonDocument(found).toJson(QJsonDocument::Compact);
}

// Builds the message as JSON, creates it in the folder with the attachments that fit, then adds
// the others to the stored message. The answer is the message's local number. If a later
// attachment fails, the stored copy is deleted and the failure is thrown, so a caller doesn't end
// up with a partial copy taken for a whole one.
QCoro::Task<std::optional<MailSession::UID>> GraphSession::append(OutgoingMessage message, QString folder, bool asDraft)
{
    // The coroutine holds its own reference, so the session outlives each suspension even if the
    // caller lets go of it meanwhile.
    auto self = shared_from_this();
    const QString folderID = requireFolder(folder);
    QJsonObject json;
    json.insert(QStringLiteral("subject"), message.subject);
    QJsonObject body;
    body.insert(QStringLiteral("contentType"), message.html ? QStringLiteral("html") : QStringLiteral("text"));
    body.insert(QStringLiteral("content"), message.html ? *message.html : message.body);
    json.insert(QStringLiteral("body"), body);
    json.insert(QStringLiteral("toRecipients"), graphRecipients(message.to));
    json.insert(QStringLiteral("ccRecipients"), graphRecipients(message.cc));
    json.insert(QStringLiteral("bccRecipients"), graphRecipients(message.bcc));
    QJsonObject sender;
    sender.insert(QStringLiteral("name"), message.from.name);
    sender.insert(QStringLiteral("address"), message.from.email);
    QJsonObject from;
    from.insert(QStringLiteral("emailAddress"), sender);
    json.insert(QStringLiteral("from"), from);
    // Worked out once and used twice, in the message and in the lookup below. A second call could
    // make up a different ID, and the lookup would then miss the copy.
    const QString messageID = messageIDFor(message);
    json.insert(QStringLiteral("internetMessageId"), messageID);
    if (!asDraft) {
        // A message created in a folder is a draft unless its flags say
        // otherwise: 1 is read and sent.
        QJsonObject flags;
        // The flags must be part of the create request, and the service takes the value as a
        // string even for an integer property.
        flags.insert(QStringLiteral("id"), QStringLiteral("Integer 0x0E07"));
        flags.insert(QStringLiteral("value"), QStringLiteral("1"));
        json.insert(QStringLiteral("singleValueExtendedProperties"), QJsonArray{flags});
    }
    // Small attachments travel with the message while the request stays
    // small enough; the others follow one by one.
    QJsonArray inline_;
    QList<OutgoingAttachment> later;
    // The starting size is that of the message without attachments, so a long HTML body leaves
    // less room for them.
    qsizetype size = jsonSize(json);
    for (const OutgoingAttachment &a : message.attachments) {
        if (a.data.size() >= uploadSessionFrom) {
            later.append(a);
            continue;
        }
        const QJsonObject o = fileAttachment(a);
        // One more for the comma between array elements.
        const qsizetype grown = jsonSize(o) + 1;
        // An attachment that doesn't fit is put off, but the loop goes on, so a smaller one after
        // it may still travel with the message. The order of the stored attachments can therefore
        // differ from that of the message.
        if (size + grown > requestBudget) {
            later.append(a);
            continue;
        }
        size += grown;
        inline_.append(o);
    }
    if (!message.attachments.isEmpty() && (!inline_.isEmpty() || later.isEmpty()))
        json.insert(QStringLiteral("attachments"), inline_);

    // Handed to the create request to look for the message before sending it again after an
    // uncertain answer. It holds the session weakly and locks it only while searching; a session
    // that is gone answers as if nothing was found.
    ExistingLookup lookup = [weak = weak_from_this(), folderID, messageID]() -> QCoro::Task<std::optional<QByteArray>> {
        auto session = weak.lock();
        if (!session)
            co_return std::nullopt;
        co_return co_await session->messageByID(folderID, messageID);
    };
    // The id may come from the service's answer or from the record messageByID makes; both decode
    // to a GraphMessage, and only the id is used from here on.
    const GraphMessage created = co_await post<GraphMessage>(
        QStringLiteral("me/mailFolders/") + folderID + QStringLiteral("/messages"), json, std::move(lookup));
    if (!later.isEmpty()) {
        // C++ allows no co_await inside a catch block, so the exception is kept, the copy is
        // removed after the block, and only then is the exception thrown again.
        std::exception_ptr failure;
        try {
            for (const OutgoingAttachment &a : later)
                co_await addAttachment(created.id, a);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A copy without its attachments is not kept.
            try {
                HTTPRequest remove = co_await makeRequest(
                    "POST", QStringLiteral("me/messages/") + created.id + QStringLiteral("/permanentDelete"), std::nullopt,
                    std::nullopt);
                co_await perform(std::move(remove));
            } catch (const std::exception &) {
                // Logged and not thrown, so that the caller hears of the attachment's failure and
                // not of the clean-up's.
                qCWarning(lcMail).noquote() << "graph: a copy whose attachments failed could not be taken away";
            }
            std::rethrow_exception(failure);
        }
    }
    // Local numbers are given per account and folder, so the folder's Graph id has to be the one
    // the message was created in. Zero stands for no number and is answered as nothing, although
    // the message is stored.
    const quint32 uid = m_ids->localID(m_accountID, folderID, created.id);
    if (uid == 0)
        co_return std::nullopt;
    co_return uid;
}

// Chooses by size alone: below uploadSessionFrom one JSON request does, from there on an upload
// session is opened and the data is sent in ranges, each one awaited before the next. A failure is
// thrown at once and leaves the clean-up of the message to the caller.
QCoro::Task<void> GraphSession::addAttachment(QString messageID, OutgoingAttachment attachment)
{
    const QString attachments = QStringLiteral("me/messages/") + messageID + QStringLiteral("/attachments");
    if (attachment.data.size() < uploadSessionFrom) {
        QJsonObject o = fileAttachment(attachment);
        if (attachment.contentID) {
            o.insert(QStringLiteral("isInline"), true);
            o.insert(QStringLiteral("contentId"), *attachment.contentID);
        }
        co_await post<GraphNothing>(attachments, o);
        co_return;
    }
    QJsonObject item;
    item.insert(QStringLiteral("attachmentType"), QStringLiteral("file"));
    item.insert(QStringLiteral("name"), attachment.filename);
    // A double holds whole numbers exactly up to 2^53, far beyond the size of an attachment.
    item.insert(QStringLiteral("size"), double(attachment.data.size()));
    item.insert(QStringLiteral("contentType"), attachment.mimeType);
    if (attachment.contentID) {
        item.insert(QStringLiteral("isInline"), true);
        item.insert(QStringLiteral("contentId"), *attachment.contentID);
    }
    QJsonObject request;
    request.insert(QStringLiteral("AttachmentItem"), item);
    const GraphUploadSession upload =
        co_await post<GraphUploadSession>(attachments + QStringLiteral("/createUploadSession"), request);
    // Strict parsing turns a malformed address into an invalid one, which is answered as a bad
    // answer. Plain http passes only with the scheme, host and port of the configured Graph base.
    const QUrl url = QUrl::fromEncoded(upload.uploadUrl.toUtf8(), QUrl::StrictMode);
    // The address carries its own authority: the account's token never goes with it.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && !GraphAddress::isGraphLink(url)))
        throw GraphError::badAnswer();
    const qsizetype total = attachment.data.size();
    // Content-Range counts from zero and includes its last byte, hence end - 1. For 10,000,000
    // bytes the ranges are 0-3932159, 3932160-7864319 and 7864320-9999999, each followed by
    // "/10000000". The loop runs at least once, since smaller and empty attachments were posted
    // above.
    for (qsizetype start = 0; start < total; start += uploadRange) {
        const qsizetype end = std::min(total, start + uploadRange);
        HTTPRequest put;
        put.request = QNetworkRequest(url);
        put.request.setTransferTimeout(120000);
        // Redirects are followed only within the same origin, so the attachment's bytes don't go
        // to another host.
        put.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        put.request.setRawHeader("Content-Type", "application/octet-stream");
        put.request.setRawHeader("Content-Range",
                                 QStringLiteral("bytes %1-%2/%3").arg(start).arg(end - 1).arg(total).toLatin1());
        put.method = "PUT";
        put.body = attachment.data.mid(start, end - start);
        co_await performUnsigned(std::move(put));
    }
}

// Sends up to four times: after a 429, 503 or 504 it waits and tries again, at most three times.
// Another status outside 2xx, or a fourth busy answer, is thrown as a GraphError with the
// service's message, or "HTTP" and the number when there is none.
QCoro::Task<QByteArray> GraphSession::performUnsigned(HTTPRequest request)
{
    auto self = shared_from_this();
    std::chrono::milliseconds wait(2000);
    for (int waits = 0;; ++waits) {
        // The request is copied into the call and not moved, because a later round needs it whole.
        const HTTPResponse response = co_await sendInTurn(request);
        const int status = int(response.status);
        if (status >= 200 && status < 300)
            co_return response.body;
        const bool busy = status == 429 || status == 503 || status == 504;
        if (!busy || waits == 3)
            throw GraphError::status(status,
                                     graphErrorMessage(response.body).value_or(QStringLiteral("HTTP %1").arg(status)));
        const auto advised = response.header("Retry-After");
        bool ok = false;
        // Only a Retry-After in seconds is understood; with none, or with a date, ok stays false
        // and the waits are 2, 4 and 8 s. Advice is held between 0 and 120 s, so "600" waits two
        // minutes. The own wait doubles even in rounds where advice was followed.
        const qint64 seconds = advised ? advised->trimmed().toLongLong(&ok) : 0;
        co_await sleep(ok ? std::chrono::milliseconds(std::clamp<qint64>(seconds, 0, 120) * 1000) : wait);
        wait *= 2;
    }
}

namespace {

// A message too large for one request, split: the MIME without its large
// attachments, and those attachments.
struct SplitMessage {
    QByteArray mime;
    QList<mime::OutgoingAttachment> large;
};

// Parses the message and writes it anew from its parts, since attachments can't simply be cut out
// of the source. Answers nothing when the source can't be parsed. What isn't copied into the
// OutgoingEmail here is not in the message that is sent.
std::optional<SplitMessage> splitLargeAttachments(const QByteArray &source)
{
    const auto parsed = mime::MimeMessage::parse(source);
    if (!parsed)
        return std::nullopt;
    mime::OutgoingEmail email;
    const QList<mime::Mailbox> from = parsed->from();
    if (!from.isEmpty())
        email.from = from.first();
    email.to = parsed->to();
    email.cc = parsed->cc();
    email.bcc = parsed->bcc();
    email.subject = parsed->subject();
    email.text = parsed->textBody.value_or(QString());
    email.html = parsed->htmlBody;
    if (const auto id = mime::MessageId::parse(parsed->messageId()))
        email.messageId = *id;
    email.date = parsed->date();
    // Threading and list headers go along; the writer makes the others again.
    static const QStringList own = {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("cc"),
                                    QStringLiteral("bcc"), QStringLiteral("subject"), QStringLiteral("date"),
                                    QStringLiteral("message-id"), QStringLiteral("mime-version")};
    for (const auto &[name, value] : parsed->headers) {
        // Header names are compared in lower case, as they are case-insensitive. The content-
        // headers describe the old body's structure and encoding, and would contradict the ones
        // written for the new body.
        const QString key = QString::fromLatin1(name).toLower();
        if (own.contains(key) || key.startsWith(QLatin1String("content-")))
            continue;
        email.extraHeaders.append({QString::fromLatin1(name), QString::fromUtf8(value)});
    }
    // Attachments, inline pictures among them.
    qsizetype kept = 0;
    SplitMessage split;
    QList<mime::Section> attachedMessages;
    for (const mime::MimePart &part : parsed->parts)
        if (part.isMessage())
            attachedMessages.append(part.section);
    // A section is inside an attached message when it is longer and begins with that message's
    // section: with a message at 2, part 2.1 is inside, while 2 itself and 3 are not. Such
    // pictures travel within the attached message and must not be attached a second time.
    const auto insideAttachedMessage = [&attachedMessages](const mime::Section &section) {
        for (const mime::Section &m : attachedMessages)
            if (section.size() > m.size() && section.mid(0, m.size()) == m)
                return true;
        return false;
    };
    // Pictures with a content ID that don't count as attachments are added by hand; without them
    // the HTML would refer to pictures that are no longer there. The isAttachment test keeps a
    // part from being carried twice.
    QList<mime::MimePart> carried = parsed->attachments();
    for (const mime::MimePart &part : parsed->parts)
        if (!part.isMultipart() && !insideAttachedMessage(part.section) && part.contentId
            && part.mimeType.startsWith(QLatin1String("image/")) && !mime::isAttachment(part))
            carried.append(part);
    for (const mime::MimePart &part : carried) {
        const bool inlinePicture = part.contentId && part.mimeType.startsWith(QLatin1String("image/"));
        mime::OutgoingAttachment a;
        a.filename = part.filename.value_or(QStringLiteral("attachment"));
        a.mimeType = part.mimeType;
        a.data = part.decodedData();
        if (part.contentId) {
            // The content ID is passed on bare, so "<logo1>" becomes "logo1".
            QString id = *part.contentId;
            if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')))
                id = id.mid(1, id.size() - 2);
            a.contentId = id;
        }
        a.isInline = inlinePicture && !part.isAttachmentDisposition();
        // Small ones stay in the message while it stays small.
        const qsizetype encoded = a.data.size() * 4 / 3 + 1024;
        // The limit is half the budget because the whole MIME text is Base64-encoded once more and
        // the text needs room too. With a limit of 1,835,008, a file of 1,000,000 bytes counts
        // 1,334,357 and stays; one of 500,000 would bring the sum to 2,002,047 and is split off; a
        // following one of 300,000 brings it to 1,735,381 and stays.
        if (a.data.size() < uploadSessionFrom && kept + encoded < requestBudget / 2) {
            kept += encoded;
            email.attachments.append(a);
        } else {
            // So this list can hold small attachments as well; addAttachment looks at each size
            // again and posts those in one request.
            split.large.append(a);
        }
    }
    mime::WriteOptions options;
    options.allow8Bit = true;
    // The draft learns its recipients from the MIME headers alone, so without the Bcc header those
    // recipients would not get the message.
    options.includeBcc = true;
    split.mime = mime::writeMessage(email, options);
    return split;
}

} // namespace

// Works in three steps that depend on each other: create the draft from the MIME, add the
// split-off attachments under the draft's id, send it by that id. A failure in the second or third
// step removes the draft before it is thrown.
QCoro::Task<void> GraphSession::sendLarge(QByteArray source)
{
    auto self = shared_from_this();
    const auto split = splitLargeAttachments(source);
    // Also reached when the text alone, without the split-off attachments, is over the budget;
    // nothing has been stored by then.
    if (!split || split->mime.toBase64().size() > requestBudget)
        throw MailServiceError::sendFailed(localized("The message is too large for Microsoft to take."));
    // The message as a draft first, its large attachments added, then sent.
    HTTPRequest create = co_await makeRequest("POST", QStringLiteral("me/messages"), std::nullopt, std::nullopt);
    // Graph takes a message as MIME when the body is Base64 text sent as text/plain; with a JSON
    // type it would expect a message object.
    create.request.setRawHeader("Content-Type", "text/plain");
    create.body = split->mime.toBase64();
    // The ID is read from the rewritten MIME and not from the source, because the draft carries
    // what the writer put there.
    const auto written = mime::MimeMessage::parse(split->mime);
    const QString messageID = written ? QLatin1Char('<') + written->messageId() + QLatin1Char('>') : QString();
    ExistingLookup made = [weak = weak_from_this(), messageID]() -> QCoro::Task<std::optional<QByteArray>> {
        auto session = weak.lock();
        // Two characters or fewer means no ID, or just the empty brackets. A search for that could
        // not identify the draft, so none is made.
        if (!session || messageID.size() <= 2)
            co_return std::nullopt;
        co_return co_await session->messageByID(QStringLiteral("drafts"), messageID);
    };
    const QByteArray created = co_await perform(std::move(create), std::move(made));
    const GraphMessage draft = decodeAnswer<GraphMessage>(created);
    std::exception_ptr failure;
    try {
        for (const mime::OutgoingAttachment &a : split->large) {
            OutgoingAttachment attachment;
            attachment.filename = a.filename;
            attachment.mimeType = a.mimeType;
            attachment.data = a.data;
            // Only an inline picture keeps its content ID, as addAttachment marks each attachment
            // that has one as inline.
            if (a.isInline)
                attachment.contentID = a.contentId;
            co_await addAttachment(draft.id, attachment);
        }
        HTTPRequest send = co_await makeRequest("POST", QStringLiteral("me/messages/") + draft.id + QStringLiteral("/send"),
                                                std::nullopt, std::nullopt);
        // Sent after all when the draft is a draft no more.
        ExistingLookup sent = [weak = weak_from_this(), id = draft.id]() -> QCoro::Task<std::optional<QByteArray>> {
            auto session = weak.lock();
            if (!session)
                co_return std::nullopt;
            try {
                const GraphMessage now =
                    co_await session->get<GraphMessage>(QStringLiteral("me/messages/") + id + QStringLiteral("?$select=id,isDraft"));
                if (now.isDraft.value_or(true))
                    co_return std::nullopt;
            } catch (const GraphError &e) {
                if (e.errorCase() != GraphError::Case::status || e.statusCode() != 404)
                    throw;
            }
            // The empty array is still a value, and so means "found", unlike nullopt. The caller
            // doesn't read the body of this answer.
            co_return QByteArray();
        };
        co_await perform(std::move(send), std::move(sent));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // No half-made draft is left behind.
        try {
            HTTPRequest remove = co_await makeRequest(
                "POST", QStringLiteral("me/messages/") + draft.id + QStringLiteral("/permanentDelete"), std::nullopt, std::nullopt);
            co_await perform(std::move(remove));
        } catch (const std::exception &) {
            qCWarning(lcMail).noquote() << "graph: a draft of a large message that failed could not be taken away";
        }
        std::rethrow_exception(failure);
    }
}

namespace {

// The Message-ID of a MIME message in angle brackets, from its header block
// alone; empty when it has none.
QString sentMessageID(const QByteArray &source)
{
    qsizetype end = source.indexOf("\r\n\r\n");
    if (end < 0)
        end = source.indexOf("\n\n");
    // The two characters added keep the line end of the last header. A source without a blank line
    // is parsed whole.
    const auto head = mime::MimeMessage::parse(end < 0 ? source : source.left(end + 2));
    const QString id = head ? head->messageId().trimmed() : QString();
    return id.isEmpty() ? QString() : QLatin1Char('<') + id + QLatin1Char('>');
}

// Answers after which the request may have been carried out all the same. 429 is not among them: a
// throttled request was turned away.
bool isUncertain(int status) { return status == 500 || status == 502 || status == 503 || status == 504; }

} // namespace

// Without a Message-ID there is nothing to search for, and the answer is no.
QCoro::Task<bool> GraphSession::sentBefore(QString messageID)
{
    if (messageID.isEmpty())
        co_return false;
    std::optional<QByteArray> found;
    try {
        found = co_await messageByID(QStringLiteral("sentitems"), messageID);
    } catch (const GraphError &e) {
        // A mailbox that can't be searched so is no sign of an earlier send.
        const int status = e.errorCase() == GraphError::Case::status ? e.statusCode() : 0;
        if (status < 400 || status >= 500 || status == 429)
            throw;
        qCInfo(lcMail).noquote() << QStringLiteral("graph: Sent Items could not be searched (%1); the message is sent").arg(status);
    }
    if (!found)
        co_return false;
    qCInfo(lcMail).noquote() << "graph: the message is in Sent Items already: an earlier try went, it is not sent again";
    co_return true;
}

// Looks in Sent Items first, then sends either through a draft or with one request. That request
// goes straight to the transport and not through perform, so that its repeats follow `tries`.
// Returning means sent, now or earlier; every failure is thrown.
QCoro::Task<void> GraphSession::sendMIME(std::shared_ptr<HTTPClient> http, QByteArray mime, TokenSource accessToken,
                                         std::function<void(const QString &)> tokenRefused, int tries, Sleep sleep)
{
    // A session for this one send, used for the search and the draft. It gets no account ID and no
    // RemoteIDStore, so methods that need local numbers, such as append, must not be called on it.
    Setup setup;
    setup.accessToken = accessToken;
    setup.tokenRefused = tokenRefused;
    setup.transport = http;
    setup.sleep = sleep;
    auto sender = create(std::move(setup));
    // sendMail has no check for a message sent twice, and an answer lost
    // after the message went (a server error, a broken connection) leaves
    // the outbox to try again: an earlier try that went is in Sent Items.
    const QString messageID = sentMessageID(mime);
    const bool alreadySent = co_await sender->sentBefore(messageID);
    if (alreadySent)
        co_return;
    if (mime.toBase64().size() > requestBudget) {
        // Too large for one request: through a draft and upload sessions.
        co_await sender->sendLarge(std::move(mime));
        co_return;
    }
    const auto url = GraphAddress::url(QStringLiteral("me/sendMail"));
    if (!url)
        throw GraphError::badAnswer();
    QString token = co_await accessToken();
    HTTPRequest request;
    request.request = QNetworkRequest(*url);
    request.request.setTransferTimeout(120000);
    request.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.request.setRawHeader("Content-Type", "text/plain");
    request.method = "POST";
    request.body = mime.toBase64();
    // A negative count is taken as 0. The first send isn't counted: with 3 tries a message goes
    // out up to four times, and once more if the token was renewed.
    const int allowed = std::max(tries, 0);
    int retries = 0;
    bool renewed = false;
    while (true) {
        const HTTPResponse response = co_await http->send(request);
        const int status = int(response.status);
        if (status >= 200 && status < 300)
            co_return;
        if (status == 401) {
            // A token revoked or cut short before it expired: a fresh one, once.
            if (!renewed) {
                // Set before the new token is asked for, so that a second 401 ends the loop
                // whatever token came back.
                renewed = true;
                // Must come before accessToken, which could otherwise hand out the refused token
                // again. An empty or unchanged token ends in signInRefused, as sending it would
                // only bring another 401.
                if (tokenRefused)
                    tokenRefused(token);
                const QString fresh = co_await accessToken();
                if (!fresh.isEmpty() && fresh != token) {
                    token = fresh;
                    request.request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
                    continue;
                }
            }
            throw MailServiceError::signInRefused(
                graphErrorMessage(response.body).value_or(localized("Microsoft refused the request (401).")));
        }
        const bool busy = status == 429 || status == 503;
        if (busy && retries < allowed) {
            // Retries counts from 0, so the waits are 2, 4 and 6 s, growing evenly and not
            // doubling as in performUnsigned.
            const std::chrono::milliseconds wait((retries * 2 + 2) * 1000);
            if (sleep)
                co_await sleep(wait, CancellationToken());
            else
                co_await sleepOn(ClockKind::Continuous, wait);
            ++retries;
            // An unavailable service may have taken it all the same.
            if (isUncertain(status)) {
                const bool went = co_await sender->sentBefore(messageID);
                if (went)
                    co_return;
            }
            continue;
        }
        const QString message = graphErrorMessage(response.body)
                                    .value_or(localized("Microsoft answered %lld", "Microsoft answered %lld",
                                                        "The placeholder is an HTTP status code.",
                                                        {QString::number(status)}));
        // Keeps the two kinds of failure apart for the caller: a busy or failing service comes out
        // as a GraphError with its status, other answers such as 400 as a failed send with the
        // service's message.
        if (busy || (status >= 500 && status < 600))
            throw GraphError::status(status, message);
        throw MailServiceError::sendFailed(message);
    }
}

// Binds the transport, which the returned function shares ownership of, so it can be called for as
// long as it is kept. No sleep is passed on, so the waits between tries run on the continuous
// clock.
GraphSendMIME GraphSession::sendMIMEMaker(std::shared_ptr<HTTPClient> http)
{
    return [http](QByteArray mime, TokenSource accessToken, std::function<void(const QString &)> tokenRefused, int tries) {
        return sendMIME(http, std::move(mime), std::move(accessToken), std::move(tokenRefused), tries);
    };
}

} // namespace qb
