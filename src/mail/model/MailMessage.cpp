/*
 * Implements the storage behind a mail message: numbered ids, compact counted text, and the field
 * record with its JSON form, equality and hash. Text comes in through KeptText::kept, which gives
 * an id a number, or CompactText::make, which copies characters into one block; the record's
 * functions read it back as strings. The table of kept ids is shared by all threads and written
 * under one mutex, while text blocks are not changed once filled. Equality, hash, both JSON
 * functions and assignFieldsFrom each spell out the fields, so a new field must be added to every
 * one of them.
 */
#include "mail/model/MailMessage.h"

#include "mail/model/MessagePreview.h"
#include "mail/model/ValueSupport.h"
#include "platform/base/Json.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <mutex>
#include <unordered_map>

namespace qb {

namespace {
const QString kId = QStringLiteral("id");
} // namespace

// Every stored message holds one record: a field that grows it shows here
// (a million messages hold a megabyte for each byte).
static_assert(sizeof(KeptText) == 4);
static_assert(sizeof(MailMessageFields) <= 160);

namespace {
// The kept texts' first block, with the null text as number 0: set before
// any code runs, so a holder made by a static initialiser reads it.
constinit const QString keptNull;
// The length repeats KeptText's private blockSize and must change with blockBits: numbers up to
// 1023 index this array. Slots after the first stay null until kept() fills them.
constinit const QString *firstKeptBlock[1u << 10] = {&keptNull};
} // namespace

constinit const QString **KeptText::s_blocks[KeptText::blockCount] = {firstKeptBlock};

// Gives each distinct text one number for the life of the process: first from this thread's recent
// hits, then from the shared table, adding the text if it is new.
quint32 KeptText::kept(const QString &text)
{
    // A null QString compares equal to an empty one, so null must leave before any lookup or it
    // could get the empty text's number.
    if (text.isNull())
        return 0;
    // Messages are made in long runs of one account and folder, on several
    // threads: the texts met last are found without the lock.
    constexpr int recentCount = 4;
    // Holds pointers to the table's own keys, which stay valid because nothing is ever erased.
    // Being per thread, it needs no lock.
    thread_local std::array<std::pair<const QString *, quint32>, recentCount> recent{};
    thread_local int next = 0;
    for (const auto &[known, number] : recent)
        if (known && *known == text)
            return number;
    struct Hash {
        size_t operator()(const QString &s) const { return qHash(s); }
    };
    static std::mutex lock;
    // Its members never move, and it outlives every message (never freed).
    static auto *numbers = new std::unordered_map<QString, quint32, Hash>;
    // Starts at 1 because 0 stands for the null text. Read and raised only under the lock.
    static quint32 count = 1;
    const QString *found;
    quint32 number;
    {
        std::lock_guard locked(lock);
        auto it = numbers->find(text);
        if (it == numbers->end()) {
            number = count;
            const quint32 block = number >> blockBits;
            // With 4096 blocks of 1024 slots, the last usable number is 4194303; the next one
            // would index past s_blocks, so the process stops.
            if (block >= blockCount)
                qFatal("More distinct account and folder ids than can be kept");
            if (!s_blocks[block])
                s_blocks[block] = new const QString *[blockSize]();
            it = numbers->emplace(text, number).first;
            // The slot is filled before the number leaves this function, since readers index it
            // without the lock. Number 1025, for example, lands in block 1 (1025 >> 10), slot 1
            // (1025 & 1023).
            s_blocks[block][number & (blockSize - 1)] = &it->first;
            ++count;
        }
        // Taken while still locked: another thread's insert may rehash the table and invalidate
        // the iterator, but not the address of the key.
        found = &it->first;
        number = it->second;
    }
    // Overwrites the four entries in turn, so the one put in longest ago goes first, even if it
    // was just hit.
    recent[std::size_t(next)] = {found, number};
    next = (next + 1) % recentCount;
    return number;
}

// One static header with no room for characters behind it, so callers compare against its address
// and must not write text into it.
CompactText::Block *CompactText::emptyBlock()
{
    // Counted as -1: never taken, never freed.
    static Block empty{Q_BASIC_ATOMIC_INITIALIZER(-1), 0};
    return &empty;
}

// Not null, so that withText can pass on a present but empty text as distinct from a null one.
const QString &CompactText::emptyText()
{
    static const QString empty = QStringLiteral("");
    return empty;
}

// A new block comes back with a count of one, which belongs to the caller.
CompactText::Block *CompactText::allocate(bool isNull, qsizetype size, bool wide)
{
    if (isNull)
        return nullptr;
    if (size == 0)
        return emptyBlock();
    // The size shares its 32 bits with the width flag: a length of 0x80000000 would read back as
    // wide text of size 0.
    if (quint64(size) >= Block::wideBit)
        throw std::length_error("text too long");
    const std::size_t n = std::size_t(size);
    // One allocation for header and text, with no terminator: five characters take 8 + 5 = 13
    // bytes as Latin-1 and 8 + 10 = 18 as UTF-16.
    auto *block = static_cast<Block *>(::operator new(sizeof(Block) + (wide ? 2 * n : n)));
    block->ref.storeRelaxed(1);
    block->sizeAndWidth = quint32(n) | (wide ? Block::wideBit : 0);
    return block;
}

CompactText::Block *CompactText::make(QStringView text)
{
    // A single character above U+00FF makes the whole text wide: "Zoë" takes 3 bytes of text, "10
    // €" takes 8.
    const bool wide = !text.isEmpty() && !QtPrivate::isLatin1(text);
    Block *block = allocate(text.isNull(), text.size(), wide);
    if (!block || block == emptyBlock())
        return block;
    const std::size_t n = std::size_t(text.size());
    if (wide) {
        std::memcpy(reinterpret_cast<char *>(block + 1), text.utf16(), 2 * n);
    } else {
        auto *out = reinterpret_cast<char *>(block + 1);
        const char16_t *in = text.utf16();
        // Dropping the high byte loses nothing, as every unit here is at most 0xFF.
        for (std::size_t i = 0; i < n; ++i)
            out[i] = char(in[i]);
    }
    return block;
}

// The input is a byte a character already, so it is copied as it is and never held wide.
CompactText::Block *CompactText::make(QLatin1StringView text)
{
    Block *block = allocate(text.isNull(), text.size(), false);
    if (block && block != emptyBlock())
        std::memcpy(reinterpret_cast<char *>(block + 1), text.data(), std::size_t(text.size()));
    return block;
}

// Null gives a null QString and empty a non-null one, so the difference survives the round trip.
// Other text is copied, and the result may outlive the block.
QString CompactText::text() const
{
    if (!m_block)
        return QString();
    if (m_block->size() == 0)
        return QStringLiteral("");
    if (m_block->wide())
        return QString(reinterpret_cast<const QChar *>(m_block->utf16()), m_block->size());
    return QString::fromLatin1(m_block->latin1(), m_block->size());
}

// Latin-1 bytes are widened before hashing, because hashing them as bytes would not give the value
// the equal QString has.
size_t qHash(const CompactText &t, size_t seed)
{
    if (!t.m_block)
        return qHash(QStringView(), seed);
    if (t.m_block->wide())
        return qHash(QStringView(t.m_block->utf16(), t.m_block->size()), seed);
    // As the UTF-16 text would hash, widened on the stack when short.
    const qsizetype n = t.m_block->size();
    const char *in = t.m_block->latin1();
    constexpr qsizetype room = 256;
    if (n <= room) {
        char16_t wide[room];
        // The cast through uchar matters where char is signed: é (0xE9) would otherwise widen to
        // 0xFFE9.
        for (qsizetype i = 0; i < n; ++i)
            wide[i] = uchar(in[i]);
        return qHash(QStringView(wide, n), seed);
    }
    return qHash(t.text(), seed);
}

QString MailMessageFields::displaySnippet() const { return messagePreview(snippet.text(), body.text()); }

// The keys must stay the same as those fromJson asks for.
QJsonObject MailMessageFields::toJson() const
{
    QJsonObject o;
    json::put(o, kId, m_id.text());
    json::put(o, QStringLiteral("accountID"), m_accountID.text());
    json::put(o, QStringLiteral("folderID"), folderID.text());
    json::put(o, QStringLiteral("from"), from.value());
    json::put(o, QStringLiteral("to"), to.list());
    json::put(o, QStringLiteral("subject"), subject.text());
    json::put(o, QStringLiteral("body"), body.text());
    json::put(o, QStringLiteral("date"), date);
    json::put(o, QStringLiteral("isUnread"), isUnread);
    json::put(o, QStringLiteral("isFlagged"), isFlagged);
    json::put(o, QStringLiteral("uid"), uid);
    json::put(o, QStringLiteral("html"), html.toOptional());
    json::put(o, QStringLiteral("isBodyLoaded"), isBodyLoaded);
    json::put(o, QStringLiteral("snippet"), snippet.text());
    json::put(o, QStringLiteral("cc"), cc.list());
    json::put(o, QStringLiteral("bcc"), bcc.list());
    json::put(o, QStringLiteral("replyTo"), replyTo.list());
    json::put(o, QStringLiteral("messageID"), messageID.toOptional());
    json::put(o, QStringLiteral("inReplyTo"), inReplyTo.toOptional());
    json::put(o, QStringLiteral("hasAttachments"), hasAttachments);
    json::put(o, QStringLiteral("attachments"), attachments.list());
    json::put(o, QStringLiteral("unsubscribe"), unsubscribe.toOptional());
    json::put(o, QStringLiteral("listHeadersRead"), listHeadersRead);
    json::put(o, QStringLiteral("gmailLabels"), gmailLabels.toOptional());
    json::put(o, QStringLiteral("traits"), traits);
    return o;
}

// The identity goes in through the constructor, as no later assignment can reach it. Fields that
// may be absent are read with json::optional, the rest with json::required.
MailMessageFields MailMessageFields::fromJson(const QJsonObject &o)
{
    MailMessageFields f(json::required<QString>(o, kId), json::required<QString>(o, QStringLiteral("accountID")));
    f.folderID = json::required<QString>(o, QStringLiteral("folderID"));
    f.from = json::required<MailAddress>(o, QStringLiteral("from"));
    f.to = json::required<QList<MailAddress>>(o, QStringLiteral("to"));
    f.subject = json::required<QString>(o, QStringLiteral("subject"));
    f.body = json::required<QString>(o, QStringLiteral("body"));
    f.date = json::required<Date>(o, QStringLiteral("date"));
    f.isUnread = json::required<bool>(o, QStringLiteral("isUnread"));
    f.isFlagged = json::required<bool>(o, QStringLiteral("isFlagged"));
    f.uid = json::optional<quint32>(o, QStringLiteral("uid"));
    f.html = json::optional<QString>(o, QStringLiteral("html"));
    f.isBodyLoaded = json::required<bool>(o, QStringLiteral("isBodyLoaded"));
    f.snippet = json::required<QString>(o, QStringLiteral("snippet"));
    f.cc = json::required<QList<MailAddress>>(o, QStringLiteral("cc"));
    f.bcc = json::required<QList<MailAddress>>(o, QStringLiteral("bcc"));
    f.replyTo = json::required<QList<MailAddress>>(o, QStringLiteral("replyTo"));
    f.messageID = json::optional<QString>(o, QStringLiteral("messageID"));
    f.inReplyTo = json::optional<QString>(o, QStringLiteral("inReplyTo"));
    f.hasAttachments = json::required<bool>(o, QStringLiteral("hasAttachments"));
    f.attachments = json::required<QList<MailAttachment>>(o, QStringLiteral("attachments"));
    f.unsubscribe = json::optional<MailUnsubscribe>(o, QStringLiteral("unsubscribe"));
    f.listHeadersRead = json::optional<bool>(o, QStringLiteral("listHeadersRead"));
    f.gmailLabels = json::optional<QStringList>(o, QStringLiteral("gmailLabels"));
    f.traits = json::optional<MailTraits>(o, QStringLiteral("traits"));
    return f;
}

// The quick test before an eq() only saves work: when it fails, value::eq still decides. Two
// default senders share no storage, for instance, and are then compared by value.
bool operator==(const MailMessageFields &a, const MailMessageFields &b)
{
    using value::eq;
    return (a.m_id == b.m_id || eq(a.m_id.text(), b.m_id.text())) && (a.m_accountID == b.m_accountID || eq(a.m_accountID.text(), b.m_accountID.text()))
        && (a.folderID == b.folderID || eq(a.folderID.text(), b.folderID.text()))
        && (a.from.sharesStorageWith(b.from) || eq(a.from.value(), b.from.value())) && eq(a.to.list(), b.to.list()) && (a.subject == b.subject || eq(a.subject.text(), b.subject.text())) && eq(a.body.text(), b.body.text())
        && a.date == b.date && a.isUnread == b.isUnread && a.isFlagged == b.isFlagged && a.uid == b.uid
        && eq(a.html.toOptional(), b.html.toOptional()) && a.isBodyLoaded == b.isBodyLoaded && eq(a.snippet.text(), b.snippet.text()) && eq(a.cc.list(), b.cc.list())
        && eq(a.bcc.list(), b.bcc.list()) && eq(a.replyTo.list(), b.replyTo.list()) && eq(a.messageID.toOptional(), b.messageID.toOptional())
        && eq(a.inReplyTo.toOptional(), b.inReplyTo.toOptional()) && a.hasAttachments == b.hasAttachments
        && eq(a.attachments.list(), b.attachments.list()) && eq(a.unsubscribe.toOptional(), b.unsubscribe.toOptional())
        && a.listHeadersRead == b.listHeadersRead && eq(a.gmailLabels.toOptional(), b.gmailLabels.toOptional()) && eq(a.traits, b.traits);
}

// Takes in the same fields as operator==. A field added here but not there would let equal records
// hash apart. The whole body and HTML are hashed, so the cost grows with the message.
size_t qHash(const MailMessageFields &f, size_t seed)
{
    return value::hashAll(seed, f.id().text(), f.accountID(), f.folderID.text(), f.from.value(), f.to.list(), f.subject.text(), f.body.text(),
                          f.date.secondsSinceReferenceDate(), f.isUnread, f.isFlagged, f.uid, f.html.toOptional(),
                          f.isBodyLoaded, f.snippet.text(), f.cc.list(), f.bcc.list(), f.replyTo.list(), f.messageID.toOptional(), f.inReplyTo.toOptional(),
                          f.hasAttachments, f.attachments.list(), f.unsubscribe.toOptional(), f.listHeadersRead, f.gmailLabels.toOptional(),
                          f.traits);
}

bool MailMessage::assign(const MailMessageFields &fields)
{
    // Checked before the box is touched, so a refused call changes nothing and copies nothing.
    if (fields.id() != id() || fields.accountID() != accountID())
        return false;
    // Writing through m_box detaches it first when it is shared, so other copies of the message
    // keep their old fields.
    m_box->fields.assignFieldsFrom(fields);
    return true;
}

// Copies everything but the id and account. Assignment of whole records is deleted, so the fields
// are listed by hand, and one left out would silently keep its old value.
void MailMessageFields::assignFieldsFrom(const MailMessageFields &o)
{
    if (this == &o)
        return;
    folderID = o.folderID;
    from = o.from;
    to = o.to;
    subject = o.subject;
    body = o.body;
    date = o.date;
    isUnread = o.isUnread;
    isFlagged = o.isFlagged;
    uid = o.uid;
    html = o.html;
    isBodyLoaded = o.isBodyLoaded;
    snippet = o.snippet;
    cc = o.cc;
    bcc = o.bcc;
    replyTo = o.replyTo;
    messageID = o.messageID;
    inReplyTo = o.inReplyTo;
    hasAttachments = o.hasAttachments;
    attachments = o.attachments;
    unsubscribe = o.unsubscribe;
    listHeadersRead = o.listHeadersRead;
    gmailLabels = o.gmailLabels;
    traits = o.traits;
}

// Only the id goes in, not even the account. Messages that differ elsewhere collide and are told
// apart by operator==, and changing a field such as isUnread leaves the hash as it was.
size_t qHash(const MailMessage &m, size_t seed)
{
    // As value::hash of the id's QString: Latin-1 text is already in NFC.
    const CompactText &id = m.id();
    // isEmpty() is there for the null id, which isLatin1() reports as false. Wide text may still
    // need composing, as an e followed by U+0301 does, so it takes the slower path through a
    // QString.
    return value::combine(seed, id.isLatin1() || id.isEmpty() ? qHash(id) : value::hash(id.text()));
}

} // namespace qb
