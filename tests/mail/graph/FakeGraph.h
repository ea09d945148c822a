#pragma once

// A small Microsoft Graph v1.0 on 127.0.0.1 with a mailbox that changes:
// folders and child folders, messages with their listings, filters, search
// and delta links, JSON batches, raw message values, attachments, moves,
// categories, folder changes and sendMail. Every request is recorded;
// failures can be planned per method and path.

#include "support/TestSupport.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <functional>
#include <map>
#include <optional>

namespace qb::test {

class FakeGraph : public QAbstractHttpServer {
public:
    struct Folder {
        QString id;
        QString displayName;
        QString parentID; // "root" for the top level
        QString wellKnown;
    };
    struct Attachment {
        QString id;
        QString name;
        QString contentType;
        qint64 size = 0;
        bool isInline = false;
        QString contentID;
        QByteArray data;
        bool hasContentBytes = true;
    };
    struct Message {
        QString id;
        QString folderID;
        QString subject;
        QString fromName;
        QString fromAddress;
        QStringList to;
        QString received; // as Graph writes it
        bool isRead = false;
        QString flagStatus = QStringLiteral("notFlagged");
        QStringList categories;
        QString preview;
        QString bodyType = QStringLiteral("text");
        QString bodyContent;
        QList<Attachment> attachments;
        QList<std::pair<QString, QString>> headers;
        QString internetMessageID;
        QString odataType;
        QByteArray mime;
        qint64 version = 0;
        bool isDraft = false;
    };
    struct Seen {
        QByteArray method;
        QString path;   // after "/v1.0/", decoded
        QString target; // path and query as sent
        QUrlQuery query;
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
        bool inBatch = false;
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };
    struct Planned {
        QByteArray method;
        // Matched against the decoded path after "/v1.0/" (sub-requests
        // without their first "/"); a final "$" asks for the whole path, a
        // "*" stands for any text.
        QString pathPrefix;
        int status = 500;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int times = 1;
        bool inBatch = false;
        bool carriedOut = false; // the request is carried out, only its answer is this one
        bool hangsUp = false;    // the connection is closed instead of an answer
        // The request is answered as it would be, with the whole length, but
        // the connection closes after half the bytes (compressed ones, when
        // the answer is compressed).
        bool cutsHalfway = false;
    };

    FakeGraph();
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/v1.0/").arg(m_port); }

    // ---- the mailbox ----
    QString addFolder(const QString &displayName, const QString &parentID = QStringLiteral("root"),
                      const QString &wellKnown = QString());
    // The well-known folders with English names.
    void addStandardFolders();
    QString wellKnownID(const QString &name) const;
    QString addMessage(Message m);
    Message *message(const QString &id);
    QList<Message> messagesIn(const QString &folderID) const;
    void removeMessage(const QString &id);
    void touch(Message &m) { m.version = ++m_version; }
    std::map<QString, Folder> folders;

    // ---- behaviour ----
    QSet<QString> validTokens{QStringLiteral("token-1")};
    int tokensIssued = 0; // by the token endpoint, "token-2" first
    QString signInHost() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    bool refusesHeaders = false;   // a $select with internetMessageHeaders is answered 400
    bool reverseBatchAnswers = false;
    // Answers go gzip-compressed to a client that takes gzip, as Graph's do.
    bool compresses = true;
    int folderPageSize = 100;
    void expireDeltaLinks() { m_deltaGeneration++; }
    // Called with every request before it is answered: the mailbox may change in between.
    std::function<void(const Seen &)> beforeAnswer;
    void plan(Planned p) { m_planned.append(std::move(p)); }
    // Answers the next request whose path starts with the prefix with this answer.
    void planOnce(const QByteArray &method, const QString &pathPrefix, int status, QByteArray body = QByteArray(),
                  QList<std::pair<QByteArray, QByteArray>> headers = {}, bool inBatch = false);

    // ---- what was asked ----
    QList<Seen> seen;
    QList<Seen> requests(const QByteArray &method, const QString &pathPrefix, bool inBatch = false) const;
    int count(const QByteArray &method, const QString &pathPrefix, bool inBatch = false) const
    {
        return int(requests(method, pathPrefix, inBatch).size());
    }
    // Sent through sendMail; a copy is filed in Sent Items as Outlook does.
    QList<QByteArray> sentMail;
    QStringList sentDrafts; // messages sent through their own "send"
    // Microsoft's limits: a request body of about 4 MB, attachments of 3 MB
    // or more only through upload sessions, upload ranges under 4 MB.
    static constexpr qsizetype requestLimit = 4 * 1024 * 1024 + 16 * 1024;
    static constexpr qsizetype uploadSessionMinimum = 3 * 1024 * 1024;

    static QByteArray errorBody(const QString &code, const QString &message);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    Answer route(const QByteArray &method, const QString &path, const QUrlQuery &query, const QByteArray &body,
                 const QMap<QByteArray, QByteArray> &headers, bool inBatch);
    Answer batch(const QByteArray &body);
    std::optional<Planned> planned(const QByteArray &method, const QString &path, bool inBatch);
    Answer folderAnswer(const QString &key, const QUrlQuery &query);
    Answer folderList(const QString &parentID, const QString &path, const QUrlQuery &query);
    Answer messageList(const QString &folderID, const QString &path, const QUrlQuery &query);
    Answer delta(const QString &folderID, const QString &path, const QUrlQuery &query,
                 const QMap<QByteArray, QByteArray> &headers);
    QString resolveFolder(const QString &key) const;
    QJsonObject folderJson(const Folder &f) const;
    QJsonObject messageJson(const Message &m, const QStringList &select, bool expandAttachments) const;
    bool matches(const Message &m, const QString &filter, const QString &search) const;

    quint16 m_port = 0;
    int m_nextID = 1;
    qint64 m_version = 0;
    int m_deltaGeneration = 0;
    std::map<QString, Message> m_messages;
    struct Tombstone {
        QString id;
        QString folderID;
        qint64 version;
        QString received; // the message's, so that a filtered delta leaves it out too
    };
    // The query options of a delta's first round, which its links keep.
    struct DeltaQuery {
        QString filter;
        QStringList select;
    };
    QList<DeltaQuery> m_deltaQueries; // by the round number in a delta token
    QList<Tombstone> m_tombstones;
    QList<Planned> m_planned;
    struct Upload {
        QString messageID;
        Attachment attachment;
        qint64 size = 0;
    };
    std::map<QString, Upload> m_uploads; // by the token in the upload address
    Answer upload(const QString &token, const QByteArray &body, const QMap<QByteArray, QByteArray> &headers);
    Answer addAttachment(Message &m, const QJsonObject &input);
};

} // namespace qb::test
