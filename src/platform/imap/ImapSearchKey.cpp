/*
 * Builds search keys as small trees and turns them into IMAP tokens. Each factory makes a key of
 * one kind and fills just the payload that write() reads back for that kind, while the combining
 * factories move whole keys into m_children. needsUtf8() and write() both walk that tree
 * recursively. write() emits no CHARSET itself, so whoever builds the command has to ask
 * needsUtf8() as well.
 */
#include "platform/imap/ImapSearchKey.h"

namespace qb::imap {

// The kind is not checked against the payload: with a kind whose case in write() does not read
// m_text, the text would be dropped silently.
ImapSearchKey ImapSearchKey::withText(Kind k, QString s)
{
    ImapSearchKey key(k);
    key.m_text = std::move(s);
    return key;
}

ImapSearchKey ImapSearchKey::uids(MessageIdentifierSet s)
{
    ImapSearchKey key(Kind::Uid);
    key.m_set = std::move(s);
    return key;
}

ImapSearchKey ImapSearchKey::sequence(MessageIdentifierSet s)
{
    ImapSearchKey key(Kind::Sequence);
    key.m_set = std::move(s);
    return key;
}

ImapSearchKey ImapSearchKey::header(QString field, QString value)
{
    ImapSearchKey key(Kind::Header);
    key.m_text = std::move(field);
    key.m_text2 = std::move(value);
    return key;
}

// Needs a valid date, since imapDate() picks the month name by the month's number.
ImapSearchKey ImapSearchKey::date(Kind k, QDate d)
{
    ImapSearchKey key(k);
    key.m_date = d;
    return key;
}

ImapSearchKey ImapSearchKey::size(Kind k, quint64 n)
{
    ImapSearchKey key(k);
    key.m_number = n;
    return key;
}

// These three reuse size() because it does no more than pair a kind with m_number; the 64-bit type
// holds the large Gmail ids whole.
ImapSearchKey ImapSearchKey::modSeq(quint64 n) { return size(Kind::ModSeq, n); }
ImapSearchKey ImapSearchKey::gmailMessageId(quint64 n) { return size(Kind::GmailMessageId, n); }
ImapSearchKey ImapSearchKey::gmailThreadId(quint64 n) { return size(Kind::GmailThreadId, n); }

// Gives the key exactly one child, which write() relies on when it takes the front one.
ImapSearchKey ImapSearchKey::negate(ImapSearchKey k)
{
    ImapSearchKey key(Kind::Not);
    key.m_children.push_back(std::move(k));
    return key;
}

// Takes exactly two keys, as OR does on the wire; more alternatives nest, so either(a, either(b,
// c)) is written as OR a OR b c.
ImapSearchKey ImapSearchKey::either(ImapSearchKey a, ImapSearchKey b)
{
    ImapSearchKey key(Kind::Or);
    key.m_children.push_back(std::move(a));
    key.m_children.push_back(std::move(b));
    return key;
}

ImapSearchKey ImapSearchKey::allOf(std::vector<ImapSearchKey> keys)
{
    ImapSearchKey key(Kind::And);
    key.m_children = std::move(keys);
    return key;
}

// Surrogates lie above the bound too, so characters outside the basic plane count without being
// decoded. DEL (0x7f) also counts.
static bool nonAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7e)
            return true;
    return false;
}

// No switch on the kind is needed: text fields a kind does not use stay empty and so never match.
// One such text anywhere in the tree is enough.
bool ImapSearchKey::needsUtf8() const
{
    if (nonAscii(m_text) || nonAscii(m_text2))
        return true;
    for (const auto &c : m_children)
        if (c.needsUtf8())
            return true;
    return false;
}

// The month names are a fixed table because the protocol wants the English ones whatever the
// user's locale. The day is not padded: 5 February 2024 takes months[1] and gives 5-Feb-2024.
static QByteArray imapDate(QDate d)
{
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QByteArray::number(d.day()) + '-' + months[d.month() - 1] + '-' + QByteArray::number(d.year());
}

// Emits tokens in prefix order, operator before operands, and passes no separators: spacing is the
// Writer's job.
void ImapSearchKey::write(Writer &w) const
{
    auto simple = [&](const char *a) { w.atom(a); };
    auto withString = [&](const char *a) {
        w.atom(a);
        w.string(m_text.toUtf8());
    };
    switch (m_kind) {
    case Kind::All: simple("ALL"); break;
    case Kind::Uid: w.atom("UID"); w.atom(m_set.toImapString()); break;
    // A sequence set is a search key by itself, so no keyword precedes it, unlike UID.
    case Kind::Sequence: w.atom(m_set.toImapString()); break;
    case Kind::Text: withString("TEXT"); break;
    case Kind::Body: withString("BODY"); break;
    case Kind::Subject: withString("SUBJECT"); break;
    case Kind::From: withString("FROM"); break;
    case Kind::To: withString("TO"); break;
    case Kind::Cc: withString("CC"); break;
    case Kind::Bcc: withString("BCC"); break;
    case Kind::Header:
        w.atom("HEADER");
        w.string(m_text.toUtf8());
        w.string(m_text2.toUtf8());
        break;
    case Kind::Seen: simple("SEEN"); break;
    case Kind::Unseen: simple("UNSEEN"); break;
    case Kind::Flagged: simple("FLAGGED"); break;
    case Kind::Unflagged: simple("UNFLAGGED"); break;
    case Kind::Answered: simple("ANSWERED"); break;
    case Kind::Unanswered: simple("UNANSWERED"); break;
    case Kind::Deleted: simple("DELETED"); break;
    case Kind::Undeleted: simple("UNDELETED"); break;
    case Kind::Draft: simple("DRAFT"); break;
    case Kind::Undraft: simple("UNDRAFT"); break;
    case Kind::Keyword: w.atom("KEYWORD"); w.string(m_text.toUtf8()); break;
    case Kind::Unkeyword: w.atom("UNKEYWORD"); w.string(m_text.toUtf8()); break;
    case Kind::Since: w.atom("SINCE"); w.atom(imapDate(m_date)); break;
    case Kind::Before: w.atom("BEFORE"); w.atom(imapDate(m_date)); break;
    case Kind::On: w.atom("ON"); w.atom(imapDate(m_date)); break;
    case Kind::SentSince: w.atom("SENTSINCE"); w.atom(imapDate(m_date)); break;
    case Kind::SentBefore: w.atom("SENTBEFORE"); w.atom(imapDate(m_date)); break;
    case Kind::Larger: w.atom("LARGER"); w.atom(QByteArray::number(m_number)); break;
    case Kind::Smaller: w.atom("SMALLER"); w.atom(QByteArray::number(m_number)); break;
    case Kind::ModSeq: w.atom("MODSEQ"); w.atom(QByteArray::number(m_number)); break;
    case Kind::GmailRaw: withString("X-GM-RAW"); break;
    case Kind::GmailMessageId: w.atom("X-GM-MSGID"); w.atom(QByteArray::number(m_number)); break;
    case Kind::GmailThreadId: w.atom("X-GM-THRID"); w.atom(QByteArray::number(m_number)); break;
    case Kind::Not:
        w.atom("NOT");
        m_children.front().write(w);
        break;
    case Kind::Or:
        // Operands need no brackets here, because each child writes itself as one complete key.
        w.atom("OR");
        m_children[0].write(w);
        m_children[1].write(w);
        break;
    case Kind::And:
        // An empty list puts no condition on the messages, and IMAP has no empty brackets, so it
        // becomes ALL.
        if (m_children.empty()) {
            w.atom("ALL");
            break;
        }
        // The brackets keep the list one key under NOT or OR: NOT (SEEN DRAFT) negates both
        // together, while NOT SEEN DRAFT would negate SEEN alone.
        w.atom("(");
        for (const auto &c : m_children)
            c.write(w);
        w.atom(")");
        break;
    }
}

} // namespace qb::imap
