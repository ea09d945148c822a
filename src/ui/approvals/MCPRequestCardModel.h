#pragma once

#include "mail/model/Draft.h"
#include "mcp/MCPRecords.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qb {

class StoreDirectory;
class StoreSignals;
class StoredMessages;

// The parts of the mail store a request card reads: its accounts and
// folders, the stored messages, and when they change. None: a card without
// the store's names and counts.
struct ApprovalMail {
    StoreSignals *storeSignals = nullptr;
    const StoreDirectory *directory = nullptr;
    const StoredMessages *stored = nullptr;
    explicit operator bool() const { return directory != nullptr; }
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
    QStringList fileNames() const;
    QString bodyPreview() const;
    // Update: up to six rows of the messages found, and how many more.
    QList<MessageRow> messageRows() const;
    qsizetype moreMessages() const;
    QList<Fact> facts() const;
    // The links a mail reader would make of a text: any scheme in any
    // case, bare www. hosts, links in brackets or markup. `doubt`: something
    // else in it may be a link too (markup, a scheme with no host, a bare
    // domain), so the card never says "None".
    struct Links {
        QStringList hosts;
        qsizetype count = 0;
        bool doubt = false;
    };
    static Links findLinks(const QString &body);
    // An event's place, link and notes, each when given: what the agent
    // would add besides its title and times, shown as the text it is.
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

private:
    QStringList recipients() const;
    QString recipientNames(const std::function<QString(const QString &)> &wrap) const;
    const MCPRequest &m_request;
    ApprovalMail m_mail;
    std::optional<Draft> m_draft;
};

} // namespace qb
