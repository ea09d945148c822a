#pragma once

#include "mail/model/LaterDates.h"
#include "mail/text/LinkedText.h"
#include "platform/base/Date.h"
#include "ui/web/DetailLinks.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

class QWidget;

namespace qb {

class MailMessage;

// A conversation as a chat: a heading for each day and a bubble for each
// message; consecutive messages of one sender on one day form a run.
namespace ChatLayout {

struct Bubble {
    QString messageID;
    bool isMine = false;
    bool opensRun = false;
    bool closesRun = false;
    friend bool operator==(const Bubble &, const Bubble &) = default;
};

struct Row {
    std::variant<Date, Bubble> value;   // a day (its first instant) or a bubble

    bool isDay() const { return std::holds_alternative<Date>(value); }
    const Date &day() const { return std::get<Date>(value); }
    const Bubble &bubble() const { return std::get<Bubble>(value); }
    Bubble &bubble() { return std::get<Bubble>(value); }
    // The message id of a bubble; "day " and the day's seconds since 2001 for a day.
    QString id() const;
    friend bool operator==(const Row &, const Row &) = default;
};

// The rows of a thread's messages in display order. All of the user's
// addresses count as one sender.
QList<Row> rows(const QList<MailMessage> &messages, const QSet<QString> &ownAddresses,
                const LaterCalendar &calendar = {});

// "Today", "Yesterday", else the weekday, day and month, with the year when
// it is not the current one.
QString dayTitle(Date day, Date now, const LaterCalendar &calendar = {});

// The text cache key of a message: nothing until its body is loaded, else
// its id and the UTF-8 sizes of its HTML (-1 without) and its text.
std::optional<QString> bubbleTextKey(const MailMessage &message);
// The bubble text made before, when there is one. Main thread.
std::optional<QString> cachedBubbleText(const MailMessage &message);
// The message's own new text (no quotes, forwarded parts or signature),
// made off the main thread and kept for the process. Nothing while the body
// is not loaded. Main thread between its waits.
QCoro::Task<std::optional<QString>> bubbleText(MailMessage message);

// A bubble's text with its web and mail addresses made links.
LinkedText linkedText(const QString &text);
// A link clicked in a bubble goes where a link clicked in a message body
// goes (OutsideLinks): web and mail links open, other schemes after a yes
// (which `asker` gives in place of the user).
void openLink(const QUrl &url, QWidget *parent, const OutsideLinks::Asker &asker = {},
              const std::function<void(const QUrl &)> &opener = {});

size_t qHash(const Bubble &bubble, size_t seed = 0);
size_t qHash(const Row &row, size_t seed = 0);

} // namespace ChatLayout

// The outline of a chat bubble with its optional tail in the bottom corner
// of the tail side (the right for the user's own messages).
struct ChatBubbleShape {
    bool isMine = false;
    bool hasTail = false;

    static constexpr qreal tailRoom = 6;
    static qreal cornerRadius(const QRectF &rect);
    QPainterPath path(const QRectF &rect) const;

    // The user's bubbles are the system blue; the others a grey of the appearance.
    static QColor mineFill();
    static QColor otherFill(bool dark);
};

} // namespace qb
