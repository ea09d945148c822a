#pragma once

#include "mcp/MCPAttachments.h"
#include "mcp/MCPMail.h"
#include "mcp/MCPRecords.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QSocketNotifier;

namespace qb {

class CalendarBook;

// A refusal of a tool: its text is the whole answer, marked as an error.
class MCPToolProblem : public Error {
public:
    explicit MCPToolProblem(const QString &text) : Error(text) {}
    QString text() const { return userMessage(); }
};

// The MCP server of the --mcp mode: JSON-RPC 2.0 over standard input and
// output, one compact object per line. Every request runs as a task of its
// own, so a call that waits (a request waiting for the user, a download
// from the mail server) never holds up the others; each answer carries the
// id of its request.
class MCPServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Starts the application in the background when it is not running.
        std::function<void()> startApplication;
        // The program that prints a PDF's text (this executable).
        std::optional<QString> executable;
        // How attachments are fetched from the mail server when the database lacks them.
        std::function<MCPAttachments::Fetcher(const MCPMail &)> fetcher;
        std::chrono::milliseconds answerWait{50000};
        std::chrono::milliseconds poll{300};
        QString version = QStringLiteral("1");
    };

    struct ToolResult {
        QJsonArray content;
        bool isError = false;
    };

    explicit MCPServer(Options options, QObject *parent = nullptr);
    ~MCPServer() override;

    static const QStringList &versions();
    QString client() const { return m_client; }

    // Reads standard input until it ends, answering each line; emits finished.
    void start(int inputFD = 0, int outputFD = 1);
    // The answer to one request object, or none when none is due.
    QCoro::Task<std::optional<QJsonObject>> handle(QJsonObject request);
    // The answer to one line as read (parse errors included).
    QCoro::Task<std::optional<QJsonObject>> handleLine(QByteArray line);
    QCoro::Task<ToolResult> toolContent(QString name, QJsonObject arguments);

    static QString errorText(const std::exception &error);
    // What the agent hears of a request's answer.
    static QString answerText(const MCPAnswer &answer);

signals:
    void finished();

private:
    struct Text {
        QString text;
        bool isError = false;
    };
    QCoro::Task<Text> callTool(QString name, QJsonObject arguments);
    static std::optional<QJsonObject> parseLine(const QByteArray &line, bool *parsed, QJsonObject *object);
    std::optional<QJsonObject> answerAtOnce(const QJsonObject &request, bool *isToolCall);
    void openMail();
    static bool aiAccessOn();
    void log(const QString &what) const;
    void readInput();
    void answerLine(QByteArray line);
    void write(const QJsonObject &answer);

    // Reading (the mail)
    QString listAccounts();
    QString listMessages(const QJsonObject &args);
    QString searchMail(const QJsonObject &args);
    QString readMessage(const QJsonObject &args);
    QString readThread(const QJsonObject &args);
    QString listLabels();
    QCoro::Task<QJsonArray> readAttachment(QJsonObject args);
    QCoro::Task<QString> downloadAttachment(QJsonObject args);
    QString messageText(const MailMessage &message) const;
    QString messageSummary(const MailMessage &message) const;
    QString messageList(const QList<MailMessage> &messages) const;
    MCPAttachments attachments() const;

    // Writing
    MCPRequest::Action compose(const QJsonObject &args, bool sends);
    MCPRequest::Action updateMessages(const QJsonObject &args);
    MCPRequest::Action folderAction(const QString &tool, const QJsonObject &args);
    MailFolder changeableFolder(const QString &key, const QJsonObject &args);
    QCoro::Task<Text> submit(MCPRequest::Action action, QJsonObject args);
    Text requestStatus(const QJsonObject &args);
    // Copies the files into the hand-over folder; the copies' paths, and in
    // `folders` the real folder each came from.
    QStringList copyAttachments(const QStringList &paths, QStringList *folders = nullptr);
    // Removes the copies of a draft's or send's files that no request holds.
    static void dropCopies(const MCPRequest::Action &action);
    static Date snoozeUntil(const QJsonObject &args, Date now);
    MailLabel findLabel(const QJsonObject &args) const;
    static QString validFolderName(const QString &name);

    // Notes and calendar
    QString listNotes(const QJsonObject &args);
    QString readNote(const QJsonObject &args);
    MCPRequest::Action writeNote(const QJsonObject &args);
    QString listEvents(const QJsonObject &args);
    MCPRequest::Action addEvent(const QJsonObject &args);

public:
    // Argument readers shared by the tools.
    static QString requiredString(const QJsonObject &args, const QString &key);
    static qsizetype limit(const QJsonObject &args);
    static QStringList stringList(const QJsonValue &value);
    static QString isoDate(Date date);

    enum class LocalFileRefusal { notOrdinary, tooLarge, unreadable };
    // The bytes of a regular file on an ordinary file system (never the
    // kernel's /proc, /sys or /dev, a device, a pipe or a socket), read
    // through one descriptor; `path` is already resolved.
    static std::variant<QByteArray, LocalFileRefusal> readLocalFile(const QString &path, qint64 limit);

private:
    Options m_options;
    QString m_client = QStringLiteral("An AI app");
    std::unique_ptr<MCPMail> m_mail;
    // The calendar, read through one book made on first use; never written here.
    std::unique_ptr<CalendarBook> m_calendar;
    QSocketNotifier *m_input = nullptr;
    int m_inputFD = 0;
    int m_outputFD = 1;
    QByteArray m_buffer;
};

} // namespace qb
