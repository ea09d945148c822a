/*
 * Serves an in-memory mailbox over HTTP on the local host in the shape of Microsoft Graph, so that
 * tests can drive a mail client against it. handleRequest records a request, deals with sign-in,
 * uploads and refusals, then takes a planned answer or hands the path to route, which reads and
 * changes folders and messages; batch sends its sub-requests through route again. A shared version
 * counter ties changes to delta, which reports what is newer than the client's token. A message
 * that leaves a folder must leave a tombstone there, or delta can't report the departure.
 */
#include "FakeGraph.h"

#include "platform/mime/MimeMessage.h"

#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QDateTime>
#include <algorithm>
#include <limits>
#include <zlib.h>

namespace qb::test {

namespace {

QByteArray compactJson(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// A final "$" asks for the whole path; a "*" stands for any text.
bool pathMatches(const QString &path, const QString &prefix)
{
    if (prefix.contains(QLatin1Char('*'))) {
        QString pattern = prefix;
        if (pattern.endsWith(QLatin1Char('$')))
            pattern.chop(1);
        else
            pattern += QLatin1Char('*');
        // The pieces are escaped one by one and joined afterwards: escaping the whole pattern
        // would turn the "*" into a literal, and no escaping would let a "." or a "$" in a path,
        // as in "$value", act as an operator.
        QStringList pieces = pattern.split(QLatin1Char('*'));
        for (QString &piece : pieces)
            piece = QRegularExpression::escape(piece);
        const QString expression = pieces.join(QStringLiteral(".*"));
        return QRegularExpression(QRegularExpression::anchoredPattern(expression)).match(path).hasMatch();
    }
    if (prefix.endsWith(QLatin1Char('$')))
        return path == prefix.chopped(1);
    return path.startsWith(prefix);
}

FakeGraph::Answer jsonAnswer(const QJsonObject &o, int status = 200) { return FakeGraph::Answer{status, compactJson(o), {}}; }

FakeGraph::Answer notFound() { return FakeGraph::Answer{404, FakeGraph::errorBody("ErrorItemNotFound", "The specified object was not found in the store."), {}}; }

QJsonObject recipient(const QString &name, const QString &address)
{
    return QJsonObject{{"emailAddress", QJsonObject{{"name", name}, {"address", address}}}};
}

// A Graph date-time as milliseconds, fractions of a second included, so
// that the mailbox orders and filters by time rather than by text.
qint64 instant(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(QString(text).remove(QRegularExpression(QStringLiteral("\\.\\d+"))), Qt::ISODate);
    // Unreadable text becomes the smallest value rather than an error: such a message comes after
    // the dated ones in messagesIn, fails a "ge" test against a readable bound and passes "le".
    return t.isValid() ? t.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// Properties a $filter or $orderby expression names, in order of appearance.
QStringList propertiesOf(const QString &expression)
{
    // The name must be followed by a comparison or by "/any", and may not start in the middle of a
    // word or path. "receivedDateTime ge 2024-05-01T00:00:00Z and isRead eq false" gives
    // receivedDateTime, then isRead; "flag/flagStatus eq 'flagged'" gives the two-part name as
    // one.
    static const QRegularExpression name(QStringLiteral("(?<![\\w/'])([A-Za-z][A-Za-z]*(?:/[A-Za-z]+)?)(?=\\s+(?:eq|ne|ge|gt|le|lt)\\b|/any)"));
    QStringList out;
    for (auto it = name.globalMatch(expression); it.hasNext();) {
        const QString p = it.next().captured(1);
        // A property tested twice, such as a lower and an upper date bound, counts once, so that
        // it doesn't push the next sort property out of its place.
        if (!out.contains(p))
            out.append(p);
    }
    return out;
}

// Microsoft's rule for messages: with both a $filter and an $orderby, every
// property sorted by comes first in the filter, in the same order.
bool sortMatchesFilter(const QString &orderby, const QString &filter)
{
    if (orderby.isEmpty() || filter.isEmpty())
        return true;
    QStringList sorted;
    for (const QString &part : orderby.split(QLatin1Char(',')))
        sorted.append(part.trimmed().section(QLatin1Char(' '), 0, 0));
    const QStringList filtered = propertiesOf(filter);
    // mid returns a shorter list when the filter names fewer properties than the sort, which then
    // compares unequal. Sorting by "receivedDateTime desc" with the filter "isRead eq false"
    // compares [isRead] with [receivedDateTime] and is refused; with a receivedDateTime clause put
    // first, it passes.
    return filtered.mid(0, sorted.size()) == sorted;
}

FakeGraph::Answer inefficientFilter()
{
    return FakeGraph::Answer{400, FakeGraph::errorBody("InefficientFilter", "The restriction or sort order is too complex for this operation."), {}};
}

QStringList selectOf(const QUrlQuery &query)
{
    const QString s = query.queryItemValue(QStringLiteral("$select"), QUrl::FullyDecoded);
    return s.isEmpty() ? QStringList() : s.split(QLatin1Char(','));
}

// The query with "$skip" replaced, written back as a link.
QString pageLink(const QString &base, const QString &path, QUrlQuery query, int skip)
{
    // The old item is removed first because addQueryItem adds and doesn't replace; the link would
    // otherwise carry two $skip values. The other options stay, so a $filter, $select, $top or
    // $deltatoken reaches the next page unchanged.
    query.removeAllQueryItems(QStringLiteral("$skip"));
    query.addQueryItem(QStringLiteral("$skip"), QString::number(skip));
    return base + path + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
}

bool takesGzip(const QByteArray &acceptEncoding)
{
    for (const QByteArray &entry : acceptEncoding.split(',')) {
        const QList<QByteArray> parts = entry.trimmed().toLower().split(';');
        if (parts.first() == "gzip" && !(parts.size() > 1 && parts.at(1).trimmed() == "q=0"))
            return true;
    }
    return false;
}

QByteArray gzipped(const QByteArray &in)
{
    z_stream z{};
    // Adding 16 to the window size of 15 makes zlib write a gzip header and trailer in place of
    // its own format, which is what "Content-Encoding: gzip" promises.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after deflateInit2 because it depends on the stream's settings. A
    // buffer of that size lets the single deflate call with Z_FINISH complete; total_out then
    // gives the length to keep.
    QByteArray out(qsizetype(deflateBound(&z, uLong(in.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

QByteArray FakeGraph::errorBody(const QString &code, const QString &message)
{
    return compactJson(QJsonObject{{"error", QJsonObject{{"code", code}, {"message", message}}}});
}

FakeGraph::FakeGraph()
{
    // Port 0 lets the system pick a free port, so several fakes can run at the same time. The
    // expectation marks the test as failed when listening didn't work, but doesn't stop it.
    m_port = listen(QHostAddress::LocalHost, 0);
    EXPECT_GT(m_port, 0);
}

QString FakeGraph::addFolder(const QString &displayName, const QString &parentID, const QString &wellKnown)
{
    // Folders, messages, attachments and upload tokens draw on the same counter, so a number is
    // not given out twice; the prefix tells the kinds apart.
    const QString id = QStringLiteral("F%1=").arg(m_nextID++);
    folders[id] = Folder{id, displayName, parentID, wellKnown};
    return id;
}

void FakeGraph::addStandardFolders()
{
    addFolder(QStringLiteral("Inbox"), QStringLiteral("root"), QStringLiteral("inbox"));
    addFolder(QStringLiteral("Sent Items"), QStringLiteral("root"), QStringLiteral("sentitems"));
    addFolder(QStringLiteral("Drafts"), QStringLiteral("root"), QStringLiteral("drafts"));
    addFolder(QStringLiteral("Deleted Items"), QStringLiteral("root"), QStringLiteral("deleteditems"));
    addFolder(QStringLiteral("Junk Email"), QStringLiteral("root"), QStringLiteral("junkemail"));
    addFolder(QStringLiteral("Archive"), QStringLiteral("root"), QStringLiteral("archive"));
}

QString FakeGraph::wellKnownID(const QString &name) const
{
    // An empty result means that the mailbox has no such folder, which route answers with 404 or,
    // on deletion, takes as a reason to remove the message outright.
    for (const auto &[id, f] : folders)
        if (f.wellKnown == name)
            return id;
    return {};
}

QString FakeGraph::addMessage(Message m)
{
    // Missing fields are filled in, so a test need set only what it checks; messages without a
    // date share one and tie when sorted. An id that is already in use replaces the stored
    // message.
    if (m.id.isEmpty())
        m.id = QStringLiteral("AAMk-%1=").arg(m_nextID++);
    if (m.received.isEmpty())
        m.received = QStringLiteral("2024-05-01T08:00:00Z");
    // The raised version is what makes the next delta round report the message, since the client's
    // token holds an earlier value of the counter.
    m.version = ++m_version;
    const QString id = m.id;
    m_messages[id] = std::move(m);
    return id;
}

FakeGraph::Message *FakeGraph::message(const QString &id)
{
    // The pointer leads into the mailbox, so changes made through it are lasting, and it must not
    // be used after removeMessage has erased that message.
    const auto it = m_messages.find(id);
    return it == m_messages.end() ? nullptr : &it->second;
}

QList<FakeGraph::Message> FakeGraph::messagesIn(const QString &folderID) const
{
    // Each date read once: a folder of thousands is sorted at every request.
    QList<std::pair<qint64, const Message *>> dated;
    for (const auto &[id, m] : m_messages)
        if (m.folderID == folderID)
            dated.append({instant(m.received), &m});
    // Newest first. The sort is stable, so messages with equal dates keep the map's order and a
    // page boundary falls at the same place in the next request.
    std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // Copies are handed out so that a caller can remove messages while it walks through the list,
    // as deleting a folder does.
    QList<Message> out;
    out.reserve(dated.size());
    for (const auto &entry : std::as_const(dated))
        out.append(*entry.second);
    return out;
}

void FakeGraph::removeMessage(const QString &id)
{
    const auto it = m_messages.find(id);
    if (it == m_messages.end())
        return;
    // The tombstone is built before the erase because it reads the folder and date from the entry,
    // and because id may refer to the id inside that very message, as when route passes m->id. The
    // date is kept so that delta can apply a date filter to the removal.
    m_tombstones.append(Tombstone{id, it->second.folderID, ++m_version, it->second.received});
    m_messages.erase(it);
}

void FakeGraph::planOnce(const QByteArray &method, const QString &pathPrefix, int status, QByteArray body,
                         QList<std::pair<QByteArray, QByteArray>> headers, bool inBatch)
{
    plan(Planned{method, pathPrefix, status, std::move(body), std::move(headers), 1, inBatch});
}

QList<FakeGraph::Seen> FakeGraph::requests(const QByteArray &method, const QString &pathPrefix, bool inBatch) const
{
    QList<Seen> out;
    for (const Seen &s : seen)
        if (s.method == method && pathMatches(s.path, pathPrefix) && s.inBatch == inBatch)
            out.append(s);
    return out;
}

std::optional<FakeGraph::Planned> FakeGraph::planned(const QByteArray &method, const QString &path, bool inBatch)
{
    // The first entry in the list that fits wins, so of two plans for the same path the earlier
    // one is used up first. With times at 2, the first request leaves 1 and the second brings it
    // to 0, which removes the entry.
    for (qsizetype i = 0; i < m_planned.size(); ++i) {
        Planned &p = m_planned[i];
        if (p.method != method || p.inBatch != inBatch || !pathMatches(path, p.pathPrefix))
            continue;
        // A copy is returned, because p refers into the list and would dangle once removeAt has
        // run.
        const Planned found = p;
        if (--p.times <= 0)
            m_planned.removeAt(i);
        return found;
    }
    return std::nullopt;
}

bool FakeGraph::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QByteArray method;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: method = "GET"; break;
    case QHttpServerRequest::Method::Post: method = "POST"; break;
    case QHttpServerRequest::Method::Patch: method = "PATCH"; break;
    case QHttpServerRequest::Method::Delete: method = "DELETE"; break;
    case QHttpServerRequest::Method::Put: method = "PUT"; break;
    default: method = "OTHER"; break;
    }
    // Header names are put in lower case since HTTP doesn't distinguish case, and the look-ups
    // here and in upload, delta and route use lower-case keys.
    QMap<QByteArray, QByteArray> headers;
    for (const auto &[name, value] : request.headers())
        headers[name.toLower()] = value;
    QString path = request.url().path(QUrl::FullyDecoded);
    const QString prefix = QStringLiteral("/v1.0/");
    Answer answer;
    bool cut = false;
    Seen s{method, path, request.url().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded),
           request.query(), headers, request.body(), false};
    // Requests below "/v1.0/" are recorded and matched by the part after it, as in "me/messages";
    // the sign-in and upload addresses keep their full path.
    if (path.startsWith(prefix))
        s.path = path.mid(prefix.size());
    // The request is recorded before it is judged, so refused, planned and dropped requests count
    // as well. beforeAnswer runs next and can change the state between the arrival of a request
    // and its answer.
    seen.append(s);
    if (beforeAnswer)
        beforeAnswer(s);
    const QByteArray auth = headers.value("authorization");
    // The order of the branches matters. Signing in and uploading come first, as they need no
    // bearer token; the size limit comes before the token check; and a planned answer is looked
    // for after both, so a request refused with 401 doesn't use it up.
    if (path == QLatin1String("/common/oauth2/v2.0/token") && method == "POST") {
        // Microsoft's token endpoint: every refresh hands out a new token.
        const QString fresh = QStringLiteral("token-%1").arg(++tokensIssued + 1);
        validTokens.insert(fresh);
        answer = jsonAnswer(QJsonObject{{"access_token", fresh}, {"expires_in", 3600}, {"token_type", "Bearer"}});
    } else if (path.startsWith(QLatin1String("/uploads/"))) {
        answer = upload(path.mid(9), request.body(), headers);
    } else if (!path.startsWith(prefix)) {
        answer = notFound();
    } else if (request.body().size() > requestLimit) {
        answer = Answer{413, errorBody("ErrorRequestEntityTooLarge", "The request entity is too large."), {}};
    } else if (!auth.startsWith("Bearer ") || !validTokens.contains(QString::fromUtf8(auth.mid(7)))) {
        answer = Answer{401, errorBody("InvalidAuthenticationToken", "Access token has expired or is not yet valid."), {}};
    } else if (auto p = planned(method, s.path, false)) {
        if (p->cutsHalfway) {
            // A cut answer is the real one: route runs with its effects, and the status and body
            // of the plan aren't used.
            answer = route(method, s.path, request.query(), request.body(), headers, false);
            cut = true;
        } else {
            // With carriedOut the change is made but its real answer is thrown away, so the client
            // sees the planned failure, or a dropped connection, although the mailbox did what it
            // asked. A retry then meets the changed mailbox.
            if (p->carriedOut)
                route(method, s.path, request.query(), request.body(), headers, false);
            if (p->hangsUp) {
                socket->abort();
                return true;
            }
            answer = Answer{p->status, p->body, p->headers};
        }
    } else {
        answer = route(method, s.path, request.query(), request.body(), headers, false);
    }
    const bool gzip = compresses && !answer.body.isEmpty() && takesGzip(headers.value("accept-encoding"));
    const QByteArray body = gzip ? gzipped(answer.body) : answer.body;
    if (cut) {
        // The head is written by hand because the length it announces is larger than what follows:
        // of a 100-byte body 50 bytes are sent. disconnectFromHost lets the written bytes go out
        // before closing, whereas abort would discard them.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " OK\r\nContent-Type: application/json\r\n"
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (gzip)
            head += "Content-Encoding: gzip\r\n";
        for (const auto &[name, value] : answer.headers)
            head += name + ": " + value + "\r\n";
        socket->write(head + "\r\n" + body.left(body.size() / 2));
        socket->disconnectFromHost();
        return true;
    }
    auto responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(answer.status));
    responder.writeHeader("Content-Type", "application/json");
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    if (gzip)
        responder.writeHeader("Content-Encoding", "gzip");
    for (const auto &[name, value] : answer.headers)
        responder.writeHeader(name, value);
    responder.writeBody(body);
    return true;
}

FakeGraph::Answer FakeGraph::batch(const QByteArray &body)
{
    const QJsonArray requests = QJsonDocument::fromJson(body).object().value(QStringLiteral("requests")).toArray();
    if (requests.size() > 20)
        return Answer{400, errorBody("BadRequest", "Too many requests in the batch."), {}};
    // Graph takes a batch whose sub-requests all run at once (none names a
    // dependency) or one after another (each depends on the one before it),
    // and refuses any other layout as a whole.
    bool parallel = true;
    bool sequential = true;
    // With ids 1, 2 and 3, a batch is sequential when 2 names 1 and 3 names 2, and parallel when
    // none names another. If 3 names 1 instead, both flags are cleared and the batch is refused
    // before a sub-request has run. A single request without a dependency counts as both.
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QJsonArray dependsOn = requests.at(i).toObject().value(QStringLiteral("dependsOn")).toArray();
        if (!dependsOn.isEmpty())
            parallel = false;
        const bool followsPrevious = i == 0
            ? dependsOn.isEmpty()
            : dependsOn.size() == 1
                && dependsOn.at(0).toString() == requests.at(i - 1).toObject().value(QStringLiteral("id")).toString();
        if (!followsPrevious)
            sequential = false;
    }
    if (!parallel && !sequential)
        return Answer{400, errorBody("BadRequest", "Batch should be either fully sequential or fully parallel"), {}};
    QJsonArray responses;
    // Sub-requests without a dependency all start at once, but a mailbox
    // serves at most four at a time: the others are throttled. One that
    // depends on another runs after it, and fails when that one failed.
    QMap<QString, int> statuses;
    int running = 0;
    for (const auto &value : requests) {
        const QJsonObject r = value.toObject();
        const QString id = r.value(QStringLiteral("id")).toString();
        const QJsonArray dependsOn = r.value(QStringLiteral("dependsOn")).toArray();
        std::optional<Answer> refused;
        // A refusal is stored as a status too, so a failure runs down the chain: when the first
        // gets 404, the second gets 424, and the third gets 424 because the second did.
        for (const auto &d : dependsOn) {
            if (!statuses.contains(d.toString()))
                refused = Answer{400, errorBody("BadRequest", "A dependency is not in the batch before it."), {}};
            else if (const int status = statuses.value(d.toString()); status < 200 || status >= 300)
                refused = Answer{424, errorBody("FailedDependency", "The request depends on a request that failed."), {}};
            if (refused)
                break;
        }
        // The counter is raised only for sub-requests that are not refused and depend on nothing,
        // which the order of the conditions ensures. In a parallel batch of six the first four run
        // and the last two get 429; a sequential batch counts its first entry alone.
        if (!refused && dependsOn.isEmpty() && ++running > 4)
            refused = Answer{429, errorBody("ApplicationThrottled", "Application is over its MailboxConcurrency limit."), {}};
        if (refused) {
            statuses.insert(id, refused->status);
            QJsonObject item{{"id", id}, {"status", refused->status}, {"body", QJsonDocument::fromJson(refused->body).object()}};
            if (reverseBatchAnswers)
                responses.prepend(item);
            else
                responses.append(item);
            // A refused sub-request is answered here without an entry in seen and without using up
            // a planned answer.
            continue;
        }
        const QByteArray method = r.value(QStringLiteral("method")).toString().toUtf8();
        const QUrl url(r.value(QStringLiteral("url")).toString());
        QString path = url.path(QUrl::FullyDecoded);
        // URLs in a batch are relative to the API version, so "/me/messages" becomes
        // "me/messages", the form that plans and route expect.
        if (path.startsWith(QLatin1Char('/')))
            path = path.mid(1);
        QMap<QByteArray, QByteArray> headers;
        const QJsonObject h = r.value(QStringLiteral("headers")).toObject();
        for (auto it = h.begin(); it != h.end(); ++it)
            headers[it.key().toLower().toUtf8()] = it.value().toString().toUtf8();
        const QByteArray subBody = r.contains(QStringLiteral("body"))
            ? QJsonDocument(r.value(QStringLiteral("body")).toObject()).toJson(QJsonDocument::Compact)
            : QByteArray();
        seen.append(Seen{method, path, r.value(QStringLiteral("url")).toString(), QUrlQuery(url), headers, subBody, true});
        Answer a;
        // Of a plan, carriedOut, status, body and headers apply inside a batch; a sub-request has
        // no connection of its own to cut or drop.
        if (auto p = planned(method, path, true)) {
            if (p->carriedOut)
                route(method, path, QUrlQuery(url), subBody, headers, true);
            a = Answer{p->status, p->body, p->headers};
        } else
            a = route(method, path, QUrlQuery(url), subBody, headers, true);
        statuses.insert(id, a.status);
        QJsonObject item{{"id", r.value(QStringLiteral("id"))}, {"status", a.status}};
        QJsonObject answerHeaders;
        for (const auto &[name, v] : a.headers)
            answerHeaders.insert(QString::fromUtf8(name), QString::fromUtf8(v));
        if (!answerHeaders.isEmpty())
            item.insert(QStringLiteral("headers"), answerHeaders);
        // A body that isn't a JSON object, such as the empty one of a 204, is left out of the
        // item.
        const QJsonDocument bodyDocument = QJsonDocument::fromJson(a.body);
        if (bodyDocument.isObject())
            item.insert(QStringLiteral("body"), bodyDocument.object());
        // Prepending turns the answers round while the work was still done in the order asked, so
        // a client has to match answers by id and not by position.
        if (reverseBatchAnswers)
            responses.prepend(item);
        else
            responses.append(item);
    }
    return jsonAnswer(QJsonObject{{"responses", responses}});
}

FakeGraph::Answer FakeGraph::addAttachment(Message &m, const QJsonObject &o)
{
    Attachment at;
    at.id = QStringLiteral("AT%1").arg(m_nextID++);
    at.name = o.value(QStringLiteral("name")).toString();
    at.contentType = o.value(QStringLiteral("contentType")).toString();
    // The size is measured on the decoded bytes, and an attachment at or above the minimum for
    // upload sessions is refused before it is added, which leaves the message as it was. The
    // message isn't touched here; route does that when it adds to an existing one.
    at.data = QByteArray::fromBase64(o.value(QStringLiteral("contentBytes")).toString().toLatin1());
    at.size = at.data.size();
    if (at.size >= uploadSessionMinimum)
        return Answer{413, errorBody("ErrorRequestEntityTooLarge", "The attachment is too large for this request; use an upload session."), {}};
    m.attachments.append(at);
    return jsonAnswer(QJsonObject{{"id", at.id}, {"name", at.name}, {"size", at.size}}, 201);
}

FakeGraph::Answer FakeGraph::upload(const QString &token, const QByteArray &body, const QMap<QByteArray, QByteArray> &headers)
{
    const auto it = m_uploads.find(token);
    if (it == m_uploads.end())
        return Answer{404, errorBody("ErrorItemNotFound", "The upload session was not found."), {}};
    // The address is its own authorisation: a bearer token is refused.
    if (headers.contains("authorization"))
        return Answer{401, errorBody("InvalidAudience", "The audience of the token is not valid for this address."), {}};
    if (body.size() > 4 * 1024 * 1024)
        return Answer{413, errorBody("ErrorRequestEntityTooLarge", "The range is too large."), {}};
    static const QRegularExpression range(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
    const auto r = range.match(QString::fromLatin1(headers.value("content-range")));
    Upload &u = it->second;
    // Ranges must arrive in order and without gaps. With 10 bytes declared and none stored, "bytes
    // 0-5/10" fits a body of 6 (5 - 0 + 1), and the answer asks for "6-"; then "bytes 6-9/10"
    // completes it. Repeating the first range in between gives 416, as its start no longer equals
    // the number of bytes stored.
    if (!r.hasMatch() || r.captured(1).toLongLong() != u.attachment.data.size()
        || r.captured(2).toLongLong() - r.captured(1).toLongLong() + 1 != body.size() || r.captured(3).toLongLong() != u.size)
        return Answer{416, errorBody("InvalidRange", "The range is not the one expected."), {}};
    u.attachment.data += body;
    if (u.attachment.data.size() < u.size)
        return jsonAnswer(QJsonObject{{"expirationDateTime", "2030-01-01T00:00:00Z"},
                                      {"nextExpectedRanges", QJsonArray{QStringLiteral("%1-").arg(u.attachment.data.size())}}});
    Message *m = message(u.messageID);
    if (!m)
        return notFound();
    // The attachment joins the message when its last byte is in; until then a reader of the
    // message doesn't see it.
    m->attachments.append(u.attachment);
    touch(*m);
    m_uploads.erase(it);
    return Answer{201, {}, {{"Location", base().toUtf8() + "me/messages/" + m->id.toUtf8() + "/attachments/" + u.attachment.id.toUtf8()}}};
}

QString FakeGraph::resolveFolder(const QString &key) const
{
    // An exact id wins; another key is tried as a well-known name in lower case, so "Inbox" finds
    // "inbox". An empty result means that neither fits.
    if (folders.count(key))
        return key;
    return wellKnownID(key.toLower());
}

QJsonObject FakeGraph::folderJson(const Folder &f) const
{
    int children = 0;
    for (const auto &[id, g] : folders)
        if (g.parentID == f.id)
            ++children;
    // The counts are worked out from the mailbox at each call, so they can't fall out of step with
    // it. Direct children and the folder's own messages are counted, not those of subfolders.
    const QList<Message> inside = messagesIn(f.id);
    const auto unread = std::count_if(inside.begin(), inside.end(), [](const Message &m) { return !m.isRead; });
    return QJsonObject{{"id", f.id},
                       {"displayName", f.displayName},
                       {"parentFolderId", f.parentID},
                       {"childFolderCount", children},
                       {"totalItemCount", int(inside.size())},
                       {"unreadItemCount", int(unread)}};
}

QJsonObject FakeGraph::messageJson(const Message &m, const QStringList &select, bool expandAttachments) const
{
    QJsonArray to;
    for (const QString &address : m.to)
        to.append(recipient(QString(), address));
    QJsonArray headers;
    for (const auto &[name, value] : m.headers)
        headers.append(QJsonObject{{"name", name}, {"value", value}});
    QJsonObject all{
        {"id", m.id},
        {"subject", m.subject},
        {"from", recipient(m.fromName, m.fromAddress)},
        {"toRecipients", to},
        {"ccRecipients", QJsonArray()},
        {"bccRecipients", QJsonArray()},
        {"replyTo", QJsonArray()},
        {"receivedDateTime", m.received},
        {"isRead", m.isRead},
        {"flag", QJsonObject{{"flagStatus", m.flagStatus}}},
        {"internetMessageId", m.internetMessageID},
        {"bodyPreview", m.preview},
        {"hasAttachments", !m.attachments.isEmpty()},
        {"isDraft", m.isDraft},
        {"categories", QJsonArray::fromStringList(m.categories)},
        {"internetMessageHeaders", headers},
        {"body", QJsonObject{{"contentType", m.bodyType}, {"content", m.bodyContent}}},
    };
    QJsonObject out;
    // Without a $select the internet headers are held back: a client gets them when it names them.
    // With one, unknown names are passed over in silence and the id is added even if it wasn't
    // asked for.
    if (select.isEmpty()) {
        out = all;
        out.remove(QStringLiteral("internetMessageHeaders"));
    } else {
        for (const QString &field : select)
            if (all.contains(field))
                out.insert(field, all.value(field));
        out.insert(QStringLiteral("id"), m.id);
    }
    if (!m.odataType.isEmpty())
        out.insert(QStringLiteral("@odata.type"), m.odataType);
    // The expanded list describes the attachments without their content. An empty name or type is
    // left out instead of being sent as empty text, so a client meets missing keys.
    if (expandAttachments) {
        QJsonArray attachments;
        for (const Attachment &a : m.attachments) {
            QJsonObject o{{"id", a.id}, {"size", a.size}, {"isInline", a.isInline}};
            if (!a.name.isEmpty())
                o.insert(QStringLiteral("name"), a.name);
            if (!a.contentType.isEmpty())
                o.insert(QStringLiteral("contentType"), a.contentType);
            attachments.append(o);
        }
        out.insert(QStringLiteral("attachments"), attachments);
    }
    return out;
}

bool FakeGraph::matches(const Message &m, const QString &filter, const QString &search) const
{
    if (!search.isEmpty()) {
        QString text = search;
        if (text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
            text = text.mid(1, text.size() - 2);
        if (!m.subject.contains(text, Qt::CaseInsensitive))
            return false;
    }
    if (filter.isEmpty())
        return true;
    static const QRegularExpression since(QStringLiteral("^receivedDateTime (ge|gt|le|lt) (\\S+)$"));
    static const QRegularExpression category(QStringLiteral("^categories/any\\(c:c eq '(.*)'\\)$"));
    static const QRegularExpression messageID(QStringLiteral("^internetMessageId eq '(.*)'$"));
    for (const QString &clause : filter.split(QStringLiteral(" and "))) {
        if (clause == QLatin1String("isRead eq false")) {
            if (m.isRead)
                return false;
        } else if (clause == QLatin1String("flag/flagStatus eq 'flagged'")) {
            if (m.flagStatus != QLatin1String("flagged"))
                return false;
        } else if (const auto s = since.match(clause); s.hasMatch()) {
            // Comparing moments instead of text makes "2024-05-01T08:00:00Z" and
            // "2024-05-01T08:00:00.000Z" equal, so "ge" accepts the pair and "gt" rejects it. The
            // pattern admits four operators, so the last branch is "lt".
            const qint64 received = instant(m.received);
            const qint64 bound = instant(s.captured(2));
            const QString op = s.captured(1);
            const bool in = op == QLatin1String("ge")   ? received >= bound
                            : op == QLatin1String("gt") ? received > bound
                            : op == QLatin1String("le") ? received <= bound
                                                        : received < bound;
            if (!in)
                return false;
        } else if (const auto c = category.match(clause); c.hasMatch()) {
            // A quote inside a quoted text is doubled in the filter: 'it''s' stands for it's. The
            // greedy pattern runs to the last quote, so the doubled one doesn't end it early.
            const QString name = c.captured(1).replace(QStringLiteral("''"), QStringLiteral("'"));
            if (!m.categories.contains(name, Qt::CaseInsensitive))
                return false;
        } else if (const auto i = messageID.match(clause); i.hasMatch()) {
            if (m.internetMessageID != i.captured(1).replace(QStringLiteral("''"), QStringLiteral("'")))
                return false;
        } else {
            // A clause in a form not listed here matches nothing, so an unsupported filter shows
            // up as an empty result and not as messages that should have been left out.
            return false;
        }
    }
    return true;
}

FakeGraph::Answer FakeGraph::folderList(const QString &parentID, const QString &path, const QUrlQuery &query)
{
    QList<Folder> list;
    static const QRegularExpression named(QStringLiteral("^displayName eq '(.*)'$"));
    // An equality test on displayName is the one filter understood, and it ignores case; with
    // another filter, or none, the children are listed without a choice by name.
    const auto name = named.match(query.queryItemValue(QStringLiteral("$filter"), QUrl::FullyDecoded));
    for (const auto &[id, f] : folders)
        if (f.parentID == parentID
            && (!name.hasMatch() || f.displayName.compare(QString(name.captured(1)).replace(QStringLiteral("''"), QStringLiteral("'")), Qt::CaseInsensitive) == 0))
            list.append(f);
    // Ten a page unless asked for more.
    const int asked = query.hasQueryItem(QStringLiteral("$top")) ? query.queryItemValue(QStringLiteral("$top")).toInt() : 10;
    // folderPageSize caps the page even when $top asks for more. With 12 folders and a page of 10,
    // the first answer links to $skip=10, and the second, as 10 + 10 isn't below 12, carries no
    // link.
    const int top = std::min(asked, folderPageSize);
    const int skip = query.queryItemValue(QStringLiteral("$skip")).toInt();
    QJsonArray value;
    for (qsizetype i = skip; i < list.size() && i < skip + top; ++i)
        value.append(folderJson(list.at(i)));
    QJsonObject page{{"value", value}};
    if (skip + top < list.size())
        page.insert(QStringLiteral("@odata.nextLink"), pageLink(base(), path, query, skip + top));
    return jsonAnswer(page);
}

FakeGraph::Answer FakeGraph::messageList(const QString &folderID, const QString &path, const QUrlQuery &query)
{
    const QStringList select = selectOf(query);
    if (refusesHeaders && select.contains(QStringLiteral("internetMessageHeaders")))
        return Answer{400, errorBody("BadRequest", "Could not find a property named 'internetMessageHeaders'."), {}};
    const QString filter = query.queryItemValue(QStringLiteral("$filter"), QUrl::FullyDecoded);
    const QString search = query.queryItemValue(QStringLiteral("$search"), QUrl::FullyDecoded);
    if (!sortMatchesFilter(query.queryItemValue(QStringLiteral("$orderby"), QUrl::FullyDecoded), filter))
        return inefficientFilter();
    QList<Message> list;
    // The $orderby text is checked but doesn't steer the order: messagesIn gives newest first
    // whatever was asked.
    for (const Message &m : messagesIn(folderID))
        if (matches(m, filter, search))
            list.append(m);
    const int top = query.hasQueryItem(QStringLiteral("$top")) ? query.queryItemValue(QStringLiteral("$top")).toInt() : 10;
    const int skip = query.queryItemValue(QStringLiteral("$skip")).toInt();
    QJsonArray value;
    for (qsizetype i = skip; i < list.size() && i < skip + top; ++i)
        value.append(messageJson(list.at(i), select, false));
    QJsonObject page{{"value", value}};
    if (skip + top < list.size())
        page.insert(QStringLiteral("@odata.nextLink"), pageLink(base(), path, query, skip + top));
    return jsonAnswer(page);
}

FakeGraph::Answer FakeGraph::delta(const QString &folderID, const QString &path, const QUrlQuery &query,
                                   const QMap<QByteArray, QByteArray> &headers)
{
    // Ten entries a page unless the client prefers another size.
    int pageSize = 10;
    static const QRegularExpression maxPage(QStringLiteral("odata.maxpagesize=(\\d+)"));
    if (const auto m = maxPage.match(QString::fromUtf8(headers.value("prefer"))); m.hasMatch())
        pageSize = m.captured(1).toInt();
    const QString token = query.queryItemValue(QStringLiteral("$deltatoken"));
    // Graph keeps the first round's query options in its links: a later
    // round selects and filters as the first did.
    qsizetype round = -1;
    DeltaQuery asked{query.queryItemValue(QStringLiteral("$filter"), QUrl::FullyDecoded), selectOf(query)};
    // Entries are made into JSON for the page asked only: a first round
    // over thousands of messages is read a hundred at a time.
    QList<std::function<QJsonValue()>> entries;
    // A request without a token starts a new round and lists what the folder holds now; removals
    // are left out, since the client has nothing to forget yet.
    if (token.isEmpty()) {
        if (!sortMatchesFilter(query.queryItemValue(QStringLiteral("$orderby"), QUrl::FullyDecoded), asked.filter))
            return inefficientFilter();
        // The list from messagesIn is gone after the loop, so the closures keep their own copies
        // of the messages.
        for (const Message &m : messagesIn(folderID))
            if (matches(m, asked.filter, QString()))
                entries.append([this, m, select = asked.select] { return messageJson(m, select, false); });
    } else {
        // The token is version, generation and query number, joined by dots: "12.0.1" asks for
        // what changed after version 12 in generation 0, with the options stored at index 1 of
        // m_deltaQueries.
        const QStringList parts = token.split(QLatin1Char('.'));
        const qint64 since = parts.value(0).toLongLong();
        round = parts.value(2).toLongLong();
        // A token from another generation is refused with 410, so changing m_deltaGeneration ends
        // the tokens handed out before it. The range check on round guards the look-up below.
        if (parts.value(1).toInt() != m_deltaGeneration || round < 0 || round >= m_deltaQueries.size())
            return Answer{410, errorBody("SyncStateNotFound", "The sync state is no longer available."), {}};
        asked = m_deltaQueries.at(round);
        for (const auto &[id, m] : m_messages)
            if (m.folderID == folderID && m.version > since && matches(m, asked.filter, QString()))
                entries.append([this, m, select = asked.select] { return messageJson(m, select, false); });
        // Of a removed message the id, folder and date are left. The filter is tried on a blank
        // message with that date, so a removal from before a receivedDateTime bound isn't
        // reported, just as the message itself wouldn't have been.
        for (const Tombstone &t : m_tombstones) {
            Message gone;
            gone.received = t.received;
            if (t.folderID == folderID && t.version > since && matches(gone, asked.filter, QString()))
                entries.append([id = t.id] { return QJsonObject{{"id", id}, {"@removed", QJsonObject{{"reason", "deleted"}}}}; });
        }
    }
    const int skip = query.queryItemValue(QStringLiteral("$skip")).toInt();
    QJsonArray value;
    for (qsizetype i = skip; i < entries.size() && i < skip + pageSize; ++i)
        value.append(entries.at(i)());
    QJsonObject page{{"value", value}};
    if (skip + pageSize < entries.size()) {
        page.insert(QStringLiteral("@odata.nextLink"), pageLink(base(), path, query, skip + pageSize));
    } else {
        if (round < 0) {
            // The size before the append is the index of the new entry: with an empty list the
            // first round becomes 0. Storing waits until the last page, so the pages before it add
            // nothing. Later rounds keep their number.
            round = m_deltaQueries.size();
            m_deltaQueries.append(asked);
        }
        // The link holds the counter as it stands now. At version 12 the token starts with 12; a
        // message added next gets 13 and is reported, since 13 > 12.
        page.insert(QStringLiteral("@odata.deltaLink"),
                    base() + QStringLiteral("me/mailFolders/") + folderID + QStringLiteral("/messages/delta?$deltatoken=%1.%2.%3")
                                 .arg(m_version)
                                 .arg(m_deltaGeneration)
                                 .arg(round));
    }
    return jsonAnswer(page);
}

FakeGraph::Answer FakeGraph::folderAnswer(const QString &key, const QUrlQuery &)
{
    const QString id = resolveFolder(key);
    if (id.isEmpty())
        return notFound();
    return jsonAnswer(folderJson(folders.at(id)));
}

FakeGraph::Answer FakeGraph::route(const QByteArray &method, const QString &path, const QUrlQuery &query,
                                   const QByteArray &body, const QMap<QByteArray, QByteArray> &headers, bool inBatch)
{
    // value() gives an empty text for a part that isn't there, so the comparisons below need no
    // check of the length first.
    const QStringList p = path.split(QLatin1Char('/'));
    const QJsonObject input = QJsonDocument::fromJson(body).object();
    // A batch inside a batch isn't unpacked: it falls through to the check for "me" and gets 404.
    if (path == QLatin1String("$batch") && method == "POST" && !inBatch)
        return batch(body);
    if (path == QLatin1String("me/sendMail") && method == "POST") {
        // The body is base64 MIME. The decoded source goes into sentMail even when it can't be
        // parsed; the copy in Sent Items needs both that folder and a readable message.
        const QByteArray source = QByteArray::fromBase64(body);
        sentMail.append(source);
        const QString sent = wellKnownID(QStringLiteral("sentitems"));
        const auto parsed = mime::MimeMessage::parse(source);
        if (!sent.isEmpty() && parsed) {
            Message m;
            m.folderID = sent;
            m.subject = parsed->subject();
            if (!parsed->messageId().isEmpty())
                m.internetMessageID = QLatin1Char('<') + parsed->messageId() + QLatin1Char('>');
            m.received = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
            m.mime = source;
            m.isRead = true;
            addMessage(m);
        }
        return Answer{202, {}, {}};
    }
    if (p.value(0) != QLatin1String("me"))
        return notFound();
    if (p.value(1) == QLatin1String("mailFolders")) {
        if (p.size() == 2) {
            if (method == "GET")
                return folderList(QStringLiteral("root"), path, query);
            if (method == "POST") {
                const QString name = input.value(QStringLiteral("displayName")).toString();
                for (const auto &[id, f] : folders)
                    if (f.parentID == QLatin1String("root") && f.displayName == name)
                        return Answer{409, errorBody("ErrorFolderExists", "A folder with the specified name already exists."), {}};
                const QString id = addFolder(name);
                return jsonAnswer(folderJson(folders.at(id)), 201);
            }
        }
        const QString id = resolveFolder(p.value(2));
        if (id.isEmpty())
            return notFound();
        if (p.size() == 3) {
            if (method == "GET")
                return folderAnswer(id, query);
            if (method == "PATCH") {
                folders[id].displayName = input.value(QStringLiteral("displayName")).toString();
                return jsonAnswer(folderJson(folders.at(id)));
            }
            if (method == "DELETE") {
                QSet<QString> gone{id};
                // Subfolders are gathered in repeated passes because a child may come before its
                // parent in the map. With A holding B and B holding C, visited as C, B: the first
                // pass adds B, the second C, and the third finds nothing and ends the loop.
                for (bool grew = true; grew;) {
                    grew = false;
                    for (const auto &[fid, f] : folders)
                        if (gone.contains(f.parentID) && !gone.contains(fid)) {
                            gone.insert(fid);
                            grew = true;
                        }
                }
                for (const QString &g : gone) {
                    for (const Message &m : messagesIn(g))
                        removeMessage(m.id);
                    folders.erase(g);
                }
                return Answer{204, {}, {}};
            }
        }
        if (p.value(3) == QLatin1String("childFolders")) {
            if (method == "GET")
                return folderList(id, path, query);
            if (method == "POST") {
                const QString name = input.value(QStringLiteral("displayName")).toString();
                for (const auto &[fid, f] : folders)
                    if (f.parentID == id && f.displayName.compare(name, Qt::CaseInsensitive) == 0)
                        return Answer{409, errorBody("ErrorFolderExists", "A folder with the specified name already exists."), {}};
                const QString child = addFolder(name, id);
                return jsonAnswer(folderJson(folders.at(child)), 201);
            }
        }
        if (p.value(3) == QLatin1String("messages")) {
            if (p.size() == 5 && p.value(4) == QLatin1String("delta"))
                return delta(id, path, query, headers);
            if (p.size() == 4 && method == "GET")
                return messageList(id, path, query);
            if (p.size() == 4 && method == "POST") {
                Message m;
                m.folderID = id;
                m.subject = input.value(QStringLiteral("subject")).toString();
                m.bodyType = input.value(QStringLiteral("body")).toObject().value(QStringLiteral("contentType")).toString();
                m.bodyContent = input.value(QStringLiteral("body")).toObject().value(QStringLiteral("content")).toString();
                m.received = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
                m.internetMessageID = input.value(QStringLiteral("internetMessageId")).toString();
                if (m.internetMessageID.isEmpty())
                    m.internetMessageID = QStringLiteral("<fake-%1@outlook.example>").arg(m_nextID++);
                // A message created in a folder is a draft, unless its
                // message flags (PR_MESSAGE_FLAGS) leave out "unsent" (8).
                m.isDraft = true;
                m.isRead = true;
                for (const auto &v : input.value(QStringLiteral("singleValueExtendedProperties")).toArray()) {
                    const QJsonObject property = v.toObject();
                    // Other properties are skipped. A value of "1" gives 1 & 8 = 0 and 1 & 1 = 1,
                    // a read message that isn't a draft; "9" gives a read draft, and "0" an unread
                    // message that isn't a draft.
                    if (property.value(QStringLiteral("id")).toString().compare(QLatin1String("Integer 0x0E07"), Qt::CaseInsensitive) != 0)
                        continue;
                    const int flags = property.value(QStringLiteral("value")).toString().toInt();
                    m.isDraft = (flags & 8) != 0;
                    m.isRead = (flags & 1) != 0;
                }
                // The message is stored first, as addAttachment works on the stored one. If an
                // attachment is refused, the message is taken out again and the refusal becomes
                // the whole answer, so that no message with half its attachments stays behind.
                const QString created = addMessage(m);
                Message *made = message(created);
                for (const auto &a : input.value(QStringLiteral("attachments")).toArray()) {
                    const Answer refused = addAttachment(*made, a.toObject());
                    if (refused.status >= 300) {
                        removeMessage(created);
                        return refused;
                    }
                }
                return jsonAnswer(messageJson(*made, {}, false), 201);
            }
        }
        return notFound();
    }
    if (p.value(1) == QLatin1String("messages") && p.size() == 2 && method == "POST") {
        // A message given as base64 MIME is created in Drafts, a draft.
        if (!headers.value("content-type").startsWith("text/plain"))
            return Answer{400, errorBody("RequestBodyRead", "Only a MIME message is taken here in this mailbox."), {}};
        const QByteArray source = QByteArray::fromBase64(body);
        const auto parsed = mime::MimeMessage::parse(source);
        if (!parsed)
            return Answer{400, errorBody("ErrorMimeContentInvalid", "The MIME content is not valid."), {}};
        Message m;
        m.folderID = wellKnownID(QStringLiteral("drafts"));
        m.subject = parsed->subject();
        m.internetMessageID = QLatin1Char('<') + parsed->messageId() + QLatin1Char('>');
        m.received = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        m.mime = source;
        m.isDraft = true;
        m.isRead = true;
        for (const auto &[name, value] : parsed->headers)
            m.headers.append({QString::fromLatin1(name), QString::fromUtf8(value)});
        for (const mime::MimePart &part : parsed->parts) {
            // Multipart parts are mere containers. A part with a Content-ID is kept even if it
            // isn't marked as an attachment, which brings in inline images; plain body parts are
            // passed over.
            if (part.isMultipart() || !(mime::isAttachment(part) || part.contentId))
                continue;
            Attachment at;
            at.id = QStringLiteral("AT%1").arg(m_nextID++);
            at.name = part.filename.value_or(QString());
            at.contentType = part.mimeType;
            at.data = part.decodedData();
            at.size = at.data.size();
            at.contentID = part.contentId.value_or(QString());
            m.attachments.append(at);
        }
        const QString created = addMessage(m);
        return jsonAnswer(messageJson(*message(created), {}, false), 201);
    }
    if (p.value(1) == QLatin1String("messages")) {
        Message *m = message(p.value(2));
        if (!m)
            return notFound();
        if (p.size() == 3) {
            if (method == "GET") {
                const QStringList select = selectOf(query);
                if (refusesHeaders && select.contains(QStringLiteral("internetMessageHeaders")))
                    return Answer{400, errorBody("BadRequest", "Could not find a property named 'internetMessageHeaders'."), {}};
                const bool expand = query.queryItemValue(QStringLiteral("$expand"), QUrl::FullyDecoded).startsWith(QLatin1String("attachments"));
                return jsonAnswer(messageJson(*m, select, expand));
            }
            if (method == "PATCH") {
                // A PATCH changes the properties it names and leaves the others; categories are
                // replaced as a whole, so an empty array clears them.
                if (input.contains(QStringLiteral("isRead")))
                    m->isRead = input.value(QStringLiteral("isRead")).toBool();
                if (input.contains(QStringLiteral("flag")))
                    m->flagStatus = input.value(QStringLiteral("flag")).toObject().value(QStringLiteral("flagStatus")).toString();
                if (input.contains(QStringLiteral("categories"))) {
                    m->categories.clear();
                    for (const auto &c : input.value(QStringLiteral("categories")).toArray())
                        m->categories.append(c.toString());
                }
                touch(*m);
                return jsonAnswer(messageJson(*m, {}, false));
            }
            if (method == "DELETE") {
                // As Outlook does: out of any other folder into Deleted Items.
                const QString deleted = wellKnownID(QStringLiteral("deleteditems"));
                // A message already in Deleted Items, or in a mailbox without that folder, is
                // erased for good, and m must not be used afterwards.
                if (deleted.isEmpty() || m->folderID == deleted) {
                    removeMessage(m->id);
                } else {
                    // The tombstone has to be written before the new folder is set, because it
                    // reads m->folderID; the other way round, delta would report the removal in
                    // Deleted Items. The id stays the same, so the message is gone from one folder
                    // and present in the other.
                    m_tombstones.append(Tombstone{m->id, m->folderID, ++m_version, m->received});
                    m->folderID = deleted;
                    touch(*m);
                }
                return Answer{204, {}, {}};
            }
        }
        if (p.size() == 4 && p.value(3) == QLatin1String("attachments") && method == "POST") {
            const Answer added = addAttachment(*m, input);
            if (added.status < 300)
                touch(*m);
            return added;
        }
        if (p.size() == 5 && p.value(3) == QLatin1String("attachments") && p.value(4) == QLatin1String("createUploadSession")
            && method == "POST") {
            const QJsonObject item = input.value(QStringLiteral("AttachmentItem")).toObject();
            // The limit is the other side of the one in addAttachment: a size below
            // uploadSessionMinimum has to be posted directly, one equal to it or above goes
            // through a session.
            const qint64 size = qint64(item.value(QStringLiteral("size")).toDouble());
            if (size < uploadSessionMinimum)
                return Answer{400, errorBody("ErrorAttachmentSizeShouldNotBeLessThanMinimumSize", "Attachment size must be greater than the minimum size."), {}};
            Upload u;
            // The session keeps the message's id and not the pointer m, since the message may be
            // removed before the last range arrives.
            u.messageID = m->id;
            u.size = size;
            u.attachment.id = QStringLiteral("AT%1").arg(m_nextID++);
            u.attachment.name = item.value(QStringLiteral("name")).toString();
            u.attachment.contentType = item.value(QStringLiteral("contentType")).toString();
            u.attachment.isInline = item.value(QStringLiteral("isInline")).toBool();
            u.attachment.contentID = item.value(QStringLiteral("contentId")).toString();
            u.attachment.size = size;
            const QString token = QStringLiteral("u%1").arg(m_nextID++);
            m_uploads[token] = u;
            // The address lies outside "/v1.0/", so handleRequest passes its requests to upload
            // without asking for a bearer token.
            return jsonAnswer(QJsonObject{{"uploadUrl", signInHost() + QStringLiteral("/uploads/") + token},
                                          {"expirationDateTime", "2030-01-01T00:00:00Z"},
                                          {"nextExpectedRanges", QJsonArray{"0-"}}},
                              201);
        }
        if (p.size() == 4 && p.value(3) == QLatin1String("send") && method == "POST") {
            // Clearing isDraft below makes a second send of the same message fail here.
            if (!m->isDraft)
                return Answer{400, errorBody("ErrorInvalidOperation", "Only drafts can be sent."), {}};
            sentDrafts.append(m->id);
            m_tombstones.append(Tombstone{m->id, m->folderID, ++m_version, m->received});
            m->folderID = wellKnownID(QStringLiteral("sentitems"));
            m->isDraft = false;
            touch(*m);
            return Answer{202, {}, {}};
        }
        if (p.size() == 4 && p.value(3) == QLatin1String("permanentDelete") && method == "POST") {
            removeMessage(m->id);
            return Answer{204, {}, {}};
        }
        if (p.size() == 4 && p.value(3) == QLatin1String("move") && method == "POST") {
            // The destination may be an id or a well-known name; it is checked before the
            // tombstone is written, so a failed move leaves no trace.
            const QString destination = resolveFolder(input.value(QStringLiteral("destinationId")).toString());
            if (destination.isEmpty())
                return notFound();
            m_tombstones.append(Tombstone{m->id, m->folderID, ++m_version, m->received});
            m->folderID = destination;
            touch(*m);
            return jsonAnswer(messageJson(*m, {}, false), 201);
        }
        if (p.size() == 4 && p.value(3) == QLatin1String("$value") && method == "GET")
            return Answer{200, m->mime, {}};
        if (p.value(3) == QLatin1String("attachments") && method == "GET") {
            for (const Attachment &a : m->attachments) {
                if (a.id != p.value(4))
                    continue;
                // The "$value" form returns the raw bytes, the other one JSON with the same bytes
                // in base64. With hasContentBytes off, the JSON lacks them and a client has to ask
                // for "$value".
                if (p.size() == 6 && p.value(5) == QLatin1String("$value"))
                    return Answer{200, a.data, {}};
                QJsonObject o{{"id", a.id},
                              {"name", a.name},
                              {"contentType", a.contentType},
                              {"size", a.size},
                              {"isInline", a.isInline}};
                if (!a.contentID.isEmpty())
                    o.insert(QStringLiteral("contentId"), a.contentID);
                if (a.hasContentBytes)
                    o.insert(QStringLiteral("contentBytes"), QString::fromLatin1(a.data.toBase64()));
                return jsonAnswer(o);
            }
            return notFound();
        }
    }
    return notFound();
}

} // namespace qb::test
