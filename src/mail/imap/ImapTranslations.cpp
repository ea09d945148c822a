/*
 * Turns the IMAP library's records into the mail model's and requests into IMAP terms, with plain
 * functions that keep no state apart from constant name lists. A fetched record can first get an
 * envelope built from its header sections, is then judged worth listing or not, and finally
 * becomes a RemoteMessage with flags, bracketed ids and list traits. Filling in the envelope has
 * to come before the conversion, which takes sender, subject and ids from there alone. Other
 * functions plan search windows and fetch batches, find the messages a flag change would still
 * alter, and sort errors by what can be done about them.
 */
#include "mail/imap/ImapTranslations.h"

#include "mail/model/SearchText.h"
#include "mail/model/FolderRoles.h"
#include "mail/model/MailErrors.h"
#include "platform/imap/ImapErrors.h"
#include "platform/mime/Mailbox.h"
#include "platform/mime/MimeMessage.h"
#include "platform/base/Text.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qb::imapsession {

using imap::ImapFlag;
using imap::ImapFlags;
using Kind = imap::ImapFlag::Kind;

// The order is part of the meaning: listHeaderFields reads these names by position. The first five
// have a use of their own, and those from index 5 on each mark bulk mail by being present.
const QStringList &listHeaderNames()
{
    static const QStringList names{
        QStringLiteral("List-Unsubscribe"), QStringLiteral("List-Unsubscribe-Post"), QStringLiteral("List-Id"),
        QStringLiteral("Precedence"),       QStringLiteral("Auto-Submitted"),        QStringLiteral("Feedback-ID"),
        QStringLiteral("X-SES-Outgoing"),   QStringLiteral("X-SG-EID"),              QStringLiteral("X-PM-Message-Id"),
        QStringLiteral("X-Mailgun-Sid"),    QStringLiteral("X-MC-User"),             QStringLiteral("X-Campaign"),
        QStringLiteral("X-CampaignID"),
    };
    return names;
}

const QStringList &bulkSenderHeaders()
{
    // Skips the five names with a use of their own and leaves the last eight of the thirteen.
    static const QStringList names = listHeaderNames().mid(5);
    return names;
}

const QStringList &standardHeaderNames()
{
    static const QStringList names{QStringLiteral("From"),     QStringLiteral("To"),         QStringLiteral("Cc"),
                                   QStringLiteral("Bcc"),      QStringLiteral("Reply-To"),   QStringLiteral("Subject"),
                                   QStringLiteral("Date"),     QStringLiteral("Message-ID"), QStringLiteral("In-Reply-To")};
    return names;
}

const QStringList &shortHeaderNames()
{
    static const QStringList names{QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("Date"),
                                   QStringLiteral("Message-ID"), QStringLiteral("In-Reply-To")};
    return names;
}

// Gives a set because a server may put several attributes on one folder; a folder with none of
// them gives an empty set.
std::set<SpecialUse> specialUses(imap::MailboxAttributes a)
{
    using imap::MailboxAttribute;
    std::set<SpecialUse> uses;
    const std::pair<MailboxAttribute, SpecialUse> table[] = {
        {MailboxAttribute::Inbox, SpecialUse::inbox},     {MailboxAttribute::Sent, SpecialUse::sent},
        {MailboxAttribute::Drafts, SpecialUse::drafts},   {MailboxAttribute::Archive, SpecialUse::archive},
        {MailboxAttribute::All, SpecialUse::all},         {MailboxAttribute::Junk, SpecialUse::junk},
        {MailboxAttribute::Trash, SpecialUse::trash},
    };
    for (const auto &[attribute, use] : table)
        if (imap::hasAttribute(a, attribute))
            uses.insert(use);
    return uses;
}

// Recent and Wildcard count as system flags too, which keeps them out of the keywords shown for a
// message.
static bool isSystemFlag(const ImapFlag &f)
{
    switch (f.kind) {
    case Kind::Seen:
    case Kind::Answered:
    case Kind::Flagged:
    case Kind::Deleted:
    case Kind::Draft:
    case Kind::Recent:
    case Kind::Wildcard: return true;
    case Kind::Keyword: return false;
    }
    return false;
}

QStringList keywordsOf(const ImapFlags &flags)
{
    QStringList out;
    for (const auto &f : flags)
        if (!isSystemFlag(f))
            out.append(f.text);
    return out;
}

static bool hasKind(const ImapFlags &flags, Kind kind)
{
    return std::any_of(flags.cbegin(), flags.cend(), [kind](const ImapFlag &f) { return f.kind == kind; });
}

// Unread is the absence of Seen, so an empty flag list gives an unread, unflagged message.
MessageFlags messageFlagsOf(const ImapFlags &flags)
{
    MessageFlags m;
    m.isUnread = !hasKind(flags, Kind::Seen);
    m.isFlagged = hasKind(flags, Kind::Flagged);
    m.keywords = keywordsOf(flags);
    return m;
}

// Values above the signed 64-bit maximum count as absent, so the result can be kept in a qint64
// without changing sign: 9223372036854775807 passes, one more gives nullopt.
std::optional<quint64> highestModSeqOf(const imap::ImapSelectInfo &selection)
{
    if (!selection.highestModSeq || *selection.highestModSeq > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return selection.highestModSeq;
}

// The wildcard among the permanent flags is the server's word that new keywords may be created; in
// a folder opened read-only it counts for nothing.
bool takesKeywordsOf(const imap::ImapSelectInfo &selection)
{
    return !selection.readOnly && hasKind(selection.permanentFlags, Kind::Wildcard);
}

// The set makes each look-up constant in time for long lists. The order of `uids`, and any
// duplicates in it, are kept.
QList<quint32> uidsMissingFrom(const QList<quint32> &uids, const QList<quint32> &held)
{
    const QSet<quint32> set(held.cbegin(), held.cend());
    QList<quint32> out;
    for (quint32 u : uids)
        if (!set.contains(u))
            out.append(u);
    return out;
}

void sortedNewestFirst(QList<RemoteMessage> &messages)
{
    std::stable_sort(messages.begin(), messages.end(),
                     [](const RemoteMessage &a, const RemoteMessage &b) { return a.uid > b.uid; });
}

void sortedOldestFirst(QList<RemoteMessage> &messages)
{
    const auto byUID = [](const RemoteMessage &a, const RemoteMessage &b) { return a.uid < b.uid; };
    // Servers answer in UID order: a listing mostly comes sorted, and a
    // stable sort would still move every message through a buffer.
    if (!std::is_sorted(messages.cbegin(), messages.cend(), byUID))
        std::stable_sort(messages.begin(), messages.end(), byUID);
}

// The two lists are matched by position, so roles[i] must belong to folders[i]. Entries beyond the
// shorter list are left out.
QList<RemoteFolder> makeRemoteFolders(const QList<ListedFolder> &folders, const QList<MailFolder::Role> &roles)
{
    QList<RemoteFolder> out;
    const qsizetype n = std::min(folders.size(), roles.size());
    for (qsizetype i = 0; i < n; ++i) {
        RemoteFolder f;
        f.path = folders[i].path;
        f.name = folderDisplayName(folders[i].path, folders[i].delimiter);
        f.role = roles[i];
        f.delimiter = folders[i].delimiter;
        out.append(std::move(f));
    }
    return out;
}

// One key for each word plus one for the sender; IMAP joins keys that stand side by side with AND.
// Text with neither gives an empty list.
std::vector<imap::ImapSearchKey> searchCriteria(const QString &text)
{
    const SearchTextParts parts = parseSearchText(text);
    std::vector<imap::ImapSearchKey> keys;
    for (const QString &w : parts.words)
        keys.push_back(imap::ImapSearchKey::text(w));
    if (parts.sender)
        keys.push_back(imap::ImapSearchKey::from(*parts.sender));
    return keys;
}

// Cuts the UIDs into windows from the newest down to 1, with no gap or overlap, sized to hold
// about n messages each. With 1000 messages, uidNext 5001, first size 100 and largest 400, they
// are 4501-5000, 3501-4500, 1501-3500 and 1-1500. Both sizes must be at least 1: a window without
// width would never bring the loop down to UID 1.
QList<UIDRange> searchWindows(qint64 exists, quint32 uidNext, qint64 firstSize, qint64 largestSize)
{
    QList<UIDRange> out;
    if (exists < 1 || uidNext < 2)
        return out;
    // The highest UID that can exist. The sums below are done in 64 bits and narrowed only when
    // stored.
    quint64 top = quint64(uidNext) - 1;
    if (exists <= firstSize) {
        out.append({1, quint32(top)});
        return out;
    }
    // UIDs per message, 5000 / 1000 = 5 in the example. Held at 1 or more, because a count larger
    // than the UID span would make windows narrower than the wanted number of messages.
    const double density = std::max(double(top) / double(exists), 1.0);
    qint64 n = firstSize;
    while (true) {
        // Rounded up so that a window has at least one UID, and capped at `top` so that `low`
        // can't fall below 1.
        const quint64 size = std::min<quint64>(quint64(std::ceil(double(n) * density)), top);
        const quint64 low = top - size + 1;
        out.append({quint32(low), quint32(top)});
        if (low <= 1)
            break;
        top = low - 1;
        // Doubles up to the largest size: a first answer comes quickly from few messages, and a
        // deep search doesn't need a great many commands.
        n = std::min(2 * n, largestSize);
    }
    return out;
}

// Looks for the phrase in both the translated text and what(), lower-cased, since either may carry
// the server's words. Other errors about the session's state count as well.
bool needsSignInForIdle(const std::exception &error)
{
    if (errorText(error).toLower().contains(QLatin1String("authentication required before starting idle"))
        || QString::fromLocal8Bit(error.what()).toLower().contains(
            QLatin1String("authentication required before starting idle")))
        return true;
    return isSessionStateError(error);
}

// System flags are compared by kind alone; keywords by their text, whatever its case.
static bool flagMatches(const ImapFlag &have, const ImapFlag &want)
{
    if (want.kind != Kind::Keyword)
        return have.kind == want.kind;
    return have.kind == Kind::Keyword && have.text.compare(want.text, Qt::CaseInsensitive) == 0;
}

// Lists the messages that still need the change. With `on` true these are the ones without the
// flag, with `on` false the ones that have it. The map's order makes the result ascending by UID.
QList<quint32> uidsLackingFlagChange(const std::map<quint32, ImapFlags> &flags, const ImapFlag &flag, bool on)
{
    QList<quint32> out;
    for (const auto &[uid, list] : flags) {
        const bool has = std::any_of(list.cbegin(), list.cend(), [&](const ImapFlag &f) { return flagMatches(f, flag); });
        if (has != on)
            out.append(uid);
    }
    return out;
}

// True as soon as one keyword isn't in the wanted state: with {a} present, asking for a and b to
// be on gives true because of b. An empty keyword list gives false.
bool lacksKeywordChange(const ImapFlags &flags, const QStringList &keywords, bool on)
{
    const QStringList have = keywordsOf(flags);
    return std::any_of(keywords.cbegin(), keywords.cend(), [&](const QString &k) { return have.contains(k) != on; });
}

QList<quint32> uidsLackingKeywordChange(const std::map<quint32, ImapFlags> &flags, const QStringList &keywords, bool on)
{
    QList<quint32> out;
    for (const auto &[uid, list] : flags)
        if (lacksKeywordChange(list, keywords, on))
            out.append(uid);
    return out;
}

static bool hasAnyAddress(const QList<imap::ImapAddress> &list)
{
    return std::any_of(list.cbegin(), list.cend(),
                       [](const imap::ImapAddress &a) { return !a.email().isEmpty(); });
}

// Tells a record with something to show from an empty shell. The server's own date is enough by
// itself; without it the envelope must hold a date, a subject, a sender address or a usable
// message id.
bool isListedMessage(const imap::ImapMessageInfo &info)
{
    if (info.internalDate)
        return true;
    if (!info.envelope)
        return false;
    const auto &e = *info.envelope;
    return e.parsedDate.has_value() || (e.date && !e.date->trimmed().isEmpty()) || e.subject.has_value()
           || hasAnyAddress(e.from) || (e.messageId && bracketedMessageID(*e.messageId).has_value());
}

// Brings an id into the one form "<...>", so ids from different fields can be compared as text.
// "a@b more" and "x <a@b> y" both become "<a@b>"; blank text and "<>" give nullopt.
std::optional<QString> bracketedMessageID(const QString &raw)
{
    // Nearly every one is "<...>" already: it is kept, not made again.
    if (const qsizetype n = raw.size(); n >= 3 && raw.front() == QLatin1Char('<') && raw.back() == QLatin1Char('>')
        && !raw.at(1).isSpace() && !raw.at(n - 2).isSpace() && raw.indexOf(QLatin1Char('>')) == n - 1)
        return raw;
    QString t = raw.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // The first "<...>" when there is one; otherwise the first word.
    const qsizetype open = t.indexOf(QLatin1Char('<'));
    if (open >= 0) {
        // An opening bracket that is never closed takes the rest of the text, so "<a@b" still
        // gives "<a@b>".
        const qsizetype close = t.indexOf(QLatin1Char('>'), open + 1);
        t = close > open ? t.mid(open + 1, close - open - 1) : t.mid(open + 1);
    } else {
        t = t.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    }
    t = t.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return QLatin1Char('<') + t + QLatin1Char('>');
}

// The first field of that name wins, and header names are compared without regard to case.
std::optional<QString> headerValue(const QString &name, const QList<std::pair<QString, QString>> &fields)
{
    for (const auto &[n, v] : fields)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return std::nullopt;
}

ListHeaders listHeaderFields(const QList<std::pair<QString, QString>> &fields)
{
    // The first field of each listed name, found in one pass: this runs for
    // every listed message, and most carry none of them.
    const QStringList &names = listHeaderNames();
    constexpr qsizetype unsubscribe = 0, unsubscribePost = 1, listID = 2, precedenceField = 3, autoSubmitted = 4,
                        firstBulk = 5;
    // Points at values inside `fields`, which outlives it, so nothing is copied for names that
    // don't occur. Null means absent. Its length has to match the name list, which the assertion
    // checks.
    std::array<const QString *, 13> first{};
    Q_ASSERT(names.size() == qsizetype(first.size()));
    for (const auto &[n, v] : fields)
        for (qsizetype i = 0; i < qsizetype(first.size()); ++i)
            if (!first[size_t(i)] && n.compare(names[i], Qt::CaseInsensitive) == 0) {
                // Set once for each name, so a repeated field doesn't replace the first one.
                first[size_t(i)] = &v;
                break;
            }
    const auto value = [&](qsizetype i) {
        return first[size_t(i)] ? std::optional<QString>(*first[size_t(i)]) : std::nullopt;
    };
    // Trimmed and lower-cased for comparing; an absent field and a blank one both come out empty.
    const auto normalised = [&](qsizetype i) {
        return first[size_t(i)] ? text::trimmedWhitespaceAndNewlines(*first[size_t(i)]).toLower() : QString();
    };
    ListHeaders h;
    // Gets the raw values, not the lower-cased ones, because upper and lower case can matter
    // inside a link.
    h.unsubscribe = MailUnsubscribe::parse(value(unsubscribe), value(unsubscribePost));
    h.traits.unsubscribes = !normalised(unsubscribe).isEmpty();
    h.traits.isList = !normalised(listID).isEmpty();
    const QString precedence = normalised(precedenceField);
    h.traits.isDiscussion = precedence == u"list";
    h.traits.isBulk = precedence == u"bulk" || precedence == u"junk";
    // Runs only while nothing has marked the message as bulk, and stops at the first of the bulk
    // headers that isn't blank.
    for (qsizetype i = firstBulk; !h.traits.isBulk && i < qsizetype(first.size()); ++i)
        h.traits.isBulk = !normalised(i).isEmpty();
    const QString automated = normalised(autoSubmitted);
    // The value "no" says that a person sent the message, so only a different, non-blank value
    // counts as automated.
    h.traits.isAutomated = !automated.isEmpty() && automated != u"no";
    return h;
}

// Matches by prefix, because a server names a partial fetch "HEADER.FIELDS (...)" and a full one
// "HEADER". Sections without data are passed over.
QList<std::pair<QString, QString>> fetchedHeaderFields(const imap::ImapMessageInfo &info)
{
    QList<std::pair<QString, QString>> out;
    for (const auto &s : info.sections)
        if (s.section.startsWith(QLatin1String("HEADER"), Qt::CaseInsensitive) && s.data)
            out += imap::parseHeaderFields(*s.data);
    return out;
}

static bool isAddress(const imap::ImapAddress &a) { return !a.email().isEmpty(); }

// Whether `a` is `known` (its name and address).
static bool sameAddress(const imap::ImapAddress &a, const MailAddress &known)
{
    return a.name == known.name && a.email() == known.email;
}

// A list the parser shares between fields (the From repeated as the
// Sender and Reply-To) gives its names by copy: taking them would copy
// the whole list first.
static QString nameOf(QList<imap::ImapAddress> &list, qsizetype i)
{
    // Moving empties the entry's name, so each envelope list is to be read for names once only.
    return list.isDetached() ? std::move(list[i].name) : list.at(i).name;
}

// `shared`: an address the message lists already (the sender, which most
// servers repeat as the Reply-To): an entry equal to it shares its texts
// rather than making them again.
static QList<MailAddress> addressesOf(QList<imap::ImapAddress> &list, const MailAddress *shared = nullptr)
{
    QList<MailAddress> out;
    if (list.isEmpty())
        return out;
    out.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const imap::ImapAddress &a = list.at(i);
        if (!isAddress(a))
            continue;
        // Compared before the name is taken, since nameOf may leave the entry without it.
        if (shared && sameAddress(a, *shared))
            out.append(*shared);
        else
            out.emplaceBack(nameOf(list, i), a.email());
    }
    return out;
}

// Entries without an address are passed over. When none has one, the result is an empty address,
// which callers recognise by its empty email.
static MailAddress firstAddressOf(QList<imap::ImapAddress> &list)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (isAddress(list.at(i)))
            return MailAddress(nameOf(list, i), list.at(i).email());
    return MailAddress(QString(), QString());
}

static QList<imap::ImapAddress> imapAddresses(const QList<mime::Mailbox> &list)
{
    QList<imap::ImapAddress> out;
    // Splits at the last "@", because a quoted local part may contain one of its own.
    for (const auto &m : list)
        out.append(imap::ImapAddress::joined(m.name, m.address, m.address.lastIndexOf(QLatin1Char('@'))));
    return out;
}

// Builds the envelope from fetched header text when the record has none; an envelope that is
// already there is left alone. Blank or unparsable headers leave the record as it was.
void readEnvelopeFromHeaders(imap::ImapMessageInfo &info)
{
    if (info.envelope)
        return;
    QByteArray bytes;
    for (const auto &s : info.sections)
        if (s.section.startsWith(QLatin1String("HEADER"), Qt::CaseInsensitive) && s.data)
            bytes += *s.data;
    if (bytes.trimmed().isEmpty())
        return;
    // The blank line marks the end of the headers. Text that ends in a single line break gets the
    // second one here, so the parser sees a complete header block.
    if (!bytes.endsWith("\r\n\r\n"))
        bytes += "\r\n";
    const auto message = mime::MimeMessage::parse(bytes);
    if (!message)
        return;
    imap::ImapEnvelope e;
    // The text is kept beside the parsed date, so a date that can't be parsed still shows that the
    // header was there.
    if (const auto d = message->header("Date")) {
        e.date = QString::fromLatin1(*d);
        e.parsedDate = message->date();
    }
    // The header is looked up first so that a missing subject stays unset and isn't mistaken for
    // an empty one.
    if (message->header("Subject"))
        e.subject = message->subject();
    e.from = imapAddresses(message->from());
    e.to = imapAddresses(message->to());
    e.cc = imapAddresses(message->cc());
    e.bcc = imapAddresses(message->bcc());
    if (const auto r = message->header("Reply-To"))
        e.replyTo = imapAddresses(mime::parseAddressList(*r));
    if (const auto id = message->header("Message-ID"))
        e.messageId = QString::fromLatin1(*id);
    if (const auto r = message->header("In-Reply-To"))
        e.inReplyTo = QString::fromLatin1(*r);
    info.envelope = std::move(e);
}

std::optional<RemoteMessage> remoteMessageOf(const imap::ImapMessageInfo &info)
{
    // For callers that keep their record: the other overload empties the one it is given, so it
    // gets a copy.
    imap::ImapMessageInfo copy = info;
    return remoteMessageOf(std::move(copy));
}

// Takes the texts out of the envelope, which makes the record unfit for a second conversion. A
// record without a UID gives nullopt, as nothing could address the message later. The date is the
// header's own, then the server's, then the distant past, which sorts such a message last among
// newest-first ones.
std::optional<RemoteMessage> remoteMessageOf(imap::ImapMessageInfo &&info, bool listFields)
{
    if (!info.uid)
        return std::nullopt;
    RemoteMessage m;
    m.uid = *info.uid;
    if (info.envelope) {
        // Taken, not copied: the record goes after this (a listing makes
        // ten thousand of them at a time).
        auto &e = *info.envelope;
        m.from = firstAddressOf(e.from);
        m.to = addressesOf(e.to);
        m.cc = addressesOf(e.cc);
        m.bcc = addressesOf(e.bcc);
        // The sender is offered for sharing only when it has an address; an empty stand-by from
        // firstAddressOf isn't worth comparing.
        m.replyTo = addressesOf(e.replyTo, m.from.email.isEmpty() ? nullptr : &m.from);
        m.subject = std::move(e.subject).value_or(QString());
        if (e.parsedDate)
            m.date = Date::fromDateTime(*e.parsedDate);
        else if (info.internalDate)
            m.date = Date::fromDateTime(*info.internalDate);
        else
            m.date = Date::distantPast();
        if (e.messageId)
            m.messageID = bracketedMessageID(*e.messageId);
        if (e.inReplyTo)
            m.inReplyTo = bracketedMessageID(*e.inReplyTo);
    } else {
        m.date = info.internalDate ? Date::fromDateTime(*info.internalDate) : Date::distantPast();
    }
    // A record fetched without flags is treated as having none and so shows as unread.
    const ImapFlags flags = info.flags.value_or(ImapFlags{});
    m.isUnread = !hasKind(flags, Kind::Seen);
    m.isFlagged = hasKind(flags, Kind::Flagged);
    m.keywords = keywordsOf(flags);
    if (listFields) {
        // Still possible at this point because only the envelope was emptied; the sections are
        // untouched.
        const ListHeaders headers = listHeaderFields(fetchedHeaderFields(info));
        m.unsubscribe = headers.unsubscribe;
        m.traits = headers.traits;
    }
    return m;
}

// Makes list entries for messages whose headers couldn't be fetched, using only the UID, the
// server's date and the flags. Records lacking the UID or the date are left out.
QList<RemoteMessage> placeholderMessagesOf(const std::vector<imap::ImapMessageInfo> &records)
{
    QList<RemoteMessage> out;
    for (const auto &r : records) {
        if (!r.internalDate || !r.uid)
            continue;
        RemoteMessage m;
        m.uid = *r.uid;
        m.subject = QStringLiteral("(This message's headers are too long to list; open it on the web)");
        m.date = Date::fromDateTime(*r.internalDate);
        const ImapFlags flags = r.flags.value_or(ImapFlags{});
        m.isUnread = !hasKind(flags, Kind::Seen);
        m.isFlagged = hasKind(flags, Kind::Flagged);
        m.keywords = keywordsOf(flags);
        out.append(std::move(m));
    }
    return out;
}

// Five ids with a size of 2 give batches of 2, 2 and 1. No size, or one that is zero, negative or
// not below the count, gives a single batch; no ids give no batch, so a caller looping over the
// result sends nothing.
QList<QList<quint32>> batchesOf(const QList<quint32> &ids, std::optional<int> size)
{
    QList<QList<quint32>> out;
    if (ids.isEmpty())
        return out;
    if (!size || *size <= 0 || *size >= ids.size()) {
        out.append(ids);
        return out;
    }
    for (qsizetype i = 0; i < ids.size(); i += *size)
        out.append(ids.mid(i, *size));
    return out;
}

// Says whether asking for fewer messages at a time may help, which holds for a time-out and for an
// answer that is too large. `slow` is set on a time-out and never cleared here, so one variable
// can gather the finding over several fetches.
bool shouldSplitFetch(const std::exception &error, bool &slow)
{
    if (dynamic_cast<const imap::ImapTimeoutError *>(&error)) {
        slow = true;
        return true;
    }
    return dynamic_cast<const imap::ImapResponseTooLargeError *>(&error) != nullptr;
}

QString logText(const std::exception &error) { return errorText(error).left(160); }

// The pointer must hold an error, since rethrowing an empty one is undefined. Exceptions not
// derived from std::exception have no text to read and get a fixed one.
QString logText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return logText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace qb::imapsession
