/*
 * Turns the untagged and tagged responses to a command into a typed value plus a list of events.
 * The typical reader walks the responses in arrival order, takes those its command asked for into
 * the value, and passes the others to addEvent(), which keeps the ones that report a mailbox
 * change. Data may be moved out of the responses, so a list is good for one such reader; the
 * readers that take it const copy instead and report no events. No state outlives a call: sequence
 * numbers that shift after an EXPUNGE are tracked inside readFetch().
 */
#include "platform/imap/ImapAnswers.h"

#include "platform/imap/ImapErrors.h"
#include "platform/imap/ImapParser.h"

#include <QHash>
#include <algorithm>

namespace qb::imap {

namespace {

void addEvent(std::vector<ImapEvent> &events, ImapResponse &r, const QString &mailbox)
{
    if (!isMailboxChange(r))
        return;
    if (auto e = eventFor(r, mailbox))
        events.push_back(std::move(*e));
}

std::optional<quint64> codeNumber(const ImapResponse &r)
{
    bool ok = false;
    const quint64 n = r.codeArgs.trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(n) : std::nullopt;
}

// UIDs and message counts are 32-bit in IMAP: 4294967296 gives none here instead of wrapping to 0.
std::optional<quint32> codeNumber32(const ImapResponse &r)
{
    const auto n = codeNumber(r);
    if (!n || *n > 0xffffffffull)
        return std::nullopt;
    return quint32(*n);
}

// IMAP treats INBOX alone as case-insensitive; other names must match byte for byte.
bool sameMailbox(const QByteArray &a, const QByteArray &b)
{
    if (a.compare("INBOX", Qt::CaseInsensitive) == 0)
        return b.compare("INBOX", Qt::CaseInsensitive) == 0;
    return a == b;
}

// Adds to `out` what `a` and `b` share; both hold sorted, separate ranges.
void insertIntersection(MessageIdentifierSet &out, const MessageIdentifierSet &a, const MessageIdentifierSet &b)
{
    const auto &x = a.ranges(), &y = b.ranges();
    size_t i = 0, k = 0;
    while (i < x.size() && k < y.size()) {
        const quint32 first = std::max(x[i].first, y[k].first);
        const quint32 last = std::min(x[i].last, y[k].last);
        if (first <= last)
            out.insert(first, last);
        // The range that ends first can't meet anything further, so its side moves on. With
        // 1:5,8:10 and 4:9 the loop adds 4:5, then 8:9.
        if (x[i].last < y[k].last)
            ++i;
        else
            ++k;
    }
}

} // namespace

std::vector<ImapEvent> readEvents(std::vector<ImapResponse> &untagged, const QString &mailbox)
{
    std::vector<ImapEvent> events;
    for (auto &r : untagged)
        addEvent(events, r, mailbox);
    return events;
}

ImapAnswer<ImapFetchChanges> readFetch(std::vector<ImapResponse> &untagged, const MessageIdentifierSet &requested,
                                       const QString &mailbox)
{
    ImapAnswer<ImapFetchChanges> answer;
    const bool byUid = requested.isUid();
    // found and gone run in parallel, and index holds positions in them. A removed record is only
    // marked in gone, since erasing it would shift the positions after it.
    std::vector<ImapMessageInfo> found;
    std::vector<bool> gone;
    QHash<quint32, size_t> index; // by UID, or by current sequence number
    // Mostly one record an answer line: room for them all at once, not moved
    // at every doubling (a listing's answer holds thousands).
    found.reserve(untagged.size());
    gone.reserve(untagged.size());
    index.reserve(qsizetype(untagged.size()));
    auto forget = [&](size_t i) {
        gone[i] = true;
        index.remove(byUid ? *found[i].uid : found[i].sequence);
    };
    for (auto &r : untagged) {
        switch (r.data) {
        case ImapResponse::Data::Fetch: {
            const bool asked = byUid ? r.fetch.uid && requested.contains(*r.fetch.uid)
                                     : requested.contains(r.fetch.sequence);
            if (!asked) {
                addEvent(answer.events, r, mailbox);
                break;
            }
            const quint32 key = byUid ? *r.fetch.uid : r.fetch.sequence;
            // A server may split one message's data over several FETCH lines; they become one
            // record here. The newest sequence number is stored before merge() takes the rest.
            if (const auto it = index.constFind(key); it != index.cend()) {
                found[*it].sequence = r.fetch.sequence;
                found[*it].merge(std::move(r.fetch));
            } else {
                index.insert(key, found.size());
                found.push_back(std::move(r.fetch));
                gone.push_back(false);
            }
            break;
        }
        case ImapResponse::Data::Expunge: {
            // Removal comes before renumbering, or the wrong record would match n. With records 2,
            // 3 and 4, EXPUNGE 3 drops the second and turns 4 into 3, so another EXPUNGE 3 then
            // drops that one.
            const quint32 n = r.number;
            for (size_t i = 0; i < found.size(); ++i)
                if (!gone[i] && found[i].sequence == n)
                    forget(i);
            // Later messages move down by one.
            if (!byUid)
                index.clear();
            // Sequence keys change with the numbers, so that index is refilled from scratch; UID
            // keys stay valid.
            for (size_t i = 0; i < found.size(); ++i) {
                if (gone[i])
                    continue;
                if (found[i].sequence > n)
                    --found[i].sequence;
                if (!byUid)
                    index.insert(found[i].sequence, i);
            }
            addEvent(answer.events, r, mailbox);
            break;
        }
        case ImapResponse::Data::Vanished:
            for (size_t i = 0; i < found.size(); ++i)
                if (!gone[i] && found[i].uid && r.vanished.contains(*found[i].uid))
                    forget(i);
            // VANISHED (EARLIER) tells of removals from before, so it goes whole into the value
            // and makes no event.
            if (r.vanishedEarlier) {
                answer.value.vanished.insert(r.vanished);
            } else {
                // A removal happening now: the listener hears of it; the result names the asked ones.
                if (byUid)
                    insertIntersection(answer.value.vanished, r.vanished, requested);
                addEvent(answer.events, r, mailbox);
            }
            break;
        default:
            addEvent(answer.events, r, mailbox);
            break;
        }
    }
    answer.value.messages.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i)
        if (!gone[i])
            answer.value.messages.push_back(std::move(found[i]));
    return answer;
}

ImapAnswer<ImapSelectInfo> readSelect(std::vector<ImapResponse> &untagged, const ImapResponse &tagged, bool readOnly,
                                      const QString &mailbox, const QString &previous)
{
    ImapAnswer<ImapSelectInfo> answer;
    ImapSelectInfo &info = answer.value;
    info.readOnly = readOnly;
    // start is the first response of the new mailbox, 0 when there is no [CLOSED]. With [CLOSED]
    // at position 2, start is 3: responses 0 and 1 are read for the previous mailbox, and the
    // [CLOSED] line itself is skipped.
    size_t start = 0;
    for (size_t i = 0; i < untagged.size(); ++i) {
        if (untagged[i].status == ImapResponse::Status::Ok && untagged[i].code == "CLOSED") {
            start = i + 1;
            break;
        }
    }
    // Before [CLOSED]: the previous mailbox's last changes.
    for (size_t i = 0; i + 1 < start; ++i)
        addEvent(answer.events, untagged[i], previous);
    for (size_t i = start; i < untagged.size(); ++i) {
        ImapResponse &r = untagged[i];
        switch (r.data) {
        case ImapResponse::Data::Exists: info.exists = r.number; break;
        case ImapResponse::Data::Recent: info.recent = r.number; break;
        case ImapResponse::Data::Flags: info.flags = r.flags; break;
        case ImapResponse::Data::Vanished: info.vanished.insert(r.vanished); break;
        case ImapResponse::Data::Fetch: info.changed.push_back(std::move(r.fetch)); break;
        case ImapResponse::Data::Expunge: addEvent(answer.events, r, mailbox); break;
        default: break;
        }
        if (r.status != ImapResponse::Status::Ok || r.code.isEmpty())
            continue;
        // An unreadable UIDVALIDITY reads as 0, which is not a valid one in IMAP; the other
        // numbers become none.
        if (r.code == "UIDVALIDITY")
            info.uidValidity = codeNumber32(r).value_or(0);
        else if (r.code == "UIDNEXT")
            info.uidNext = codeNumber32(r);
        else if (r.code == "UNSEEN")
            info.firstUnseen = codeNumber32(r);
        else if (r.code == "HIGHESTMODSEQ")
            info.highestModSeq = codeNumber(r);
        else if (r.code == "NOMODSEQ")
            info.noModSeq = true;
        else if (r.code == "PERMANENTFLAGS") {
            // An unreadable flag list doesn't fail the whole SELECT: permanentFlags keeps what it
            // had.
            try {
                info.permanentFlags = ImapParser::parseFlagList(r.codeArgs);
            } catch (const ImapDecodingError &) {
            }
        }
    }
    // The server's word overrides the readOnly argument, as a SELECT may be granted read-only
    // access. With neither code the argument stands.
    if (tagged.code == "READ-ONLY")
        info.readOnly = true;
    else if (tagged.code == "READ-WRITE")
        info.readOnly = false;
    return answer;
}

ImapAnswer<ImapStatus> readStatus(std::vector<ImapResponse> &untagged, const QByteArray &mailbox,
                                  const QString &selected)
{
    ImapAnswer<ImapStatus> answer;
    answer.value.mailbox = mailbox;
    bool named = false;
    for (auto &r : untagged) {
        if (r.data == ImapResponse::Data::StatusData) {
            const bool match = sameMailbox(r.statusData.mailbox, mailbox);
            // Until a STATUS names the mailbox, each one replaces the last, so an answer under
            // another spelling still counts. After a match only another match can replace it. With
            // no STATUS at all the value holds just the name asked for.
            if (match || !named) {
                answer.value = std::move(r.statusData);
                named = match;
            }
            continue;
        }
        addEvent(answer.events, r, selected);
    }
    return answer;
}

ImapAnswer<QList<ImapMailbox>> readList(std::vector<ImapResponse> &untagged, bool specialUseOnly,
                                        const QString &selected)
{
    constexpr quint32 special = quint32(MailboxAttribute::All) | quint32(MailboxAttribute::Archive)
                                | quint32(MailboxAttribute::Drafts) | quint32(MailboxAttribute::Flagged)
                                | quint32(MailboxAttribute::Junk) | quint32(MailboxAttribute::Sent)
                                | quint32(MailboxAttribute::Trash) | quint32(MailboxAttribute::Important);
    ImapAnswer<QList<ImapMailbox>> answer;
    for (auto &r : untagged) {
        if (r.data != ImapResponse::Data::List) {
            addEvent(answer.events, r, selected);
            continue;
        }
        if (specialUseOnly && !(r.mailbox.attributes & special))
            continue;
        answer.value.append(std::move(r.mailbox));
    }
    return answer;
}

ImapAnswer<QList<quint32>> readSearch(std::vector<ImapResponse> &untagged, const QString &selected)
{
    ImapAnswer<QList<quint32>> answer;
    for (auto &r : untagged) {
        if (r.data == ImapResponse::Data::Search)
            answer.value += r.search;
        else
            addEvent(answer.events, r, selected);
    }
    // unique() drops only neighbours that are equal, so the sort must come first: 7 3 and 3 9
    // become 3 3 7 9, then 3 7 9.
    std::sort(answer.value.begin(), answer.value.end());
    answer.value.erase(std::unique(answer.value.begin(), answer.value.end()), answer.value.end());
    return answer;
}

ImapAnswer<ImapSearchResult> readExtendedSearch(std::vector<ImapResponse> &untagged, const QByteArray &tag,
                                                const QString &selected)
{
    ImapAnswer<ImapSearchResult> answer;
    answer.value.count = 0;
    for (auto &r : untagged) {
        if (r.data == ImapResponse::Data::ESearch) {
            // An ESEARCH with another command's tag is dropped without an event. A matching one
            // replaces the whole value, including UIDs already gathered from a plain SEARCH.
            if (r.esearchTag.isEmpty() || r.esearchTag == tag)
                answer.value = std::move(r.esearch);
        } else if (r.data == ImapResponse::Data::Search) {
            answer.value.all.insert(MessageIdentifierSet::uids(r.search));
        } else {
            addEvent(answer.events, r, selected);
        }
    }
    return answer;
}

ImapAnswer<ImapExpunged> readExpunge(std::vector<ImapResponse> &untagged, const QString &selected)
{
    ImapAnswer<ImapExpunged> answer;
    for (auto &r : untagged) {
        if (r.data == ImapResponse::Data::Expunge)
            answer.value.sequenceNumbers.append(r.number);
        else if (r.data == ImapResponse::Data::Vanished)
            answer.value.uids.insert(r.vanished);
        // Runs for the removals too, and last: the value has its numbers by then, so the event may
        // take the response's data.
        addEvent(answer.events, r, selected);
    }
    return answer;
}

// Throws when there are not exactly three parts, when a set can't be parsed, or when UIDVALIDITY
// is not a number from 1 to 4294967295. simplified() first makes runs of spaces one, so they don't
// add empty parts.
static ImapCopyUid copyUidOf(const ImapResponse &r)
{
    // "<uidvalidity> <source set> <destination set>"
    const QByteArrayList parts = r.codeArgs.simplified().split(' ');
    if (parts.size() != 3)
        throw ImapCopyUidUnreadableError(QStringLiteral("COPYUID %1").arg(QString::fromLatin1(r.codeArgs)));
    bool ok = false;
    const quint64 validity = parts[0].toULongLong(&ok);
    auto src = MessageIdentifierSet::parse(parts[1]);
    auto dst = MessageIdentifierSet::parse(parts[2]);
    if (!ok || validity == 0 || validity > 0xffffffffull || !src || !dst)
        throw ImapCopyUidUnreadableError(QStringLiteral("COPYUID %1").arg(QString::fromLatin1(r.codeArgs)));
    ImapCopyUid c;
    c.uidValidity = quint32(validity);
    c.source = *src;
    c.destination = *dst;
    return c;
}

std::optional<ImapCopyUid> readCopyUid(const std::vector<ImapResponse> &untagged, const ImapResponse &tagged)
{
    // The tagged answer is asked first; otherwise the first untagged OK that carries the code
    // decides, and later ones aren't looked at.
    if (tagged.code == "COPYUID")
        return copyUidOf(tagged);
    for (const auto &r : untagged)
        if (r.status == ImapResponse::Status::Ok && r.code == "COPYUID")
            return copyUidOf(r);
    return std::nullopt;
}

std::optional<ImapAppendUid> readAppendUid(const ImapResponse &tagged)
{
    if (tagged.code != "APPENDUID")
        return std::nullopt;
    // "12 40" gives UIDVALIDITY 12 and UID 40; "12" alone, or "x 40", gives none.
    const QByteArrayList parts = tagged.codeArgs.simplified().split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    bool ok = false;
    const quint64 v = parts[0].toULongLong(&ok);
    auto uids = MessageIdentifierSet::parse(parts[1]);
    if (!ok || !uids || v > 0xffffffffull)
        return std::nullopt;
    return ImapAppendUid{quint32(v), *uids};
}

QByteArrayList readEnabled(const std::vector<ImapResponse> &untagged)
{
    QByteArrayList enabled;
    // Capabilities spread over several ENABLED responses are joined, and a repeated one stays in
    // the list twice.
    for (const auto &r : untagged)
        if (r.data == ImapResponse::Data::Enabled)
            enabled += r.capabilities;
    return enabled;
}

QList<std::pair<QString, QString>> readId(const std::vector<ImapResponse> &untagged)
{
    QList<std::pair<QString, QString>> out;
    // Each ID response replaces the one before, so the last one counts; without one the list is
    // empty.
    for (const auto &r : untagged)
        if (r.data == ImapResponse::Data::Id)
            out = r.id;
    return out;
}

ImapAnswer<ImapNamespaces> readNamespace(std::vector<ImapResponse> &untagged, const QString &selected)
{
    ImapAnswer<ImapNamespaces> answer;
    for (auto &r : untagged) {
        if (r.data == ImapResponse::Data::Namespace)
            answer.value = std::move(r.namespaces);
        else
            addEvent(answer.events, r, selected);
    }
    return answer;
}

} // namespace qb::imap
