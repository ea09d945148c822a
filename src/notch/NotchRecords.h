#pragma once

#include "mail/model/MailAddress.h"
#include "platform/base/Date.h"
#include "mail/codes/LoginCodeArrival.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>
#include <variant>

namespace qb {

// One message as the panel shows it. Only `isUnread` changes after creation.
struct NotchMessage {
    // The id of the settings preview's example; never handed to the program.
    static inline const QString exampleID = QStringLiteral("notch-example");

    QString id;
    QString folderID;
    QString accountTitle;
    MailAddress from;
    QString subject;
    QString preview;
    Date date;
    bool isUnread = false;

    // The subject, or "(No Subject)" when it is empty (spaces stay).
    QString title() const;
    bool isExample() const { return id == exampleID; }
    bool operator==(const NotchMessage &) const = default;
};

size_t qHash(const NotchMessage &message, size_t seed = 0) noexcept;

// What can be done to a message from the panel.
enum class NotchAction { reply, markRead, archive, trash };

namespace notch {
inline constexpr std::array<NotchAction, 4> allActions{NotchAction::reply, NotchAction::markRead, NotchAction::archive,
                                                      NotchAction::trash};
QString title(NotchAction action);
// What the button says once done; none for reply.
std::optional<QString> doneTitle(NotchAction action);
QColor tint(NotchAction action);
} // namespace notch

// The short confirmation shown in place of the buttons.
struct NotchConfirmation {
    enum class Kind { fillFailed, action, copied, filled };
    Kind kind = Kind::copied;
    // fillFailed: why.
    QString reason;
    // action: what was done to which message.
    NotchAction action = NotchAction::reply;
    QString messageID;

    static NotchConfirmation fillFailed(QString why) { return {Kind::fillFailed, std::move(why), {}, {}}; }
    static NotchConfirmation done(NotchAction action, QString messageID)
    {
        return {Kind::action, {}, action, std::move(messageID)};
    }
    static NotchConfirmation copied() { return {Kind::copied, {}, {}, {}}; }
    static NotchConfirmation filled() { return {Kind::filled, {}, {}, {}}; }
    bool operator==(const NotchConfirmation &) const = default;
};

// The sending bar.
struct NotchSending {
    enum class Stage { waiting, sent, failed };
    QUuid ticket;
    QString recipients;
    Date began;
    double duration = 0;
    // A quick reply typed in the panel: the message answered and the text.
    std::optional<QString> replyTo;
    std::optional<QString> text;
    Stage stage = Stage::waiting;
    bool operator==(const NotchSending &) const = default;
};

// A tracking event on show.
struct NotchActivity {
    enum class Kind { open, click, receipt };
    Kind kind = Kind::open;
    std::optional<MailAddress> who;
    QString line;
    // How many earlier events this one replaced while the toast was up.
    int more = 0;
    bool operator==(const NotchActivity &) const = default;
};

// Everything the panel shows.
struct NotchAlert {
    bool isRecent = false;
    bool isUnreadOnly = false;
    int limit = 50;
    // Whether `count` counts arrivals beyond `limit` too.
    bool countsMore = true;
    // The latest arrivals first, each batch newest first.
    QList<NotchMessage> messages;
    int count = 0;
    std::optional<LoginCodeArrival> loginCode;
    std::optional<NotchActivity> activity;
    bool isDropZone = false;

    // Merges new arrivals in front, leaving out those already kept.
    void add(const QList<NotchMessage> &incoming);
    void remove(const QSet<QString> &ids);
    void markRead(const QSet<QString> &ids);
    bool isEmpty() const;
    QList<NotchMessage> topMessages() const { return messages.mid(0, 3); }
    bool operator==(const NotchAlert &) const = default;
};

// A spring animation's parameters; the views turn it into their easing.
struct NotchSpring {
    double response = 0.34;
    double dampingFraction = 0.86;
    double blendDuration = 0;
    bool operator==(const NotchSpring &) const = default;
};

namespace notch {
// Success texts ("Copied", "Filled", a sent message, inbox zero).
const QColor &green();
// The text of a failed fill.
const QColor &amber();
// Every animated change of the panel.
inline constexpr NotchSpring spring{0.34, 0.86, 0};
} // namespace notch

} // namespace qb
