#pragma once

#include "mail/model/Mailbox.h"
#include "mail/store/MessageActions.h"
#include "ui/window/FrameViews.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <functional>
#include <optional>

class QAction;
class QMenu;

class QMessageBox;

namespace qb {


// The "Message" menu of the menu bar and the message actions that the
// list, the table, the palette and the sidebar share.
//
// The menu's items are actions the frame owns for the life of the
// application; they carry the user's shortcuts (those with the command
// modifier, which is Ctrl here) and are added to the main window so that
// the shortcuts work while the menu is closed. What the menu shows, which
// items are enabled and what they act on is worked out when the menu opens,
// never on a selection change; a shortcut works it out when pressed.
class MessageCommands : public QObject {
    Q_OBJECT
public:
    enum class Item {
        reply, replyAll, forward, sendAgain, forwardAsOriginal, addToReminders, addToCalendar, screenshot, print,
        showRawSource, archive, moveTo, label, spam, delete_, toggleRead, toggleStar, removeThreadStar, pin, labels,
        nextMessage, previousMessage, firstMessage, searchEverywhere, commandPalette, markAllRead, emptyTrash, emptySpam,
        checkMail,
    };
    static const QList<Item> &allItems();

    // One reading of the application's state, and what follows from it.
    struct State {
        // The app lock is on: no command reads or changes mail.
        bool locked = false;
        // No list shows the messages yet (it is a stand-in): nothing picks,
        // opens or acts on messages the user can't see.
        bool noList = false;
        bool blocked = false;
        QStringList workingIDs;
        std::optional<QString> single;
        // Which way Mark as Read / Unread, Star and Pin go, as every place decides it.
        MessageActions::MarkState read = MessageActions::judge(MessageMark::read, {});
        MessageActions::MarkState star = MessageActions::judge(MessageMark::star, {});
        MessageActions::MarkState pin = MessageActions::judge(MessageMark::pin, {.offersPin = true});
        QStringList starredInThreads;    // what Remove Star From Thread unstars
        bool noAccounts = true;
        bool notKey = true;
        bool notMail = false;
        bool showsRawSource = false;
        bool isOwn = false;
        bool isReceived = false;
        Mailbox selectedMailbox = Mailbox::allInboxes();
        Mailbox trashTarget = Mailbox::allInboxes();
        Mailbox spamTarget = Mailbox::allInboxes();
        bool trashHasFolders = false;
        bool spamHasFolders = false;
        // What Archive, Move to Spam and Delete are for the working ids, as
        // every place decides it, with the ids that count: doing it reads
        // them from here while the messages are as they were.
        MessageActions::Held filing;

        bool isEnabled(Item item) const;
        bool isShown(Item item) const;
        QString title(Item item) const;
    };

    MessageCommands(FrameContext &context, QObject *parent = nullptr);

    // The whole state, as the menu shows it; with `only`, just what that
    // item's enabled state, title and action read (a shortcut or a single
    // trigger need not look up every selected message's conversation).
    State evaluate(std::optional<Item> only = std::nullopt) const;
    // The "Message" menu, filled each time it opens.
    QMenu *menu() const { return m_menu; }
    QAction *action(Item item) const { return m_actions.value(int(item)); }
    QList<QAction *> actions() const;
    // The window whose modal questions these commands ask over.
    void setWindow(QWidget *window) { m_window = window; }

    // Carries an item out with the values read in `state`.
    void run(Item item, const State &state);


    // The empty-folder question, asked application-modally; runs `action`
    // when the user confirms. Tests may answer it through `confirmAnswer`.
    static void confirmEmpty(QWidget *parent, const QString &mailboxName, qint64 count, std::function<void()> action);
    // The question's dialog; Cancel is its default.
    static std::unique_ptr<QMessageBox> emptyBox(QWidget *parent, const QString &mailboxName, qint64 count);
    static QString confirmTitle(const QString &mailboxName);
    static QString confirmInformativeText(qint64 count);
    static std::function<bool(const QString &mailboxName, qint64 count)> &confirmAnswer();
    // The mark-all-read question, asked before any Mark All as Read; runs
    // `action` on yes. Tests may answer it through `markAllReadAnswer`.
    static void confirmMarkAllRead(QWidget *parent, const QString &mailboxName, qint64 unread, std::function<void()> action);
    static std::unique_ptr<QMessageBox> markAllReadBox(QWidget *parent, const QString &mailboxName, qint64 unread);
    static QString markAllReadTitle(const QString &mailboxName);
    static QString markAllReadText(const QString &mailboxName, qint64 unread);
    static std::function<bool(const QString &mailboxName, qint64 unread)> &markAllReadAnswer();
    // The store's question before mail goes for good (from Trash, or from an
    // account without one); true when the user chose to delete. Tests may answer it through `deletionAnswer`.
    static bool confirmPermanentDeletion(QWidget *parent, const frame::PermanentDeletionQuestion &question);
    static std::unique_ptr<QMessageBox> deletionBox(QWidget *parent, const frame::PermanentDeletionQuestion &question);
    static std::function<bool(const frame::PermanentDeletionQuestion &)> &deletionAnswer();

signals:
    // The menu was filled (tests count these).
    void menuBuilt();

private:
    void build();
    void menuClosed();
    void triggered(Item item);
    void refreshShortcuts();
    bool deleteTypedLine();

    FrameContext &m_context;
    QMenu *m_menu;
    QMenu *m_labelsMenu;
    QHash<int, QAction *> m_actions;
    QPointer<QWidget> m_window;
    std::optional<State> m_captured;
};

} // namespace qb
