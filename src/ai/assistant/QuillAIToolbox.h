#pragma once

// The assistant's toolbox: the state every tool reads, the shared texts in
// which mail reaches the model, and the dispatch of a tool call by name.

#include "ai/Agent.h"
#include "ai/assistant/AssistantMail.h"
#include "ai/assistant/QuillAITypes.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/Mailbox.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>

namespace qb {

class MailMessage;
class PreferencesStore;

// Where a "label:" term of a query points.
struct LabelMatch {
    std::optional<QString> id;
    bool isFolder = false;
    std::optional<QString> rest;
    bool operator==(const LabelMatch &) const = default;
};

// One of the on/off settings the assistant may change.
struct QuillAISetting {
    QString key;
    QString title;
    QString property;       // the PreferencesStore setting's name
    // The value that lowers the user's privacy, for the settings that guard
    // it: set to it, the user is asked first.
    std::optional<bool> lowersPrivacyWhen;
};

class QuillAIToolbox {
public:
    explicit QuillAIToolbox(AssistantMail mail, PreferencesStore *preferences = nullptr);

    AssistantMail mail;
    QPointer<PreferencesStore> preferences;
    QuillAIHost host;
    std::optional<QString> scope;
    QHash<QString, OutgoingAttachment> files;
    // Paths find_files handed out in this conversation: the only paths a
    // tool may read or attach, so that words in a mail can't point at others.
    QSet<QString> foundPaths;
    std::shared_ptr<QuillAINotes> notes;
    const QString fence;
    // Set once a tool of this conversation handed the model text from
    // outside (mail, files, notes, events): words there can steer it, so what
    // it proposes then waits for the user on a card.
    bool readOutsideText = false;
    // What outside text that was, each once, in the order read: "your mail",
    // "your files", "your notes", "your contacts", "your calendar".
    QStringList readFrom;
    static bool bringsOutsideText(const QString &tool);
    // Where a tool's outside text comes from, as readFrom names it; empty for other tools.
    static QString outsideSource(const QString &tool);
    void noteOutsideText(const QString &source);

    // Runs one call; never fails.
    QCoro::Task<QuillAIOutcome> run(AgentToolCall call);
    QCoro::Task<QuillAIOutcome> run(QString name, QJsonObject arguments);
    // The tool's own answer, before the fence markers are checked.
    QCoro::Task<QuillAIOutcome> answer(QString name, QJsonObject arguments);

    // ---- shared rules and texts ----
    static int intArgument(const QJsonValue &value, int fallback, int lowest, int highest);
    static std::optional<QStringList> stringList(const QJsonValue &value);
    static QString modelDate(Date date);
    static std::optional<Date> parseDate(const QString &text);
    static QString activityTitle(const QString &name, const QString &arguments);
    static const QuillAIOutcome &noSuchMessage();
    static QString addressText(const QString &name, const QString &address);
    static QString restLeftOut() { return QStringLiteral("\n[\u2026the rest left out]"); }

    QString fenced(const QString &text) const;
    // A tool's answer with every fence marker that isn't this toolbox's own defused.
    QString defused(const QString &answer) const;
    bool canSee(const MailMessage &message) const;
    std::optional<MailMessage> visibleMessage(const QJsonValue &id) const;
    QCoro::Task<std::optional<MailMessage>> messageWithBody(QJsonValue id);
    QString place(const MailMessage &message) const;
    QString summary(const MailMessage &message) const;
    QString summaryList(const QList<MailMessage> &messages) const;
    QString messageText(const MailMessage &message, int limit) const;
    static QList<MailMessage> newestDistinct(QList<MailMessage> messages, int limit);
    LabelMatch resolveLabel(const QString &query) const;
    QString folderBlock(const MailAccount &account) const;
    static QString folderTitle(const MailFolder &folder);
    static const QList<QuillAISetting> &settings();

    // ---- the tools ----
    QCoro::Task<QuillAIOutcome> searchMail(QJsonObject arguments);
    QuillAIOutcome listMail(const QJsonObject &arguments);
    QCoro::Task<QuillAIOutcome> readMessage(QJsonObject arguments);
    QCoro::Task<QuillAIOutcome> readThread(QJsonObject arguments);
    QuillAIOutcome listFolders() const;
    QCoro::Task<QuillAIOutcome> draftEmail(QJsonObject arguments);
    QCoro::Task<QuillAIOutcome> updateMessages(QJsonObject arguments);
    QCoro::Task<QuillAIOutcome> findContact(QJsonObject arguments);
    QuillAIOutcome openMessage(const QJsonObject &arguments);
    QuillAIOutcome findSettings(const QJsonObject &arguments);
    QCoro::Task<QuillAIOutcome> changeSetting(QJsonObject arguments);
    QuillAIOutcome openSettings(const QJsonObject &arguments);
    QuillAIOutcome findFiles(const QJsonObject &arguments);
    QCoro::Task<QuillAIOutcome> readFile(QJsonObject arguments);
    QuillAIOutcome listNotes(const QJsonObject &arguments);
    QuillAIOutcome readNote(const QJsonObject &arguments);
    QuillAIOutcome writeNote(const QJsonObject &arguments);
    QuillAIOutcome listEvents(const QJsonObject &arguments);
    QuillAIOutcome addEvent(const QJsonObject &arguments);

    // A file of the chat by id, else a path find_files gave, read through the host.
    QCoro::Task<std::optional<OutgoingAttachment>> chatOrFoundFile(QString key);

    // The ids of stored, visible messages matching `query` by the search-text
    // test: through the full-text index at least the newest `enough` distinct
    // ones; without the index all of them, matched on a worker.
    QCoro::Task<QStringList> localMatches(QString query, int enough);
    // The messages of `message`'s conversation in its account, oldest first,
    // found through the store's Message-ID and subject indexes.
    QList<MailMessage> conversationOf(const MailMessage &message) const;
};

// The nineteen tools offered to the model, in catalogue order.
const QList<AgentTool> &quillAITools();

} // namespace qb
