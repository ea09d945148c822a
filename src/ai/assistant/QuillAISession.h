#pragma once

// The assistant's chat: the transcript the panel shows, the files waiting
// for the next message, the history sent to the model, and the runs that
// answer the user in turns of tool calls.

#include "ai/Agent.h"
#include "ai/assistant/QuillAIToolbox.h"
#include "platform/base/Async.h"

#include <QObject>
#include <QTimer>
#include <QHash>
#include <QUuid>

namespace qb {

class QuillAISession : public QObject {
    Q_OBJECT
public:
    enum class Kind { request, answer, activity, email, failure, deletion, event };

    struct Answer {
        QString received;
        QString shown;
        bool isStreaming = false;
        bool operator==(const Answer &) const = default;
    };
    struct Activity {
        QString title;
        bool isRunning = false;
        bool isError = false;
        std::optional<QString> note;
        QStringList found;
        std::optional<QString> change;
        std::optional<QString> undo;
        bool operator==(const Activity &) const = default;
    };
    struct Email {
        enum class Stage { ready, sending, sent, editing, saved, discarded };
        Draft draft;
        QString text;
        Stage stage = Stage::ready;
        // Why the last send did not go, shown on the card.
        std::optional<QString> problem;
        // The folder each file from this computer came from, by the attachment's id.
        QHash<QUuid, QString> fileFolders;
        // What the mail quotes or forwards below the assistant's words, as
        // the card shows it; for a reply, who was on the message it answers.
        std::optional<DraftQuote> quote;
        std::optional<QSet<QString>> answered;
    };
    // Messages the model asked to move to the Trash: words in a mail can
    // steer it, so nothing moves until the user says yes on the card.
    struct Deletion {
        enum class Stage { asking, moving, moved, kept };
        QStringList ids;
        QString description;   // what is done on a yes: "Moved 3 messages to the Trash"
        Stage stage = Stage::asking;
    };
    // An event the model proposed after reading outside text: it waits here
    // and reaches the calendar's editor only from the card's button.
    struct EventProposal {
        enum class Stage { waiting, opened };
        QJsonObject arguments;
        QString title;
        QString when;
        Stage stage = Stage::waiting;
        // Why the editor didn't open, shown on the card.
        std::optional<QString> problem;
        // The outside text read before it was proposed ("your calendar"), as the card names it.
        QStringList readFrom;
    };
    struct Item {
        QUuid id = QUuid::createUuid();
        Kind kind = Kind::failure;
        QString text;      // request: the typed text; failure: the message
        QStringList files; // request: the names of the files sent with it
        Answer answer;
        Activity activity;
        Email email;
        Deletion deletion;
        EventProposal event;
    };
    struct File {
        QString id;
        OutgoingAttachment attachment;
    };

    using MakeAgent = std::function<QCoro::Task<std::shared_ptr<const AgentClient>>()>;
    using SystemPrompt = std::function<QString()>;

    QuillAISession(std::shared_ptr<QuillAIToolbox> toolbox, MakeAgent client, SystemPrompt system, QObject *parent = nullptr);
    ~QuillAISession() override;

    const QList<Item> &items() const { return m_items; }
    std::optional<qsizetype> indexOf(const QUuid &id) const;
    const QString &input() const { return m_input; }
    void setInput(const QString &text);
    const QList<File> &pending() const { return m_pending; }
    int filesGiven() const { return m_filesGiven; }
    bool isRunning() const { return m_running; }
    const std::optional<AIError> &failure() const { return m_failure; }
    QuillAIToolbox &toolbox() const { return *m_toolbox; }
    const std::optional<QString> &scope() const { return m_scope; }
    void setScope(std::optional<QString> scope);
    const QList<AgentMessage> &history() const { return m_history; }
    const QStringList &aside() const { return m_aside; }
    bool isRevealing() const { return m_reveal.isActive(); }

    void send();
    bool attach(OutgoingAttachment attachment);
    void removeFile(const QString &id);
    void clear();
    void retry();
    // The panel's Stop: cancels the run.
    void stop();

    void changeAccount(const QUuid &item, const QString &accountID);
    void setTo(const QUuid &item, const QStringList &to);
    void setCc(const QUuid &item, const QStringList &cc);
    void setSubject(const QUuid &item, const QString &subject);
    void setSending(const QUuid &item, bool sending);
    void emailSent(const QUuid &item);
    void emailSaved(const QUuid &item);
    void emailOpened(const QUuid &item);
    void emailReturned(const QUuid &item, const Draft &draft);
    // The composer it was opened in closed: it went from there, was saved in
    // Drafts or was discarded (`sent`, `saved`, `discarded`).
    void emailLeftComposer(const QUuid &item, Email::Stage stage);
    // A send that failed for good: the card is ready again, with the reason.
    void emailFailed(const QUuid &item, const QString &reason);
    // The user's answer on a deletion card: its messages go to the Trash
    // through the store's own delete, or stay where they are.
    void confirmDeletion(const QUuid &item);
    void keepMessages(const QUuid &item);
    // The event card's button: the proposal goes to the calendar's editor,
    // where the user adds it or not.
    void openEvent(const QUuid &item);

    QString scopeNote() const;
    static QString systemPrompt(Date now, const QList<MailAccount> &accounts, const QString &device, const QString &instructions);

    // One reveal step over every answer; true while more is to come.
    bool revealStep();

    // The history's size, in characters, beyond which the oldest exchanges
    // are left out before a turn.
    qsizetype historyBudget = 400000;
    int revealTickMs = 28;
    static QString stoppedResult() { return QStringLiteral("Not run: the user stopped QuillAI before this call."); }
    static QString trimmedNoticeText();

signals:
    void itemsReset();
    void itemInserted(qsizetype index);
    void itemChanged(qsizetype index);
    void itemRemoved(qsizetype index);
    void inputChanged();
    void pendingChanged();
    void runningChanged();
    void scopeChanged();
    void failureChanged();

private:
    static QCoro::Task<void> perform(QPointer<QuillAISession> self, quint64 generation, CancellationToken token);
    static QCoro::Task<void> runTool(QPointer<QuillAISession> self, quint64 generation, AgentToolCall call);
    void startRun();
    void fail(const std::optional<AIError> &error, const QString &text);
    void setRunning(bool running);
    void setFailure(std::optional<AIError> failure);
    qsizetype append(Item item);
    void removeAt(qsizetype index);
    void replaceAt(qsizetype index, Item item);
    void endStreaming();
    bool trimHistory();
    template<typename F>
    void changeEmail(const QUuid &id, F &&change);
    void setDeletionStage(const QUuid &id, Deletion::Stage stage);
    // Looks again, off the GUI thread, at what an email's draft quotes.
    void reviewQuote(const QUuid &id);

    std::shared_ptr<QuillAIToolbox> m_toolbox;
    MakeAgent m_client;
    SystemPrompt m_system;
    QList<Item> m_items;
    QString m_input;
    QList<File> m_pending;
    int m_filesGiven = 0;
    bool m_running = false;
    std::optional<AIError> m_failure;
    std::optional<QString> m_scope;
    QList<AgentMessage> m_history;
    QStringList m_aside;
    TaskHandle m_run;
    QTimer m_reveal;
    // Counts conversations: a run of an earlier one writes nothing.
    quint64 m_generation = 0;
};

} // namespace qb
