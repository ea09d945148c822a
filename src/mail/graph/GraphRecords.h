#pragma once

// The JSON records Microsoft Graph v1.0 answers with, read as Graph spells
// them: unknown keys are ignored, a missing or null optional is absent, and a
// value of the wrong type fails the whole answer (DecodingError). Only the
// batch answer items are lenient about their body and headers.

#include "platform/base/Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

struct GraphFolder {
    QString id;
    QString displayName;
    std::optional<QString> parentFolderId;
    std::optional<qint64> childFolderCount;
    std::optional<qint64> totalItemCount;
    std::optional<qint64> unreadItemCount;

    static GraphFolder fromJson(const QJsonValue &value);
};

struct GraphRecipient {
    struct Address {
        std::optional<QString> name;
        std::optional<QString> address;
    };
    std::optional<Address> emailAddress;

    static GraphRecipient fromJson(const QJsonValue &value);
};

struct GraphAttachment {
    QString id;
    std::optional<QString> name;
    std::optional<QString> contentType;
    std::optional<qint64> size;
    std::optional<bool> isInline;
    std::optional<QString> contentId;
    std::optional<QString> contentBytes;

    static GraphAttachment fromJson(const QJsonValue &value);
};

struct GraphMessage {
    struct Flag {
        std::optional<QString> flagStatus;
    };
    struct Body {
        std::optional<QString> contentType;
        std::optional<QString> content;
    };
    struct Header {
        QString name;
        QString value;
    };
    struct Removed {
        std::optional<QString> reason;
    };

    QString id;
    std::optional<QString> subject;
    std::optional<GraphRecipient> from;
    std::optional<QList<GraphRecipient>> toRecipients;
    std::optional<QList<GraphRecipient>> ccRecipients;
    std::optional<QList<GraphRecipient>> bccRecipients;
    std::optional<QList<GraphRecipient>> replyTo;
    std::optional<QString> receivedDateTime; // as received
    std::optional<bool> isRead;
    std::optional<Flag> flag;
    std::optional<QString> internetMessageId;
    std::optional<QString> bodyPreview;
    std::optional<bool> hasAttachments;
    std::optional<bool> isDraft;
    std::optional<QStringList> categories;
    std::optional<Body> body;
    std::optional<QList<GraphAttachment>> attachments;
    std::optional<QList<Header>> internetMessageHeaders;
    std::optional<Removed> removed; // "@removed" on delta entries that left the folder
    std::optional<QString> odataType; // "@odata.type"

    // The value of the first header of that name, letter case ignored.
    std::optional<QString> header(const QString &name) const;

    static GraphMessage fromJson(const QJsonValue &value);
};

// An answer body that is not read: any JSON value will do.
struct GraphNothing {
    static GraphNothing fromJson(const QJsonValue &) { return {}; }
};

// Where the bytes of a large attachment go, range by range.
struct GraphUploadSession {
    QString uploadUrl;

    static GraphUploadSession fromJson(const QJsonValue &value);
};

// One page of a collection.
template<typename T>
struct GraphList {
    QList<T> value;
    std::optional<QString> nextLink;  // "@odata.nextLink"
    std::optional<QString> deltaLink; // "@odata.deltaLink"

    static GraphList fromJson(const QJsonValue &json);
};

// One request inside a JSON batch; written, never read.
struct GraphBatchRequest {
    QString id;
    QString method;
    QString url; // relative to the version root, beginning with "/"
    std::optional<QJsonObject> body;
    QStringList dependsOn; // ids that must be answered (2xx) before this one runs

    QJsonObject jsonObject() const;
};

// The answer of a JSON batch.
template<typename T>
struct GraphBatchResponse {
    struct Item {
        QString id;
        int status = 0;
        std::optional<T> body;          // absent when missing, null or unreadable
        std::optional<qint64> retryAfter;
        std::optional<QString> message; // Microsoft's message of a failed sub-request

        static Item fromJson(const QJsonValue &json);
    };
    QList<Item> responses;

    static GraphBatchResponse fromJson(const QJsonValue &json);
};

namespace graphrecords {

QJsonObject objectOf(const QJsonValue &value);
QJsonValue member(const QJsonObject &o, const char *key);
// The value of a "retry-after" header (any letter case) of a batch item's
// "headers": a whole decimal number of seconds with an optional sign, spaces
// and tabs around it allowed; nothing otherwise.
std::optional<qint64> retryAfter(const QJsonValue &headers);
// Microsoft's message at "error" then "message" of an answer body.
std::optional<QString> errorMessage(const QJsonValue &body);

} // namespace graphrecords

// Microsoft's message in an answer body: the text at "error" then "message";
// nothing for any other body.
std::optional<QString> graphErrorMessage(const QByteArray &body);

// Reads a whole answer; throws DecodingError.
template<typename T>
T decodeGraph(const QByteArray &data);

// ---- template definitions ----

template<typename T>
GraphList<T> GraphList<T>::fromJson(const QJsonValue &json)
{
    const QJsonObject o = graphrecords::objectOf(json);
    GraphList list;
    const QJsonValue value = o.value(QStringLiteral("value"));
    if (!value.isArray())
        throw DecodingError(QStringLiteral("value: expected an array"));
    const auto array = value.toArray();
    list.value.reserve(array.size());
    for (const auto &e : array)
        list.value.append(T::fromJson(e));
    const auto link = [&](const char *key) -> std::optional<QString> {
        const QJsonValue v = graphrecords::member(o, key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString())
            throw DecodingError(QStringLiteral("%1: expected a string").arg(QLatin1String(key)));
        return v.toString();
    };
    list.nextLink = link("@odata.nextLink");
    list.deltaLink = link("@odata.deltaLink");
    return list;
}

template<typename T>
typename GraphBatchResponse<T>::Item GraphBatchResponse<T>::Item::fromJson(const QJsonValue &json)
{
    const QJsonObject o = graphrecords::objectOf(json);
    Item item;
    const QJsonValue id = o.value(QStringLiteral("id"));
    if (!id.isString())
        throw DecodingError(QStringLiteral("id: expected a string"));
    item.id = id.toString();
    const QJsonValue status = o.value(QStringLiteral("status"));
    if (!status.isDouble() || status.toDouble() != double(qint64(status.toDouble())))
        throw DecodingError(QStringLiteral("status: expected an integer"));
    item.status = int(status.toDouble());
    const QJsonValue body = o.value(QStringLiteral("body"));
    if (!body.isUndefined() && !body.isNull()) {
        try {
            item.body = T::fromJson(body);
        } catch (const DecodingError &) {
            item.body.reset();
        }
        item.message = graphrecords::errorMessage(body);
    }
    item.retryAfter = graphrecords::retryAfter(o.value(QStringLiteral("headers")));
    return item;
}

template<typename T>
GraphBatchResponse<T> GraphBatchResponse<T>::fromJson(const QJsonValue &json)
{
    const QJsonObject o = graphrecords::objectOf(json);
    const QJsonValue responses = o.value(QStringLiteral("responses"));
    if (!responses.isArray())
        throw DecodingError(QStringLiteral("responses: expected an array"));
    GraphBatchResponse answer;
    for (const auto &e : responses.toArray())
        answer.responses.append(Item::fromJson(e));
    return answer;
}

QJsonValue parseGraphJson(const QByteArray &data);

template<typename T>
T decodeGraph(const QByteArray &data)
{
    return T::fromJson(parseGraphJson(data));
}

} // namespace qb
