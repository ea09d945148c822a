#pragma once

#include "platform/imap/MessageIdentifierSet.h"
#include "platform/mime/MimePart.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace qb::imap {

// A message flag: one of the system flags or a keyword with its text.
struct ImapFlag {
    enum class Kind { Seen, Answered, Flagged, Deleted, Draft, Recent, Wildcard, Keyword };
    Kind kind = Kind::Keyword;
    QString text; // the keyword (or an unknown "\Flag"); empty for system flags

    static ImapFlag seen() { return {Kind::Seen, {}}; }
    static ImapFlag answered() { return {Kind::Answered, {}}; }
    static ImapFlag flagged() { return {Kind::Flagged, {}}; }
    static ImapFlag deleted() { return {Kind::Deleted, {}}; }
    static ImapFlag draft() { return {Kind::Draft, {}}; }
    // A keyword; a system flag's name ("\Seen", in any case) gives that flag.
    static ImapFlag keyword(QString k);
    // Reads a flag as the server writes it ("\Seen", "\SEEN", "$Label"); system flags in any case.
    static ImapFlag fromImap(QByteArrayView atom);
    // The wire form.
    QByteArray toImap() const;
    bool isKeyword() const { return kind == Kind::Keyword && !text.startsWith(QLatin1Char('\\')); }
    bool operator==(const ImapFlag &o) const;
};
using ImapFlags = QList<ImapFlag>;

// An address of an envelope. Its local part and host are kept joined, as
// "mailbox@host" (the mailbox alone without a host): what listings want,
// made once rather than from two texts for every address read.
struct ImapAddress {
    QString name;    // display name, RFC 2047 words decoded

    ImapAddress() = default;
    ImapAddress(QString name, const QString &mailbox, const QString &host);
    // `email` as email() gives it, the host after `hostAt` (-1: none).
    static ImapAddress joined(QString name, QString email, qsizetype hostAt);

    QString mailbox() const { return m_hostAt < 0 ? m_email : m_email.first(m_hostAt); } // local part
    QString host() const { return m_hostAt < 0 ? QString() : m_email.sliced(m_hostAt + 1); }
    const QString &email() const { return m_email; }
    bool operator==(const ImapAddress &) const = default;

private:
    QString m_email;
    qsizetype m_hostAt = -1;
};

struct ImapEnvelope {
    std::optional<QString> date; // as the server sent it
    std::optional<QDateTime> parsedDate;
    std::optional<QString> subject; // decoded
    QList<ImapAddress> from, sender, replyTo, to, cc, bcc;
    std::optional<QString> inReplyTo;
    std::optional<QString> messageId;
};

// One part of a BODYSTRUCTURE, flattened: multipart containers are listed
// too (the outermost has an empty section), followed by their children; an
// attached message is followed by its body with the same section. This is
// the answer as the server wrote it (raw parameters, line count, MD5,
// language, location); toMimePart() gives the decoded part the MIME layer
// works with (bodies, attachment rule, file names).
struct ImapBodyPart {
    QList<int> section;   // e.g. {1, 2} for "1.2"
    QString type;         // lower-case, e.g. "text"
    QString subtype;      // lower-case, e.g. "plain"
    QList<std::pair<QString, QString>> parameters; // names lower-case
    std::optional<QString> contentId;
    std::optional<QString> description;
    std::optional<QString> encoding; // as sent, e.g. "BASE64"
    std::optional<quint64> size;
    std::optional<quint64> lines;
    std::optional<QString> md5;
    std::optional<QString> disposition; // lower-case
    QList<std::pair<QString, QString>> dispositionParameters;
    QStringList language;
    std::optional<QString> location;
    int depth = 0;

    QString mimeType() const { return type + QLatin1Char('/') + subtype; }
    // "type/subtype" followed by its parameters ("; name=value").
    QString contentType() const;
    QString sectionString() const;
    std::optional<QString> parameter(const QString &lowerName) const;
    // The file name from the disposition, else from the content type's name (RFC 2231 and 2047 decoded).
    std::optional<QString> filename() const;
    bool isMultipart() const { return type == QLatin1String("multipart"); }
    // mime::isAttachment of toMimePart().
    bool isAttachment() const;
    // The part for the MIME layer: parameters decoded (RFC 2231, 2047),
    // encoding lower-case, no data yet.
    mime::MimePart toMimePart() const;
};

// A whole BODYSTRUCTURE for the MIME layer, e.g. for mime::MimeMessage::fromParts.
QList<mime::MimePart> toMimeParts(const std::vector<ImapBodyPart> &parts);

struct ImapSectionData {
    QString section;           // as answered, e.g. "HEADER.FIELDS (SUBJECT)", "1.2"
    std::optional<quint32> origin; // the "<n>" of a partial answer
    std::optional<QByteArray> data; // absent for NIL
};

// One FETCH answer.
struct ImapMessageInfo {
    quint32 sequence = 0;
    std::optional<quint32> uid;
    std::optional<ImapFlags> flags;
    std::optional<QDateTime> internalDate;
    std::optional<quint64> size;
    std::optional<ImapEnvelope> envelope;
    std::optional<std::vector<ImapBodyPart>> bodyStructure;
    std::optional<quint64> modSeq;
    std::optional<quint64> gmailMessageId;
    std::optional<quint64> gmailThreadId;
    std::optional<QStringList> gmailLabels;
    QList<ImapSectionData> sections;

    // Case-insensitive lookup of a BODY[...] answer by its section.
    const ImapSectionData *section(QStringView name) const;
    // Merges another FETCH answer for the same message (servers may split them).
    void merge(ImapMessageInfo &&other);
};

// Header fields from BODY[HEADER...] bytes: unfolded, RFC 2047 words decoded, in order.
QList<std::pair<QString, QString>> parseHeaderFields(QByteArrayView bytes);

// Mailbox attributes of LIST.
enum class MailboxAttribute : quint32 {
    NoSelect = 1u << 0,
    NoInferiors = 1u << 1,
    Marked = 1u << 2,
    Unmarked = 1u << 3,
    HasChildren = 1u << 4,
    HasNoChildren = 1u << 5,
    NonExistent = 1u << 6,
    Subscribed = 1u << 7,
    Remote = 1u << 8,
    All = 1u << 9,
    Archive = 1u << 10,
    Drafts = 1u << 11,
    Flagged = 1u << 12,
    Junk = 1u << 13,
    Sent = 1u << 14,
    Trash = 1u << 15,
    Important = 1u << 16,
    Inbox = 1u << 17,
};
using MailboxAttributes = quint32;
inline bool hasAttribute(MailboxAttributes a, MailboxAttribute b) { return a & quint32(b); }

struct ImapMailbox {
    QByteArray name;               // raw, as the server sent it (modified UTF-7)
    std::optional<QChar> delimiter;
    MailboxAttributes attributes = 0;
    QStringList otherAttributes;   // attributes we do not know, as sent
    QString displayName() const;   // name decoded from modified UTF-7
};

// One namespace of a NAMESPACE answer (RFC 2342): the prefix its mailbox
// names begin with, as sent (modified UTF-7), and its hierarchy delimiter.
struct ImapNamespace {
    QByteArray prefix;
    std::optional<QChar> delimiter;
};

// The server's personal, other users' and shared namespaces.
struct ImapNamespaces {
    QList<ImapNamespace> personal;
    QList<ImapNamespace> otherUsers;
    QList<ImapNamespace> shared;
};

struct ImapSelectInfo {
    quint32 exists = 0;
    quint32 recent = 0;
    std::optional<quint32> firstUnseen;
    quint32 uidValidity = 0;
    // Absent when the server gave it neither in SELECT nor in the STATUS asked after it.
    std::optional<quint32> uidNext;
    bool readOnly = false;
    ImapFlags flags;
    ImapFlags permanentFlags;
    std::optional<quint64> highestModSeq;
    bool noModSeq = false;
    MessageIdentifierSet vanished{MessageIdentifierSet::Kind::Uid}; // VANISHED (EARLIER) of QRESYNC
    std::vector<ImapMessageInfo> changed;                            // FETCH answers of QRESYNC
    bool allowsNewKeywords() const;
};

struct ImapStatus {
    QByteArray mailbox;
    std::optional<quint32> messages, recent, unseen, uidNext, uidValidity;
    std::optional<quint64> highestModSeq;
};

struct ImapSearchResult {
    MessageIdentifierSet all{MessageIdentifierSet::Kind::Uid};
    std::optional<quint32> min, max;
    std::optional<quint64> count;
    std::optional<quint64> modSeq;
};

struct ImapCopyUid {
    quint32 uidValidity = 0;
    MessageIdentifierSet source;
    MessageIdentifierSet destination;
    // Pairs source UID -> new UID (empty when the sets' sizes differ).
    QList<std::pair<quint32, quint32>> pairs() const;
};

struct ImapAppendUid {
    quint32 uidValidity = 0;
    MessageIdentifierSet uids;
};

// RFC 2971 fields; absent entries are sent as NIL or left out.
using ImapIdentification = QList<std::pair<QString, std::optional<QString>>>;

// Modified UTF-7 of RFC 3501 5.1.3. Raw 8-bit bytes in a name (servers that
// send UTF-8 without announcing it) decode as UTF-8, else Windows-1252.
QString decodeMailboxName(QByteArrayView raw);
QByteArray encodeMailboxName(const QString &name);

} // namespace qb::imap
