#pragma once

// The panel's views, each laying itself out into a scene of painted,
// clickable elements. The root view (NotchAlertView) builds the scene for
// the controller's state on every change and hands clicks to the elements.

#include "notch/NotchAlerts.h"
#include "ui/kit/HugeIcon.h"
#include "ui/notch/NotchBlocks.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class QPainter;

namespace qb {

struct NotchElement {
    enum class Hit { rect, capsule, circle };
    enum class Press { none, shrink, button };
    // What tests and the view know the element by: a button's title, or
    // "row:<id>", "open:<id>", "code:<id>", "circle:<action>:<id>" and so on.
    QString name;
    QRectF rect;
    Hit hit = Hit::rect;
    Press press = Press::none;
    std::function<void()> action;
    bool enabled = true;
    QString tooltip;
    double opacity = 1;
    std::function<void(QPainter &, const QRectF &, bool pressed)> paint;

    bool contains(QPointF point) const;
    bool clickable() const { return bool(action); }
};

struct NotchScene {
    QList<NotchElement> elements;
    // The list rows, for hovering.
    QList<std::pair<QString, QRectF>> rows;
    // The quick reply's text field: where it goes and for which message.
    std::optional<QRectF> replyField;
    std::optional<NotchMessage> replyMessage;
    // The drop zone's people, by address.
    QList<std::pair<MailAddress, QRectF>> people;

    const NotchElement *find(const QString &name) const;
    const NotchElement *at(QPointF point) const;
};

// What a view builds with.
struct NotchBuild {
    NotchAlerts &notch;
    const NotchViewContext &context;
    NotchMotion &motion;
    double now;
    NotchScene &scene;
    std::optional<QString> hoveredRow;
    bool replyFocused = false;

    // A plain element that only paints.
    void paint(const QRectF &rect, std::function<void(QPainter &, const QRectF &)> painter, double opacity = 1);
    NotchElement &add(NotchElement element);
};

// Text helpers: lines wrapped to a width, the last one cut.
namespace notchText {
QStringList lines(const QString &text, const QFont &font, double width, int maxLines);
double height(int lines, const QFont &font);
void draw(QPainter &p, const QRectF &rect, const QStringList &lines, const QFont &font, const QColor &colour,
          Qt::Alignment align = Qt::AlignLeft);
QColor white(double opacity);
// The font shrinks down to `minimumScale` of itself to fit one line.
QFont fitted(const QString &text, QFont font, double width, double minimumScale);
} // namespace notchText

// The sender as the views name them: the contact book's name, else the
// message's, else the address.
QString notchSenderName(const NotchAlerts &notch, const MailAddress &from);
// The time of day in the user's locale ("9:41 AM").
QString notchTime(Date date);

// Each view lays itself out from `origin` across `width` and answers its height.
struct NotchToastRow {
    static double layout(NotchBuild &b, QPointF origin, double width, const NotchMessage &message, int others);
    static void openMessage(NotchAlerts &notch, const NotchMessage &message);
};

struct NotchMessageCard {
    static double layout(NotchBuild &b, QPointF origin, double width, const NotchMessage &message);
};

struct NotchActionsRow {
    struct Button {
        NotchAction action;
        bool done = false;
        NotchButtonStyle style;
        bool enabled = true;
    };
    // The four buttons for `message` as the controller's confirmation and send leave them.
    static QList<Button> buttons(const NotchAlerts &notch, const NotchMessage &message);
    static double layout(NotchBuild &b, QPointF origin, double width, const NotchMessage &message);
};

struct NotchQuickReply {
    static QString prompt(const NotchAlerts &notch, const NotchMessage &message);
    static bool hasText(const NotchAlerts &notch, const NotchMessage &message);
    static double layout(NotchBuild &b, QPointF origin, double width, const NotchMessage &message);
};

struct NotchSendingBar {
    // The share of the window passed when the bar comes on screen.
    static double startFill(const NotchSending &sending, Date now);
    static QString line(const NotchSending &sending);
    static double layout(NotchBuild &b, QPointF origin, double width, const NotchSending &sending);
};

struct NotchSendingView {
    static double layout(NotchBuild &b, QPointF origin, double width, const NotchSending &sending);
};

struct NotchActivityRow {
    static double layout(NotchBuild &b, QPointF origin, double width, const NotchActivity &activity);
};

struct NotchDropZone {
    static double layout(NotchBuild &b, QPointF origin, double width);
    // A person's label: the first word of the name, else the address.
    static QString label(const MailAddress &person);
};

struct NotchMessageList {
    enum class Footer { none, openApp, moreApp, moreInInbox };
    static QString title(const NotchAlert &alert);
    static Footer footer(const NotchAlert &alert);
    static QString footerText(const NotchAlert &alert, const QString &appName);
    static double layout(NotchBuild &b, QPointF origin, double width, const NotchAlert &alert);
};

struct NotchListRow {
    // The row's quick actions from the user's two buttons, repeats dropped.
    static QList<NotchAction> actions(const QList<NotchButton> &buttons, const NotchMessage &message);
    enum class Trailing { open, code, circles, time };
    static Trailing trailing(const NotchAlerts &notch, const NotchMessage &message, bool hovering);
    static double layout(NotchBuild &b, QPointF origin, double width, const NotchMessage &message, bool marksUnread);
};

struct NotchInboxZero {
    static double layout(NotchBuild &b, QPointF origin, double width);
};

struct NotchCodeView {
    static double layout(NotchBuild &b, QPointF origin, double width, const LoginCodeArrival &arrival);
    static QString status(const NotchConfirmation &confirmed, const LoginCodeArrival &arrival);
};

// The icon of each action.
HugeIcon notchIcon(NotchAction action);

} // namespace qb
