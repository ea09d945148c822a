#pragma once

// What one assistant tool call returns, what it did, and the closures the
// application lends the toolbox.

#include "mail/compose/DraftQuote.h"
#include "mail/model/Draft.h"
#include "mail/model/OutgoingAttachment.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <functional>
#include <optional>

namespace qb {

struct QuillAIEffect {
    // trash: messages the model wants in the Trash, waiting for the user's yes.
    // event: an event the model proposed after reading outside text, waiting
    // on a card until the user opens it in the calendar's editor.
    enum class Kind { draft, change, found, trash, event };
    Kind kind = Kind::found;
    Draft draft;                  // draft
    QString text;                 // draft: the body the model wrote; change, trash: the description; event: the title
    std::optional<QString> undo;  // change
    QStringList found;            // found; trash: the messages
    // draft: the folder each file from this computer was read from, by the attachment's id.
    QHash<QUuid, QString> fileFolders;
    // draft: what it quotes or forwards of another message, and, for a
    // reply, the addresses (lower case) of the people on the message it answers.
    std::optional<DraftQuote> quote;
    std::optional<QSet<QString>> answered;
    QJsonObject arguments;        // event: add_event's arguments, read again when the card is opened
    QString when;                 // event: its day and times as the calendar words them
    QStringList readFrom;         // event: the outside text read before it ("your mail", "your calendar")

    static QuillAIEffect drafted(Draft draft, QString text)
    {
        QuillAIEffect e;
        e.kind = Kind::draft;
        e.draft = std::move(draft);
        e.text = std::move(text);
        return e;
    }
    static QuillAIEffect changed(QString description, std::optional<QString> undo)
    {
        QuillAIEffect e;
        e.kind = Kind::change;
        e.text = std::move(description);
        e.undo = std::move(undo);
        return e;
    }
    static QuillAIEffect trashing(QStringList ids, QString description)
    {
        QuillAIEffect e;
        e.kind = Kind::trash;
        e.found = std::move(ids);
        e.text = std::move(description);
        return e;
    }
    static QuillAIEffect proposedEvent(QJsonObject arguments, QString title, QString when)
    {
        QuillAIEffect e;
        e.kind = Kind::event;
        e.arguments = std::move(arguments);
        e.text = std::move(title);
        e.when = std::move(when);
        return e;
    }
    static QuillAIEffect foundIDs(QStringList ids)
    {
        QuillAIEffect e;
        e.kind = Kind::found;
        e.found = std::move(ids);
        return e;
    }
    friend bool operator==(const QuillAIEffect &a, const QuillAIEffect &b)
    {
        return a.kind == b.kind && a.text == b.text && a.undo == b.undo && a.found == b.found && a.when == b.when
               && a.arguments == b.arguments && a.fileFolders == b.fileFolders && a.draft.toJson() == b.draft.toJson()
               && a.quote == b.quote && a.answered == b.answered;
    }
};

struct QuillAIOutcome {
    QString content;
    bool isError = false;
    std::optional<QuillAIEffect> effect;
    std::optional<QString> note;

    static QuillAIOutcome error(QString content) { return {std::move(content), true, std::nullopt, std::nullopt}; }
    static QuillAIOutcome text(QString content, std::optional<QString> note = std::nullopt)
    {
        return {std::move(content), false, std::nullopt, std::move(note)};
    }
    bool operator==(const QuillAIOutcome &) const = default;
};

// A file found in one of the user's places.
struct QuillAIFileInfo {
    QString path;
    QString name;
    qint64 size = 0;
    Date modified = Date::distantPast();
    bool operator==(const QuillAIFileInfo &) const = default;
};

// A person the user has mail with, as the contact book knows them.
struct QuillAIPerson {
    QString name;
    QString address;
    qint64 messages = 0;
    std::optional<Date> last;
    bool operator==(const QuillAIPerson &) const = default;
};

// An event put before the user in the calendar's editor.
struct QuillAIEventDraft {
    QString title;
    Date start;
    Date end;
    bool allDay = false;
    QString location;
    QString url;
    QString notes;
    std::optional<int> alertMinutes;
};

// What the calendar made of add_event's arguments: a correction for the
// model, or the title of the event (and when it is) its editor now shows or
// a card offers.
struct QuillAIEventOffer {
    std::optional<QString> problem;
    QString title;
    QString when;
};

// One note of the user's Notes.
struct QuillAINote {
    QString id;
    QString text;
    Date createdAt;
    Date updatedAt;
    // Style runs made for `stylesTextHash`'s text; kept opaque here.
    QByteArray styles;
    std::optional<quint32> stylesTextHash;

    QString title() const;
    QString preview() const;
    static quint32 textHash(const QString &text);
};

// The notes collection the notes tools read and write.
class QuillAINotes {
public:
    virtual ~QuillAINotes() = default;
    virtual QList<QuillAINote> all() const = 0;
    virtual std::optional<QuillAINote> item(const QString &id) const = 0;
    virtual void put(const QuillAINote &note) = 0;
};

// The application's side of the tools; every closure has an inert default.
struct QuillAIHost {
    std::function<QStringList(const QString &words)> findSettings;
    std::function<bool(const QString &pane)> openSettings;
    std::function<void(const QString &messageID)> showMessage;
    // The people whose name or address holds every (lower-case) word, best
    // first, kept to the account when one is given; none while no built
    // contact book can answer.
    std::function<std::optional<QList<QuillAIPerson>>(const QStringList &words, const std::optional<QString> &accountID)>
        findPeople;
    std::function<QList<QuillAIFileInfo>(const QString &place, const QString &words)> recentFiles;
    // The file's attachment when the path may be read; read off the GUI thread.
    std::function<QCoro::Task<std::optional<OutgoingAttachment>>(QString path)> readFile;
    std::function<QString()> settingsCatalog;
    std::function<bool(const QuillAIEventDraft &)> addEvent;
    // The user's calendar: list_events' text, and add_event read by the
    // calendar's own rules into its editor; none: the calendar isn't here.
    std::function<std::optional<QString>(const QJsonObject &arguments)> listEvents;
    std::function<std::optional<QuillAIEventOffer>(const QJsonObject &arguments)> proposeEvent;
    // The same reading without showing anything: for a card that waits for the user.
    std::function<std::optional<QuillAIEventOffer>(const QJsonObject &arguments)> checkEvent;
    // The card's button: the editor opens on the user's click.
    std::function<std::optional<QuillAIEventOffer>(const QJsonObject &arguments)> openEvent;
    // Asks the user a yes-or-no question before a change that lowers privacy.
    std::function<QCoro::Task<bool>(QString question)> confirm;
};

} // namespace qb
