// Messages by UID, previews, bodies from the structure and the chosen
// parts, read-ahead, list headers and attachment downloads.

#include "mail/imap/ImapMailSession.h"
#include "mail/imap/ImapSessionTurns.h"
#include "mail/imap/ImapTranslations.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/ReportText.h"
#include "platform/base/HTMLToText.h"
#include "platform/mime/MimeMessage.h"
#include "platform/mime/TransferEncoding.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

namespace qb {

using namespace imapsession;

namespace {

// A text part listed as larger than this gets no preview text. The test is strict, so 262144 bytes
// are still fetched, and a part without a listed size is fetched too.
constexpr qint64 previewPartLimit = 262144;
// The largest size that still counts as inline: 4999999 passes, 5000000 does not.
constexpr qint64 inlineImageLimit = 4999999;
// Both the size up to which an attachment is fetched in one request and the length asked for in
// each piece. A piece that comes back shorter marks the end of the part.
constexpr qint64 pieceSize = 1048576;
// What one part's answer may hold: the parts a body fetches may be large.
constexpr qint64 partAnswerLimit = 64ll * 1024 * 1024;

// Spots markup by its tags, so that HTML sent under a plain text type can be flattened. The word
// boundary keeps "<p" from matching "<pre", and text such as "a < b" does not match. The
// expression is built once, on first use.
const QRegularExpression &htmlTest()
{
    static const QRegularExpression re(
        QStringLiteral("<(div|br|p|span|table|html|body|!--)\\b|</(div|p|span|table|html|body)>"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The type is matched by its start. A part without a disposition counts as body text; only an
// explicit "attachment", in any letter case, rules a text part out.
bool isTextPart(const mime::MimePart &p)
{
    const QString type = p.mimeType.toLower();
    if (!type.startsWith(u"text/plain") && !type.startsWith(u"text/html"))
        return false;
    return p.disposition.value_or(QString()).compare(QLatin1String("attachment"), Qt::CaseInsensitive) != 0;
}

// The content id is required, since HTML refers to its embedded images by it. An image without a
// listed size is let through.
bool isInlineImage(const mime::MimePart &p)
{
    return p.contentId && p.mimeType.toLower().startsWith(u"image/") && (!p.size || *p.size <= inlineImageLimit);
}

QList<mime::MimePart> textPartsOf(const QList<mime::MimePart> &parts)
{
    QList<mime::MimePart> out;
    for (const auto &p : parts)
        if (isTextPart(p))
            out.append(p);
    return out;
}

QList<mime::MimePart> inlineImagesOf(const QList<mime::MimePart> &parts)
{
    QList<mime::MimePart> out;
    for (const auto &p : parts)
        if (isInlineImage(p))
            out.append(p);
    return out;
}

// Text parts, report parts, inline images; each group in structure order.
QList<mime::MimePart> chosenParts(const QList<mime::MimePart> &parts, std::optional<qint64> limit)
{
    const mime::MimeMessage structure = mime::MimeMessage::fromParts(parts);
    // The three lists are joined as they are, so a part that two of them pick stands here twice.
    // fetchBodies and fetchBodyParts drop such repeats before asking the server.
    QList<mime::MimePart> chosen = textPartsOf(parts) + reportParts(structure) + inlineImagesOf(parts);
    // With a limit of 100000, a part of 100000 bytes stays and one of 100001 goes. A part without
    // a listed size stays unless the limit is negative, so a negative limit leaves nothing chosen.
    if (limit)
        chosen.removeIf([&](const mime::MimePart &p) { return p.size ? *p.size > *limit : *limit < 0; });
    return chosen;
}

// Matches bytes to parts by section text. A part with no entry in the data keeps whatever it held,
// so parts that were never asked for stay in the list without new bytes.
void fillData(QList<mime::MimePart> &parts, const ImapMailService::FetchedParts &data)
{
    for (auto &p : parts) {
        const auto it = data.constFind(mime::sectionText(p.section));
        if (it != data.cend())
            p.data = *it;
    }
}

qint64 byteTotal(const QHash<quint32, imap::ImapConnection::PartData> &answers)
{
    qint64 total = 0;
    for (const auto &list : answers)
        for (const auto &[section, bytes] : list)
            total += bytes.size();
    return total;
}

// Takes nanoseconds: 1500000000 gives "1.500s".
QString seconds(qint64 ns) { return QString::number(double(ns) / 1e9, 'f', 3) + QLatin1Char('s'); }

// Undoes a part's transfer encoding; base64 leniently, so that text missing
// its padding or holding stray characters still gives its data.
QByteArray decodedPart(const QByteArray &bytes, const std::optional<QString> &encoding)
{
    // Anything but base64 goes to the general decoder; a part that names no encoding is passed on
    // with an empty name.
    if (!encoding || encoding->compare(QLatin1String("base64"), Qt::CaseInsensitive) != 0)
        return mime::decodeTransfer(bytes, encoding.value_or(QString()).toLatin1());
    // The strict pass fails on any character outside the alphabet, line breaks included, so base64
    // wrapped into lines takes the lenient path below.
    auto strict = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
    if (strict)
        return *strict;
    QByteArray alphabet;
    alphabet.reserve(bytes.size());
    // Padding signs are dropped along with the stray characters, since one in the middle would end
    // the data early. The right number is put back at the end.
    for (char c : bytes)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            alphabet.append(c);
    // "SGk" has three characters, gets one "=" and decodes to "Hi". A count of one past a multiple
    // of four needs three signs, which is not valid base64, so the decoding below fails.
    while (alphabet.size() % 4 != 0)
        alphabet.append('=');
    auto lenient = QByteArray::fromBase64Encoding(alphabet, QByteArray::AbortOnBase64DecodingErrors);
    // If even the cleaned text does not decode, the caller gets the bytes as they came instead of
    // an empty result.
    return lenient ? *lenient : bytes;
}

} // namespace

// What fetchBodyParts hands to bodyBody: enough to build the body, and to tell a message without
// text from one whose text did not arrive.
struct ImapMailSession::FetchedBody {
    mime::MimeMessage message;
    QList<mime::MimePart> images;
    // The fetched bytes by section text, the same key that fillData looks up.
    ImapMailService::FetchedParts data;
    // Counts the text parts the structure lists, whether or not bytes came for them. bodyBody
    // compares this with a blank message to decide on a second try.
    qsizetype textParts = 0;
};

// ---------------------------------------------------------------- messages and previews

QCoro::Task<QList<RemoteMessage>> ImapMailSession::messages(UIDs uids, QString folder)
{
    // Holds the session for as long as the coroutine is suspended. The lambda below captures a
    // bare this, which would dangle if the last outside owner let go during the wait.
    auto self = shared_from_this();
    // An empty request is answered at once, without going through perform.
    if (uids.isEmpty())
        co_return QList<RemoteMessage>{};
    BackgroundBody<QList<RemoteMessage>> body = [this, uids, folder](Conn c) { return messagesBody(uids, folder, c); };
    co_return co_await perform<QList<RemoteMessage>>(false, QStringLiteral("messages(uids:in:)"), body);
}

QCoro::Task<QList<RemoteMessage>> ImapMailSession::messagesBody(UIDs uids, QString folder, Conn connection)
{
    auto self = shared_from_this();
    // UIDs mean something only within the selected folder, so the selection has to come before the
    // listing on the same connection.
    co_await selectIfNeeded(folder, uids, connection);
    co_return co_await listUIDs(uids, folder, connection);
}

QCoro::Task<std::map<MailSession::UID, RemotePreview>> ImapMailSession::previews(UIDs uids, QString folder)
{
    auto self = shared_from_this();
    if (uids.isEmpty())
        co_return std::map<UID, RemotePreview>{};
    BackgroundBody<std::map<UID, RemotePreview>> body = [this, uids, folder](Conn c) {
        return previewsBody(uids, folder, c);
    };
    co_return co_await perform<std::map<UID, RemotePreview>>(false, QStringLiteral("previews(uids:in:)"), body);
}

// Works in two rounds: the structures of all messages in batches, then one text part for each
// message that has a suitable one, all in a single fetchPartsOnce call. A message whose text
// cannot be had still gets an entry, with its attachment flag and no text.
QCoro::Task<std::map<MailSession::UID, RemotePreview>> ImapMailSession::previewsBody(UIDs uids, QString folder,
                                                                                      Conn connection)
{
    auto self = shared_from_this();
    QElapsedTimer timer;
    timer.start();
    co_await selectIfNeeded(folder, uids, connection);
    imap::ImapFetchRequest structure;
    structure.bodyStructure = true;
    // The message's size bounds what its parts' answers may announce.
    structure.size = true;
    structure.timeout = m_limits.infoFetch;
    Fetched fetched = co_await fetchInBatches(Numbers::uids, uids, structure, folder, connection);
    std::map<UID, RemotePreview> out;
    // A UID whose structure could not be fetched gets an empty preview, so it appears in the
    // result instead of missing from it.
    for (quint32 uid : fetched.failed)
        out[uid] = RemotePreview{};
    QList<std::pair<quint32, QString>> pairs;
    QHash<quint32, mime::MimePart> chosen;
    QHash<quint32, quint64> sizes;
    for (const auto &r : fetched.records) {
        // Without a UID the record cannot be tied to a requested message.
        if (!r.uid)
            continue;
        if (r.size)
            sizes.insert(*r.uid, *r.size);
        RemotePreview preview;
        // The two branches differ in kind, so the expression makes a temporary copy; binding it to
        // a const reference keeps that copy alive for the rest of the loop body.
        const auto &parts = r.bodyStructure ? *r.bodyStructure : std::vector<imap::ImapBodyPart>{};
        // Multipart containers are passed over, so only leaf parts can set the flag.
        preview.hasAttachments = std::any_of(parts.cbegin(), parts.cend(), [](const imap::ImapBodyPart &p) {
            return !p.isMultipart() && p.isAttachment();
        });
        // Stored before a text part is looked for, because the early exits below would otherwise
        // lose the message and its attachment flag.
        out[*r.uid] = preview;
        const QList<mime::MimePart> texts = textPartsOf(imap::toMimeParts(parts));
        if (texts.isEmpty())
            continue;
        // Plain text wins over HTML whatever their order: with HTML as section 1 and plain text as
        // section 2, section 2 is taken. Without any plain text the first HTML part serves.
        const auto plain = std::find_if(texts.cbegin(), texts.cend(), [](const mime::MimePart &p) {
            return p.mimeType.toLower().startsWith(u"text/plain");
        });
        const mime::MimePart part = plain != texts.cend() ? *plain : texts.first();
        // Only the chosen part is measured. When the plain text is too large, a smaller HTML part
        // is not tried in its place.
        if (part.size && *part.size > previewPartLimit)
            continue;
        chosen.insert(*r.uid, part);
        pairs.append({*r.uid, mime::sectionText(part.section)});
    }
    if (!pairs.isEmpty()) {
        // The last argument asks for the parts to be kept, so that opening a message after its
        // preview need not fetch the same text again.
        const auto answers = co_await fetchPartsOnce(pairs, sizes, connection, true);
        for (auto it = chosen.begin(); it != chosen.end(); ++it) {
            const QString section = mime::sectionText(it->section);
            const auto answer = answers.constFind(it.key());
            if (answer == answers.cend())
                continue;
            // An answer may hold several sections; the first with the chosen section's name is
            // used and ends the search.
            for (const auto &[s, bytes] : *answer) {
                if (s != section)
                    continue;
                mime::MimePart part = it.value();
                part.data = bytes;
                QString text = part.decodedText();
                // The content is tested as well as the type: a text/plain part holding
                // "<div>Hi</div>" is flattened too, so its tags do not show up in the snippet.
                if (part.mimeType.toLower().startsWith(u"text/html") || htmlTest().match(text).hasMatch())
                    text = flatTextFromHTML(text);
                out[it.key()].text = snippetFromBody(text);
                break;
            }
        }
    }
    qCDebug(lcMail).noquote() << QStringLiteral("previews: %1 in %2 took %3")
                                     .arg(uids.size())
                                     .arg(privText(folder), seconds(timer.nsecsElapsed()));
    co_return out;
}

// ---------------------------------------------------------------- parts asked once

namespace {

// What previews' kept parts may hold in all; past it the oldest go.
constexpr qint64 previewPartsBound = 8ll * 1024 * 1024;

// The validity belongs in the key because a server may give old UIDs to other messages once it
// changes. Folder INBOX, validity 7, UID 42 and section 1 give those four values in that order,
// one to a line.
QString partKey(const QString &folder, quint32 validity, quint32 uid, const QString &section)
{
    return folder + QLatin1Char('\n') + QString::number(validity) + QLatin1Char('\n') + QString::number(uid)
           + QLatin1Char('\n') + section;
}

} // namespace

// Tells which folder and validity a connection has selected, for use in part keys. It gives
// nothing for a connection that is neither the background one nor the live server's main one, or
// while the validity is 0; fetchPartsOnce then neither reads nor fills the kept parts.
std::optional<std::pair<QString, quint32>> ImapMailSession::selectedOn(const Conn &connection) const
{
    if (connection && connection == m_background && m_backgroundFolder && m_backgroundValidity != 0)
        return std::pair<QString, quint32>{*m_backgroundFolder, m_backgroundValidity};
    if (connection && m_liveServer && connection == m_liveServer->main() && m_selectedFolder && m_selectedValidity != 0)
        return std::pair<QString, quint32>{*m_selectedFolder, m_selectedValidity};
    return std::nullopt;
}

// Serves parts from those kept by earlier previews and asks the server only for the rest, in one
// request. Previews pass keeps as true and leave the parts for later; bodies pass false and remove
// what they use. The kept parts, their order and their byte total must change together, or the
// bound on memory no longer holds.
QCoro::Task<QHash<quint32, imap::ImapConnection::PartData>> ImapMailSession::fetchPartsOnce(
    QList<std::pair<quint32, QString>> pairs, QHash<quint32, quint64> sizes, Conn connection, bool keeps)
{
    auto self = shared_from_this();
    // Read once, before the wait, and used for both looking up and storing, so the keys of one
    // call agree even if the selection changes meanwhile.
    const auto place = selectedOn(connection);
    QHash<quint32, imap::ImapConnection::PartData> out;
    QList<std::pair<quint32, QString>> asking;
    for (const auto &pair : std::as_const(pairs)) {
        const auto kept = place ? m_previewParts.find(partKey(place->first, place->second, pair.first, pair.second))
                                : m_previewParts.end();
        // Also the way taken when the place is unknown: every pair is then asked for.
        if (kept == m_previewParts.end()) {
            asking.append(pair);
            continue;
        }
        out[pair.first].append({pair.second, *kept});
        // A preview asking again keeps it for the body; a body takes it.
        if (!keeps) {
            // The size has to be subtracted before the erase, which makes the iterator invalid.
            // The key stays behind in the order list.
            m_previewPartsBytes -= kept->size();
            m_previewParts.erase(kept);
        }
    }
    // When every part was kept, no request is sent at all.
    if (!asking.isEmpty()) {
        const auto answers = co_await connection->fetchParts(asking, std::nullopt, {}, partAnswerLimit, sizes);
        // Only bytes that came from the server are counted; kept parts were counted when they were
        // first fetched.
        if (m_usage)
            m_usage->count(QStringLiteral("bytes"), byteTotal(answers));
        for (auto it = answers.cbegin(); it != answers.cend(); ++it)
            for (const auto &[section, bytes] : it.value()) {
                out[it.key()].append({section, bytes});
                if (!keeps || !place)
                    continue;
                const QString key = partKey(place->first, place->second, it.key(), section);
                // Another call may have stored the same part during the wait above. Inserting it
                // again would add its size to the total twice.
                if (m_previewParts.contains(key))
                    continue;
                m_previewParts.insert(key, bytes);
                // Keys are listed oldest first and can outlive their parts, since a body erases
                // only the part. The sweep at the end bounds this: with 10 parts kept, it runs
                // once the list holds more than 104 keys.
                m_previewPartsOrder.push_back(key);
                m_previewPartsBytes += bytes.size();
            }
        // Drops from the front until the total fits. A key with no part left frees nothing and the
        // loop goes on. The result already has its own entry for each part, so dropping one here
        // does not take it from the caller.
        while (m_previewPartsBytes > previewPartsBound && !m_previewPartsOrder.empty()) {
            const auto oldest = m_previewParts.find(m_previewPartsOrder.front());
            m_previewPartsOrder.pop_front();
            if (oldest != m_previewParts.end()) {
                m_previewPartsBytes -= oldest->size();
                m_previewParts.erase(oldest);
            }
        }
    }
    // The order's keys of parts a body took already go with the oldest.
    if (m_previewPartsOrder.size() > 4 * std::size_t(m_previewParts.size()) + 64)
        std::erase_if(m_previewPartsOrder, [this](const QString &key) { return !m_previewParts.contains(key); });
    co_return out;
}

// ---------------------------------------------------------------- bodies

QCoro::Task<std::map<MailSession::UID, RemoteBody>> ImapMailSession::fetchBodies(
    std::vector<imap::ImapMessageInfo> infos, Conn fetcher, std::optional<qint64> partLimit)
{
    // Builds bodies for many messages from structures already fetched, with one request for all
    // their parts. The caller must have the right folder selected on the fetcher, as nothing is
    // selected here.
    auto self = shared_from_this();
    QList<std::pair<quint32, QString>> pairs;
    // Keeps a section that was chosen twice from being asked for twice. A set keeps the test
    // cheap, as the pairs of all messages gather in one list.
    QSet<std::pair<quint32, QString>> asked;
    QHash<quint32, QList<mime::MimePart>> structures;
    QHash<quint32, quint64> sizes;
    for (const auto &info : infos) {
        if (!info.uid)
            continue;
        if (info.size)
            sizes.insert(*info.uid, *info.size);
        // A message without a structure becomes an empty part list. It still gets an entry in the
        // result, built from no parts.
        QList<mime::MimePart> parts = imap::toMimeParts(info.bodyStructure.value_or(std::vector<imap::ImapBodyPart>{}));
        for (const auto &p : chosenParts(parts, partLimit)) {
            const std::pair<quint32, QString> pair{*info.uid, mime::sectionText(p.section)};
            if (!asked.contains(pair)) {
                asked.insert(pair);
                pairs.append(pair);
            }
        }
        // The whole list is stored, not just the chosen parts, so that the message built later
        // keeps its full structure. The move comes last because the loop above still reads the
        // list.
        structures.insert(*info.uid, std::move(parts));
    }
    QHash<quint32, imap::ImapConnection::PartData> answers;
    if (!pairs.isEmpty()) {
        answers = co_await fetchPartsOnce(pairs, sizes, fetcher, false);
    }
    std::map<UID, RemoteBody> out;
    // Goes by the structures, not the answers, so a message whose parts did not come is still in
    // the result, without their bytes.
    for (auto it = structures.begin(); it != structures.end(); ++it) {
        ImapMailService::FetchedParts data;
        if (const auto a = answers.constFind(it.key()); a != answers.cend())
            ImapMailService::collectParts(data, *a);
        QList<mime::MimePart> parts = it.value();
        // The bytes go in before the message and the image list are made, as both are built from
        // these parts.
        fillData(parts, data);
        const mime::MimeMessage message = mime::MimeMessage::fromParts(parts);
        out[it.key()] = ImapMailService::remoteBody(message, inlineImagesOf(parts), data);
    }
    co_return out;
}

// Fetches one message's structure, then its text, report and inline image parts. It neither
// selects the folder nor retries; bodyBody does both around it.
QCoro::Task<ImapMailSession::FetchedBody> ImapMailSession::fetchBodyParts(UID uid, Conn fetcher)
{
    auto self = shared_from_this();
    imap::ImapFetchRequest q;
    q.envelope = true;
    q.bodyStructure = true;
    q.size = true;
    q.timeout = m_limits.infoFetch;
    const QList<quint32> one{uid};
    const auto infos = co_await fetcher->fetch(imap::MessageIdentifierSet::uids(one), q);
    // Looks the message up by UID instead of taking the first record, since an IMAP server may
    // also send data about other messages unasked.
    const auto info = std::find_if(infos.cbegin(), infos.cend(), [uid](const auto &i) { return i.uid == uid; });
    if (info == infos.cend())
        throw MailServiceError::messageNotFound();
    QList<mime::MimePart> parts = imap::toMimeParts(info->bodyStructure.value_or(std::vector<imap::ImapBodyPart>{}));
    QList<std::pair<quint32, QString>> pairs;
    // No limit is given here, so text of any listed size is asked for. Images are still held to
    // the inline limit.
    for (const auto &p : chosenParts(parts, std::nullopt)) {
        const std::pair<quint32, QString> pair{uid, mime::sectionText(p.section)};
        if (!pairs.contains(pair))
            pairs.append(pair);
    }
    FetchedBody out;
    if (!pairs.isEmpty()) {
        QHash<quint32, quint64> sizes;
        if (info->size)
            sizes.insert(uid, *info->size);
        const auto answers = co_await fetchPartsOnce(pairs, sizes, fetcher, false);
        // No answer for the UID is not an error here: the data stays empty, and bodyBody sees
        // listed text parts beside a blank message.
        if (const auto a = answers.constFind(uid); a != answers.cend())
            ImapMailService::collectParts(out.data, *a);
    }
    fillData(parts, out.data);
    out.textParts = textPartsOf(parts).size();
    out.images = inlineImagesOf(parts);
    out.message = mime::MimeMessage::fromParts(parts);
    co_return out;
}

// The fallback when the structure is of no use: fetches the full source and parses it locally. A
// message that does not come and one that cannot be parsed both give no value, leaving the choice
// of error to the caller.
QCoro::Task<std::optional<RemoteBody>> ImapMailSession::bodyFromWholeMessage(UID uid, Conn fetcher)
{
    auto self = shared_from_this();
    const std::optional<QByteArray> source = co_await fetcher->fetchRaw(uid);
    if (!source)
        co_return std::nullopt;
    const auto message = mime::MimeMessage::parse(*source);
    if (!message)
        co_return std::nullopt;
    QList<mime::MimePart> images;
    ImapMailService::FetchedParts data;
    for (const auto &p : message->parts) {
        if (!p.data)
            continue;
        const QString section = mime::sectionText(p.section);
        // The first part with a given section keeps its place; a later one of the same name does
        // not replace it.
        if (!data.contains(section))
            data.insert(section, *p.data);
        // With no listed size the actual byte count is held to the limit, as the bytes are at hand
        // here.
        const qint64 size = p.size.value_or(p.data->size());
        if (p.contentId && p.mimeType.toLower().startsWith(u"image/") && size <= inlineImageLimit)
            images.append(p);
    }
    co_return ImapMailService::remoteBody(*message, images, data);
}

QCoro::Task<RemoteBody> ImapMailSession::body(UID uid, QString folder)
{
    auto self = shared_from_this();
    // Taken before the turn is asked for, so that the log can tell the time spent waiting from the
    // time spent fetching.
    const auto asked = MonotonicClock::now();
    MainBody<RemoteBody> body = [this, uid, folder, asked](Server s) { return bodyBody(uid, folder, asked, s); };
    co_return co_await performOnMain<RemoteBody>(QStringLiteral("body(uid:in:)"), true, 0, false, body);
}

// Reads one body with up to three attempts at getting something: by structure, by structure again
// if listed text came back blank, and from the whole source if the result is still empty. A
// structure that cannot be decoded goes straight to the whole source on a fresh connection.
QCoro::Task<RemoteBody> ImapMailSession::bodyBody(UID uid, QString folder, MonotonicClock::time_point asked,
                                                  Server server)
{
    auto self = shared_from_this();
    const auto started = MonotonicClock::now();
    const QList<quint32> one{uid};
    co_await selectIfNeededOnMain(folder, one, server);
    const Conn fetcher = server->main();
    FetchedBody fetched;
    std::exception_ptr error;
    // C++ does not allow co_await inside a catch block, so the error is stored and dealt with
    // after it.
    try {
        fetched = co_await fetchBodyParts(uid, fetcher);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Only a decoder error leads to the whole message. Other errors, such as the message not
        // being found, go on to the caller unchanged.
        if (!errorMatches(error, [](const std::exception &e) { return isIMAPDecoderError(e); }))
            std::rethrow_exception(error);
        qCCritical(lcMail).noquote()
            << QStringLiteral("body: %1 %2: a structure the library could not read (%3); reading the whole message")
                   .arg(privText(folder))
                   .arg(uid)
                   .arg(logText(error));
        // The answer that could not be read may have left the stream out of step.
        fetcher->disconnectFromServer();
        co_await fetcher->reconnect();
        // A new IMAP connection starts with no folder selected, so this has to come after the
        // reconnect and before the source is asked for.
        co_await selectOnMain(folder, server);
        const std::optional<RemoteBody> whole = co_await bodyFromWholeMessage(uid, fetcher);
        // The caller gets the decoder error that started this, as it says more than a plain
        // missing body would.
        if (!whole)
            std::rethrow_exception(error);
        co_return *whole;
    }
    // The count matters: a message that lists no text parts is rightly blank and is not asked for
    // again.
    if (fetched.textParts > 0 && ImapMailService::isBodyBlank(fetched.message)) {
        qCCritical(lcMail).noquote()
            << QStringLiteral("body: %1 %2 listed %3 body parts but they came back empty; asking again")
                   .arg(privText(folder))
                   .arg(uid)
                   .arg(fetched.textParts);
        co_await selectOnMain(folder, server);
        // Tried once more only. If this answer is blank too, the check on the finished body below
        // decides what happens.
        fetched = co_await fetchBodyParts(uid, fetcher);
    }
    RemoteBody result = ImapMailService::remoteBody(fetched.message, fetched.images, fetched.data);
    if (ImapMailService::isEmptyBody(result)) {
        std::optional<RemoteBody> whole;
        // Nothing is raised if this attempt fails, since a result already exists; the body made
        // from the structure is then returned as it is.
        try {
            whole = co_await bodyFromWholeMessage(uid, fetcher);
        } catch (...) {
        }
        // The whole message replaces the result only if it has something to show.
        if (whole && !ImapMailService::isEmptyBody(*whole)) {
            qCInfo(lcMail).noquote() << QStringLiteral("body: %1 %2: nothing came by its structure; read from the "
                                                       "whole message")
                                            .arg(privText(folder))
                                            .arg(uid);
            result = *whole;
        }
    }
    const auto now = MonotonicClock::now();
    qCInfo(lcMail).noquote() << QStringLiteral("body: waited %1, %2 parts took %3")
                                    .arg(seconds((started - asked).count()))
                                    .arg(fetched.textParts + fetched.images.size())
                                    .arg(seconds((now - started).count()));
    co_return result;
}

QCoro::Task<std::map<MailSession::UID, RemoteBody>> ImapMailSession::bodies(UIDs uids, QString folder)
{
    auto self = shared_from_this();
    if (uids.isEmpty())
        co_return std::map<UID, RemoteBody>{};
    const auto asked = MonotonicClock::now();
    MainBody<std::map<UID, RemoteBody>> body = [this, uids, folder, asked](Server s) {
        return bodiesBody(uids, folder, asked, s);
    };
    co_return co_await performOnMain<std::map<UID, RemoteBody>>(QStringLiteral("bodies(uids:in:)"), true, 0, false,
                                                                body);
}

// Fetches all structures in one request and all parts in another on the main connection. Unlike
// bodyBody it has no retry and no whole-message fallback, and a UID the server does not report is
// left out of the map instead of raising an error.
QCoro::Task<std::map<MailSession::UID, RemoteBody>> ImapMailSession::bodiesBody(UIDs uids, QString folder,
                                                                                 MonotonicClock::time_point asked,
                                                                                 Server server)
{
    auto self = shared_from_this();
    const auto started = MonotonicClock::now();
    co_await selectIfNeededOnMain(folder, uids, server);
    imap::ImapFetchRequest q;
    q.envelope = true;
    q.bodyStructure = true;
    q.size = true;
    q.timeout = m_limits.infoFetch;
    auto infos = co_await server->main()->fetch(imap::MessageIdentifierSet::uids(uids), q);
    auto out = co_await fetchBodies(std::move(infos), server->main(), std::nullopt);
    qCInfo(lcMail).noquote() << QStringLiteral("bodies: waited %1, %2 of %3 took %4")
                                    .arg(seconds((started - asked).count()))
                                    .arg(out.size())
                                    .arg(uids.size())
                                    .arg(seconds((MonotonicClock::now() - started).count()));
    co_return out;
}

QCoro::Task<std::map<MailSession::UID, RemoteBody>> ImapMailSession::prefetchBodies(UIDs uids, QString folder,
                                                                                     qint64 partLimit)
{
    auto self = shared_from_this();
    if (uids.isEmpty())
        co_return std::map<UID, RemoteBody>{};
    BackgroundBody<std::map<UID, RemoteBody>> body = [this, uids, folder, partLimit](Conn c) {
        return prefetchBody(uids, folder, partLimit, c);
    };
    co_return co_await perform<std::map<UID, RemoteBody>>(false, QStringLiteral("prefetchBodies(uids:in:partLimit:)"),
                                                          body);
}

// The background counterpart of bodiesBody, fetching structures in batches and leaving out parts
// over the limit. With a limit of 200000, a text part of 300000 bytes is not asked for while the
// message's smaller parts are.
QCoro::Task<std::map<MailSession::UID, RemoteBody>> ImapMailSession::prefetchBody(UIDs uids, QString folder,
                                                                                   qint64 partLimit, Conn connection)
{
    auto self = shared_from_this();
    QElapsedTimer timer;
    timer.start();
    co_await selectIfNeeded(folder, uids, connection);
    imap::ImapFetchRequest q;
    q.envelope = true;
    q.bodyStructure = true;
    q.size = true;
    q.timeout = m_limits.infoFetch;
    Fetched fetched = co_await fetchInBatches(Numbers::uids, uids, q, folder, connection);
    // Only the records are used; a UID whose batch failed simply has no entry, where previewsBody
    // would give it an empty one.
    auto out = co_await fetchBodies(std::move(fetched.records), connection, partLimit);
    qCDebug(lcMail).noquote() << QStringLiteral("read ahead: %1 of %2 in %3 took %4")
                                     .arg(out.size())
                                     .arg(uids.size())
                                     .arg(privText(folder), seconds(timer.nsecsElapsed()));
    co_return out;
}

// ---------------------------------------------------------------- list headers

QCoro::Task<std::map<MailSession::UID, ListHeaders>> ImapMailSession::listHeaders(UIDs uids, QString folder)
{
    auto self = shared_from_this();
    if (uids.isEmpty())
        co_return std::map<UID, ListHeaders>{};
    BackgroundBody<std::map<UID, ListHeaders>> body = [this, uids, folder](Conn c) {
        return listHeadersBody(uids, folder, c);
    };
    co_return co_await perform<std::map<UID, ListHeaders>>(false, QStringLiteral("listHeaders(uids:in:)"), body);
}

QCoro::Task<std::map<MailSession::UID, ListHeaders>> ImapMailSession::listHeadersBody(UIDs uids, QString folder,
                                                                                       Conn connection)
{
    auto self = shared_from_this();
    co_await selectIfNeeded(folder, uids, connection);
    imap::ImapFetchRequest q;
    // Only the named header fields are requested, so no structure or body text has to be sent.
    q.headerFields = listHeaderNames();
    q.timeout = m_limits.infoFetch;
    const auto infos = co_await connection->fetch(imap::MessageIdentifierSet::uids(uids), q);
    std::map<UID, ListHeaders> out;
    // Records without a UID are skipped, and a UID the server does not report has no entry in the
    // result.
    for (const auto &info : infos)
        if (info.uid)
            out[*info.uid] = listHeaderFields(fetchedHeaderFields(info));
    co_return out;
}

// ---------------------------------------------------------------- attachments

QCoro::Task<QByteArray> ImapMailSession::attachment(MailAttachment attachment, UID uid, QString folder)
{
    // Made in its own statement because the size must be read before the attachment is moved from
    // on the next line.
    auto download = std::make_shared<AttachmentDownload>(attachment.size);
    // The parameter hides the method of the same name, so the overload has to be called through
    // this.
    return this->attachment(std::move(attachment), uid, std::move(folder), std::move(download));
}

// Downloads a large attachment piece by piece into an object the caller may hold. What it has
// received sets the next offset, so passing the same object again continues where an earlier call
// stopped.
QCoro::Task<QByteArray> ImapMailSession::attachment(MailAttachment attachment, UID uid, QString folder,
                                                    std::shared_ptr<AttachmentDownload> into)
{
    auto self = shared_from_this();
    const QString name = QStringLiteral("attachment(_:uid:in:into:)");
    // Small parts, and those without a known size, come in one request; the download object is not
    // touched on this path.
    if (!attachment.size || *attachment.size <= pieceSize) {
        MainBody<QByteArray> whole = [this, attachment, uid, folder](Server s) {
            return attachmentWhole(attachment, uid, folder, s);
        };
        co_return co_await performOnMain<QByteArray>(name, true, 0, false, whole);
    }
    if (!into)
        into = std::make_shared<AttachmentDownload>(attachment.size);
    // The size the structure gave bounds what a server can make us take.
    const qint64 bound = into->expected().value_or(*attachment.size);
    while (true) {
        // Read anew in each round, and counted in bytes as transferred, because nothing is decoded
        // until the end.
        const quint64 offset = quint64(into->received());
        MainBody<QByteArray> piece = [this, attachment, uid, folder, offset](Server s) {
            return attachmentPiece(attachment, uid, folder, offset, s);
        };
        const QByteArray bytes = co_await performOnMain<QByteArray>(name, true, 0, false, piece);
        QByteArray all = into->bytes();
        all += bytes;
        const qint64 length = all.size();
        into->setBytes(std::move(all));
        // The next offset comes from this count, so it must match the bytes held, or a piece would
        // be repeated or skipped.
        if (length != into->received())
            into->setReceived(length);
        // A part of 2621440 bytes takes offsets 0, 1048576 and 2097152; the last piece has 524288
        // bytes and ends the loop. One of exactly 2097152 ends after two full pieces, as the bound
        // is then reached.
        if (bytes.size() >= pieceSize && into->received() < bound)
            continue;
        // With a bound of 1572864, a second full piece brings the total to 2097152 and the
        // download is given up. A short last piece that runs past the bound is accepted.
        if (bytes.size() >= pieceSize && into->received() > bound) {
            // More keeps coming past the part's size: what we hold may be cut anywhere.
            qCWarning(lcMail).noquote()
                << QStringLiteral("attachment: %1 sent %2 bytes of a part of %3 and had more; stopped")
                       .arg(m_host)
                       .arg(into->received())
                       .arg(bound);
            throw imap::ImapResponseTooLargeError(bound);
        }
        // Decoded in one go, since the border between two pieces can fall inside a group of four
        // base64 characters.
        co_return decodedPart(into->bytes(), attachment.encoding);
    }
}

QCoro::Task<QByteArray> ImapMailSession::attachmentWhole(MailAttachment attachment, UID uid, QString folder,
                                                         Server server)
{
    auto self = shared_from_this();
    const QList<quint32> one{uid};
    co_await selectIfNeededOnMain(folder, one, server);
    const QList<std::pair<quint32, QString>> pairs{{uid, attachment.section}};
    // The part's own size bounds its answer as a message's would.
    QHash<quint32, quint64> sizes;
    // A negative size must not reach the cast: -1 would turn into 18446744073709551615 and bound
    // nothing.
    if (attachment.size && *attachment.size >= 0)
        sizes.insert(uid, quint64(*attachment.size));
    const auto answers = co_await server->main()->fetchParts(pairs, std::nullopt, {}, partAnswerLimit, sizes);
    const auto a = answers.constFind(uid);
    // No answer for the UID: the message is gone, not an empty file.
    if (a == answers.cend())
        throw MailServiceError::messageNotFound();
    // Stays empty if the UID was answered but without this section; the caller then gets an empty
    // file and not an error.
    QByteArray bytes;
    for (const auto &[section, data] : *a)
        if (section == attachment.section) {
            bytes = data;
            break;
        }
    co_return decodedPart(bytes, attachment.encoding);
}

// Fetches one piece and returns it undecoded. The folder is checked for every piece, because each
// runs in its own performOnMain call and the selection may have changed in between.
QCoro::Task<QByteArray> ImapMailSession::attachmentPiece(MailAttachment attachment, UID uid, QString folder,
                                                         quint64 offset, Server server)
{
    auto self = shared_from_this();
    const QList<quint32> one{uid};
    co_await selectIfNeededOnMain(folder, one, server);
    const auto bytes = co_await server->main()->fetchPartial(uid, attachment.section, offset, quint64(pieceSize));
    // No answer at the very start means the message is gone. At a later offset it becomes an empty
    // piece, which the loop in attachment takes as the end of the part.
    if (!bytes && offset == 0)
        throw MailServiceError::messageNotFound();
    co_return bytes.value_or(QByteArray());
}

} // namespace qb
