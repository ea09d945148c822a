#pragma once

#include "mail/text/ReadingServices.h"
#include "mail/text/TranslationServices.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QUrl;
class QWidget;

namespace qb {

class MailMessage;
struct Conversation;
enum class Keepsake;

// The views one interface library shows inside another's. The application
// registers their makers on one of these and hands it to the views it
// builds (the frame's views carry it), which pass it on to the views
// they make; a test builds its own. A maker is handed the store, or the
// struct of its parts the view it makes takes, by whoever registers it. A
// maker not set, or no makers at all, leaves its place empty or to the
// view's own default.
struct ViewMakers {
    // The reading pane: the view of a conversation of two or more messages
    // (none: the selected message on its own), the assistant's panel in the
    // empty pane while AI is in use (none: it says nothing is selected), and
    // the toolbar's summary button for the messages it acts on.
    std::function<QWidget *(const Conversation &conversation)> conversationView;
    std::function<QWidget *()> assistant;
    std::function<QWidget *(const QStringList &ids)> summaryButton;

    // A message's card: what goes under it (the quick reply; it is given
    // the one placed for the last drawing and may hand it back), the
    // attachment strip under its header, and a button after its date (the
    // screenshot button).
    std::function<QWidget *(const MailMessage &message, QWidget *previous)> underMessage;
    std::function<QWidget *(const MailMessage &message)> attachments;
    std::function<QWidget *(const MailMessage &message)> headerButton;
    // The calendar's card for a message's invitation (none: a plain row
    // that opens the file with the calendar).
    std::function<QWidget *(const MailMessage &message)> invitation;
    // What goes under a conversation (the quick reply); it is given the one
    // placed before and may hand it back.
    std::function<QWidget *(const QList<MailMessage> &messages, QWidget *previous)> underConversation;

    // Under one of the user's own messages, the notice that it waits for a
    // reply (the workspaces' follow-ups); none: no notice.
    std::function<QWidget *(const QString &messageID)> waitingNotice;
    // The items of a menu of labels for the messages: the local labels, a
    // Gmail account's labels and "New Label…" (the labels library's); none:
    // the menu offers nothing.
    std::function<void(QMenu *menu, const QStringList &ids)> labelItems;

    // What a message window shows (none: each body in a measured page under
    // its header lines).
    std::function<QWidget *(const QList<MailMessage> &messages)> messageWindow;

    // The contact book's picture of an address, for the sender badges;
    // none: letters, site icons and drawn avatars only.
    std::function<std::optional<QImage>(const QString &email)> contactPicture;

    // Where a message's selected text goes when it is kept (Add to Notes,
    // Add to Reminders, Save as Template); none: its pages offer no keeping.
    std::function<void(const QString &text, Keepsake what, const QString &messageID)> keep;

    // Opening attachments in other programs: the question before a file
    // that can run code (true: open it) and the hand-over of a file to the
    // desktop (false: nothing took it); none: a warning box and the
    // desktop's opener.
    std::function<bool(QWidget *parent, const QString &fileName)> askToOpen;
    std::function<bool(const QUrl &file)> openOnDesktop;

    // What the message views translate with, the application's one; none:
    // they offer no translation.
    TranslationServices translation;
    // What the message views share for the run, the application's one: no
    // view of a message is made without it (requiredReading).
    ReadingServices reading;
};

// Views share the makers they were given; none: no makers.
using SharedViewMakers = std::shared_ptr<const ViewMakers>;

// The makers' reading services; MissingService when they have none.
inline ReadingServices requiredReading(const ViewMakers *makers)
{
    return requireService(makers, "the application's view makers").reading.required();
}

} // namespace qb
