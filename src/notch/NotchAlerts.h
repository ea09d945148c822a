#pragma once

#include "core/SettingOptions.h"
#include "notch/NotchGeometry.h"
#include "notch/NotchRecords.h"
#include "notch/NotchScheduler.h"
#include "platform/desktop/FocusedField.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace qb {

// A window of the panel, as the controller moves it. The widgets make it;
// tests give a recording one.
class NotchPanel {
public:
    enum class Kind { main, drop, screen };
    virtual ~NotchPanel() = default;
    virtual void setFrame(const QRect &frame) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    virtual QRect frame() const = 0;
    // Only the open panel takes the keyboard (a quick reply).
    virtual void setAllowsKey(bool allows) = 0;
};

// The one controller of the panel at the top of the screen: the content on
// show, the panel's placement, and the states closed, toast and open with
// the pointer and timers that move between them. GUI thread.
class NotchAlerts : public QObject {
    Q_OBJECT
public:
    enum class State { closed, toast, open };
    struct DropTarget {
        // Empty: the drop zone; else the person's address.
        QString person;
        bool operator==(const DropTarget &) const = default;
        static DropTarget zone() { return {}; }
    };

    // A send waiting behind its undo window, as the store reports it.
    struct WaitingSend {
        QUuid ticket;
        QString recipients;
        Date began;
        double duration = 0;
    };

    struct Hooks {
        std::function<void(const std::optional<QString> &messageID, const QString &folderID)> onOpen;
        std::function<void(NotchAction, const NotchMessage &)> onAction;
        std::function<void()> onShowApp;
        std::function<std::optional<NotchAlert>()> recentMail;
        std::function<bool()> opensOnRest = [] { return false; };
        std::function<std::optional<QString>(const QString &messageID)> codeOf = [](const QString &) {
            return std::optional<QString>();
        };
        std::function<void(const QList<QUrl> &files, const std::optional<MailAddress> &person)> onDrop;
        // The people a drop zone offers, in order; none: no drop zone.
        std::function<std::optional<QList<MailAddress>>()> people;
        // Queues the reply behind the undo window; none when it was not queued.
        // `restore` puts the text back into the reply field later.
        std::function<QCoro::Task<std::optional<WaitingSend>>(QString text, NotchMessage message,
                                                                   std::function<void()> restore)>
            onQuickReply;
        std::function<void(const QUuid &ticket)> onUndoSend;
        // The name a person goes by in the contact book, else none.
        std::function<std::optional<QString>(const QString &address)> contactName;
        std::function<void()> onOpenActivity;
        // The user's two list-row buttons (the notchButtons setting).
        std::function<QList<NotchButton>()> buttons = [] { return QList<NotchButton>{NotchButton::read, NotchButton::archive}; };
        std::function<void(const QString &event)> track;
        // The desktop: its screens, the pointer, the clipboard, links.
        std::function<QList<NotchScreen>()> screens;
        std::function<QPointF()> pointer;
        std::function<void(const QString &text)> copyText;
        std::function<void(const QUrl &link)> openLink;
        std::function<std::unique_ptr<NotchPanel>(NotchPanel::Kind)> makePanel;
        // Types a code into the focused field of the program in front.
        std::function<FillOutcome(const QString &text)> fillFocusedField;
        // The program's name, as the desktop's settings list it.
        QString appName = QStringLiteral("Quillbox");
    };

    explicit NotchAlerts(NotchScheduler *scheduler = nullptr, QObject *parent = nullptr);
    ~NotchAlerts() override;

    Hooks hooks;

    State state() const { return m_state; }
    const NotchAlert &alert() const { return m_alert; }
    void setAlert(NotchAlert alert);
    const std::optional<NotchGeometry> &geometry() const { return m_geometry; }
    const std::optional<NotchConfirmation> &confirmed() const { return m_confirmed; }
    const std::optional<NotchSending> &sending() const { return m_sending; }
    void setSending(std::optional<NotchSending> sending);
    const QHash<QString, QString> &replies() const { return m_replies; }
    void setReply(const QString &messageID, const QString &text);
    bool isTyping() const { return m_isTyping; }
    void setTyping(bool typing);
    const std::optional<QString> &openRow() const { return m_openRow; }
    const std::optional<DropTarget> &dropTarget() const { return m_dropTarget; }
    bool isCelebrating() const { return m_isCelebrating; }
    bool isHovering() const { return m_isHovering; }
    const QSet<QString> &usedCodes() const { return m_usedCodes; }
    NotchPanel *panel() const { return m_panel; }
    // The laid-out size of the visible shape, written by the view.
    QSizeF shapeSize;
    // The people a file dragged to the panel can be dropped on, in order.
    QList<MailAddress> recentPeople;

    // Shows what is on show as a toast that closes by itself.
    void present(double seconds);
    void show(State state, const NotchGeometry &geometry, std::function<void()> then = {});
    void close();
    void expand();
    void setHovering(bool hovering);
    void dismissAfter(double seconds);
    void openRecent(const NotchGeometry &geometry);
    bool isBusy() const;
    double width(State state) const;
    bool hitTest(QPointF point, double width) const;
    bool isPointerOverShape() const;
    std::optional<NotchGeometry> geometryUnderPointer() const;
    // The panel's frame for a geometry.
    static QRect panelFrame(const NotchGeometry &geometry);
    // The people a drop can go to: the recent recipients (most recent
    // first, as header texts) that parse and are not the user's own
    // `ownAddresses` (lower-case), each address once, compared lower-case.
    static QList<MailAddress> recentPeopleOf(const QStringList &recentRecipients, const QSet<QString> &ownAddresses);

    // What the desktop tells: the pointer moved over another program, the
    // desktop or the active program changed, the screens changed.
    void pointerMoved();
    void spaceOrApplicationChanged();
    void screensChanged() { close(); }

    // News: new mail, a login code, mail gone stale (message id -> folder
    // id of what is still unread in `folders`), a send waiting behind its
    // undo window, a tracking event, the settings' example.
    void showMail(const QList<NotchMessage> &messages);
    void showLoginCode(const LoginCodeArrival &arrival);
    void refreshList(const QHash<QString, QString> &present, const QSet<QString> &folders);
    void showSending(const WaitingSend &send);
    void showActivity(NotchActivity activity);
    void showExample();
    // Puts up the sending bar, replacing any earlier one.
    void startSending(NotchSending sending);
    void finishSending(const QUuid &ticket, bool failed);
    void sendQuickReply(const NotchMessage &message);
    void undoSend();
    bool isStartingReply() const { return m_isStartingReply; }

    // The user's gestures on the content.
    void confirm(const NotchConfirmation &confirmation);
    void copyCode();
    void copyCodeOf(const NotchMessage &message);
    // Types the code on show into the focused field of the program in front.
    void fillCode();
    // Says why a fill failed for a while, then shows the code again.
    void showFillFailed(const QString &why);
    void openInbox();
    void perform(NotchAction action, const NotchMessage &message);
    void tapRow(const NotchMessage &message);
    // The drag watcher's reports: a file drag's pointer, and its end.
    void dragMoved(QPointF point);
    void dragEnded();
    void setDropTarget(const DropTarget &target, bool isOver);
    void dropFiles(const QList<QUrl> &files, const std::optional<MailAddress> &person);
    void stopTyping();

signals:
    void changed();

private:
    using Handle = NotchScheduler::Handle;
    void arm(Handle &slot, double seconds, std::function<void()> work);
    void cancel(Handle &slot);
    void setState(State state);
    void refreshHover();
    void openLinkChecked(const QUrl &link);
    void startAfresh();
    void forgetClosedContent();
    void settle(const QUuid &ticket, bool failed, const NotchSending &send);
    void celebrate();

    std::unique_ptr<QtNotchScheduler> m_ownScheduler;
    NotchScheduler *m_scheduler;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    State m_state = State::closed;
    NotchAlert m_alert;
    std::optional<NotchGeometry> m_geometry;
    std::optional<NotchConfirmation> m_confirmed;
    std::optional<NotchSending> m_sending;
    QHash<QString, QString> m_replies;
    bool m_isTyping = false;
    std::optional<QString> m_openRow;
    std::optional<DropTarget> m_dropTarget;
    bool m_isDragging = false;
    QSet<QString> m_usedCodes;
    std::unique_ptr<NotchPanel> m_mainPanel, m_dropPanel, m_screenPanel;
    NotchPanel *m_panel = nullptr;
    bool m_isHovering = false;
    quint64 m_generation = 0;
    Handle m_dismissWork = 0, m_hoverExitWork = 0, m_closeWork = 0, m_doneWork = 0, m_restWork = 0, m_sendingWork = 0;
    std::optional<NotchGeometry> m_restGeometry;
    bool m_isCelebrating = false;
    bool m_isStartingReply = false;
    // Resting on the notch opens nothing before this (the scheduler's clock).
    double m_restsIgnoredUntil = -1e300;
};

} // namespace qb
