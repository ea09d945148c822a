#pragma once

#include "mcp/MCPApprovalMail.h"
#include "mail/model/Draft.h"
#include "mcp/MCPRecords.h"
#include "organizer/LocalCollection.h"
#include "organizer/Note.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace qb {


// The application's side of the MCP hand-over: announces that the
// application runs (app.pid), watches the Requests folder (and looks every
// 3 seconds), refuses requests while AI access is off, lets old ones lapse,
// does at once what needs no approval and keeps the rest waiting for the
// user. Every request ends with exactly one answer file and one log line.
class MCPApprovals : public QObject {
    Q_OBJECT
public:
    // What the queue borrows from the application.
    struct Host {
        std::function<MCPApprovalMail()> store;
        std::function<void()> showWindow;
        std::function<void()> closeWindow;
        // Opens a composer for the draft, marked as not yet saved.
        std::function<void(const Draft &)> compose;
        // Tells the user something went wrong that the agent can't be told.
        std::function<void(const QString &)> showProblem;
        // The application's notes, which note requests write; none: they fail.
        std::function<LocalCollection<Note> *()> notes;
        // Adds an approved event to the calendar and says what was added;
        // throws Failure. None: there is no calendar, and events fail at once.
        std::function<QString(const MCPRequest::EventWrite &)> addEvent;
    };

    class Failure : public Error {
    public:
        explicit Failure(const QString &text) : Error(text) {}
        QString text() const { return userMessage(); }
    };
    // The user said no in Quillbox after approving (to the store's own
    // question): nothing was done, and the agent hears it as turned down.
    class Declined : public Failure {
    public:
        using Failure::Failure;
    };

    explicit MCPApprovals(Host host, QObject *parent = nullptr);
    ~MCPApprovals() override;

    void start();
    // When start() ran: a request written before it waited while Quillbox was closed.
    Date startedAt() const { return m_startedAt; }
    void handle();
    void finish(const MCPRequest &request, MCPAnswer::Outcome outcome, const QString &detail);
    QCoro::Task<void> perform(MCPRequest request);
    QCoro::Task<void> edit(MCPRequest request);
    // The draft a compose request makes; none when it can't be made, with why in `whyNot` when given.
    QCoro::Task<std::optional<Draft>> draft(MCPRequest request, std::shared_ptr<QString> whyNot = {});
    // How many messages the folder a remove request names holds, as its
    // server counts them; none when the server can't say (no session, an
    // error, no answer within `countWithin`).
    QCoro::Task<std::optional<qint64>> folderCount(MCPRequest request);
    std::chrono::milliseconds countWithin{8000};

    const QList<MCPRequest> &waiting() const { return m_waiting; }
    bool isDoing(const QString &id) const { return m_doing.contains(id); }
    std::chrono::milliseconds lookEvery{3000};

    // The draft a draft or send request makes; throws Failure.
    QCoro::Task<Draft> composeDraft(MCPRequest::Compose compose);
    // Whether a path is one of the server's copies: inside a files- folder of Requests.
    static bool isHandedOverFile(const QString &path);
    // What an agent hears when it asks for a calendar event and there is no
    // calendar to add it to.
    static QString noCalendarText();
    // The answer to a request an earlier run began and never answered: its
    // outcome is unknown.
    static QString interruptedText();
    // The detail of an answer written again because its file was lost: an
    // earlier run answered the request, and only its outcome was kept.
    static QString lostAnswerText();
    // What the user is told when a request's answer could not be written.
    static QString unwrittenText(const MCPRequest &request);
    // What the user is told when a request they approved failed.
    static QString failedText(const MCPRequest &request, const QString &detail);

signals:
    void waitingChanged();

private:
    QCoro::Task<QString> doRequest(MCPRequest request);
    // Archives, moves to Spam or a folder, or deletes, and says what became of each.
    static QCoro::Task<QString> fileMessages(MCPApprovalMail mail, MCPRequest::Change change, QStringList ids,
                                             std::optional<QString> folderID);
    QCoro::Task<void> run(MCPRequest request);
    // Takes the request on to be done: false when it is being done, was
    // answered, or was begun before (by this process or an earlier one).
    bool claim(const MCPRequest &request);
    // Writes the answers that could not be written before.
    void writeKeptAnswers();
    void removeCopies(const MCPRequest &request);
    // Writes the request's one answer; `logged` adds its line to the log.
    void answer(const MCPRequest &request, MCPAnswer::Outcome outcome, const QString &detail, bool logged);

    Host m_host;
    QList<MCPRequest> m_waiting;
    QSet<QString> m_doing;
    // Every request answered here, so none is looked at again even when its
    // answer file is missing or unreadable; and the answers still to write.
    QSet<QString> m_answered;
    QHash<QString, MCPAnswer> m_unwritten;
    // Requests an earlier run answered, with their outcomes
    // (MCPFolder::answeredRequests at the start): never shown or done again.
    QHash<QString, std::optional<MCPAnswer::Outcome>> m_answeredBefore;
    Date m_startedAt = Date::now();
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace qb
