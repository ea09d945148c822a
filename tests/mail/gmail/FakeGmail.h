#pragma once

// A small Gmail on 127.0.0.1 that speaks the REST interface's JSON under
// /gmail/v1/users/me/ and keeps a mailbox that changes: labels with their
// counts, messages with their part trees and raw text, the history of every
// change, drafts, the profile and the send-as addresses. Tests script error
// answers ahead of the mailbox and read every request afterwards. It also
// plays Google's token endpoint at /token.

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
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
#include <optional>

namespace qb::test {

class FakeGmail : public QAbstractHttpServer {
public:
    static constexpr const char *apiPath = "/gmail/v1/users/me/";
    // Google's limits: a JSON request body of 5 MB, a message sent to the
    // upload address ("upload/messages", "upload/drafts") of 35 MB.
    static constexpr qsizetype largestJSONBody = 5 * 1024 * 1024;
    static constexpr qsizetype largestUpload = 35 * 1024 * 1024;

    struct Request {
        QByteArray method;
        QString path;                                 // under the API path ("messages/abc")
        QList<std::pair<QString, QString>> items;     // query items in order, decoded
        QJsonObject json;                             // the JSON body, when there is one
        QByteArray body;
        QString token;                                // the bearer token
        QByteArray contentType;
        QString item(const QString &name) const;      // the first item of that name
        QStringList all(const QString &name) const;   // every item of that name
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };

    // One message as the tests put it in.
    struct NewMessage {
        QString from = QStringLiteral("Ann <ann@example.com>");
        QString to = QStringLiteral("me@example.com");
        QString subject = QStringLiteral("Hello");
        QString messageID;                            // generated when empty
        QString text = QStringLiteral("Hi there");
        qint64 internalDate = 1700000000000;          // milliseconds since 1970
        QStringList labels{QStringLiteral("INBOX")};
        QList<std::pair<QString, QString>> headers;   // further headers
        std::optional<QJsonObject> payload;           // a part tree of its own
    };

    FakeGmail();
    ~FakeGmail() override;

    QString base() const;     // "http://127.0.0.1:<port>"
    QString apiBase() const;  // base() + apiPath

    // ---- the mailbox ----
    // INBOX, SENT, DRAFT, SPAM, TRASH, STARRED, IMPORTANT, UNREAD and the
    // five categories, as system labels.
    void addSystemLabels();
    QString addLabel(const QString &name, const QString &type = QStringLiteral("user"));
    QString addMessage(const NewMessage &message);
    // A draft (the message with DRAFT alone); its message id.
    QString addDraft(NewMessage message);
    int draftCount() const { return int(m_drafts.size()); }
    // Adds and removes labels as a user would elsewhere; recorded in the history.
    void relabel(const QString &id, const QStringList &add, const QStringList &remove);
    void remove(const QString &id);
    bool contains(const QString &id) const { return m_messages.contains(id); }
    QStringList labelsOf(const QString &id) const;
    QByteArray rawOf(const QString &id) const;
    QStringList labelNames() const;
    // The messages whose Message-ID header is that id (angle brackets ignored).
    QStringList withMessageID(const QString &messageID) const;
    int messageCount(const QString &label) const;
    quint64 historyID() const { return m_historyID; }
    // Forgets the history up to now: older start ids answer 404.
    void forgetHistory() { m_historyFloor = m_historyID; }
    // An attachment stored apart from its message, fetched by its id.
    void storeAttachment(const QString &attachmentID, const QByteArray &bytes) { m_attachments[attachmentID] = bytes; }

    QJsonObject profile;      // merged into the profile answer
    QJsonArray sendAs;        // the send-as addresses
    // Tokens the interface takes; empty: any.
    QSet<QString> acceptedTokens;

    // ---- scripted answers ----
    // The next `times` requests of `method` to `path` (under the API path, or
    // an absolute path such as "/token"; a trailing "*" matches a prefix)
    // get `answer` instead of the mailbox's.
    void script(const QByteArray &method, const QString &path, Answer answer, int times = 1);
    // As script(), but the mailbox carries the request out first and only
    // the answer is lost, as when Google's front end times out on a request
    // its back end finished.
    void scriptAfterDoing(const QByteArray &method, const QString &path, Answer answer, int times = 1);
    // Answers every request to the path with the handler (before the mailbox).
    void on(const QString &path, std::function<Answer(const Request &)> handler) { m_handlers[path] = std::move(handler); }
    // Google's error object.
    static Answer error(int status, const QString &message, const QString &reason = {}, const QString &state = {});

    // Called with every request once it is answered.
    std::function<void(const Request &)> answered;

    // ---- what was asked ----
    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QByteArray &method, const QString &path) const;
    int count(const QByteArray &method, const QString &path) const { return int(requests(method, path).size()); }
    void clearRequests() { m_requests.clear(); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Message {
        QString id;
        QStringList labels;
        qint64 internalDate = 0;
        QByteArray raw;
        QJsonObject payload;
        QString snippet;
    };
    struct Label {
        QString id;
        QString name;
        QString type;
    };
    struct HistoryRecord {
        quint64 id = 0;
        QString kind; // messagesAdded, messagesDeleted, labelsAdded, labelsRemoved
        QString message;
        QStringList messageLabels;
        QStringList changedLabels;
    };
    struct Scripted {
        QByteArray method;
        QString path;
        Answer answer;
        int times = 0;
        bool done = false;   // the mailbox carries the request out first
    };

    Answer dispatch(const Request &request);
    Answer mailbox(const Request &request);
    Answer listMessages(const Request &request);
    Answer listDrafts(const Request &request);
    Answer getMessage(const QString &id, const Request &request);
    Answer insertMessage(const Request &request, const QStringList &labels);
    Answer insertRaw(const QByteArray &raw, const QStringList &labels, bool datedByHeader);
    // A message sent to the upload address: its metadata and its text.
    std::optional<std::pair<QJsonObject, QByteArray>> uploaded(const Request &request) const;
    Answer batchModify(const Request &request);
    Answer batchDelete(const Request &request);
    Answer labelsRequest(const Request &request, const QString &rest);
    Answer history(const Request &request);
    QJsonObject labelJson(const Label &label, bool withCounts) const;
    QJsonObject minimal(const Message &m) const;
    QString newMessage(QByteArray raw, QJsonObject payload, QStringList labels, qint64 internalDate, QString snippet);
    void record(const QString &kind, const QString &message, const QStringList &changed);
    bool matches(const Message &m, const QString &query) const;

    QList<Label> m_labels;
    QMap<QString, Message> m_messages;
    QHash<QString, QByteArray> m_attachments;
    QList<HistoryRecord> m_history;
    QMap<QString, QString> m_drafts;   // draft id -> message id
    quint64 m_historyID = 1000;
    quint64 m_historyFloor = 0;
    int m_next = 0;
    QList<Scripted> m_scripts;
    QHash<QString, std::function<Answer(const Request &)>> m_handlers;
    QList<Request> m_requests;
    quint16 m_port = 0;
};

} // namespace qb::test
