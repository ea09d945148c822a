/*
 * Describes a search condition as a value that can be combined, and writes it through an interface
 * the command builder implements. Static factories are the way to make a key; keys nest through
 * negate(), either() and allOf(), and write() then hands the finished tree to a Writer token by
 * token.
 */
#pragma once

#include "platform/imap/MessageIdentifierSet.h"

#include <QDate>
#include <QString>
#include <memory>
#include <vector>

namespace qb::imap {

// An IMAP search key (RFC 3501 6.4.4); a list of keys means all of them.
class ImapSearchKey {
public:
    // Selects both the wire keyword and which payload member is meaningful; a new kind needs its
    // own case in write().
    enum class Kind {
        All, Uid, Sequence, Text, Body, Subject, From, To, Cc, Bcc, Header,
        Seen, Unseen, Flagged, Unflagged, Answered, Unanswered, Deleted, Undeleted, Draft, Undraft,
        Keyword, Unkeyword, Since, Before, On, SentSince, SentBefore, Larger, Smaller,
        ModSeq, GmailRaw, GmailMessageId, GmailThreadId, Not, Or, And,
    };

    static ImapSearchKey all() { return ImapSearchKey(Kind::All); }
    static ImapSearchKey uids(MessageIdentifierSet s);
    static ImapSearchKey sequence(MessageIdentifierSet s);
    static ImapSearchKey text(QString s) { return withText(Kind::Text, std::move(s)); }
    static ImapSearchKey body(QString s) { return withText(Kind::Body, std::move(s)); }
    static ImapSearchKey subject(QString s) { return withText(Kind::Subject, std::move(s)); }
    static ImapSearchKey from(QString s) { return withText(Kind::From, std::move(s)); }
    static ImapSearchKey to(QString s) { return withText(Kind::To, std::move(s)); }
    static ImapSearchKey cc(QString s) { return withText(Kind::Cc, std::move(s)); }
    static ImapSearchKey bcc(QString s) { return withText(Kind::Bcc, std::move(s)); }
    static ImapSearchKey header(QString field, QString value);
    // Meant for kinds written as a bare keyword, such as Kind::Seen. No payload is set, so
    // Kind::Not or Kind::Or would leave write() without the children it reads.
    static ImapSearchKey flag(Kind k) { return ImapSearchKey(k); }
    static ImapSearchKey keyword(QString k) { return withText(Kind::Keyword, std::move(k)); }
    static ImapSearchKey unkeyword(QString k) { return withText(Kind::Unkeyword, std::move(k)); }
    static ImapSearchKey date(Kind k, QDate d);
    static ImapSearchKey size(Kind k, quint64 n);
    static ImapSearchKey modSeq(quint64 n);
    static ImapSearchKey gmailRaw(QString s) { return withText(Kind::GmailRaw, std::move(s)); }
    static ImapSearchKey gmailMessageId(quint64 n);
    static ImapSearchKey gmailThreadId(quint64 n);
    static ImapSearchKey negate(ImapSearchKey k);
    static ImapSearchKey either(ImapSearchKey a, ImapSearchKey b);
    static ImapSearchKey allOf(std::vector<ImapSearchKey> keys);

    Kind kind() const { return m_kind; }
    // True when the key holds text outside ASCII (the search then needs CHARSET UTF-8).
    bool needsUtf8() const;

    // Appends the wire form to a command being built. Every text goes to
    // `string`, which picks the atom, quoted or literal form.
    struct Writer {
        virtual ~Writer() = default;
        // Receives keywords, numbers, dates, sets and single brackets, one token per call, already
        // in wire form.
        virtual void atom(const QByteArray &a) = 0;
        virtual void string(const QByteArray &s) = 0;
    };
    void write(Writer &w) const;

private:
    // Private, so that outside code has to go through a factory and cannot forget the payload.
    explicit ImapSearchKey(Kind k) : m_kind(k) {}
    static ImapSearchKey withText(Kind k, QString s);

    Kind m_kind;
    // m_text2 is used by header() alone, for the value; m_text then holds the field name.
    QString m_text, m_text2;
    QDate m_date;
    // Shared by the size, MODSEQ and Gmail id kinds.
    quint64 m_number = 0;
    MessageIdentifierSet m_set;
    // One child for Not, two for Or, any number for And, and none otherwise. Held by value, so
    // copying a key copies its whole subtree.
    std::vector<ImapSearchKey> m_children;
};

} // namespace qb::imap
