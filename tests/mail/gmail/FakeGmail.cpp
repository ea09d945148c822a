/*
 * Stands in for Gmail's REST API on a local HTTP port, keeping labels, messages, drafts and a
 * numbered history in memory. handleRequest turns an HTTP request into a Request, logs it and
 * hands it to dispatch, which answers from a matching script or passes it on to mailbox, where the
 * path and method pick the code that reads or changes the state. Tests fill the same state
 * directly through addLabel, addMessage and addDraft, and look at it afterwards through labelsOf,
 * rawOf and requests. Changes to messages go through newMessage, relabel and remove, which write
 * the history records that a client's incremental sync reads back. Labels have to exist before a
 * request names them, so addSystemLabels or addLabel comes before inserts and label changes over
 * HTTP.
 */
#include "FakeGmail.h"

#include <QDateTime>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QTcpSocket>
#include <algorithm>

namespace qb::test {

namespace {

// Padding is dropped, so the single byte "a" becomes "YQ" and not "YQ==". getMessage encodes its
// raw field without this helper and keeps the padding there.
QString base64URL(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Accepts text with or without padding. Characters outside the alphabet are skipped rather than
// reported, so bad input yields other bytes, not an error.
QByteArray fromBase64URL(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding);
}

FakeGmail::Answer json(const QJsonObject &object, int status = 200)
{
    return FakeGmail::Answer{status, QJsonDocument(object).toJson(QJsonDocument::Compact), {}};
}

FakeGmail::Answer noContent() { return FakeGmail::Answer{204, {}, {}}; }

QJsonArray headerArray(const QList<std::pair<QString, QString>> &headers)
{
    QJsonArray out;
    for (const auto &[name, value] : headers)
        out.append(QJsonObject{{"name", name}, {"value", value}});
    return out;
}

// The header block of raw text, unfolded, and the body after it.
std::pair<QList<std::pair<QString, QString>>, QByteArray> splitRaw(const QByteArray &raw)
{
    // CRLF is tried first and bare LF is the fallback. The separator's length, 4 or 2, has to
    // follow the one found, or the body would start inside the blank line. With no blank line the
    // whole input counts as headers and the body is empty.
    qsizetype end = raw.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    if (end < 0) {
        end = raw.indexOf("\n\n");
        skip = 2;
    }
    const QByteArray head = end < 0 ? raw : raw.left(end);
    const QByteArray body = end < 0 ? QByteArray() : raw.mid(end + skip);
    QList<std::pair<QString, QString>> headers;
    for (QByteArray line : head.split('\n')) {
        // Splitting on LF and then dropping a trailing CR lets one loop read both kinds of line
        // ending.
        if (line.endsWith('\r'))
            line.chop(1);
        // A line that starts with a space or tab continues the previous header: "Subject: a"
        // followed by " b" gives the value "a b". With no header before it, it falls through to
        // the colon test.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !headers.isEmpty()) {
            headers.last().second += QLatin1Char(' ') + QString::fromUtf8(line.trimmed());
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or with nothing before it, are dropped, so a stored header has a
        // name.
        if (colon > 0)
            headers.append({QString::fromUtf8(line.left(colon)), QString::fromUtf8(line.mid(colon + 1).trimmed())});
    }
    return {headers, body};
}

// The first header of that name wins, whatever its case. An absent header and an empty one both
// give an empty string.
QString headerValue(const QJsonObject &payload, const QString &name)
{
    for (const QJsonValue &h : payload.value("headers").toArray())
        if (h.toObject().value("name").toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.toObject().value("value").toString();
    return {};
}

} // namespace

// Names are compared exactly and the first one wins. An absent parameter looks the same as an
// empty one, so callers test isEmpty() to apply their defaults.
QString FakeGmail::Request::item(const QString &name) const
{
    for (const auto &[key, value] : items)
        if (key == name)
            return value;
    return {};
}

// Gmail repeats a parameter to pass a list, as in labelIds=INBOX&labelIds=UNREAD, which gives both
// values here in query order.
QStringList FakeGmail::Request::all(const QString &name) const
{
    QStringList out;
    for (const auto &[key, value] : items)
        if (key == name)
            out.append(value);
    return out;
}

FakeGmail::FakeGmail()
{
    // Port 0 lets the system pick a free port, so several instances can run at once. base() builds
    // its address from the port kept here.
    m_port = listen(QHostAddress::LocalHost, 0);
    profile = QJsonObject{{"emailAddress", "me@example.com"}};
}

FakeGmail::~FakeGmail() = default;

QString FakeGmail::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
QString FakeGmail::apiBase() const { return base() + QLatin1String(apiPath); }

void FakeGmail::addSystemLabels()
{
    // A system label's id is also its name. DRAFT has to be among them before a draft is created
    // over HTTP, because insertRaw answers 400 for a label it can't find.
    for (const char *id : {"INBOX", "SENT", "DRAFT", "SPAM", "TRASH", "STARRED", "IMPORTANT", "UNREAD",
                           "CATEGORY_PERSONAL", "CATEGORY_SOCIAL", "CATEGORY_PROMOTIONS", "CATEGORY_UPDATES",
                           "CATEGORY_FORUMS"})
        m_labels.append(Label{QString::fromLatin1(id), QString::fromLatin1(id), QStringLiteral("system")});
}

QString FakeGmail::addLabel(const QString &name, const QString &type)
{
    // m_next is shared by labels, messages and drafts, so numbers are unique across the three but
    // have gaps within one kind. The name isn't checked for duplicates here; labelsRequest does
    // that before it calls.
    const QString id = QStringLiteral("Label_%1").arg(++m_next);
    m_labels.append(Label{id, name, type});
    return id;
}

QString FakeGmail::addMessage(const NewMessage &n)
{
    const QString messageID = n.messageID.isEmpty() ? QStringLiteral("<m%1@example.com>").arg(m_next + 1) : n.messageID;
    QList<std::pair<QString, QString>> headers{
        {"From", n.from}, {"To", n.to}, {"Subject", n.subject}, {"Message-ID", messageID},
        {"Date", QDateTime::fromMSecsSinceEpoch(n.internalDate, Qt::UTC).toString(Qt::RFC2822Date)}};
    // Extra headers come after the five built-in ones. If one repeats a built-in name, headerValue
    // still finds the built-in value, so set the Message-ID through n.messageID.
    headers += n.headers;
    QByteArray raw;
    for (const auto &[name, value] : headers)
        raw += name.toUtf8() + ": " + value.toUtf8() + "\r\n";
    raw += "\r\n" + n.text.toUtf8();
    // A payload given by the test replaces the plain text one, but raw is still built from n.text.
    // The raw and full formats of such a message can therefore differ.
    QJsonObject payload = n.payload.value_or(QJsonObject{
        {"partId", ""},
        {"mimeType", "text/plain"},
        {"filename", ""},
        {"body", QJsonObject{{"size", n.text.toUtf8().size()}, {"data", base64URL(n.text.toUtf8())}}}});
    // Searches by Message-ID and the metadata format read the payload's headers, not raw, so a
    // payload without its own headers gets the generated ones.
    if (!payload.contains("headers"))
        payload.insert("headers", headerArray(headers));
    return newMessage(raw, payload, n.labels, n.internalDate, n.text.left(100));
}

// Takes the message by value because its labels are replaced with DRAFT alone. The result is the
// message's id, not the draft's: if the message takes number 5, the draft is stored as r6.
QString FakeGmail::addDraft(NewMessage message)
{
    message.labels = QStringList{QStringLiteral("DRAFT")};
    const QString id = addMessage(message);
    m_drafts.insert(QStringLiteral("r%1").arg(++m_next), id);
    return id;
}

QString FakeGmail::newMessage(QByteArray raw, QJsonObject payload, QStringList labels, qint64 internalDate,
                              QString snippet)
{
    // Thirteen hex digits padded with zeros after "18c" make a 16 character id, so number 11 gives
    // 18c, twelve zeros and b.
    const QString id = QStringLiteral("18c%1").arg(++m_next, 13, 16, QLatin1Char('0'));
    m_messages.insert(id, Message{id, labels, internalDate, raw, payload, snippet});
    // The message has to be stored first, since record looks its labels up in m_messages.
    record(QStringLiteral("messagesAdded"), id, {});
    return id;
}

void FakeGmail::record(const QString &kind, const QString &message, const QStringList &changed)
{
    HistoryRecord r;
    r.id = ++m_historyID;
    r.kind = kind;
    r.message = message;
    // This is a copy of the labels at the time of the change, and later relabelling doesn't alter
    // it. For a message no longer in the map it would be empty, which is why remove records before
    // it deletes.
    r.messageLabels = m_messages.value(message).labels;
    r.changedLabels = changed;
    m_history.append(r);
}

// Records just what really changed. Adding STARRED and removing UNREAD on a message with INBOX and
// UNREAD writes a labelsAdded and a labelsRemoved record. Both come after both changes, so each
// shows INBOX and STARRED as the message's labels. An unknown id, or labels that change nothing,
// leave the history as it was.
void FakeGmail::relabel(const QString &id, const QStringList &add, const QStringList &remove)
{
    auto it = m_messages.find(id);
    if (it == m_messages.end())
        return;
    QStringList added;
    QStringList removed;
    for (const QString &label : add)
        if (!it->labels.contains(label)) {
            it->labels.append(label);
            added.append(label);
        }
    for (const QString &label : remove)
        if (it->labels.removeAll(label) > 0)
            removed.append(label);
    if (!added.isEmpty())
        record(QStringLiteral("labelsAdded"), id, added);
    if (!removed.isEmpty())
        record(QStringLiteral("labelsRemoved"), id, removed);
}

void FakeGmail::remove(const QString &id)
{
    if (!m_messages.contains(id))
        return;
    // Recorded while the message still exists, so the record keeps its last labels and a history
    // request filtered by label can find the deletion.
    record(QStringLiteral("messagesDeleted"), id, {});
    m_messages.remove(id);
}

QStringList FakeGmail::labelsOf(const QString &id) const { return m_messages.value(id).labels; }
QByteArray FakeGmail::rawOf(const QString &id) const { return m_messages.value(id).raw; }

QStringList FakeGmail::labelNames() const
{
    QStringList out;
    for (const Label &l : m_labels)
        out.append(l.name);
    return out;
}

QStringList FakeGmail::withMessageID(const QString &messageID) const
{
    QStringList out;
    // Reuses the search term of the q parameter, so tests and clients agree on what matches, and
    // angle brackets around the id make no difference.
    for (const Message &m : m_messages)
        if (matches(m, QStringLiteral("rfc822msgid:") + messageID))
            out.append(m.id);
    return out;
}

int FakeGmail::messageCount(const QString &label) const
{
    return int(std::count_if(m_messages.begin(), m_messages.end(),
                             [&](const Message &m) { return m.labels.contains(label); }));
}

// The answer replaces the mailbox's own for the next matching requests, as many as times says, and
// the mailbox stays untouched. A path ending in * matches by prefix. Scripts are tried in the
// order they were added, so an earlier one is used up before a later one for the same path.
void FakeGmail::script(const QByteArray &method, const QString &path, Answer answer, int times)
{
    m_scripts.append(Scripted{method, path, std::move(answer), times, false});
}

// The request is carried out and then answered with the scripted reply. With a 503 on an insert,
// the message is stored although the client is told it failed, which is how a lost reply looks
// from outside.
void FakeGmail::scriptAfterDoing(const QByteArray &method, const QString &path, Answer answer, int times)
{
    m_scripts.append(Scripted{method, path, std::move(answer), times, true});
}

FakeGmail::Answer FakeGmail::error(int status, const QString &message, const QString &reason, const QString &state)
{
    // The errors list and the status text are added just when a reason or state is given, so a
    // test can produce both the short and the detailed form.
    QJsonObject error{{"code", status}, {"message", message}};
    if (!reason.isEmpty())
        error.insert("errors", QJsonArray{QJsonObject{{"message", message}, {"domain", "usageLimits"}, {"reason", reason}}});
    if (!state.isEmpty())
        error.insert("status", state);
    return json(QJsonObject{{"error", error}}, status);
}

QList<FakeGmail::Request> FakeGmail::requests(const QByteArray &method, const QString &path) const
{
    QList<Request> out;
    for (const Request &r : m_requests) {
        const bool pathMatches = path.endsWith(QLatin1Char('*')) ? r.path.startsWith(path.chopped(1)) : r.path == path;
        if (r.method == method && pathMatches)
            out.append(r);
    }
    return out;
}

void FakeGmail::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

bool FakeGmail::handleRequest(const QHttpServerRequest &http, QTcpSocket *socket)
{
    Request request;
    switch (http.method()) {
    case QHttpServerRequest::Method::Get: request.method = "GET"; break;
    case QHttpServerRequest::Method::Post: request.method = "POST"; break;
    case QHttpServerRequest::Method::Patch: request.method = "PATCH"; break;
    case QHttpServerRequest::Method::Delete: request.method = "DELETE"; break;
    case QHttpServerRequest::Method::Put: request.method = "PUT"; break;
    default: request.method = "OTHER"; break;
    }
    // The decoded path is cut down to what follows the API prefix, so mailbox, scripts and
    // handlers share short names such as "messages" or "upload/messages". A path outside both
    // prefixes is kept whole and can still match a script or handler.
    const QString path = http.url().path(QUrl::FullyDecoded);
    const QString uploadPath = QStringLiteral("/upload") + QLatin1String(apiPath);
    request.path = path.startsWith(QLatin1String(apiPath)) ? path.mid(int(qstrlen(apiPath)))
                   : path.startsWith(uploadPath)            ? QStringLiteral("upload/") + path.mid(uploadPath.size())
                                                            : path;
    // As Google reads a query: "+" is a space.
    const QByteArray query = http.url().query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &item : query.split('&')) {
        if (item.isEmpty())
            continue;
        const qsizetype eq = item.indexOf('=');
        QByteArray name = eq < 0 ? item : item.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        // The plus signs are replaced before percent decoding, so an encoded plus survives:
        // "a+b%2Bc" becomes "a b+c".
        request.items.append({QUrl::fromPercentEncoding(name.replace('+', ' ')),
                              QUrl::fromPercentEncoding(value.replace('+', ' '))});
    }
    request.body = http.body();
    // A body that isn't a JSON object gives an empty one, so fields read from it later come out as
    // empty values.
    request.json = QJsonDocument::fromJson(request.body).object();
    for (const auto &[name, value] : http.headers()) {
        // The token starts after the 7 characters of "Bearer ". With any other scheme
        // request.token stays empty.
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0 && value.startsWith("Bearer "))
            request.token = QString::fromUtf8(value.mid(7));
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            request.contentType = value;
    }
    // Logged before it is answered, so requests() also lists those that were scripted, refused or
    // unknown.
    m_requests.append(request);

    Answer answer = dispatch(request);
    // The hook runs after the mailbox has changed and before the reply is written, so a test can
    // alter state between two requests of one client operation.
    if (answered)
        answered(request);
    QHttpServerResponse response(QByteArrayLiteral("application/json"), answer.body,
                                 QHttpServerResponse::StatusCode(answer.status));
    for (auto [name, value] : answer.headers)
        response.addHeader(std::move(name), std::move(value));
    response.write(makeResponder(http, socket));
    // True tells the server that the request has been answered; false would lead to
    // missingHandler.
    return true;
}

FakeGmail::Answer FakeGmail::dispatch(const Request &r)
{
    for (auto it = m_scripts.begin(); it != m_scripts.end(); ++it) {
        const bool pathMatches = it->path.endsWith(QLatin1Char('*')) ? r.path.startsWith(it->path.chopped(1))
                                                                     : r.path == it->path;
        if (it->method == r.method && pathMatches) {
            // Answer and flag are copied out first, because erasing the script invalidates the
            // iterator.
            Answer answer = it->answer;
            const bool done = it->done;
            // Counted down after the match, so times = 2 serves two requests and the second one
            // removes the script.
            if (--it->times <= 0)
                m_scripts.erase(it);
            // Run for its effect on the mailbox; its own answer is dropped in favour of the
            // scripted one.
            if (done)
                mailbox(r);
            return answer;
        }
    }
    return mailbox(r);
}

FakeGmail::Answer FakeGmail::mailbox(const Request &r)
{
    // Custom handlers come before the token and size checks, so they answer whatever token the
    // request carries.
    if (auto handler = m_handlers.find(r.path); handler != m_handlers.end())
        return (*handler)(r);
    // An empty acceptedTokens turns the check off, and then requests without a token pass too.
    if (!acceptedTokens.isEmpty() && !acceptedTokens.contains(r.token))
        return error(401, QStringLiteral("Request had invalid authentication credentials."), "authError",
                     "UNAUTHENTICATED");

    // The number of parts tells the routes below apart: "messages/ID" has two and
    // "messages/ID/attachments/ID" has four. Even an empty path gives one part, so first() has
    // something to return.
    const QStringList parts = r.path.split(QLatin1Char('/'));
    const bool upload = parts.first() == QLatin1String("upload");
    if (r.body.size() > (upload ? largestUpload : largestJSONBody))
        return error(413, QStringLiteral("Request payload size exceeds the limit: %1 bytes.")
                              .arg(upload ? largestUpload : largestJSONBody));
    if (upload && r.method == "POST" && (r.path == QLatin1String("upload/messages") || r.path == QLatin1String("upload/drafts"))) {
        const auto sent = uploaded(r);
        if (!sent)
            return error(400, QStringLiteral("Media type not accepted or upload malformed"));
        const bool draft = r.path == QLatin1String("upload/drafts");
        QStringList labels;
        for (const QJsonValue &v : sent->first.value("labelIds").toArray())
            labels.append(v.toString());
        // A draft gets DRAFT alone, whatever labels the metadata names, and is dated now. For a
        // message, the Date header counts just when internalDateSource=dateHeader asks for it.
        Answer stored = insertRaw(sent->second, draft ? QStringList{QStringLiteral("DRAFT")} : labels,
                                  !draft && r.item(QStringLiteral("internalDateSource")) == QLatin1String("dateHeader"));
        // A refused insert is passed on unchanged, before a draft id is taken or stored.
        if (!draft || stored.status != 200)
            return stored;
        const QJsonObject made = QJsonDocument::fromJson(stored.body).object();
        const QString id = QStringLiteral("r%1").arg(++m_next);
        m_drafts.insert(id, made.value("id").toString());
        return json(QJsonObject{{"id", id}, {"message", made}});
    }
    if (r.path == QLatin1String("profile")) {
        QJsonObject answer{{"messagesTotal", qint64(m_messages.size())}, {"historyId", QString::number(m_historyID)}};
        // Entries a test puts in profile override the computed ones, and a null removes the field:
        // historyId set to null gives an answer without a historyId.
        for (auto it = profile.begin(); it != profile.end(); ++it)
            if (it.value().isNull())
                answer.remove(it.key());
            else
                answer.insert(it.key(), it.value());
        return json(answer);
    }
    if (r.path == QLatin1String("settings/sendAs"))
        return json(QJsonObject{{"sendAs", sendAs}});
    if (r.path == QLatin1String("history") && r.method == "GET")
        return history(r);
    if (parts.first() == QLatin1String("labels"))
        return labelsRequest(r, parts.size() > 1 ? parts.at(1) : QString());
    if (r.path == QLatin1String("drafts") && r.method == "POST") {
        QJsonObject message = r.json.value("message").toObject();
        // The raw text sits inside the "message" object, so that object is handed on as if it were
        // the request's own JSON. The query isn't passed along, and the draft is therefore dated
        // now.
        Answer stored = insertMessage(Request{r.method, r.path, {}, message, {}, r.token}, {QStringLiteral("DRAFT")});
        if (stored.status != 200)
            return stored;
        const QJsonObject made = QJsonDocument::fromJson(stored.body).object();
        const QString id = QStringLiteral("r%1").arg(++m_next);
        m_drafts.insert(id, made.value("id").toString());
        return json(QJsonObject{{"id", id}, {"message", made}});
    }
    if (r.path == QLatin1String("drafts") && r.method == "GET")
        return listDrafts(r);
    if (parts.first() == QLatin1String("drafts") && parts.size() == 2 && r.method == "DELETE") {
        // Deleted for good, not into Trash.
        const auto draft = m_drafts.find(parts.at(1));
        if (draft == m_drafts.end())
            return error(404, QStringLiteral("Requested entity was not found."));
        // remove writes the deletion to the history. The draft entry goes afterwards, since its
        // value is the message's id.
        remove(draft.value());
        m_drafts.erase(draft);
        return noContent();
    }
    if (r.path == QLatin1String("messages") && r.method == "GET")
        return listMessages(r);
    if (r.path == QLatin1String("messages") && r.method == "POST") {
        QStringList labels;
        for (const QJsonValue &v : r.json.value("labelIds").toArray())
            labels.append(v.toString());
        return insertMessage(r, labels);
    }
    if (r.path == QLatin1String("messages/batchModify") && r.method == "POST")
        return batchModify(r);
    if (r.path == QLatin1String("messages/batchDelete") && r.method == "POST")
        return batchDelete(r);
    if (parts.first() == QLatin1String("messages") && parts.size() == 2 && r.method == "GET")
        return getMessage(parts.at(1), r);
    if (parts.first() == QLatin1String("messages") && parts.size() == 4 && parts.at(2) == QLatin1String("attachments")) {
        if (!m_messages.contains(parts.at(1)) || !m_attachments.contains(parts.at(3)))
            return error(404, QStringLiteral("Requested entity was not found."));
        const QByteArray bytes = m_attachments.value(parts.at(3));
        return json(QJsonObject{{"size", bytes.size()}, {"data", base64URL(bytes)}});
    }
    // Known paths with a method that no route above takes end up here as well.
    return error(404, QStringLiteral("Not Found"));
}

// All terms have to match, and an empty query matches each message. Apart from the three forms
// handled by name, a term is looked for as plain text in the raw message, headers included and
// case ignored. Other Gmail operators are not interpreted.
bool FakeGmail::matches(const Message &m, const QString &query) const
{
    for (const QString &term : query.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (term == QLatin1String("is:unread")) {
            if (!m.labels.contains(QLatin1String("UNREAD")))
                return false;
        } else if (term == QLatin1String("is:starred")) {
            if (!m.labels.contains(QLatin1String("STARRED")))
                return false;
        } else if (term.startsWith(QLatin1String("rfc822msgid:"))) {
            QString wanted = term.mid(12);
            QString have = headerValue(m.payload, QStringLiteral("Message-ID"));
            for (QString *s : {&wanted, &have})
                s->remove(QLatin1Char('<')).remove(QLatin1Char('>'));
            if (wanted != have)
                return false;
        } else if (!QString::fromUtf8(m.raw).contains(term, Qt::CaseInsensitive)) {
            return false;
        }
    }
    return true;
}

FakeGmail::Answer FakeGmail::listMessages(const Request &r)
{
    const QStringList labels = r.all(QStringLiteral("labelIds"));
    const QString query = r.item(QStringLiteral("q"));
    // Messages in Spam or Trash stay out of the listing unless the request names one of those
    // labels or sets includeSpamTrash.
    const bool spamTrash = labels.contains(QLatin1String("SPAM")) || labels.contains(QLatin1String("TRASH"))
        || r.item(QStringLiteral("includeSpamTrash")) == QLatin1String("true");
    QList<const Message *> found;
    for (const Message &m : m_messages) {
        if (!spamTrash && (m.labels.contains(QLatin1String("SPAM")) || m.labels.contains(QLatin1String("TRASH"))))
            continue;
        // Several labelIds narrow the result: a message needs each of them. With none given, the
        // test passes.
        if (!std::all_of(labels.begin(), labels.end(), [&](const QString &l) { return m.labels.contains(l); }))
            continue;
        if (!matches(m, query))
            continue;
        found.append(&m);
    }
    // Newest first. Messages with the same date keep the order in which the map gave them.
    std::stable_sort(found.begin(), found.end(),
                     [](const Message *a, const Message *b) { return a->internalDate > b->internalDate; });
    const int pageSize = std::clamp(r.item(QStringLiteral("maxResults")).toInt(), 1, 500);
    // The page token is an offset into the sorted list. With 5 found and maxResults=2, token 2
    // gives entries 2 and 3 and the next token 4; token 4 gives the last entry and no further
    // token, which ends the paging. The list is rebuilt on each request, so changes between pages
    // shift the offsets.
    const int start = r.item(QStringLiteral("pageToken")).toInt();
    QJsonArray page;
    for (int i = start; i < found.size() && i < start + pageSize; ++i)
        page.append(QJsonObject{{"id", found.at(i)->id}, {"threadId", found.at(i)->id}});
    // Counts the matches on all pages, not just those on this one.
    QJsonObject answer{{"resultSizeEstimate", found.size()}};
    // An empty page leaves the key out instead of sending an empty array, so clients have to cope
    // with its absence.
    if (!page.isEmpty())
        answer.insert("messages", page);
    if (start + pageSize < found.size())
        answer.insert("nextPageToken", QString::number(start + pageSize));
    return json(answer);
}

FakeGmail::Answer FakeGmail::listDrafts(const Request &r)
{
    const QString query = r.item(QStringLiteral("q"));
    QJsonArray found;
    for (auto it = m_drafts.constBegin(); it != m_drafts.constEnd(); ++it) {
        const auto message = m_messages.constFind(it.value());
        // Deleting a message through remove or batchDelete leaves its draft entry behind, so
        // entries whose message is gone are passed over here.
        if (message == m_messages.constEnd() || !matches(*message, query))
            continue;
        found.append(QJsonObject{{"id", it.key()}, {"message", QJsonObject{{"id", message->id}, {"threadId", message->id}}}});
    }
    // A hundred a page unless asked for up to 500.
    const int pageSize = r.item(QStringLiteral("maxResults")).isEmpty()
        ? 100
        : std::clamp(r.item(QStringLiteral("maxResults")).toInt(), 1, 500);
    const int start = r.item(QStringLiteral("pageToken")).toInt();
    QJsonArray drafts;
    for (int i = start; i < found.size() && i < start + pageSize; ++i)
        drafts.append(found.at(i));
    QJsonObject answer{{"resultSizeEstimate", found.size()}};
    if (!drafts.isEmpty())
        answer.insert("drafts", drafts);
    if (start + pageSize < found.size())
        answer.insert("nextPageToken", QString::number(start + pageSize));
    return json(answer);
}

// The part of a message common to all formats. Each message is its own thread, so threadId repeats
// the id. historyId is the mailbox's current one, not one kept for the message. The 64 bit values
// are sent as strings, as Gmail does.
QJsonObject FakeGmail::minimal(const Message &m) const
{
    return QJsonObject{{"id", m.id},
                       {"threadId", m.id},
                       {"labelIds", QJsonArray::fromStringList(m.labels)},
                       {"snippet", m.snippet},
                       {"historyId", QString::number(m_historyID)},
                       {"internalDate", QString::number(m.internalDate)},
                       {"sizeEstimate", m.raw.size()}};
}

FakeGmail::Answer FakeGmail::getMessage(const QString &id, const Request &r)
{
    const auto it = m_messages.constFind(id);
    if (it == m_messages.constEnd())
        return error(404, QStringLiteral("Requested entity was not found."));
    // Without a format the answer is "full". "minimal", or any name not handled below, gets no
    // payload.
    const QString format = r.item(QStringLiteral("format")).isEmpty() ? QStringLiteral("full") : r.item(QStringLiteral("format"));
    QJsonObject answer = minimal(*it);
    if (format == QLatin1String("raw")) {
        answer.insert("raw", QString::fromLatin1(it->raw.toBase64(QByteArray::Base64UrlEncoding)));
    } else if (format == QLatin1String("metadata")) {
        // An empty list of wanted headers means all of them. The payload built from them carries
        // no body or parts.
        const QStringList wanted = r.all(QStringLiteral("metadataHeaders"));
        QJsonArray headers;
        for (const QJsonValue &h : it->payload.value("headers").toArray()) {
            const QString name = h.toObject().value("name").toString();
            if (wanted.isEmpty() || std::any_of(wanted.begin(), wanted.end(), [&](const QString &w) {
                    return w.compare(name, Qt::CaseInsensitive) == 0;
                }))
                headers.append(h);
        }
        answer.insert("payload", QJsonObject{{"partId", ""},
                                             {"mimeType", it->payload.value("mimeType")},
                                             {"filename", ""},
                                             {"headers", headers}});
    } else if (format == QLatin1String("full")) {
        answer.insert("payload", it->payload);
    }
    return json(answer);
}

FakeGmail::Answer FakeGmail::insertMessage(const Request &r, const QStringList &labels)
{
    const QString rawText = r.json.value("raw").toString();
    if (rawText.isEmpty())
        return error(400, QStringLiteral("'raw' RFC822 payload message string or uploading message via /upload/* URL required"));
    // The message bytes come from the JSON here, while uploads deliver them directly; both end in
    // insertRaw, so labels and dates follow the same rules.
    return insertRaw(fromBase64URL(rawText), labels, r.item(QStringLiteral("internalDateSource")) == QLatin1String("dateHeader"));
}

// Splits an upload into its JSON metadata and the message bytes. A media upload is the bare
// message, so its metadata is empty and it gets no labels. nullopt stands for any malformed
// upload, which mailbox answers with 400.
std::optional<std::pair<QJsonObject, QByteArray>> FakeGmail::uploaded(const Request &r) const
{
    const QString type = r.item(QStringLiteral("uploadType"));
    if (type == QLatin1String("media")) {
        if (!r.contentType.startsWith("message/rfc822"))
            return std::nullopt;
        return std::pair{QJsonObject(), r.body};
    }
    if (type != QLatin1String("multipart") || !r.contentType.startsWith("multipart/related"))
        return std::nullopt;
    const qsizetype at = r.contentType.indexOf("boundary=");
    if (at < 0)
        return std::nullopt;
    // "boundary=" is 9 characters long. Everything after it is taken as the boundary, so it has to
    // be the last parameter of the header. Quotes around it are removed.
    QByteArray boundary = r.contentType.mid(at + 9).trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    // Two parts: the JSON metadata, then the message.
    const QByteArray delimiter = "--" + boundary;
    QList<QByteArray> parts;
    qsizetype from = r.body.indexOf(delimiter);
    while (from >= 0) {
        from += delimiter.size();
        // Two dashes right after the delimiter mark the end of the body.
        if (r.body.mid(from, 2) == "--")
            break;
        // The line break before a delimiter belongs to the delimiter, not to the part. In
        // "--b\r\nX\r\n--b--" the search starts at 3 and finds 6, so the part is the one byte at
        // 5. The next round starts at 8, the second delimiter, and sees the closing dashes. A body
        // that ends without a further delimiter is refused.
        const qsizetype next = r.body.indexOf("\r\n" + delimiter, from);
        if (next < 0)
            return std::nullopt;
        parts.append(r.body.mid(from + 2, next - from - 2));
        from = next + 2;
    }
    if (parts.size() != 2)
        return std::nullopt;
    // The part's headers are lowercased so that the type checks below ignore case. A part without
    // a blank line gives two empty arrays and fails those checks.
    const auto split = [](const QByteArray &part) {
        const qsizetype end = part.indexOf("\r\n\r\n");
        return end < 0 ? std::pair<QByteArray, QByteArray>{} : std::pair{part.left(end).toLower(), part.mid(end + 4)};
    };
    const auto [metaHead, metadata] = split(parts.at(0));
    const auto [messageHead, message] = split(parts.at(1));
    if (!metaHead.contains("application/json") || !messageHead.contains("message/rfc822"))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(metadata);
    // The message travels in the second part, so metadata that brings its own raw field is
    // refused.
    if (!document.isObject() || document.object().contains("raw"))
        return std::nullopt;
    return std::pair{document.object(), message};
}

FakeGmail::Answer FakeGmail::insertRaw(const QByteArray &raw, const QStringList &labels, bool datedByHeader)
{
    // Labels are checked before anything is stored, so a refused insert leaves no message and no
    // history record.
    for (const QString &label : labels)
        if (std::none_of(m_labels.begin(), m_labels.end(), [&](const Label &l) { return l.id == label; }))
            return error(400, QStringLiteral("Invalid label: %1").arg(label));
    const auto [headers, body] = splitRaw(raw);
    QString type = QStringLiteral("text/plain");
    qint64 date = QDateTime::currentMSecsSinceEpoch();
    for (const auto &[name, value] : headers) {
        if (name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
            type = value.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
        if (name.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0 && datedByHeader) {
            const QDateTime parsed = QDateTime::fromString(value, Qt::RFC2822Date);
            // An unreadable Date leaves the time of arrival in place.
            if (parsed.isValid())
                date = parsed.toMSecsSinceEpoch();
        }
    }
    // The body is kept as one undecoded part under the top level type, even for multipart mail, so
    // inserted messages have no parts or attachments in their payload.
    const QJsonObject payload{{"partId", ""},
                              {"mimeType", type},
                              {"filename", ""},
                              {"headers", headerArray(headers)},
                              {"body", QJsonObject{{"size", body.size()}, {"data", base64URL(body)}}}};
    const QString id = newMessage(raw, payload, labels, date, QString::fromUtf8(body.left(100)));
    const Message &m = m_messages[id];
    return json(QJsonObject{{"id", m.id}, {"threadId", m.id}, {"labelIds", QJsonArray::fromStringList(m.labels)}});
}

FakeGmail::Answer FakeGmail::batchModify(const Request &r)
{
    const QJsonArray ids = r.json.value("ids").toArray();
    // All checks come before the first change, so a refused batch changes nothing. Unknown message
    // ids are no error: relabel passes over them and the answer is still 204.
    if (ids.isEmpty())
        return error(400, QStringLiteral("No message ids"));
    if (ids.size() > 1000)
        return error(400, QStringLiteral("Too many ids"));
    QStringList add;
    QStringList remove;
    for (const QJsonValue &v : r.json.value("addLabelIds").toArray())
        add.append(v.toString());
    for (const QJsonValue &v : r.json.value("removeLabelIds").toArray())
        remove.append(v.toString());
    // SENT and DRAFT are Gmail's own to give and take: never by hand.
    for (const QString &label : add + remove)
        if (label == QLatin1String("SENT") || label == QLatin1String("DRAFT")
            || std::none_of(m_labels.begin(), m_labels.end(), [&](const Label &l) { return l.id == label; }))
            return error(400, QStringLiteral("Invalid label: %1").arg(label));
    for (const QJsonValue &id : ids)
        relabel(id.toString(), add, remove);
    return noContent();
}

FakeGmail::Answer FakeGmail::batchDelete(const Request &r)
{
    const QJsonArray ids = r.json.value("ids").toArray();
    if (ids.isEmpty() || ids.size() > 1000)
        return error(400, QStringLiteral("Between 1 and 1000 ids"));
    // Ids that don't exist, or come twice, are passed over by remove, and the batch still
    // succeeds.
    for (const QJsonValue &id : ids)
        remove(id.toString());
    return noContent();
}

QJsonObject FakeGmail::labelJson(const Label &label, bool withCounts) const
{
    QJsonObject o{{"id", label.id}, {"name", label.name}, {"type", label.type}};
    // Counting goes through all messages, so the list of labels leaves it out and answers about a
    // single label include it.
    if (withCounts) {
        o.insert("messagesTotal", messageCount(label.id));
        o.insert("messagesUnread", int(std::count_if(m_messages.begin(), m_messages.end(), [&](const Message &m) {
                     return m.labels.contains(label.id) && m.labels.contains(QLatin1String("UNREAD"));
                 })));
    }
    return o;
}

FakeGmail::Answer FakeGmail::labelsRequest(const Request &r, const QString &id)
{
    const auto label = std::find_if(m_labels.begin(), m_labels.end(), [&](const Label &l) { return l.id == id; });
    // Names clash regardless of case and system labels count too, so a new label "inbox" gets 409
    // when INBOX exists.
    const auto named = [&](const QString &name) {
        return std::any_of(m_labels.begin(), m_labels.end(),
                           [&](const Label &l) { return l.name.compare(name, Qt::CaseInsensitive) == 0; });
    };
    if (id.isEmpty() && r.method == "GET") {
        QJsonArray labels;
        for (const Label &l : m_labels)
            labels.append(labelJson(l, false));
        return json(QJsonObject{{"labels", labels}});
    }
    if (id.isEmpty() && r.method == "POST") {
        const QString name = r.json.value("name").toString();
        if (named(name))
            return error(409, QStringLiteral("Label name exists or conflicts"));
        addLabel(name);
        // addLabel appends, so the last label is the new one. The iterator found above must not be
        // used after that call, as the list may have moved.
        return json(labelJson(m_labels.constLast(), true));
    }
    // From here on the label exists, and the branches below may use the iterator.
    if (label == m_labels.end())
        return error(404, QStringLiteral("Requested entity was not found."));
    if (r.method == "GET")
        return json(labelJson(*label, true));
    if (r.method == "PATCH") {
        const QString name = r.json.value("name").toString();
        if (named(name))
            return error(409, QStringLiteral("Label name exists or conflicts"));
        label->name = name;
        return json(labelJson(*label, true));
    }
    if (r.method == "DELETE") {
        // Copied because erasing the label invalidates the iterator, and the id is still needed to
        // strip it from the messages.
        const QString gone = label->id;
        m_labels.erase(label);
        // Done directly and not through relabel, so the history gets no labelsRemoved records for
        // it.
        for (Message &m : m_messages)
            m.labels.removeAll(gone);
        return noContent();
    }
    return error(400, QStringLiteral("Bad request"));
}

FakeGmail::Answer FakeGmail::history(const Request &r)
{
    const quint64 start = r.item(QStringLiteral("startHistoryId")).toULongLong();
    // History before the floor counts as expired, and Gmail answers 404 for that, which tells a
    // client to sync in full. An absent or unreadable startHistoryId is read as 0 and gets the
    // same answer.
    if (start < m_historyFloor || start == 0)
        return error(404, QStringLiteral("Requested entity was not found."));
    const QString label = r.item(QStringLiteral("labelId"));
    QStringList kinds;
    // The query uses singular names and the records plural ones: messageAdded selects
    // messagesAdded. A name not listed here is taken as labelRemoved.
    for (const QString &type : r.all(QStringLiteral("historyTypes")))
        kinds.append(type == QLatin1String("messageAdded")     ? QStringLiteral("messagesAdded")
                     : type == QLatin1String("messageDeleted") ? QStringLiteral("messagesDeleted")
                     : type == QLatin1String("labelAdded")     ? QStringLiteral("labelsAdded")
                                                               : QStringLiteral("labelsRemoved"));
    QList<const HistoryRecord *> found;
    for (const HistoryRecord &h : m_history) {
        // The start is the last id the client has seen, so it is left out: a start of 7 gives
        // records from 8 on.
        if (h.id <= start)
            continue;
        if (!kinds.isEmpty() && !kinds.contains(h.kind))
            continue;
        // changedLabels has to be looked at too. After UNREAD is taken off a message, its label
        // list no longer holds UNREAD, and a request for that label would miss the removal.
        if (!label.isEmpty() && !h.messageLabels.contains(label) && !h.changedLabels.contains(label))
            continue;
        found.append(&h);
    }
    const int pageSize = std::clamp(r.item(QStringLiteral("maxResults")).isEmpty()
                                        ? 100
                                        : r.item(QStringLiteral("maxResults")).toInt(),
                                    1, 500);
    // An offset into the filtered records, as in listMessages. Records are in the order they were
    // written, so their ids rise from page to page.
    const int first = r.item(QStringLiteral("pageToken")).toInt();
    QJsonArray records;
    for (int i = first; i < found.size() && i < first + pageSize; ++i) {
        const HistoryRecord &h = *found.at(i);
        QJsonObject change{{"message", QJsonObject{{"id", h.message},
                                                   {"threadId", h.message},
                                                   {"labelIds", QJsonArray::fromStringList(h.messageLabels)}}}};
        if (!h.changedLabels.isEmpty())
            change.insert("labelIds", QJsonArray::fromStringList(h.changedLabels));
        // The record's kind is the key of its change, so a record has exactly one such list with
        // one message in it.
        records.append(QJsonObject{{"id", QString::number(h.id)},
                                   {"messages", QJsonArray{QJsonObject{{"id", h.message}, {"threadId", h.message}}}},
                                   {h.kind, QJsonArray{change}}});
    }
    // The mailbox's current id is sent even when nothing was found, so the client can use it as
    // its next start.
    QJsonObject answer{{"historyId", QString::number(m_historyID)}};
    if (!records.isEmpty())
        answer.insert("history", records);
    if (first + pageSize < found.size())
        answer.insert("nextPageToken", QString::number(first + pageSize));
    return json(answer);
}

} // namespace qb::test
