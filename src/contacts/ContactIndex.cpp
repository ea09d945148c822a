/*
 * Turns stored mail, recent recipients and imported cards into one contact per address, then
 * serves the result as activity text, search and recipient suggestions. The build picks one copy
 * of a message, walks the copies newest first and feeds a Builder per correspondent; recent
 * recipients and then cards add to these, and finish runs last because it reads what the earlier
 * steps wrote. Searching relies on the keys that finish stored: suggestions narrows the
 * candidates, checks them with matches, and orders them with scores and ranksBefore. Contacts are
 * referred to by position, so a key index or a name ranking holds only for the list it was made
 * from.
 */
#include "contacts/ContactIndex.h"

#include "contacts/ContactText.h"
#include "mail/model/MailAddress.h"
#include "mail/model/MailMessage.h"
#include "platform/base/Text.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace qb {

namespace ContactIndex {

namespace {

// Compared with whole pieces of a local part, so "news" marks news@ and daily-news@ but not
// newsome@.
const QSet<QString> &automatedWords()
{
    static const QSet<QString> words{
        "noreply",  "donotreply",   "postmaster",    "mailer",     "daemon",      "bounce",     "bounces",
        "notification", "notifications", "notify", "alert",      "alerts",      "newsletter", "newsletters",
        "news",     "digest",       "updates",       "marketing",  "automated",   "unsubscribe"};
    return words;
}

// Applied at the two ends of a name only; a quote or an apostrophe inside it stays.
bool isNameTrim(QChar c)
{
    static const QString quotes = QStringLiteral("\"'`“”‘’«»");
    return c.isSpace() || quotes.contains(c);
}

QString localPart(const QString &address)
{
    for (const QString &piece : address.split(QLatin1Char('@')))
        if (!piece.isEmpty())
            return piece;
    return {};
}

// A hash that is the same for the same bytes within a run.
class Hasher {
public:
    Hasher() : m_hash(QCryptographicHash::Sha1) {}
    void add(const QString &s)
    {
        // The length goes in first, so that "ab" then "c" hashes differently from "a" then "bc".
        add(qint64(s.size()));
        // Two bytes per UTF-16 code unit, read straight from the string's own buffer.
        m_hash.addData(QByteArrayView(reinterpret_cast<const char *>(s.constData()), s.size() * 2));
    }
    void add(qint64 n) { m_hash.addData(QByteArrayView(reinterpret_cast<const char *>(&n), sizeof n)); }
    void add(double d) { m_hash.addData(QByteArrayView(reinterpret_cast<const char *>(&d), sizeof d)); }
    void addRaw(quint64 n) { add(qint64(n)); }
    quint64 result()
    {
        // The first 8 of the digest's 20 bytes are kept, in the machine's byte order.
        const QByteArray r = m_hash.result();
        quint64 v = 0;
        std::memcpy(&v, r.constData(), sizeof v);
        return v;
    }

private:
    QCryptographicHash m_hash;
};

void addAddress(Hasher &h, const MailAddress &a)
{
    h.add(a.name);
    h.add(a.email);
}

QString roleName(MailFolder::Role role)
{
    switch (role) {
    case MailFolder::Role::inbox: return QStringLiteral("inbox");
    case MailFolder::Role::sent: return QStringLiteral("sent");
    case MailFolder::Role::drafts: return QStringLiteral("drafts");
    case MailFolder::Role::archive: return QStringLiteral("archive");
    case MailFolder::Role::spam: return QStringLiteral("spam");
    case MailFolder::Role::trash: return QStringLiteral("trash");
    case MailFolder::Role::custom: return QStringLiteral("custom");
    }
    return {};
}

bool isPiece(QChar c) { return c.isLetterOrNumber(); }

} // namespace

// The two empty values mean different things: an empty role is a folder not known, which ranks
// with custom folders, while an empty result drops the copy from the count.
std::optional<int> copyRank(std::optional<MailFolder::Role> role)
{
    if (!role)
        return 4;
    switch (*role) {
    case MailFolder::Role::inbox: return 0;
    case MailFolder::Role::sent: return 1;
    case MailFolder::Role::archive: return 2;
    case MailFolder::Role::trash: return 3;
    case MailFolder::Role::custom: return 4;
    case MailFolder::Role::drafts:
    case MailFolder::Role::spam: return std::nullopt;
    }
    return 4;
}

quint64 fingerprint(const Inputs &in)
{
    Hasher h;
    // A QSet has no fixed iteration order, so the elements' hashes are combined with XOR, which
    // gives the same value in whatever order they come. The fixed seed keeps each element's hash
    // stable.
    quint64 own = 0;
    for (const QString &a : in.ownAddresses)
        own ^= qHash(a, 0x5bd1e995);
    h.addRaw(own);
    h.add(qint64(in.ownAddresses.size()));
    h.add(qint64(in.recentRecipients.size()));
    // Order matters here, as the position in this list becomes the contact's recentRank.
    for (const QString &r : in.recentRecipients)
        h.add(r);
    h.add(qint64(in.imported.size()));
    for (const ImportedContact &c : in.imported) {
        h.add(c.id);
        h.add(c.email);
        h.add(c.name);
        h.add(c.organization);
        h.add(qint64(c.phones.size()));
        for (const QString &p : c.phones)
            h.add(p);
        h.add(contactSourceText(c.source));
        h.add(c.sourceID);
        // The flag tells an absent digest from a present one, and keeps the fields after it from
        // being read as the digest.
        h.add(qint64(c.pictureDigest ? 1 : 0));
        if (c.pictureDigest)
            h.add(*c.pictureDigest);
        h.add(c.imported.secondsSinceReferenceDate());
        h.add(c.updated.secondsSinceReferenceDate());
    }
    // Each folder is hashed as an id and role pair by itself, then XORed in, for the same reason
    // as the own addresses: the hash table's order may vary between equal inputs.
    quint64 roles = 0;
    for (auto it = in.folderRoles.begin(); it != in.folderRoles.end(); ++it) {
        Hasher e;
        e.add(it.key());
        e.add(roleName(it.value()));
        roles ^= e.result();
    }
    h.addRaw(roles);
    for (const MailMessage &m : in.messages) {
        const MailMessageFields &f = m.fields();
        h.add(f.id());
        h.add(f.folderID);
        h.add(qint64(f.messageID ? 1 : 0));
        if (f.messageID)
            h.add(*f.messageID);
        h.add(f.date.secondsSinceReferenceDate());
        addAddress(h, f.from);
        for (const QList<MailAddress> *list : {&f.to.list(), &f.cc.list(), &f.bcc.list()}) {
            h.add(qint64(list->size()));
            for (const MailAddress &a : *list)
                addAddress(h, a);
        }
        // Only the presence counts, because the Builder takes no more than a yes or no from it.
        h.add(qint64(f.unsubscribe ? 1 : 0));
    }
    return h.result();
}

void Builder::add(const MailMessage &message, const QString &name, const QString &address, bool sent)
{
    const MailMessageFields &f = message.fields();
    add(f.date, f.accountID(), f.id(), bool(f.unsubscribe), name, address, sent);
}

// Relies on being called newest first. The first call fixes lastDate, the email's spelling and the
// last account; firstDate is overwritten by each call and so ends at the oldest. Messages dated 9,
// 5 and 2 leave lastDate 9 and firstDate 2. Another order would give wrong dates without any
// error.
void Builder::add(Date date, const QString &accountID, const QString &messageID, bool hasUnsubscribe,
                  const QString &name, const QString &address, bool sent)
{
    if (!contact.lastDate) {
        contact.email = text::trimmedSpacesAndTabs(address);
        contact.lastDate = date;
        contact.lastAccountID = accountID;
    }
    contact.firstDate = date;
    if (sent) {
        ++contact.sent;
        if (!contact.lastSent)
            contact.lastSent = date;
    } else {
        ++contact.received;
        if (!contact.lastReceived)
            contact.lastReceived = date;
        // Looked at for received mail only; finish weighs it against signs that the user knows the
        // address.
        if (hasUnsubscribe)
            sentListMail = true;
    }
    contact.accountIDs.insert(accountID);
    // The newest usable name wins: a rejected one leaves the name empty, so an older message may
    // still supply it.
    if (contact.name.isEmpty())
        if (auto n = displayName(name, contact.id))
            contact.name = *n;
    // With newest first, these are the ids of the 40 latest messages; later calls still count in
    // the totals.
    if (contact.recentMessageIDs.size() < 40)
        contact.recentMessageIDs.append(messageID);
}

void finish(Builder &b)
{
    // An automated-looking address is enough by itself. List mail marks a contact only if nothing
    // was ever sent to it, it is no recent recipient and it has no card: five newsletters received
    // make it automated, and one message sent to it undoes that.
    b.contact.isAutomated = isAutomated(b.contact.id)
                            || (b.sentListMail && b.contact.sent == 0 && !b.contact.recentRank && !b.contact.importedFrom);
    b.contact.searchKeys = searchKeys(b.contact.name, b.contact.email, b.contact.organization);
}

QList<Contact> build(const Inputs &in)
{
    // One copy of each message: the one whose folder ranks first.
    const qsizetype n = in.messages.size();
    QHash<QString, std::pair<qsizetype, int>> chosen;   // key -> (position, rank)
    chosen.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const MailMessageFields &f = in.messages[i].fields();
        const auto it = in.folderRoles.constFind(f.folderID);
        const auto rank = copyRank(it == in.folderRoles.constEnd() ? std::nullopt : std::optional(*it));
        if (!rank)
            continue;
        // The message ID joins copies lying in different folders. A message without one falls back
        // to its stored id, so it stands for itself.
        const QString &key = f.messageID ? *f.messageID : f.id();
        auto c = chosen.find(key);
        // Only a strictly lower rank replaces the choice. A copy in a custom folder (4) gives way
        // to one in the inbox (0), while of two archive copies the earlier in the store's order
        // stays.
        if (c == chosen.end())
            chosen.insert(key, {i, *rank});
        else if (*rank < c->second)
            *c = {i, *rank};
    }
    // The hash table yields the positions in no useful order, and Builder::add needs newest first,
    // so they are sorted before use.
    std::vector<qsizetype> order;
    order.reserve(size_t(chosen.size()));
    for (const auto &[position, rank] : std::as_const(chosen))
        order.push_back(position);
    // Newest first; equal dates in the store's order.
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const Date da = in.messages[a]->date, db = in.messages[b]->date;
        return da != db ? da > db : a < b;
    });

    QHash<QString, Builder> builders;
    // Finds or creates the accumulator of an address. The reference is good only until the next
    // call, since an insertion may move the table's entries; the callers finish with one before
    // asking for another.
    auto builder = [&builders](const QString &id, const QString &email) -> Builder & {
        auto it = builders.find(id);
        if (it == builders.end())
            it = builders.insert(id, Builder{Contact(id, email), false});
        return *it;
    };
    // With no own addresses known, nothing counts as sent and mail is credited to its sender
    // alone.
    const bool knowsOwn = !in.ownAddresses.isEmpty();
    for (qsizetype position : order) {
        const MailMessage &m = in.messages[position];
        const MailMessageFields &f = m.fields();
        const QString sender = contacts::addressKey(f.from->email);
        if (knowsOwn && in.ownAddresses.contains(sender)) {
            // One message counts once per recipient: an address in both To and Cc adds 1 to sent,
            // with the name and spelling from To, which is walked first. Own addresses are left
            // out, so a copy to oneself makes no contact.
            QSet<QString> seen;
            for (const QList<MailAddress> *list : {&f.to.list(), &f.cc.list(), &f.bcc.list()})
                for (const MailAddress &r : *list) {
                    const QString address = contacts::addressKey(r.email);
                    if (!contacts::hasInnerAt(address) || in.ownAddresses.contains(address) || seen.contains(address))
                        continue;
                    seen.insert(address);
                    builder(address, address).add(m, r.name, r.email, true);
                }
        } else if (contacts::hasInnerAt(sender)) {
            // Received mail counts for the sender only; the other recipients of such a message get
            // no contact from it.
            builder(sender, sender).add(m, f.from->name, f.from->email, false);
        }
    }
    for (qsizetype i = 0; i < in.recentRecipients.size(); ++i) {
        const auto parsed = MailAddress::parse(in.recentRecipients[i]);
        if (!parsed)
            continue;
        const QString address = contacts::addressKey(parsed->email);
        if (in.ownAddresses.contains(address))
            continue;
        Builder &b = builder(address, parsed->email);
        // A repeated recipient keeps its first, most recent place. The rank is the position in the
        // input list, so skipped entries leave gaps: an own address at 0 followed by another
        // address gives that one rank 1.
        if (!b.contact.recentRank)
            b.contact.recentRank = int(i);
        // Names from mail take precedence; this one fills a gap only.
        if (b.contact.name.isEmpty())
            if (auto name = displayName(parsed->name, address))
                b.contact.name = *name;
    }
    // Cards come last. When two share an id, the later one sets source, organization and phones,
    // but a name already found is kept.
    for (const ImportedContact &card : in.imported) {
        if (in.ownAddresses.contains(card.id))
            continue;
        Builder &b = builder(card.id, card.email);
        b.contact.importedFrom = card.source;
        b.contact.organization = card.organization;
        b.contact.phones = card.phones;
        if (b.contact.name.isEmpty())
            if (auto name = displayName(card.name, card.id))
                b.contact.name = *name;
    }
    QList<Contact> out;
    out.reserve(builders.size());
    // Each contact is moved out of its Builder, which must not be read afterwards. The table's
    // order is arbitrary, hence the sort by id below.
    for (Builder &b : builders) {
        finish(b);
        out.append(std::move(b.contact));
    }
    std::sort(out.begin(), out.end(), [](const Contact &a, const Contact &b) { return a.id < b.id; });
    return out;
}

bool isAutomated(const QString &address)
{
    const QString local = localPart(contacts::addressKey(address));
    QString compact = local;
    // Joining the pieces lets one word cover several spellings: "do-not-reply", "do_not.reply" and
    // "donotreply" all compare alike. It is searched as a substring, so "noreply-billing" is found
    // too.
    compact.remove(QLatin1Char('-')).remove(QLatin1Char('_')).remove(QLatin1Char('.'));
    for (const char *word : {"noreply", "donotreply", "mailerdaemon"})
        if (compact.contains(QLatin1String(word)))
            return true;
    // The shorter words must equal a whole piece: "orders.updates+eu" splits into "orders",
    // "updates" and "eu", and the second one matches.
    static const QRegularExpression separators(QStringLiteral("[-_.+]"));
    for (const QString &piece : local.split(separators, Qt::SkipEmptyParts))
        if (automatedWords().contains(piece))
            return true;
    return false;
}

std::optional<QString> displayName(const QString &name, const QString &address)
{
    qsizetype start = 0, end = name.size();
    while (start < end && isNameTrim(name[start]))
        ++start;
    while (end > start && isNameTrim(name[end - 1]))
        --end;
    const QString result = contacts::normalizedSpaces(name.mid(start, end - start));
    if (result.isEmpty() || result.contains(QLatin1Char('@')) || result.startsWith(QLatin1String("=?")))
        return std::nullopt;
    if (!std::any_of(result.begin(), result.end(), [](QChar c) { return c.isLetter() || c.isMark(); }))
        return std::nullopt;
    if (result == localPart(address))
        return std::nullopt;
    return result;
}

// Search compares the start of a key, so each point where typing may begin needs a key of its own.
// A folded name "anne-marie roy" gives "anne-marie" and "roy" from the spaces, then "anne",
// "marie" and "roy" from the letter runs.
QStringList searchKeys(const QString &name, const QString &email, const QString &organization)
{
    QStringList keys;
    for (const QString *text : {&name, &organization}) {
        if (text->isEmpty())
            continue;
        const QString f = contacts::fold(*text);
        for (const QString &piece : contacts::splitSpaces(f))
            keys.append(piece);
        QString word;
        for (QChar c : f) {
            if (isPiece(c)) {
                word.append(c);
            } else if (!word.isEmpty()) {
                keys.append(word);
                word.clear();
            }
        }
        // A word that reaches the end of the text has no separator after it to close it.
        if (!word.isEmpty())
            keys.append(word);
    }
    const QString e = contacts::fold(email);
    keys.append(e);
    for (qsizetype i = 0; i < e.size(); ++i)
        if (!isPiece(e[i]) && i + 1 < e.size())
            keys.append(e.mid(i + 1));
    // The two ways of splitting a name often yield the same word, and an empty email yields an
    // empty key; neither is kept.
    keys.removeDuplicates();
    keys.removeAll(QString());
    return keys;
}

namespace {

// Below an hour the elapsed time decides; after that, calendar days in the system's zone do. A
// message from 23:00 seen at 01:00 is "yesterday", not two hours old, while one from 23:50 seen at
// 00:10 is "20 minutes ago".
QString relativeDate(Date date, Date now)
{
    const auto tr = [](const char *one, const char *many, int n) {
        return n == 1 ? QCoreApplication::translate("Contacts", one) : QCoreApplication::translate("Contacts", many).arg(n);
    };
    const double seconds = now.secondsSince(date);
    if (seconds < 60)
        return QCoreApplication::translate("Contacts", "now");
    if (seconds < 3600)
        return tr("1 minute ago", "%1 minutes ago", int(seconds / 60));
    const QDate today = now.toDateTime().toTimeZone(systemZone()).date();
    const QDate day = date.toDateTime().toTimeZone(systemZone()).date();
    const qint64 days = day.daysTo(today);
    if (days < 1)
        return tr("1 hour ago", "%1 hours ago", int(seconds / 3600));
    if (days == 1)
        return QCoreApplication::translate("Contacts", "yesterday");
    if (days < 7)
        return tr("1 day ago", "%1 days ago", int(days));
    // 7 to 13 days read "last week", and from 14 on the division gives at least 2. Months and
    // years work likewise: 59 days is "last month" and 60 is "2 months ago".
    if (days < 30)
        return days < 14 ? QCoreApplication::translate("Contacts", "last week") : tr("1 week ago", "%1 weeks ago", int(days / 7));
    if (days < 365)
        return days < 60 ? QCoreApplication::translate("Contacts", "last month") : tr("1 month ago", "%1 months ago", int(days / 30));
    return days < 730 ? QCoreApplication::translate("Contacts", "last year") : tr("1 year ago", "%1 years ago", int(days / 365));
}

} // namespace

QString activityLine(const Contact &c, Date now)
{
    const qint64 total = c.received + c.sent;
    if (total < 1) {
        // Without counted messages, a recent recipient is described as written to even if it also
        // has a card; the import text is for contacts known from a card alone.
        if (c.recentRank || !c.importedFrom)
            return QCoreApplication::translate("Contacts", "Written to from this computer");
        const QString imported = *c.importedFrom == ContactSource::vCardFile
                                     ? QCoreApplication::translate("Contacts", "Imported from a vCard file")
                                     : QCoreApplication::translate("Contacts", "Imported from Contacts");
        return c.organization.isEmpty() ? imported : c.organization + QStringLiteral(" · ") + imported;
    }
    const QString count = total == 1 ? QCoreApplication::translate("Contacts", "1 message")
                                     : QCoreApplication::translate("Contacts", "%1 messages").arg(total);
    if (!c.lastDate)
        return count;
    // A date ahead of the clock is taken as now, so it reads "now".
    return count + QStringLiteral(" · ") + relativeDate(std::min(*c.lastDate, now), now);
}

QStringList queryTerms(const QString &text)
{
    static const QString trimmed = QStringLiteral("\"'<>(),;");
    QStringList terms;
    for (const QString &piece : contacts::splitSpaces(contacts::fold(text))) {
        qsizetype start = 0, end = piece.size();
        while (start < end && trimmed.contains(piece[start]))
            ++start;
        while (end > start && trimmed.contains(piece[end - 1]))
            --end;
        if (end > start)
            terms.append(piece.mid(start, end - start));
    }
    return terms;
}

// Each term needs some key that starts with it, and two terms may share one key. An empty list of
// terms matches any contact.
bool matches(const Contact &contact, const QStringList &terms)
{
    for (const QString &term : terms) {
        bool found = false;
        for (const QString &key : contact.searchKeys)
            if (key.startsWith(term)) {
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    return true;
}

SuggestionRank scores(const Contact &c, int index, Date now)
{
    // Grows slowly with the count and fades with age. 8 messages, the last one today, score (3 +
    // 1) / 1 = 4; with the last one 30 days ago they score 4 / 2 = 2. The count must be at least 1
    // for the logarithm, which both callers check. A future date counts as today.
    const auto side = [now](qint64 count, Date date) {
        const double days = std::max(0.0, now.secondsSince(date) / 86400.0);
        return (std::log2(double(count)) + 1) / (days / 30 + 1);
    };
    SuggestionRank r;
    r.index = index;
    r.isPerson = !c.isAutomated;
    if (c.sent >= 1) {
        r.tier = 2;
        r.written = c.lastSent ? side(c.sent, *c.lastSent) : 0;
    } else if (c.recentRank) {
        r.tier = 1;
        // Negated because a higher value ranks first: place 0 beats place 3, which scores -3. The
        // tier keeps these values from being compared with those of contacts written to.
        r.written = -double(*c.recentRank);
    }
    if (c.received >= 1 && c.lastReceived)
        r.received = side(c.received, *c.lastReceived);
    return r;
}

// The first difference decides, so a person only received from still comes before an automated
// address often written to. The name settles what is left.
bool ranksBefore(const SuggestionRank &r, const SuggestionRank &s, const QList<Contact> &contacts,
                 const std::vector<int> *nameRank)
{
    if (r.isPerson != s.isPerson)
        return r.isPerson;
    if (r.tier != s.tier)
        return r.tier > s.tier;
    if (r.written != s.written)
        return r.written > s.written;
    if (r.received != s.received)
        return r.received > s.received;
    if (nameRank)
        return (*nameRank)[size_t(r.index)] < (*nameRank)[size_t(s.index)];
    return contactPrecedes(ContactSort::name, contacts[r.index], contacts[s.index]);
}

KeyIndex keyIndex(const QList<Contact> &contacts)
{
    KeyIndex index;
    for (qsizetype i = 0; i < contacts.size(); ++i)
        for (const QString &key : contacts[i].searchKeys)
            index.emplace_back(key, int(i));
    std::sort(index.begin(), index.end());
    return index;
}

// Keys starting with the term sort at or after the term itself and side by side, so the walk can
// stop at the first one that does not. A contact with the keys "ann" and "anne" turns up twice for
// "ann", hence the sort and the removal of repeats.
std::vector<int> withKeyPrefix(const KeyIndex &index, const QString &term)
{
    std::vector<int> found;
    auto it = std::lower_bound(index.begin(), index.end(), term,
                               [](const std::pair<QString, int> &entry, const QString &t) { return entry.first < t; });
    for (; it != index.end() && it->first.startsWith(term); ++it)
        found.push_back(it->second);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// Of equally long terms the first is taken; no terms give an empty string.
QString narrowestTerm(const QStringList &terms)
{
    QString longest;
    for (const QString &t : terms)
        if (t.size() > longest.size())
            longest = t;
    return longest;
}

QList<Contact> suggestions(const QString &text, const QList<Contact> &contacts, Date now, int limit,
                           const std::vector<int> *nameRank, const KeyIndex *keys)
{
    // A ranking of another size belongs to a different list, and indexing it could run past its
    // end; names are compared instead.
    if (nameRank && nameRank->size() != size_t(contacts.size()))
        nameRank = nullptr;
    const QStringList terms = queryTerms(text);
    if (terms.isEmpty() || limit <= 0 || contacts.isEmpty())
        return {};
    std::vector<int> candidates;
    // The index is asked for one term only, so matches below still has to check the others.
    if (keys)
        candidates = withKeyPrefix(*keys, narrowestTerm(terms));
    const qsizetype count = keys ? qsizetype(candidates.size()) : contacts.size();
    std::vector<SuggestionRank> kept;
    // One place more than the limit, because a new entry is inserted before the worst is dropped.
    kept.reserve(size_t(limit) + 1);
    for (qsizetype n = 0; n < count; ++n) {
        const qsizetype i = keys ? candidates[size_t(n)] : n;
        // Positions beyond the list, from an index made for a longer one, are skipped.
        if (i >= contacts.size() || !matches(contacts[i], terms))
            continue;
        const SuggestionRank r = scores(contacts[i], int(i), now);
        // Once the list is full, a contact that does not beat the last one kept cannot enter.
        if (kept.size() == size_t(limit) && !ranksBefore(r, kept.back(), contacts, nameRank))
            continue;
        // The list stays sorted best first. The entry goes before the first one it beats, so
        // contacts that tie keep the order of their positions.
        auto at = std::find_if(kept.begin(), kept.end(), [&](const SuggestionRank &k) { return ranksBefore(r, k, contacts, nameRank); });
        kept.insert(at, r);
        if (kept.size() > size_t(limit))
            kept.pop_back();
    }
    QList<Contact> out;
    out.reserve(qsizetype(kept.size()));
    for (const SuggestionRank &r : kept)
        out.append(contacts[r.index]);
    return out;
}

} // namespace ContactIndex

} // namespace qb
