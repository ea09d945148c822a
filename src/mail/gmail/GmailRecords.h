#pragma once

// The records Gmail's JSON answers are read into. Only ever decoded: a
// required key that is missing, null or of the wrong type fails the whole
// answer (DecodingError); other keys read as absent when missing or null;
// keys a record does not name are ignored. Numbers Google sends as text
// (internalDate, every historyId) stay text here.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qb {

struct GmailLabel {
    QString id;
    QString name;
    std::optional<QString> type;
    std::optional<qint64> messagesTotal;
    std::optional<qint64> messagesUnread;

    bool isSystem() const { return type == QLatin1String("system"); }
    static GmailLabel fromJson(const QJsonObject &o);
};

struct GmailLabelList {
    std::optional<QList<GmailLabel>> labels;
    static GmailLabelList fromJson(const QJsonObject &o);
};

struct GmailProfile {
    std::optional<QString> emailAddress;
    std::optional<qint64> messagesTotal;
    std::optional<QString> historyId;
    static GmailProfile fromJson(const QJsonObject &o);
};

struct GmailMessageList {
    struct Reference {
        QString id;
        static Reference fromJson(const QJsonObject &o);
    };
    std::optional<QList<Reference>> messages;
    std::optional<QString> nextPageToken;
    static GmailMessageList fromJson(const QJsonObject &o);
};

struct GmailHeader {
    QString name;
    QString value;
    static GmailHeader fromJson(const QJsonObject &o);
};

struct GmailBody {
    std::optional<QString> attachmentId;
    std::optional<qint64> size;
    std::optional<QString> data;
    static GmailBody fromJson(const QJsonObject &o);
};

// One MIME part; the tree goes on through `parts`.
struct GmailPart {
    std::optional<QString> partId;
    std::optional<QString> mimeType;
    std::optional<QString> filename;
    std::optional<QList<GmailHeader>> headers;
    std::optional<GmailBody> body;
    std::vector<GmailPart> parts; // empty when absent

    // The value of the first header of that name (letter case ignored).
    std::optional<QString> header(QStringView name) const;
    // This part and all below it, in pre-order.
    QList<const GmailPart *> allParts() const;
    static GmailPart fromJson(const QJsonObject &o);
};

struct GmailMessage {
    QString id;
    std::optional<QString> threadId;
    std::optional<QStringList> labelIds;
    std::optional<QString> snippet;
    std::optional<QString> internalDate;
    std::optional<GmailPart> payload;
    std::optional<QString> raw;

    bool hasLabel(QStringView label) const { return labelIds && labelIds->contains(label); }
    static GmailMessage fromJson(const QJsonObject &o);
};

struct GmailAttachment {
    std::optional<qint64> size;
    std::optional<QString> data;
    static GmailAttachment fromJson(const QJsonObject &o);
};

struct GmailDraft {
    QString id;
    std::optional<GmailMessage> message;
    static GmailDraft fromJson(const QJsonObject &o);
};

struct GmailHistory {
    struct Reference {
        QString id;
        std::optional<QStringList> labelIds;
        static Reference fromJson(const QJsonObject &o);
    };
    struct Change {
        Reference message;
        std::optional<QStringList> labelIds;
        static Change fromJson(const QJsonObject &o);
    };
    std::optional<QString> id;
    std::optional<QList<Change>> messagesAdded;
    std::optional<QList<Change>> messagesDeleted;
    std::optional<QList<Change>> labelsAdded;
    std::optional<QList<Change>> labelsRemoved;
    static GmailHistory fromJson(const QJsonObject &o);
};

struct GmailHistoryList {
    std::optional<QList<GmailHistory>> history;
    std::optional<QString> nextPageToken;
    std::optional<QString> historyId;
    static GmailHistoryList fromJson(const QJsonObject &o);
};

struct GmailSendAs {
    std::optional<QString> sendAsEmail;
    std::optional<QString> displayName;
    std::optional<QString> signature;
    std::optional<bool> isPrimary;
    std::optional<bool> isDefault;
    static GmailSendAs fromJson(const QJsonObject &o);
};

struct GmailSendAsList {
    std::optional<QList<GmailSendAs>> sendAs;
    static GmailSendAsList fromJson(const QJsonObject &o);
};

namespace gmail {

// A history id as Google writes it: an unsigned decimal counter; nothing when
// absent, empty or not such a number.
std::optional<quint64> historyID(const std::optional<QString> &text);

// Google's message in an error answer: the text at "error" -> "message".
std::optional<QString> errorMessage(const QByteArray &body);

// Bytes in Gmail's URL-safe base64: padding is added back and nothing else is
// tolerated (no white space, no line breaks); nothing when it does not decode.
std::optional<QByteArray> fromBase64URL(const QString &text);
// URL-safe base64 without padding, as Gmail takes raw messages.
QString toBase64URL(const QByteArray &bytes);

} // namespace gmail

} // namespace qb
