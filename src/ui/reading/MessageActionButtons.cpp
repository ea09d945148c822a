/*
 * Works out the bar of action buttons under a message and runs what the user picks from it. The
 * model keeps no copy of the selection: targets, titles and enabled states are read from the store
 * at each call. Changes in the store or in the bar's setting make it emit changed, on which the
 * widget asks for the controls again and builds new buttons if they differ. A click goes to
 * trigger and an opening menu to fillMenu, and both work out the targets at that moment. The store
 * is held by a weak pointer, so the methods that use it check it first.
 */
#include "ui/reading/MessageActionButtons.h"
#include "platform/base/StartTask.h"
#include "mail/store/MessageActions.h"

#include "core/PaletteChoices.h"
#include "settings/PreferencesStore.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/ListState.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/ReadState.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToolButtons.h"
#include "ui/menus/MoveToMenu.h"
#include "ui/menus/RowMenu.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>

namespace qb {

QuickReplyButtonsModel::QuickReplyButtonsModel(MailStore &store, PreferencesStore &preferences, MailMessage message,
                                               MessageButtonHooks hooks, QObject *parent)
    : QObject(parent), m_store(&store), m_preferences(preferences), m_message(std::move(message))
{
    compose = std::move(hooks.compose);
    notAvailable = std::move(hooks.notAvailable);
    openMovePalette = std::move(hooks.openMovePalette);
    labelItems = std::move(hooks.labelItems);
    // Other store properties do not touch the bar; changes to the messages themselves arrive
    // through messagesTickChanged below.
    connect(&store.storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
        if (p == MailStore::Property::selection || p == MailStore::Property::accounts || p == MailStore::Property::folders)
            emit changed();
    });
    connect(&store.storeSignals(), &StoreSignals::messagesTickChanged, this, &QuickReplyButtonsModel::changed);
    connect(&preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
        if (name == QLatin1String("messageBottomActions"))
            emit changed();
    });
}

// With a and b selected and only b stored, this gives b; with neither stored it gives the id of
// the bar's own message. That last id is not looked up, so the list is never empty, yet
// targetMessages can be.
QStringList QuickReplyButtonsModel::targets() const
{
    QStringList ids;
    if (m_store)
        for (const QString &id : m_store->listState().selection())
            if (m_store->storedMessages().slotOf(id))
                ids.append(id);
    if (ids.isEmpty())
        ids.append(m_message.id());
    return ids;
}

QList<MailMessage> QuickReplyButtonsModel::targetMessages() const
{
    QList<MailMessage> out;
    if (!m_store)
        return out;
    for (const QString &id : targets())
        if (auto m = m_store->message(id))
            out.append(*m);
    return out;
}

// One unread message among the targets is enough, so a mixed selection is offered Mark as Read
// first. With no target in the store the answer is false, and the title becomes Mark as Unread.
bool QuickReplyButtonsModel::anyUnread() const
{
    for (const MailMessage &m : targetMessages())
        if (m->isUnread)
            return true;
    return false;
}

bool QuickReplyButtonsModel::anyUnstarred() const
{
    for (const MailMessage &m : targetMessages())
        if (!m->isFlagged)
            return true;
    return false;
}

MessageActions::State QuickReplyButtonsModel::actionState(MessageAction action) const
{
    // With the store gone there are no targets to ask about, so the action is judged on an empty
    // value instead.
    if (!m_store)
        return MessageActions::judge(action, {});
    return m_store->actions().state(action, targets());
}

std::optional<QString> QuickReplyButtonsModel::soleAccount() const
{
    // One account the store knows, as Move To needs.
    if (!m_store || !actionState(MessageAction::move).enabled)
        return std::nullopt;
    const QList<MailMessage> messages = targetMessages();
    if (messages.isEmpty())
        return std::nullopt;
    // Only the first message is looked at, so this leans on the enabled move state above to have
    // ruled out targets from several accounts.
    return messages.first().accountID();
}

// Follows the order of the setting. Archive and Delete take their title and enabled state from the
// store and stay in the bar when disabled, whereas Move To drops out altogether when there is no
// sole account. A quick reply among the chosen actions adds no control here.
QList<QuickReplyButtonsModel::Control> QuickReplyButtonsModel::controls() const
{
    QList<Control> out;
    for (MessageBottomAction action : m_preferences.messageBottomActions()) {
        switch (action) {
        case MessageBottomAction::reply: out.append({action, false, tr("Reply"), HugeIcon::reply}); break;
        case MessageBottomAction::replyAll: out.append({action, false, tr("Reply All"), HugeIcon::replyAll}); break;
        case MessageBottomAction::forward: out.append({action, false, tr("Forward"), HugeIcon::forward}); break;
        case MessageBottomAction::archive: {
            const auto state = actionState(MessageAction::archive);
            out.append({action, false, state.title, HugeIcon::archive, false, state.enabled});
            break;
        }
        case MessageBottomAction::delete_: {
            const auto state = actionState(MessageAction::delete_);
            out.append({action, false, state.title, HugeIcon::trash, false, state.enabled});
            break;
        }
        case MessageBottomAction::moveTo:
            if (soleAccount())
                out.append({action, true, tr("Move To"), HugeIcon::moveTo});
            break;
        case MessageBottomAction::toggleRead:
            if (anyUnread())
                out.append({action, false, tr("Mark as Read"), HugeIcon::mailOpen});
            else
                out.append({action, false, tr("Mark as Unread"), HugeIcon::mail});
            break;
        case MessageBottomAction::star:
            // With three targets of which two are starred, the button says Star and a click stars
            // all three; the next time it says Remove Star, in the accent colour.
            if (anyUnstarred())
                out.append({action, false, tr("Star"), HugeIcon::star});
            else
                out.append({action, false, tr("Remove Star"), HugeIcon::star, true});
            break;
        case MessageBottomAction::snooze: out.append({action, true, tr("Snooze"), HugeIcon::snooze}); break;
        case MessageBottomAction::labels: out.append({action, true, tr("Labels"), HugeIcon::label}); break;
        case MessageBottomAction::quickReply: break;
        }
    }
    return out;
}

void QuickReplyButtonsModel::trigger(MessageBottomAction action)
{
    if (!m_store)
        return;
    const QStringList ids = targets();
    // The reply kinds use the id of the bar's own message, not the targets, so a selection
    // elsewhere does not change what is answered. Without a composer the user is told by title;
    // with neither hook nothing happens.
    const auto composeAs = [this](Draft::Kind kind, const QString &title) {
        if (compose)
            compose(kind, m_message.id());
        else if (notAvailable)
            notAvailable(title);
    };
    switch (action) {
    case MessageBottomAction::reply: composeAs(Draft::Kind::reply, tr("Reply")); break;
    case MessageBottomAction::replyAll: composeAs(Draft::Kind::replyAll, tr("Reply All")); break;
    case MessageBottomAction::forward: composeAs(Draft::Kind::forward, tr("Forward")); break;
    // What can only go for good the store asks about itself.
    case MessageBottomAction::archive: startTask(m_store->actions().perform(MessageAction::archive, ids)); break;
    case MessageBottomAction::delete_: startTask(m_store->actions().perform(MessageAction::delete_, ids)); break;
    // The value passed is the same test that chose the title, so the click does what the button
    // says: any unread target means mark as read, none means mark as unread. The star line below
    // works the same way.
    case MessageBottomAction::toggleRead: startTask(m_store->actions().mark(MessageMark::read, anyUnread(), ids)); break;
    case MessageBottomAction::star: startTask(m_store->actions().mark(MessageMark::star, anyUnstarred(), ids)); break;
    // Listed one by one instead of under a default, so a compiler that checks switches can point
    // out a new action with no case.
    case MessageBottomAction::moveTo:
    case MessageBottomAction::snooze:
    case MessageBottomAction::labels:
    case MessageBottomAction::quickReply: break;
    }
}

void QuickReplyButtonsModel::fillMenu(MessageBottomAction action, QMenu *menu)
{
    // The same menu is filled each time it opens, so the old items go first or they would pile up.
    // Every early return after this leaves the menu empty.
    menu->clear();
    if (!m_store)
        return;
    // The items are made for the targets at the moment of opening; a later change of the selection
    // reaches them at the next opening.
    const QStringList ids = targets();
    QPointer<MailStore> store = m_store;
    switch (action) {
    case MessageBottomAction::moveTo: {
        // The full Move To of the message actions menu: recent folders, role
        // icons, other accounts and the folder search, so that moving reads
        // the same everywhere.
        const auto accountID = soleAccount();
        // The account is looked up again by id, and the menu stays empty if the directory does not
        // know it.
        const auto account = accountID ? m_store->directory().account(*accountID) : std::nullopt;
        if (!account)
            return;
        MoveTo::addFullItems(menu, m_store, *account, ids, openMovePalette);
        break;
    }
    case MessageBottomAction::snooze:
        // The row menu's snooze items: the same times in the same order.
        addSnoozeItems(menu, m_store, ids);
        break;
    case MessageBottomAction::labels:
        if (labelItems)
            labelItems(menu, ids);
        break;
    default: break;
    }
}

// The bar keeps a plain pointer to the model and takes no ownership, so the model has to live as
// long as the bar's buttons can be used.
QuickReplyButtons::QuickReplyButtons(QuickReplyButtonsModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->setSpacing(0);
    setFixedHeight(46);
    rebuild();
    connect(model, &QuickReplyButtonsModel::changed, this, &QuickReplyButtons::rebuild);
}

void QuickReplyButtons::rebuild()
{
    // The model tells after every change of the messages: the same controls
    // keep their buttons (made anew, they were laid out and painted again).
    QList<QuickReplyButtonsModel::Control> controls = m_model->controls();
    // The group is checked as well because m_shown starts out empty: an empty first list would
    // compare equal and no group would be made. A new selection that gives the same controls also
    // returns here, which is fine since trigger and fillMenu read the targets when used.
    if (m_group && controls == m_shown)
        return;
    m_shown = std::move(controls);
    // Deleting the group takes its buttons and menus with it and removes it from the layout, so
    // only the new group has to be added at the end.
    delete m_group;
    auto *group = new ToolGroup(false, this);
    m_group = group;
    for (const auto &control : std::as_const(m_shown)) {
        if (control.isMenu) {
            auto *menu = new ToolMenu(control.title, control.icon, 16, group, control.title);
            // Copied out for the lambda: control refers into m_shown, whose contents are replaced
            // by the next differing rebuild.
            const MessageBottomAction action = control.action;
            // Filled on opening rather than here, so the items fit the targets of that moment and
            // a rebuild does not pay for menus nobody opens.
            connect(menu->menu(), &QMenu::aboutToShow, menu, [this, menu, action] { m_model->fillMenu(action, menu->menu()); });
            group->addItem(menu);
        } else {
            auto *button = new ToolButton(control.title, control.icon, group);
            button->setEnabled(control.enabled);
            if (control.accentTint)
                button->setTint(ChoiceColors::accentColor());
            const MessageBottomAction action = control.action;
            connect(button, &QAbstractButton::clicked, this, [this, action] { m_model->trigger(action); });
            group->addItem(button);
        }
    }
    static_cast<QHBoxLayout *>(layout())->addWidget(group, 0, Qt::AlignVCenter);
}

} // namespace qb
