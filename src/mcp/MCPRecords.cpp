/*
 * Builds requests, answers and log entries and converts them to and from compact JSON, refusing
 * input that lacks a required key or holds a wrong type. Encoding goes field by field into one
 * object, while decoding parses the bytes, then reads each field through small helpers that throw
 * MCPRecordError with the key path. The action is a variant stored under a single key named after
 * its case, so its encoder and decoder must agree on both the names and the nesting. The change
 * table and mcpdate are shared by both directions. A request also tells whether it can run without
 * asking and describes itself in one line.
 */
#include "mcp/MCPRecords.h"

#include "platform/userdefaults/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>
#include <cmath>

namespace qb {

// The first text is the same for each failure; the cause, with the key path where there is one,
// travels in the detail.
MCPRecordError::MCPRecordError(const QString &detail)
    : Error(QStringLiteral("A hand-over file could not be read."), detail)
{
}

namespace mcpdate {

QString write(Date date)
{
    // Floors instead of casting so that times before 1970 also round down: -0.5 becomes -1, where
    // a plain cast would give 0.
    const qint64 secs = qint64(std::floor(date.secondsSince1970()));
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

std::optional<Date> read(const QString &text)
{
    // The pattern is checked first because the parse below sees only the first 19 characters.
    // Fractions of a second and offsets such as +02:00 are refused here.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // Drops the Z and reads the rest. Text of the right shape can still be no real date, such as
    // month 13, and then gives none.
    auto dt = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!dt.isValid())
        return std::nullopt;
    // Changes the zone but keeps the clock fields. Without this, 09:30 would be counted as local
    // time and the result would shift by the machine's offset.
    dt.setTimeZone(QTimeZone::utc());
    return Date::fromSecondsSince1970(double(dt.toSecsSinceEpoch()));
}

Date nowWhole()
{
    // Records are written to the second, so a fraction kept here would make a new record differ
    // from its own decoded copy under operator==.
    return Date::fromSecondsSince1970(std::floor(Date::now().secondsSince1970()));
}

QString newUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace mcpdate

namespace {

using Change = MCPRequest::Change;

// The one place where changes get their written names; both lookups and allChanges read it. A new
// change needs a row here and a larger array size, or rawValue returns an empty string for it.
// Note that remove is written as "delete".
const std::array<std::pair<Change, const char *>, 13> changeNames{{
    {Change::archive, "archive"}, {Change::markRead, "mark_read"}, {Change::markUnread, "mark_unread"},
    {Change::star, "star"}, {Change::unstar, "unstar"}, {Change::move, "move"}, {Change::snooze, "snooze"},
    {Change::label, "label"}, {Change::unlabel, "unlabel"}, {Change::spam, "spam"}, {Change::remove, "delete"},
    {Change::pin, "pin"}, {Change::unpin, "unpin"},
}};

// Being noreturn matters to the callers: after a failed check they go on to dereference an
// optional or use a value with no else branch.
[[noreturn]] void fail(const QString &path, const QString &what)
{
    throw MCPRecordError(what + QStringLiteral(" at ") + path);
}

// The path argument is a prefix that is either empty or already ends in a dot, so path + key reads
// like "action.draft._0.to". An absent key and an explicit null both throw, with different texts.
QJsonValue member(const QJsonObject &o, const QString &key, const QString &path)
{
    const auto v = o.value(key);
    if (v.isUndefined())
        fail(path + key, QStringLiteral("missing key"));
    if (v.isNull())
        fail(path + key, QStringLiteral("missing value"));
    return v;
}

QString reqString(const QJsonObject &o, const QString &key, const QString &path)
{
    const auto v = member(o, key, path);
    if (!v.isString())
        fail(path + key, QStringLiteral("wrong type"));
    return v.toString();
}

// An absent key and a null both mean "not set". A value of another type still throws, so a
// mistyped field is not mistaken for a missing one.
std::optional<QString> optString(const QJsonObject &o, const QString &key, const QString &path)
{
    const auto v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        fail(path + key, QStringLiteral("wrong type"));
    return v.toString();
}

bool reqBool(const QJsonObject &o, const QString &key, const QString &path)
{
    const auto v = member(o, key, path);
    if (!v.isBool())
        fail(path + key, QStringLiteral("wrong type"));
    return v.toBool();
}

// One element that is not a string rejects the whole array; an empty array is accepted. Unlike the
// keyed helpers, this takes the full path of the value, not a prefix.
QStringList stringArray(const QJsonValue &v, const QString &where)
{
    if (!v.isArray())
        fail(where, QStringLiteral("wrong type"));
    QStringList out;
    for (const auto &e : v.toArray()) {
        if (!e.isString())
            fail(where, QStringLiteral("wrong type"));
        out.append(e.toString());
    }
    return out;
}

// A value that is not a string fails in reqString as "wrong type"; a string that mcpdate::read
// refuses fails here as "bad date".
Date reqDate(const QJsonObject &o, const QString &key, const QString &path)
{
    const auto text = reqString(o, key, path);
    const auto d = mcpdate::read(text);
    if (!d)
        fail(path + key, QStringLiteral("bad date"));
    return *d;
}

// Only an absent or null value gives none. A date that is present but unreadable throws, so it
// can't silently turn into "no date".
std::optional<Date> optDate(const QJsonObject &o, const QString &key, const QString &path)
{
    const auto text = optString(o, key, path);
    if (!text)
        return std::nullopt;
    const auto d = mcpdate::read(*text);
    if (!d)
        fail(path + key, QStringLiteral("bad date"));
    return d;
}

QJsonArray toArray(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// Unset optionals leave no key at all. A set but empty files list is written as [], so decoding
// keeps it distinct from an unset one and equality survives the round trip.
QJsonObject encodeCompose(const MCPRequest::Compose &c)
{
    QJsonObject o;
    if (c.accountID)
        o[QStringLiteral("accountID")] = *c.accountID;
    o[QStringLiteral("to")] = toArray(c.to);
    o[QStringLiteral("cc")] = toArray(c.cc);
    o[QStringLiteral("subject")] = c.subject;
    o[QStringLiteral("body")] = c.body;
    if (c.replyTo)
        o[QStringLiteral("replyTo")] = *c.replyTo;
    o[QStringLiteral("replyAll")] = c.replyAll;
    if (c.files)
        o[QStringLiteral("files")] = toArray(*c.files);
    if (c.fileFolders)
        o[QStringLiteral("fileFolders")] = toArray(*c.fileFolders);
    return o;
}

// The path comes in without a final dot, so that the type failure names the object itself; the dot
// is added below for the fields inside it.
MCPRequest::Compose decodeCompose(const QJsonValue &v, const QString &path)
{
    if (!v.isObject())
        fail(path, QStringLiteral("wrong type"));
    const auto o = v.toObject();
    const QString p = path + QLatin1Char('.');
    MCPRequest::Compose c;
    c.accountID = optString(o, QStringLiteral("accountID"), p);
    c.to = stringArray(member(o, QStringLiteral("to"), p), p + QStringLiteral("to"));
    c.cc = stringArray(member(o, QStringLiteral("cc"), p), p + QStringLiteral("cc"));
    c.subject = reqString(o, QStringLiteral("subject"), p);
    c.body = reqString(o, QStringLiteral("body"), p);
    c.replyTo = optString(o, QStringLiteral("replyTo"), p);
    c.replyAll = reqBool(o, QStringLiteral("replyAll"), p);
    // Read without member() because the key may be absent or null. Only a value that is there goes
    // through the strict array check.
    const auto files = o.value(QStringLiteral("files"));
    if (!files.isUndefined() && !files.isNull())
        c.files = stringArray(files, p + QStringLiteral("files"));
    const auto folders = o.value(QStringLiteral("fileFolders"));
    if (!folders.isUndefined() && !folders.isNull())
        c.fileFolders = stringArray(folders, p + QStringLiteral("fileFolders"));
    return c;
}

// Payloads sit under a key for their position, so a draft becomes {"draft":{"_0":{...}}}. Update
// has two payloads and builds "_0" and "_1" itself.
QJsonObject wrap0(const QJsonValue &payload)
{
    QJsonObject inner;
    inner[QStringLiteral("_0")] = payload;
    return inner;
}

// Writes exactly one key into the object, which decodeAction insists on. The key names and inner
// fields here must change together with the decoder.
QJsonObject encodeAction(const MCPRequest::Action &action)
{
    QJsonObject o;
    std::visit(
        [&](const auto &a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, MCPRequest::Draft>) {
                o[QStringLiteral("draft")] = wrap0(encodeCompose(a.compose));
            } else if constexpr (std::is_same_v<T, MCPRequest::Send>) {
                o[QStringLiteral("send")] = wrap0(encodeCompose(a.compose));
            } else if constexpr (std::is_same_v<T, MCPRequest::Update>) {
                QJsonObject inner;
                inner[QStringLiteral("_0")] = toArray(a.messageIDs);
                inner[QStringLiteral("_1")] = MCPRequest::rawValue(a.change);
                o[QStringLiteral("update")] = inner;
            } else if constexpr (std::is_same_v<T, MCPRequest::Folder>) {
                QJsonObject f;
                f[QStringLiteral("kind")] = MCPRequest::rawValue(a.change.kind);
                f[QStringLiteral("accountID")] = a.change.accountID;
                if (a.change.folderID)
                    f[QStringLiteral("folderID")] = *a.change.folderID;
                if (a.change.parentID)
                    f[QStringLiteral("parentID")] = *a.change.parentID;
                if (a.change.name)
                    f[QStringLiteral("name")] = *a.change.name;
                o[QStringLiteral("folder")] = wrap0(f);
            } else if constexpr (std::is_same_v<T, MCPRequest::Note>) {
                QJsonObject n;
                if (a.write.noteID)
                    n[QStringLiteral("noteID")] = *a.write.noteID;
                n[QStringLiteral("text")] = a.write.text;
                o[QStringLiteral("note")] = wrap0(n);
            } else {
                // The event takes the last else. A new variant case without its own branch would
                // land here and fail to compile unless it had the same members as an event write.
                QJsonObject e;
                e[QStringLiteral("title")] = a.write.title;
                e[QStringLiteral("start")] = mcpdate::write(a.write.start);
                e[QStringLiteral("end")] = mcpdate::write(a.write.end);
                e[QStringLiteral("allDay")] = a.write.allDay;
                e[QStringLiteral("location")] = a.write.location;
                e[QStringLiteral("url")] = a.write.url;
                e[QStringLiteral("notes")] = a.write.notes;
                if (a.write.alert)
                    e[QStringLiteral("alert")] = *a.write.alert;
                o[QStringLiteral("event")] = wrap0(e);
            }
        },
        action);
    return o;
}

QJsonObject innerObject(const QJsonObject &action, const QString &key, const QString &path)
{
    const auto v = action.value(key);
    if (!v.isObject())
        fail(path + key, QStringLiteral("wrong type"));
    return v.toObject();
}

// Picks the case by its key, then reads its payload with a path that grows at each level, so an
// error points at the exact field. Any failure throws, so no half-read action is returned.
MCPRequest::Action decodeAction(const QJsonValue &v)
{
    const QString path = QStringLiteral("action.");
    if (!v.isObject())
        fail(QStringLiteral("action"), QStringLiteral("wrong type"));
    const auto o = v.toObject();
    // Only these names are counted, so an unknown extra key is ignored. An empty object or one
    // holding both "draft" and "send" is refused below.
    static const QStringList cases{QStringLiteral("draft"), QStringLiteral("send"), QStringLiteral("update"),
                                   QStringLiteral("folder"), QStringLiteral("note"), QStringLiteral("event")};
    QStringList present;
    for (const auto &c : cases)
        if (o.contains(c))
            present.append(c);
    if (present.size() != 1)
        throw MCPRecordError(QStringLiteral("Invalid number of keys found, expected one."));
    const QString key = present.first();
    const auto inner = innerObject(o, key, path);
    const QString ip = path + key + QLatin1Char('.');
    if (key == QLatin1String("draft"))
        return MCPRequest::Draft{decodeCompose(member(inner, QStringLiteral("_0"), ip), ip + QStringLiteral("_0"))};
    if (key == QLatin1String("send"))
        return MCPRequest::Send{decodeCompose(member(inner, QStringLiteral("_0"), ip), ip + QStringLiteral("_0"))};
    // Handled before the shared payload step because its "_0" is an array of message ids, which
    // the object check further down would refuse.
    if (key == QLatin1String("update")) {
        MCPRequest::Update u;
        u.messageIDs = stringArray(member(inner, QStringLiteral("_0"), ip), ip + QStringLiteral("_0"));
        const auto raw = reqString(inner, QStringLiteral("_1"), ip);
        const auto change = MCPRequest::changeFromRaw(raw);
        if (!change)
            fail(ip + QStringLiteral("_1"), QStringLiteral("unknown raw value"));
        u.change = *change;
        return u;
    }
    // The three cases left, folder, note and event, each hold a single object under "_0", so it is
    // unpacked once for all of them.
    const auto payload = member(inner, QStringLiteral("_0"), ip);
    if (!payload.isObject())
        fail(ip + QStringLiteral("_0"), QStringLiteral("wrong type"));
    const auto p = payload.toObject();
    // With this prefix, a folder action without its kind reports "missing key at
    // action.folder._0.kind".
    const QString pp = ip + QStringLiteral("_0.");
    if (key == QLatin1String("folder")) {
        MCPRequest::FolderChange f;
        // The names are compared by hand here, so they must stay the same as those rawValue writes
        // for FolderChange::Kind.
        const auto kind = reqString(p, QStringLiteral("kind"), pp);
        if (kind == QLatin1String("create"))
            f.kind = MCPRequest::FolderChange::Kind::create;
        else if (kind == QLatin1String("rename"))
            f.kind = MCPRequest::FolderChange::Kind::rename;
        else if (kind == QLatin1String("remove"))
            f.kind = MCPRequest::FolderChange::Kind::remove;
        else
            fail(pp + QStringLiteral("kind"), QStringLiteral("unknown raw value"));
        f.accountID = reqString(p, QStringLiteral("accountID"), pp);
        f.folderID = optString(p, QStringLiteral("folderID"), pp);
        f.parentID = optString(p, QStringLiteral("parentID"), pp);
        f.name = optString(p, QStringLiteral("name"), pp);
        return MCPRequest::Folder{f};
    }
    if (key == QLatin1String("note")) {
        MCPRequest::NoteWrite n;
        n.noteID = optString(p, QStringLiteral("noteID"), pp);
        n.text = reqString(p, QStringLiteral("text"), pp);
        return MCPRequest::Note{n};
    }
    // Only "event" can reach this point, as the other five keys have returned. A new name in the
    // cases list without its own branch above would be read as an event.
    MCPRequest::EventWrite e;
    e.title = reqString(p, QStringLiteral("title"), pp);
    e.start = reqDate(p, QStringLiteral("start"), pp);
    e.end = reqDate(p, QStringLiteral("end"), pp);
    e.allDay = reqBool(p, QStringLiteral("allDay"), pp);
    e.location = reqString(p, QStringLiteral("location"), pp);
    e.url = reqString(p, QStringLiteral("url"), pp);
    e.notes = reqString(p, QStringLiteral("notes"), pp);
    const auto alert = p.value(QStringLiteral("alert"));
    // The alert is optional but must be a number when present; whole numbers pass too, since
    // isDouble holds for any JSON number.
    if (!alert.isUndefined() && !alert.isNull()) {
        if (!alert.isDouble())
            fail(pp + QStringLiteral("alert"), QStringLiteral("wrong type"));
        e.alert = alert.toDouble();
    }
    return MCPRequest::Event{e};
}

// Bad syntax, empty input and a top-level array all end in the same error, which has no key path
// because no key has been read yet.
QJsonObject parseTop(const QByteArray &bytes)
{
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw MCPRecordError(QStringLiteral("not a JSON object"));
    return doc.object();
}

// The compact form has no raw line breaks, and those within strings are escaped, so each record
// stays on one line.
QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Only 1 takes the bare noun: "1 message", but "0 messages" and "3 messages".
QString plural(qsizetype n, const QString &noun)
{
    return QString::number(n) + QLatin1Char(' ') + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// The values follow the order of the struct's members, so moving a member means changing this
// list. The last three, folderID, until and labelID, start unset and can be filled in afterwards.
MCPRequest MCPRequest::make(QString client, Action action, QString reason)
{
    MCPRequest r{mcpdate::newUUID(), std::move(client), mcpdate::nowWhole(), std::move(action), std::move(reason),
                 std::nullopt, std::nullopt, std::nullopt};
    return r;
}

QString MCPRequest::rawValue(Change change)
{
    for (const auto &[c, name] : changeNames)
        if (c == change)
            return QString::fromLatin1(name);
    return {};
}

// The match is exact and case-sensitive: "mark_read" is found, "markRead" gives none. What to do
// with an unknown name is left to the caller; decodeAction throws.
std::optional<MCPRequest::Change> MCPRequest::changeFromRaw(const QString &raw)
{
    for (const auto &[c, name] : changeNames)
        if (raw == QLatin1String(name))
            return c;
    return std::nullopt;
}

// Built on the first call, in the order of the name table, and kept for the life of the program,
// so the reference stays valid.
const QList<MCPRequest::Change> &MCPRequest::allChanges()
{
    static const QList<Change> all = [] {
        QList<Change> l;
        for (const auto &[c, name] : changeNames)
            l.append(c);
        return l;
    }();
    return all;
}

// Keeps the order of the input and any duplicates.
QStringList MCPRequest::toolNames(const QList<Change> &changes)
{
    QStringList out;
    for (auto c : changes)
        out.append(rawValue(c));
    return out;
}

QString MCPRequest::rawValue(FolderChange::Kind kind)
{
    switch (kind) {
    case FolderChange::Kind::create: return QStringLiteral("create");
    case FolderChange::Kind::rename: return QStringLiteral("rename");
    case FolderChange::Kind::remove: return QStringLiteral("remove");
    }
    return {};
}

// For a draft, no stored setting counts as true and an empty file list counts as no files. So an
// unset setting without files gives true, while true with one file, or a stored false, gives
// false.
bool MCPRequest::isDoneAtOnce(std::optional<bool> savesDraftsWithoutAsking) const
{
    return std::visit(
        [&](const auto &a) -> bool {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Note>)
                return true;
            else if constexpr (std::is_same_v<T, Draft>)
                // Files from the computer leave it only once the user has seen them.
                return savesDraftsWithoutAsking.value_or(true) && a.compose.files.value_or(QStringList()).isEmpty();
            else if constexpr (std::is_same_v<T, Update>)
                return !needsApproval(a.change);
            else if constexpr (std::is_same_v<T, Folder>)
                return a.change.kind != FolderChange::Kind::remove;
            else
                return false;
        },
        action);
}

bool MCPRequest::isDoneAtOnce() const
{
    auto &d = UserDefaults::standard();
    // The setting is read anew on each call and not kept in the request, so the same request can
    // give another answer after the user changes it.
    d.reload();
    // Only a stored Boolean counts; anything else leaves drafts done at once.
    const auto v = d.object(QStringLiteral("mcpSavesDraftsWithoutAsking"));
    // The type is checked before toBool because QVariant would also convert a number 0 or the text
    // "false" to false, and drafts would then start to wait.
    std::optional<bool> saves;
    if (v.isValid() && v.typeId() == QMetaType::Bool)
        saves = v.toBool();
    return isDoneAtOnce(saves);
}

// Points into this request's own action, so it must not outlive the request or a new value
// assigned to action. Null for the four other cases.
const MCPRequest::Compose *MCPRequest::compose() const
{
    if (const auto *d = std::get_if<Draft>(&action))
        return &d->compose;
    if (const auto *s = std::get_if<Send>(&action))
        return &s->compose;
    return nullptr;
}

QString MCPRequest::summary() const
{
    const QString open = QStringLiteral("“"), close = QStringLiteral("”");
    return std::visit(
        [&](const auto &a) -> QString {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Draft>) {
                return QStringLiteral("save a draft ") + open + a.compose.subject + close;
            } else if constexpr (std::is_same_v<T, Send>) {
                return QStringLiteral("send ") + open + a.compose.subject + close + QStringLiteral(" to ")
                    + (a.compose.to + a.compose.cc).join(QStringLiteral(", "));
            } else if constexpr (std::is_same_v<T, Update>) {
                // The written name is turned into words by dropping its underscores: markRead on
                // three ids reads "mark read 3 messages".
                return rawValue(a.change).replace(QLatin1Char('_'), QLatin1Char(' ')) + QLatin1Char(' ')
                    + plural(a.messageIDs.size(), QStringLiteral("message"));
            } else if constexpr (std::is_same_v<T, Folder>) {
                switch (a.change.kind) {
                case FolderChange::Kind::create:
                    return QStringLiteral("make the folder ") + open + a.change.name.value_or(QString()) + close;
                case FolderChange::Kind::rename:
                    return QStringLiteral("rename a folder to ") + open + a.change.name.value_or(QString()) + close;
                case FolderChange::Kind::remove:
                    return QStringLiteral("remove a folder");
                }
                return {};
            } else if constexpr (std::is_same_v<T, Note>) {
                return a.write.noteID ? QStringLiteral("add to a note") : QStringLiteral("make a note");
            } else {
                // Shown in local time with its offset. Qt leaves the offset out of the ISO form of
                // a plain local time, hence the conversion below: 09:30 UTC on a machine at +1
                // ends in "T10:30:00+01:00".
                const auto start = QDateTime::fromSecsSinceEpoch(qint64(a.write.start.secondsSince1970()))
                                       .toLocalTime();
                return QStringLiteral("add ") + open + a.write.title + close + QStringLiteral(" to the calendar on ")
                    + start.toOffsetFromUtc(start.offsetFromUtc()).toString(Qt::ISODate);
            }
        },
        action);
}

// The reason is written even when empty because decode requires the key; the three optional fields
// appear only when set.
QByteArray MCPRequest::encode() const
{
    QJsonObject o;
    o[QStringLiteral("id")] = id;
    o[QStringLiteral("client")] = client;
    o[QStringLiteral("created")] = mcpdate::write(created);
    o[QStringLiteral("action")] = encodeAction(action);
    o[QStringLiteral("reason")] = reason;
    if (folderID)
        o[QStringLiteral("folderID")] = *folderID;
    if (until)
        o[QStringLiteral("until")] = mcpdate::write(*until);
    if (labelID)
        o[QStringLiteral("labelID")] = *labelID;
    return compact(o);
}

// Stops at the first field that fails, and ignores unknown top-level keys.
MCPRequest MCPRequest::decode(const QByteArray &bytes)
{
    const auto o = parseTop(bytes);
    const QString p;
    // Draft{} only fills the action's place until the next statement decodes the real one.
    MCPRequest r{reqString(o, QStringLiteral("id"), p), reqString(o, QStringLiteral("client"), p),
                 reqDate(o, QStringLiteral("created"), p), Draft{}, {}, {}, {}, {}};
    r.action = decodeAction(member(o, QStringLiteral("action"), p));
    r.reason = reqString(o, QStringLiteral("reason"), p);
    r.folderID = optString(o, QStringLiteral("folderID"), p);
    r.until = optDate(o, QStringLiteral("until"), p);
    r.labelID = optString(o, QStringLiteral("labelID"), p);
    return r;
}

// The id comes from the caller and is not generated, so that an answer can carry the id of the
// request it belongs to.
MCPAnswer MCPAnswer::make(QString id, Outcome outcome, QString detail)
{
    return MCPAnswer{std::move(id), outcome, std::move(detail), mcpdate::nowWhole()};
}

QString MCPAnswer::rawValue(Outcome o)
{
    switch (o) {
    case Outcome::approved: return QStringLiteral("approved");
    case Outcome::editing: return QStringLiteral("editing");
    case Outcome::rejected: return QStringLiteral("rejected");
    case Outcome::failed: return QStringLiteral("failed");
    case Outcome::expired: return QStringLiteral("expired");
    }
    return {};
}

// Compares against rawValue so the spellings live in one place. A new outcome must still be added
// to this list, or it would encode but fail to decode.
std::optional<MCPAnswer::Outcome> MCPAnswer::outcomeFromRaw(const QString &raw)
{
    for (auto o : {Outcome::approved, Outcome::editing, Outcome::rejected, Outcome::failed, Outcome::expired})
        if (rawValue(o) == raw)
            return o;
    return std::nullopt;
}

QByteArray MCPAnswer::encode() const
{
    QJsonObject o;
    o[QStringLiteral("id")] = id;
    o[QStringLiteral("outcome")] = rawValue(outcome);
    o[QStringLiteral("detail")] = detail;
    o[QStringLiteral("at")] = mcpdate::write(at);
    return compact(o);
}

MCPAnswer MCPAnswer::decode(const QByteArray &bytes)
{
    const auto o = parseTop(bytes);
    const QString p;
    MCPAnswer a;
    a.id = reqString(o, QStringLiteral("id"), p);
    // An unknown outcome throws instead of leaving the default, which is approved.
    const auto outcome = outcomeFromRaw(reqString(o, QStringLiteral("outcome"), p));
    if (!outcome)
        fail(QStringLiteral("outcome"), QStringLiteral("unknown raw value"));
    a.outcome = *outcome;
    a.detail = reqString(o, QStringLiteral("detail"), p);
    a.at = reqDate(o, QStringLiteral("at"), p);
    return a;
}

MCPLogEntry MCPLogEntry::make(QString client, QString what)
{
    return MCPLogEntry{mcpdate::newUUID(), mcpdate::nowWhole(), std::move(client), std::move(what)};
}

QByteArray MCPLogEntry::encode() const
{
    QJsonObject o;
    o[QStringLiteral("id")] = id;
    o[QStringLiteral("at")] = mcpdate::write(at);
    o[QStringLiteral("client")] = client;
    o[QStringLiteral("what")] = what;
    return compact(o);
}

// The same strict reading as for requests, with one more check: the id must parse as a UUID, which
// is the form make gives it.
MCPLogEntry MCPLogEntry::decode(const QByteArray &bytes)
{
    const auto o = parseTop(bytes);
    const QString p;
    MCPLogEntry e;
    e.id = reqString(o, QStringLiteral("id"), p);
    if (QUuid::fromString(e.id).isNull())
        fail(QStringLiteral("id"), QStringLiteral("not a UUID"));
    e.at = reqDate(o, QStringLiteral("at"), p);
    e.client = reqString(o, QStringLiteral("client"), p);
    e.what = reqString(o, QStringLiteral("what"), p);
    return e;
}

} // namespace qb
