#pragma once

#include "platform/base/Date.h"
#include "platform/base/Error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace qb {

// The records the MCP server and the application hand each other as files:
// a request, its answer and a line of the shared log. Dates are written in
// UTC to the second ("2026-01-05T09:30:00Z"); optional fields are left out.
enum class MCPChange { archive, markRead, markUnread, star, unstar, move, snooze, label, unlabel, spam, remove, pin, unpin };

struct MCPCompose {
    std::optional<QString> accountID;
    QStringList to;
    QStringList cc;
    QString subject;
    QString body;
    std::optional<QString> replyTo;
    bool replyAll = false;
    std::optional<QStringList> files;
    // The folder each file was copied from (its real path, links followed),
    // by the files' order: the card says which file of that name goes.
    std::optional<QStringList> fileFolders;
    bool operator==(const MCPCompose &) const = default;
};
struct MCPFolderChange {
    enum class Kind { create, rename, remove };
    Kind kind = Kind::create;
    QString accountID;
    std::optional<QString> folderID;
    std::optional<QString> parentID;
    std::optional<QString> name;
    bool operator==(const MCPFolderChange &) const = default;
};
struct MCPNoteWrite {
    std::optional<QString> noteID;
    QString text;
    bool operator==(const MCPNoteWrite &) const = default;
};
struct MCPEventWrite {
    QString title;
    Date start;
    Date end;
    bool allDay = false;
    QString location;
    QString url;
    QString notes;
    std::optional<double> alert;
    bool operator==(const MCPEventWrite &) const = default;
};
struct MCPDraftAction { MCPCompose compose; bool operator==(const MCPDraftAction &) const = default; };
struct MCPSendAction { MCPCompose compose; bool operator==(const MCPSendAction &) const = default; };
struct MCPUpdateAction {
    QStringList messageIDs;
    MCPChange change = MCPChange::archive;
    bool operator==(const MCPUpdateAction &) const = default;
};
struct MCPFolderAction { MCPFolderChange change; bool operator==(const MCPFolderAction &) const = default; };
struct MCPNoteAction { MCPNoteWrite write; bool operator==(const MCPNoteAction &) const = default; };
struct MCPEventAction { MCPEventWrite write; bool operator==(const MCPEventAction &) const = default; };

struct MCPRequest {
    using Change = MCPChange;
    using Compose = MCPCompose;
    using FolderChange = MCPFolderChange;
    using NoteWrite = MCPNoteWrite;
    using EventWrite = MCPEventWrite;
    using Draft = MCPDraftAction;
    using Send = MCPSendAction;
    using Update = MCPUpdateAction;
    using Folder = MCPFolderAction;
    using Note = MCPNoteAction;
    using Event = MCPEventAction;
    using Action = std::variant<Draft, Send, Update, Folder, Note, Event>;

    QString id;
    QString client;
    Date created;
    Action action;
    QString reason;
    std::optional<QString> folderID;
    std::optional<Date> until;
    std::optional<QString> labelID;

    // A new request: a new upper-case UUID and the current time (whole seconds).
    static MCPRequest make(QString client, Action action, QString reason = {});
    bool operator==(const MCPRequest &) const = default;

    static QString rawValue(Change change);
    static std::optional<Change> changeFromRaw(const QString &raw);
    static const QList<Change> &allChanges();
    static QStringList toolNames(const QList<Change> &changes);
    static bool needsApproval(Change change) { return change == Change::move || change == Change::spam || change == Change::remove; }
    static QString rawValue(FolderChange::Kind kind);

    // Whether the application does it without asking: a note always; a draft
    // unless the user asked to approve drafts (a stored false) or it carries
    // local files, which always wait for the user; an update
    // unless it moves, moves to Spam or deletes; a folder change unless it
    // removes; a send or an event never.
    bool isDoneAtOnce(std::optional<bool> savesDraftsWithoutAsking) const;
    // The same, reading the user's setting.
    bool isDoneAtOnce() const;
    // One line for the log: "send “Hi” to a@b.c", "archive 3 messages".
    QString summary() const;
    // The compose part of a draft or send.
    const Compose *compose() const;

    QByteArray encode() const;
    // Throws MCPRecordError naming what failed.
    static MCPRequest decode(const QByteArray &bytes);
};

struct MCPAnswer {
    enum class Outcome { approved, editing, rejected, failed, expired };
    QString id;
    Outcome outcome = Outcome::approved;
    QString detail;
    Date at;

    static MCPAnswer make(QString id, Outcome outcome, QString detail);
    static bool isSuccess(Outcome o) { return o == Outcome::approved || o == Outcome::editing; }
    static QString rawValue(Outcome o);
    static std::optional<Outcome> outcomeFromRaw(const QString &raw);
    bool operator==(const MCPAnswer &) const = default;

    QByteArray encode() const;
    static MCPAnswer decode(const QByteArray &bytes);
};

struct MCPLogEntry {
    QString id;
    Date at;
    QString client;
    QString what;

    static MCPLogEntry make(QString client, QString what);
    bool operator==(const MCPLogEntry &) const = default;
    QByteArray encode() const;
    static MCPLogEntry decode(const QByteArray &bytes);
};

// A hand-over file that does not decode; the text names the key path.
class MCPRecordError : public Error {
public:
    explicit MCPRecordError(const QString &detail);
};

namespace mcpdate {
// "2026-01-05T09:30:00Z"
QString write(Date date);
// Only that form; none otherwise.
std::optional<Date> read(const QString &text);
// Now, dropped to the whole second.
Date nowWhole();
QString newUUID(); // upper case, 36 characters
} // namespace mcpdate

} // namespace qb
