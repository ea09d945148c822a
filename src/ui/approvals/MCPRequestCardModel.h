#pragma once

#include "mail/compose/DraftQuote.h"
#include "mail/compose/TextLinks.h"
#include "mail/model/Draft.h"
#include "mail/store/StoreSignals.h"
#include "mcp/MCPRecords.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qb {

class StoreDirectory;
class StoredMessages;

// The parts of the mail store a request card reads: its accounts and
// folders, the stored messages, and when they change. None: a card without
// the store's names and counts. The signals object is the store's first
// member and goes last: a card dropped from the window lives until the loop
// deletes it and may build once more after the store went, reading nothing.
struct ApprovalMail : StoreParts {
    const StoreDirectory *directory = nullptr;
    const StoredMessages *stored = nullptr;
};

// What the request card shows for one request, worked out without pixels:
// who asks and what would happen, the reason, the messages or the message in
// question, the facts grid and the buttons.
class MCPRequestCardModel {
public:
    enum class Mark { good, caution };
    struct Fact {
        QString label;
        QString value;
        QString mark;
        Mark tone = Mark::good;
    };
    struct MessageRow {
        QString sender;
        QString subject;
    };

    MCPRequestCardModel(const MCPRequest &request, ApprovalMail mail, std::optional<Draft> draft = std::nullopt);

    // The agent's name on one line, cut when long.
    QString clientName() const;
    // A recipient as the "To" row shows it: "Name <address>" with a long
    // name cut and the address always whole; a text that is no address as written.
    static QString recipientText(const QString &entry);
    QString headline() const;
    std::optional<QString> contextLine() const;
    // The same line as rich text: the recipients' names in bold and in
    // `names` colour; everything from the request is escaped.
    std::optional<QString> contextLineHtml(const QString &names) const;
    QString reason() const;
    // Draft and send: the subject, the files, and the body's first lines.
    QString subject() const;
    // Each file's name and the folder it was copied from ("plan.pdf ·
    // ~/Documents"): two files of one name are told apart.
    QStringList fileNames() const;
    static QString placedName(const QString &name, const QString &folder);
    QString bodyPreview() const;
    // What goes: the whole body once the draft is loaded (the agent's words
    // with the quote of the message it answers below them), before that the
    // request's own; cut past `shownBodyLimit` characters.
    QString wholeBody() const;
    static constexpr qsizetype shownBodyLimit = 20000;
    // A text cut past `shownBodyLimit`, saying how much more it holds.
    static QString cutWhole(const QString &text);
    // An event's title in the headline is cut past this many characters.
    static constexpr qsizetype headlineTitleLimit = 160;
    // "Quotes the message from … (N lines, M links)", when the draft quotes one.
    std::optional<QString> quoteLine() const;
    // Update: up to six rows of the messages found, and how many more.
    QList<MessageRow> messageRows() const;
    qsizetype moreMessages() const;
    QList<Fact> facts() const;
    // The links a mail reader would make of a text (TextLinks).
    using Links = TextLinks;
    static Links findLinks(const QString &body);
    // An event's place, link and notes, each when given: what the agent
    // would add besides its title and times (its whole title when the
    // headline cuts it), shown as the text it is; for a
    // folder's removal, the folder's whole path.
    QList<Fact> eventDetails() const;
    QString primaryTitle() const;
    bool offersEdit() const;
    bool isCompose() const { return m_request.compose() != nullptr; }

    // How often the user wrote to an address (sent mail to it), for the "To" mark.
    std::function<qsizetype(const QString &address)> writtenCount;
    // For a folder's removal: whether its server was asked, and what it
    // counted (none: it couldn't say). Until it was asked there is no
    // context line: what is stored here is not what goes with the folder.
    bool folderCounted = false;
    std::optional<qint64> folderTotal;
    // What the loaded draft quotes below the agent's words (DraftQuote::of,
    // worked out off the GUI thread); none before, or when it quotes nothing.
    std::optional<DraftQuote> quote;
    // The accounts AI apps may use, as the user set them (none: every one).
    std::optional<QStringList> allowedAccounts;
    // When the app started (MCPApprovals::startedAt); none: not known.
    std::optional<Date> appStarted;
    // "Asked at 09:58, before Quillbox started: it waited while Quillbox was
    // closed." for a request older than the app's start; none otherwise.
    std::optional<QString> waitedLine() const;
    // Why its draft couldn't be made (a file it names can't be read), once it was tried.
    std::optional<QString> draftProblem;
    // Why the request can't be done as it stands (its draft couldn't be made,
    // its account was taken off the AI's list while it waited); none when it can.
    std::optional<QString> problem() const;

private:
    // The draft's (before it is loaded, the request's) To and Cc; every one
    // of them is To and Cc together.
    QStringList toRecipients() const;
    QStringList ccRecipients() const;
    QStringList recipients() const { return toRecipients() + ccRecipients(); }
    // A reply's recipients who weren't on the message it answers.
    QStringList outsiders() const;
    // "To a, b +2" for To, and " · Cc c" for Cc when it has any.
    QString recipientNames(const std::function<QString(const QString &)> &wrap) const;
    const MCPRequest &m_request;
    ApprovalMail m_mail;
    std::optional<Draft> m_draft;
};

} // namespace qb
