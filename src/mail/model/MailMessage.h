#pragma once

#include "mail/model/MailAddress.h"
#include "mail/model/MailAttachment.h"
#include "mail/model/MailMessageStorage.h"
#include "mail/model/MailTraits.h"
#include "mail/model/MailUnsubscribe.h"
#include "platform/base/Date.h"

#include <QJsonObject>
#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// The fields of one message. `id` and `accountID` are fixed when the record
// is made; a message with another identity is a new message.
class MailMessageFields {
public:
    MailMessageFields(const QString &id, const QString &accountID) : m_accountID(accountID), m_id(id) {}
    // From a held id, sharing its text.
    template<typename Id>
        requires std::is_same_v<std::remove_cvref_t<Id>, CompactText>
    MailMessageFields(Id &&id, const QString &accountID) : m_accountID(accountID), m_id(std::forward<Id>(id)) {}
    // The same with the account's id kept already: no kept text looked up.
    template<typename Id>
        requires std::is_same_v<std::remove_cvref_t<Id>, CompactText>
    MailMessageFields(Id &&id, KeptText accountID) : m_accountID(accountID), m_id(std::forward<Id>(id)) {}

    MailMessageFields(const MailMessageFields &) = default;
    MailMessageFields(MailMessageFields &&) = default;
    // The identity is fixed: a record is never assigned over another one.
    MailMessageFields &operator=(const MailMessageFields &) = delete;
    MailMessageFields &operator=(MailMessageFields &&) = delete;

    const CompactText &id() const { return m_id; }
    const QString &accountID() const { return m_accountID; }

    // Copies the twenty-three assignable fields of `other`.
    void assignFieldsFrom(const MailMessageFields &other);

    // Laid out by size, the small fields side by side: every stored message
    // holds them. Those a listed message leaves empty are held out of line.
    SharedValue<MailAddress> from;      // shared with the messages of the same sender
    OutOfLineList<MailAddress> to;      // shared with the messages of the same recipients
    CompactText subject;
    OutOfLineText body;                 // empty while the body is not loaded
    OutOfLineText snippet;              // as the server gave it; may hold HTML
    Date date;
    std::optional<quint32> uid;
    KeptText folderID;

private:
    // The few account ids are kept once for the process: every message
    // holds its account's number, beside the folder's.
    KeptText m_accountID;

public:
    std::optional<MailTraits> traits;
    bool isUnread = false;
    bool isFlagged = false;
    bool isBodyLoaded = false;
    bool hasAttachments = false;
    std::optional<bool> listHeadersRead;
    OutOfLineList<MailAddress> cc;
    OptionalCompactText messageID;
    OptionalCompactText inReplyTo;
    OutOfLineOptional<QString> html;
    OutOfLineList<MailAddress> bcc;
    OutOfLineList<MailAddress> replyTo;
    OutOfLineList<MailAttachment> attachments;
    OutOfLineOptional<MailUnsubscribe> unsubscribe;
    OutOfLineOptional<QStringList> gmailLabels;

    // The preview text every view and tool shows for the message.
    QString displaySnippet() const;

    QJsonObject toJson() const;
    static MailMessageFields fromJson(const QJsonObject &o);

    friend bool operator==(const MailMessageFields &a, const MailMessageFields &b);

private:
    // Most ids are Latin-1: a byte a character, in one block with its header.
    CompactText m_id;
};

size_t qHash(const MailMessageFields &f, size_t seed = 0);

// One message: a copy-on-write holder of its fields. Copying moves one
// reference; the first write through a shared copy copies the fields once.
class MailMessage {
public:
    explicit MailMessage(MailMessageFields fields) : m_box(new Box(std::move(fields))) {}

    // Reading never copies: `message->subject`, `message.fields().date`.
    const MailMessageFields &fields() const { return m_box->fields; }
    const MailMessageFields *operator->() const { return &m_box->fields; }
    const CompactText &id() const { return m_box->fields.id(); }
    const QString &accountID() const { return m_box->fields.accountID(); }

    // Writing: `change` gets the fields of this copy alone, copied out of a
    // shared box first. No reference outlives the call, so a later copy can
    // never see a write meant for this one. The identity stays out of reach
    // (it is private and the record is not assignable).
    template <class Change>
    void update(Change &&change)
    {
        change(m_box->fields);
    }
    // Replaces every assignable field at once. Fields of another identity are
    // refused (false): a message with another id is a new message.
    bool assign(const MailMessageFields &fields);

    // Whether two messages share storage (for tests and fast paths).
    bool sharesStorageWith(const MailMessage &other) const { return m_box.constData() == other.m_box.constData(); }

    QJsonObject toJson() const { return m_box->fields.toJson(); }
    static MailMessage fromJson(const QJsonObject &o) { return MailMessage(MailMessageFields::fromJson(o)); }

    friend bool operator==(const MailMessage &a, const MailMessage &b)
    {
        return a.sharesStorageWith(b) || a.fields() == b.fields();
    }

private:
    struct Box : QSharedData {
        explicit Box(MailMessageFields f) : fields(std::move(f)) {}
        MailMessageFields fields;
    };
    QSharedDataPointer<Box> m_box;
};

// Messages hash by identity alone.
size_t qHash(const MailMessage &m, size_t seed = 0);

} // namespace qb

// A message is one pointer to shared storage: a long list makes room by
// moving memory, never by touching each message's share count.
Q_DECLARE_TYPEINFO(qb::MailMessage, Q_RELOCATABLE_TYPE);
