/*
 * Lays out the action controls for a set of message ids and keeps them in step with the store.
 * Store signals run refresh(), which gathers facts about the messages and calls build() only when
 * something the controls show has changed. build() throws the bars away, and fitLayout() picks the
 * first that fits the width, with makeBar() making each on first use. What a narrower bar has no
 * room for goes into a menu that fillActions() fills from the same facts. Store handlers hold
 * copies of the ids and a guarded store pointer, since they run later.
 */
#include "ui/reading/DetailToolbar.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/ReadState.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/MenuTitles.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToolButtons.h"
#include "ui/menus/MoveToMenu.h"
#include "ui/menus/RowMenu.h"
#include "ui/reading/SelectionSummary.h"
#include "ui/window/SchemeShortcuts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QTimer>

namespace qb {

namespace {

// Empty without preferences or when the action has no key; otherwise for example " (Ctrl+R)" in
// the platform's notation.
QString suffix(const PreferencesStore *prefs, ShortcutAction action)
{
    if (!prefs)
        return {};
    if (const auto sequence = menuKeySequence(action, *prefs))
        return QStringLiteral(" (%1)").arg(sequence->toString(QKeySequence::NativeText));
    return {};
}

} // namespace

MessageToolbar::MessageToolbar(MailStore *store, QStringList ids, std::optional<QString> replyTarget, DetailHooks hooks,
                               SharedViewMakers makers, QWidget *parent)
    : QWidget(parent), m_store(store), m_ids(std::move(ids)),
      m_replyTarget(std::move(replyTarget)), m_hooks(std::move(hooks)), m_makers(std::move(makers))
{
    // One pixel more than the bars, which are kHeight high: the bottom line is painted there.
    setFixedHeight(kHeight + 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 1);
    if (m_store) {
        connect(&m_store->storeSignals(), &StoreSignals::messagesTickChanged, this, [this] { refresh(); });
        // Folder roles and the account list feed the facts and the Move To menu, so these two
        // properties are followed as well as the messages.
        connect(&m_store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
            if (p == MailStore::Property::folders || p == MailStore::Property::accounts)
                refresh();
        });
    }
    // The first refresh also makes the first bar, because build() has not run yet.
    refresh();
}

// Looks only in the bar now shown: an action that this layout keeps in a menu, or leaves to the
// bottom of the message, gives null.
ToolButton *MessageToolbar::button(const QString &name) const
{
    if (!m_bar)
        return nullptr;
    for (auto *b : m_bar->findChildren<ToolButton *>())
        if (b->objectName() == name)
            return b;
    return nullptr;
}

QWidget *MessageToolbar::summaryButton() const
{
    return m_bar ? m_bar->findChild<QWidget *>(QStringLiteral("summary")) : nullptr;
}

// Any role but spam is judged as archiving.
bool MessageToolbar::canFile(MailFolder::Role to) const
{
    return actionState(to == MailFolder::Role::spam ? MessageAction::spam : MessageAction::archive).enabled;
}

MessageActions::State MessageToolbar::actionState(MessageAction action) const
{
    // Judges the facts of the last refresh and does not ask the store again.
    return MessageActions::judge(action, m_facts.actions);
}

void MessageToolbar::refresh()
{
    Facts facts;
    if (m_store) {
        MessageActions::Tally actions(m_store->actions());
        std::optional<Date> newest;
        for (const QString &id : std::as_const(m_ids)) {
            // An id for which the store gives no message is skipped and not counted, so found can
            // be less than the number of ids.
            const auto m = m_store->readingMessage(id);
            if (!m)
                continue;
            ++facts.found;
            // Of the same date the first in the list.
            if (!newest || (*m)->date > *newest) {
                // The comparison is strict: with dates of 3, 5 and 5 May the second id becomes the
                // pin target and the third does not replace it.
                newest = (*m)->date;
                facts.pinTarget = id;
            }
            if (const auto f = m_store->directory().folder((*m)->folderID))
                facts.roles.insert(f->role);
            facts.accounts.insert(m->accountID());
            actions.add(*m);
        }
        facts.actions = actions.facts();
        // A reply target the store can still read takes the place of the newest message.
        if (m_replyTarget && m_store->readingMessage(*m_replyTarget))
            facts.pinTarget = m_replyTarget;
    }
    // Compares what the facts lead to, not the facts: two tallies that give the same verdict on
    // these actions need no new buttons.
    const auto sameActions = [](const MessageActions::Facts &a, const MessageActions::Facts &b) {
        for (auto action : {MessageAction::archive, MessageAction::spam, MessageAction::delete_, MessageAction::move})
            if (!(MessageActions::judge(action, a) == MessageActions::judge(action, b)))
                return false;
        return true;
    };
    const bool same = m_built && facts.found == m_facts.found && facts.pinTarget == m_facts.pinTarget && facts.roles == m_facts.roles
                      && facts.accounts == m_facts.accounts
                      && MessageActions::judge(MessageMark::read, facts.actions)
                             == MessageActions::judge(MessageMark::read, m_facts.actions)
                      && sameActions(facts.actions, m_facts.actions);
    // Stored before build(), which reads them, and also when nothing is rebuilt, so a menu filled
    // on opening sees the latest.
    m_facts = std::move(facts);
    if (!same)
        build();
}

void MessageToolbar::build()
{
    m_built = true;
    for (QWidget *bar : std::as_const(m_bars)) {
        if (!bar)
            continue;
        // Later: the change may come from a click on one of its buttons.
        bar->hide();
        bar->deleteLater();
    }
    // The old bars live until the event loop deletes them, so button() must not find anything in
    // them any more.
    m_bar = nullptr;
    // Each layout is made when it is first looked at: the widest often
    // fits, and the narrower ones are then never needed.
    m_bars.fill(nullptr, m_hooks.close ? 1 : 3);
    fitLayout();
}

// The index is also the Layout value, from the widest at 0 to the narrowest at 2. With a close
// hook there is a single bar at index 0, and its kind is close.
QWidget *MessageToolbar::barAt(int index)
{
    if (!m_bars[index])
        m_bars[index] = makeBar(m_hooks.close ? Layout::close : Layout(index));
    return m_bars[index];
}

void MessageToolbar::fitLayout()
{
    if (m_bars.isEmpty())
        return;
    // The first layout whose controls fit; the narrowest when none does.
    // Until it is laid out, the widest.
    int chosen = isVisible() ? int(m_bars.size()) - 1 : 0;
    // At a width of 500 with bars that want 640, 480 and 300, index 1 is chosen and the third bar
    // is not made. A hidden toolbar skips the loop and keeps index 0, as its width says nothing
    // yet.
    for (int i = 0; i < m_bars.size() && isVisible(); ++i)
        if (barAt(i)->sizeHint().width() <= width()) {
            chosen = i;
            break;
        }
    // The loop may not have made the chosen bar, as when the toolbar is hidden.
    barAt(chosen);
    // Placed by hand: a wide layout must not hold the pane wide.
    for (int i = 0; i < m_bars.size(); ++i) {
        if (!m_bars[i])
            continue;
        m_bars[i]->setGeometry(0, 0, width(), kHeight);
        // A child made after its parent is on screen stays hidden until it is shown explicitly.
        m_bars[i]->setVisible(i == chosen);
    }
    m_bar = m_bars[chosen];
    m_layout = m_hooks.close ? Layout::close : Layout(chosen);
}

// Makes the bar when it is missing, hence the const_cast. With a close hook the argument does not
// count, and a layout outside the list needs 0.
int MessageToolbar::neededWidth(Layout l) const
{
    const int i = m_hooks.close ? 0 : int(l);
    return i < m_bars.size() ? const_cast<MessageToolbar *>(this)->barAt(i)->sizeHint().width() : 0;
}

void MessageToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitLayout();
}

void MessageToolbar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first true measurement: until now isVisible() was false and the widest bar was taken.
    fitLayout();
}

namespace {

QIcon menuIcon(HugeIcon icon, QWidget *near)
{
    // The colour and pixel density are baked into the pixmap, so an icon made earlier does not
    // follow a change of palette.
    return QIcon(IconSet::pixmap(icon, QSizeF(16, 16), Palette::text.resolve(near), near->devicePixelRatioF()));
}

// True when the preferences put the action at the foot of the message, so the toolbar leaves it
// out. Without a reply target, or for drafts, the toolbar keeps it.
bool showsAtBottom(const PreferencesStore *prefs, MessageBottomAction action, bool hasTarget, bool draft)
{
    return prefs && prefs->messageActionsAtBottom() && hasTarget && !draft
        && prefs->messageBottomActions().contains(action);
}

} // namespace

QWidget *MessageToolbar::makeBar(Layout kind)
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
    QPointer<MailStore> store = m_store;
    const QStringList ids = m_ids;
    // Connects with the toolbar as context, so a click handler ends with it. The button is
    // returned for callers that set its enabled state.
    const auto make = [&](ToolGroup *group, const QString &name, const QString &title, HugeIcon icon,
                          std::function<void()> action) {
        auto *b = new ToolButton(title, icon, group);
        b->setObjectName(name);
        group->addItem(b);
        connect(b, &QAbstractButton::clicked, this, std::move(action));
        return b;
    };
    const bool draft = m_facts.onlyIn(MailFolder::Role::drafts);
    const bool target = m_replyTarget.has_value();
    const auto atBottom = [&](MessageBottomAction a) { return showsAtBottom(prefs, a, target, draft); };

    if (kind == Layout::close) {
        auto *group = new ToolGroup(false, bar);
        const auto close = m_hooks.close;
        make(group, QStringLiteral("close"), tr("Close") + QStringLiteral(" (esc)"), HugeIcon::remove, [close] { close(); });
        row->addWidget(group);
    }

    // Lead: a draft is continued; anything else is answered.
    if (draft && m_facts.found > 0) {
        // Without the hook a draft gets no lead control; it does not fall through to the reply
        // buttons.
        if (m_hooks.continueDraft) {
            auto *resume = new PillButton(tr("Continue Editing"), bar, false, ControlSize::extraLarge);
            resume->setObjectName(QStringLiteral("continueEditing"));
            connect(resume, &QAbstractButton::clicked, this, [hook = m_hooks.continueDraft] { hook(); });
            row->addWidget(resume);
        }
    } else if (m_replyTarget && m_hooks.compose) {
        auto *lead = new ToolGroup(false, bar);
        const QString replyTo = *m_replyTarget;
        const auto compose = m_hooks.compose;
        if (!atBottom(MessageBottomAction::reply))
            make(lead, QStringLiteral("reply"), tr("Reply") + suffix(prefs, ShortcutAction::reply), HugeIcon::reply,
                 [compose, replyTo] { compose(DetailHooks::Compose::reply, replyTo); });
        if (!atBottom(MessageBottomAction::replyAll))
            make(lead, QStringLiteral("replyAll"), tr("Reply All") + suffix(prefs, ShortcutAction::replyAll),
                 HugeIcon::replyAll, [compose, replyTo] { compose(DetailHooks::Compose::replyAll, replyTo); });
        if (!atBottom(MessageBottomAction::forward))
            make(lead, QStringLiteral("forward"), tr("Forward") + suffix(prefs, ShortcutAction::forward),
                 HugeIcon::forward, [compose, replyTo] { compose(DetailHooks::Compose::forward, replyTo); });
        // With reply, reply all and forward at the foot of the message the group would be empty,
        // so it is not placed.
        if (lead->findChildren<ToolButton *>().isEmpty())
            delete lead;
        else
            row->addWidget(lead);
    }

    if (kind == Layout::close || kind == Layout::middle || kind == Layout::narrow) {
        if (kind == Layout::close)
            row->addStretch(1);
        auto *group = new ToolGroup(false, bar);
        auto *actions = new ToolMenu(tr("Actions"), HugeIcon::moreHorizontal, 16, group, tr("Actions"));
        actions->setObjectName(QStringLiteral("actions"));
        group->addItem(actions);
        QMenu *menu = actions->menu();
        // Filled now and afresh each time it opens.
        const auto fill = [this, menu, kind] {
            // Reads m_facts when run, so a menu opened later shows the state after the last
            // refresh. The old items have to go first, or each opening would add them again.
            menu->clear();
            fillActions(menu, kind);
        };
        fill();
        connect(menu, &QMenu::aboutToShow, this, fill);
        row->addWidget(group);
        if (kind == Layout::close)
            return bar;
    } else {
        auto *filing = new ToolGroup(false, bar);
        const auto filingButton = [&](const QString &name, MessageAction action, ShortcutAction key, HugeIcon icon) {
            // The title comes from the judged state, so it can differ with the messages' present
            // state; an action that is not possible stays in place but disabled.
            const MessageActions::State state = actionState(action);
            make(filing, name, state.title + suffix(prefs, key), icon, [store, ids, action] {
                // What can only go for good the store asks about itself.
                if (store)
                    startTask(store->actions().perform(action, ids));
            })->setEnabled(state.enabled);
        };
        if (!atBottom(MessageBottomAction::archive))
            filingButton(QStringLiteral("archive"), MessageAction::archive, ShortcutAction::archive, HugeIcon::archive);
        filingButton(QStringLiteral("spam"), MessageAction::spam, ShortcutAction::spam, HugeIcon::spam);
        if (!atBottom(MessageBottomAction::delete_))
            filingButton(QStringLiteral("delete"), MessageAction::delete_, ShortcutAction::delete_, HugeIcon::trash);
        row->addWidget(filing);

        auto *sorting = new ToolGroup(false, bar);
        // Folders belong to an account, so the menu needs the messages to share one.
        if (const auto account = oneAccount();
            account && actionState(MessageAction::move).enabled && !atBottom(MessageBottomAction::moveTo)) {
            // The folders themselves, recent ones first, and the other accounts.
            auto *moveTo = new ToolMenu(tr("Move To") + suffix(prefs, ShortcutAction::moveTo), HugeIcon::moveTo, 16,
                                        sorting, tr("Move To"));
            moveTo->setObjectName(QStringLiteral("moveTo"));
            sorting->addItem(moveTo);
            QMenu *menu = moveTo->menu();
            const auto fill = [menu, store, account = *account, ids, open = m_hooks.openMovePalette] {
                menu->clear();
                if (store)
                    MoveTo::addFullItems(menu, store, account, ids, open);
            };
            fill();
            connect(menu, &QMenu::aboutToShow, this, fill);
        }
        if (m_hooks.fillLabels && !atBottom(MessageBottomAction::labels)) {
            auto *labels = new ToolMenu(tr("Labels"), HugeIcon::label, 16, sorting, tr("Labels"));
            labels->setObjectName(QStringLiteral("labels"));
            sorting->addItem(labels);
            QMenu *menu = labels->menu();
            const auto fill = m_hooks.fillLabels;
            // Filled only on opening, unlike Move To, which is also filled at once.
            connect(menu, &QMenu::aboutToShow, this, [menu, fill, ids] {
                menu->clear();
                fill(menu, ids);
            });
        }
        if (!atBottom(MessageBottomAction::snooze)) {
            auto *snooze = new ToolMenu(tr("Snooze"), HugeIcon::snooze, 16, sorting, tr("Snooze"));
            snooze->setObjectName(QStringLiteral("snooze"));
            sorting->addItem(snooze);
            QMenu *menu = snooze->menu();
            connect(menu, &QMenu::aboutToShow, this, [menu, store, ids] {
                menu->clear();
                if (store)
                    addSnoozeItems(menu, store, ids);
            });
        }
        // Reminders take the one reply target, not the whole selection, so no target means no
        // button.
        if (m_replyTarget && m_hooks.addToReminders) {
            const auto keep = m_hooks.addToReminders;
            const QString replyTo = *m_replyTarget;
            make(sorting, QStringLiteral("reminders"), tr("Add to Reminders") + suffix(prefs, ShortcutAction::addToReminders),
                 HugeIcon::tick, [keep, replyTo] { keep(replyTo); });
        }
        // A group that got no button is deleted instead of leaving an empty one in the row.
        if (sorting->findChildren<ToolButton *>().isEmpty())
            delete sorting;
        else
            row->addWidget(sorting);
    }
    row->addStretch(1);

    // The summary button, for anything but drafts while AI is in use.
    const bool summarises = m_makers && m_makers->summaryButton && !m_facts.onlyIn(MailFolder::Role::drafts) && (!prefs || prefs->usesAI());
    // In the narrow layout the trailing group exists only for the summary; marking and the desktop
    // note are in the Actions menu there.
    if (kind != Layout::narrow || summarises) {
        auto *trailing = new ToolGroup(false, bar);
        if (summarises)
            if (QWidget *summary = m_makers->summaryButton(ids)) {
                summary->setObjectName(QStringLiteral("summary"));
                trailing->addItem(summary);
            }
        if (kind != Layout::narrow) {
            // The judged mark says which way the button goes: sets picks the open envelope, and
            // the title comes from the same verdict.
            const MessageActions::MarkState read = MessageActions::judge(MessageMark::read, m_facts.actions);
            make(trailing, QStringLiteral("mark"), read.title + suffix(prefs, ShortcutAction::toggleRead),
                 read.sets ? HugeIcon::mailOpen : HugeIcon::mail, [store, ids] {
                     if (store)
                         startTask(store->actions().perform(MessageMark::read, ids));
                 });
            if (m_facts.pinTarget && m_hooks.addToDesktop)
                make(trailing, QStringLiteral("desktop"), tr("Add to Desktop"), HugeIcon::desktopNote,
                     [pin = m_hooks.addToDesktop, target = *m_facts.pinTarget] { pin(target); });
        }
        row->addWidget(trailing);
    }
    return bar;
}

std::optional<MailAccount> MessageToolbar::oneAccount() const
{
    if (!m_store || m_facts.accounts.size() != 1)
        return std::nullopt;
    return m_store->directory().account(*m_facts.accounts.cbegin());
}

void MessageToolbar::fillActions(QMenu *menu, Layout kind)
{
    QPointer<MailStore> store = m_store;
    const QStringList ids = m_ids;
    if (kind == Layout::close) {
        // Beside the close button: every message action, as the row menu has them.
        if (!store)
            return;
        RowMenuHooks hooks;
        if (const auto compose = m_hooks.compose)
            hooks.composeFor = [compose](Draft::Kind draftKind, const QString &id) {
                // A draft kind other than these three does nothing.
                if (draftKind == Draft::Kind::reply)
                    compose(DetailHooks::Compose::reply, id);
                else if (draftKind == Draft::Kind::replyAll)
                    compose(DetailHooks::Compose::replyAll, id);
                else if (draftKind == Draft::Kind::forward)
                    compose(DetailHooks::Compose::forward, id);
            };
        hooks.addToReminders = m_hooks.addToReminders;
        hooks.addToDesktop = m_hooks.addToDesktop;
        hooks.openMovePalette = m_hooks.openMovePalette;
        if (m_makers)
            hooks.labelItems = m_makers->labelItems;
        // The store asks before anything goes for good.
        hooks.deleteMessages = [store](const QStringList &ids) {
            if (store)
                startTask(store->actions().perform(MessageAction::delete_, ids));
        };
        // Built as a child of this menu, which borrows its actions below. clear() does not delete
        // actions that another object owns, so the menu built the time before has to be removed by
        // hand.
        QMenu *all = messageActionsMenu(store, QSet<QString>(ids.cbegin(), ids.cend()), m_replyTarget, hooks, menu);
        // The items stay the built menu's; it goes with the next filling.
        for (QMenu *old : menu->findChildren<QMenu *>(QStringLiteral("allActions"), Qt::FindDirectChildrenOnly))
            old->deleteLater();
        // Named only after the search above, which would otherwise find the new menu too and
        // delete it.
        all->setObjectName(QStringLiteral("allActions"));
        menu->addActions(all->actions());
        return;
    }
    const auto item = [&](QMenu *into, const QString &title, HugeIcon icon, std::function<void()> action) {
        QAction *a = into->addAction(menuIcon(icon, this), title);
        connect(a, &QAction::triggered, this, std::move(action));
        return a;
    };
    // These three stay in the menu when not possible, only disabled, while Move To below is left
    // out.
    for (const auto &[action, icon] : {std::pair{MessageAction::archive, HugeIcon::archive},
                                       std::pair{MessageAction::spam, HugeIcon::spam},
                                       std::pair{MessageAction::delete_, HugeIcon::trash}}) {
        const MessageActions::State state = actionState(action);
        item(menu, state.title, icon, [store, ids, action = action] {
            if (store)
                startTask(store->actions().perform(action, ids));
        })->setEnabled(state.enabled);
    }
    if (const auto account = oneAccount(); account && store && actionState(MessageAction::move).enabled) {
        QMenu *move = menu->addMenu(menuIcon(HugeIcon::moveTo, this), tr("Move To"));
        MoveTo::addFullItems(move, store, *account, ids, m_hooks.openMovePalette);
    }
    // The submenus are filled at once, because the whole menu is filled anew each time it opens.
    if (m_hooks.fillLabels) {
        QMenu *labels = menu->addMenu(menuIcon(HugeIcon::label, this), tr("Labels"));
        m_hooks.fillLabels(labels, ids);
    }
    if (store) {
        QMenu *snooze = menu->addMenu(menuIcon(HugeIcon::snooze, this), tr("Snooze"));
        addSnoozeItems(snooze, store, ids);
    }
    if (kind == Layout::narrow || kind == Layout::close) {
        // The narrow bar has no buttons for these, so the menu takes them over.
        menu->addSeparator();
        const MessageActions::MarkState read = MessageActions::judge(MessageMark::read, m_facts.actions);
        item(menu, read.title, read.sets ? HugeIcon::mailOpen : HugeIcon::mail, [store, ids] {
            if (store)
                startTask(store->actions().perform(MessageMark::read, ids));
        });
        if (kind == Layout::narrow && m_facts.pinTarget && m_hooks.addToDesktop)
            item(menu, tr("Add to Desktop"), HugeIcon::desktopNote, [pin = m_hooks.addToDesktop, target = *m_facts.pinTarget] { pin(target); });
    }
}

QStringList MessageToolbar::actionsMenuTitles() const
{
    // Fills a menu of its own, which is gone on return, so the shown one is left alone.
    QMenu menu;
    const_cast<MessageToolbar *>(this)->fillActions(&menu, m_layout);
    return menuTitles(menu);
}

void MessageToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), Palette::line.resolve(this));
}

void MessageToolbar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Icons carry the old colours, and refresh() would see equal facts and build nothing, so
    // build() is called directly. It runs from the event loop, after this event has been handled;
    // the toolbar as context drops the call if it is deleted first.
    if (event->type() == QEvent::PaletteChange && m_built)
        QTimer::singleShot(0, this, [this] { build(); });
}

} // namespace qb
