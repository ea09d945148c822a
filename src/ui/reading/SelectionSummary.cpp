/*
 * Sums up a selection of several messages as a count and buttons that act on all of them.
 * SelectionFacts::of() reduces the selection to what the buttons depend on, refresh() compares
 * that with the last facts, and build() remakes the widgets when they differ. Store signals pass
 * through scheduleRefresh(), which merges bursts; shortcut, text size and palette changes lead to
 * build() without refresh(), as the facts do not reflect them. The handlers read the ids from
 * m_facts when used, so it must stay current even without a rebuild. A second, plain view says
 * that no message is selected.
 */
#include "ui/reading/SelectionSummary.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/ListState.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/ReadState.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToolButtons.h"
#include "ui/kit/KitFont.h"
#include "ui/window/SchemeShortcuts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

namespace qb {

namespace {

// " (shortcut)" after an action's title, or nothing when it has none.
QString shortcutSuffix(const PreferencesStore *prefs, ShortcutAction action)
{
    if (!prefs)
        return {};
    // The key sequence used in menus wins and is written the platform's way; the scheme's own
    // shortcut is spelled out by hand only when there is no such sequence.
    if (const auto sequence = menuKeySequence(action, *prefs))
        return QStringLiteral(" (%1)").arg(sequence->toString(QKeySequence::NativeText));
    const auto shortcut = schemeShortcut(action, *prefs);
    if (!shortcut || shortcut->key.isEmpty())
        return {};
    QStringList parts;
    if (shortcut->modifiers & KeyShortcut::control)
        parts.append(QStringLiteral("Ctrl"));
    if (shortcut->modifiers & KeyShortcut::option)
        parts.append(QStringLiteral("Alt"));
    if (shortcut->modifiers & KeyShortcut::shift)
        parts.append(QStringLiteral("Shift"));
    if (shortcut->modifiers & KeyShortcut::command)
        parts.append(QStringLiteral("Ctrl"));
    // A single character is put in upper case, a longer key name gets a capital: "e" gives "E",
    // "delete" with shift gives " (Shift+Delete)".
    parts.append(shortcut->key.size() == 1 ? shortcut->key.toUpper() : shortcut->key.left(1).toUpper() + shortcut->key.mid(1));
    return QStringLiteral(" (%1)").arg(parts.join(QLatin1Char('+')));
}

// `near` lends its palette and pixel ratio, but does not become the parent: the layout the label
// is added to sees to that. The colour is fixed in the pixmap, so a new palette needs a new label.
QLabel *iconLabel(const QString &name, qreal side, QWidget *near)
{
    auto *icon = new QLabel;
    icon->setPixmap(IconSet::pixmap(name, QSizeF(side, side), Palette::tertiaryText.resolve(near), near->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

} // namespace

// An id the store no longer holds stays in `ids` but adds nothing to the count, marks, roles or
// actions, so `count` may be smaller than the number of ids.
SelectionFacts SelectionFacts::of(MailStore &store)
{
    SelectionFacts facts;
    MessageActions::Tally actions(store.actions());
    facts.ids = store.listState().selection().values();
    // Remembers the role for each folder met, so thousands of messages from one folder cost a
    // single lookup.
    QHash<QString, std::optional<MailFolder::Role>> roleOf;
    QStringList held;
    for (const QString &id : std::as_const(facts.ids)) {
        const auto slot = store.storedMessages().slotOf(id);
        if (!slot)
            continue;
        const MailMessage &m = store.storedMessages().at(*slot);
        ++facts.count;
        facts.anyUnread |= m->isUnread;
        facts.anyUnstarred |= !m->isFlagged;
        auto known = roleOf.find(m->folderID);
        if (known == roleOf.end()) {
            const auto f = store.directory().folder(m->folderID);
            // A folder that is not found is remembered as having no role, which spares looking for
            // it again.
            known = roleOf.insert(m->folderID, f ? std::optional(f->role) : std::nullopt);
        }
        if (*known)
            facts.roles.insert(**known);
        actions.add(m);
        held.append(id);
    }
    // Comes before offersPin is set, since copying the tally's facts in would overwrite it.
    facts.actions = actions.facts();
    // Pinning goes by conversation, as in the menus.
    facts.actions.offersPin = !held.isEmpty() && store.marks().offersPin(held);
    return facts;
}

SelectionSummary::SelectionSummary(MailStore *store, LabelMenuFiller fillLabels, QWidget *parent)
    : QWidget(parent), m_store(store), m_fillLabels(std::move(fillLabels))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_store) {
        connect(&m_store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
            if (p == MailStore::Property::selection || p == MailStore::Property::folders
                || p == MailStore::Property::pins)
                scheduleRefresh();
        });
        connect(&m_store->storeSignals(), &StoreSignals::messagesTickChanged, this, [this] { scheduleRefresh(); });
        // Pinning reads the conversations as listed: groups made on a worker
        // may answer otherwise once they come.
        connect(&m_store->storeSignals(), &StoreSignals::listsForgotten, this, [this] { scheduleRefresh(); });
        // New shortcuts alter the button titles but not the facts, so refresh() would see no
        // difference. An emptied summary stays empty: without m_content there is nothing to
        // remake.
        if (m_store->preferences())
            connect(m_store->preferences(), &PreferencesStore::settingChanged, this, [this](const QString &name) {
                if ((name == QLatin1String("shortcutScheme") || name == QLatin1String("customShortcuts")) && m_content)
                    build();
            });
    }
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, [this] {
        if (m_content)
            build();
    });
    // Filled at once rather than through the timer, so the view has its content as soon as it
    // exists.
    refresh();
}

QString SelectionSummary::countText() const { return m_count ? m_count->text() : QString(); }

ToolButton *SelectionSummary::button(const QString &name) const
{
    for (auto *b : findChildren<ToolButton *>())
        if (b->objectName() == name)
            return b;
    return nullptr;
}

void SelectionSummary::scheduleRefresh()
{
    // A burst of changes (a selection of thousands) is worked out once.
    if (m_pending)
        return;
    // Set until the timer fires: further changes in the same turn of the event loop find it and
    // return.
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before the work, so a change that arrives during it can schedule another round.
        m_pending = false;
        // Fewer than two selected (a move took the rest): the pane puts the
        // message, or nothing, in this one's place; a summary of one made
        // meanwhile was painted for a frame before it.
        if (m_store && m_store->listState().selection().size() < 2) {
            clear();
            return;
        }
        refresh();
    });
}

// With m_content gone the next refresh() cannot find the facts the same, so it builds again even
// for an equal selection.
void SelectionSummary::clear()
{
    if (!m_content)
        return;
    m_content->hide();
    m_content->deleteLater();
    m_content = nullptr;
    m_count = nullptr;
    m_facts = {};
}

void SelectionSummary::refresh()
{
    SelectionFacts facts = m_store ? SelectionFacts::of(*m_store) : SelectionFacts();
    // Counts the times the facts were worked out, including those that led to no rebuild.
    ++m_evaluations;
    // The ids are left out of the comparison: exchanging one message for another of the same kind
    // changes nothing on screen, and the widgets stay.
    bool same = m_content && facts.count == m_facts.count && facts.anyUnread == m_facts.anyUnread
                && facts.anyUnstarred == m_facts.anyUnstarred && facts.roles == m_facts.roles
                && facts.actions.offersPin == m_facts.actions.offersPin;
    for (auto action : {MessageAction::archive, MessageAction::spam, MessageAction::delete_})
        same = same && facts.state(action) == m_facts.state(action);
    // Stored even when nothing visible changed, because the ids may have; it has to follow the
    // comparison, which needs the old facts.
    m_facts = std::move(facts);
    if (!same)
        build();
}

void SelectionSummary::build()
{
    // The old widgets live on until the event loop runs again, since a handler of theirs may still
    // be active. Hiding them keeps them from taking room beside the new content meanwhile.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    const double s = AppTextSize::current().scale();
    PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setSpacing(18);
    column->addStretch(1);
    column->addWidget(iconLabel(QStringLiteral("archive-02"), 44 * s, this));
    m_count = new QLabel(tr("%1 messages selected").arg(m_facts.count), m_content);
    m_count->setTextFormat(Qt::PlainText);
    QFont f = m_count->font();
    setKitPointSize(f, 17 * s);
    f.setWeight(QFont::DemiBold);
    m_count->setFont(f);
    m_count->setAlignment(Qt::AlignCenter);
    m_count->setStyleSheet(QStringLiteral("color:%1").arg(Palette::text.resolve(this).name()));
    column->addWidget(m_count);

    // The handlers hold this guarded copy and check it, so a click after the store is gone does
    // nothing.
    QPointer<MailStore> store = m_store;
    // The ids as they stand when the button is pressed.
    const auto ids = [this] { return m_facts.ids; };
    // Names the button so that button() can find it, and returns it so that the caller can disable
    // or tint it.
    const auto make = [&](ToolGroup *group, const QString &name, const QString &title, HugeIcon icon,
                          std::function<void()> action) {
        auto *b = new ToolButton(title, icon, group);
        b->setObjectName(name);
        group->addItem(b);
        connect(b, &QAbstractButton::clicked, this, std::move(action));
        return b;
    };
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto *first = new ToolGroup(false, m_content);
    const auto filing = [&](const QString &name, MessageAction action, ShortcutAction key, HugeIcon icon) {
        // Title and enabled state are fixed when building; refresh() compares these states and
        // remakes the buttons when one differs.
        const MessageActions::State state = m_facts.state(action);
        make(first, name, state.title + shortcutSuffix(prefs, key), icon, [store, ids, action] {
            // What can only go for good the store asks about itself.
            if (store)
                startTask(store->actions().perform(action, ids()));
        })->setEnabled(state.enabled);
    };
    filing(QStringLiteral("archive"), MessageAction::archive, ShortcutAction::archive, HugeIcon::archive);
    filing(QStringLiteral("spam"), MessageAction::spam, ShortcutAction::spam, HugeIcon::spam);
    filing(QStringLiteral("delete"), MessageAction::delete_, ShortcutAction::delete_, HugeIcon::trash);
    row->addWidget(first);

    auto *second = new ToolGroup(false, m_content);
    // The title, the icon and the captured `sets` come from one judgement, so a click does what
    // the button said when it was made, even if the messages have changed since.
    const MessageActions::MarkState read = MessageActions::judge(MessageMark::read, m_facts.actions);
    make(second, QStringLiteral("mark"), read.title + shortcutSuffix(prefs, ShortcutAction::toggleRead),
         read.sets ? HugeIcon::mailOpen : HugeIcon::mail, [store, ids, read] {
             if (store)
                 startTask(store->actions().mark(MessageMark::read, read.sets, ids()));
         });
    const MessageActions::MarkState starring = MessageActions::judge(MessageMark::star, m_facts.actions);
    auto *star = make(second, QStringLiteral("star"), starring.title + shortcutSuffix(prefs, ShortcutAction::toggleStar),
                      HugeIcon::star, [store, ids, starring] {
                          if (store)
                              startTask(store->actions().mark(MessageMark::star, starring.sets, ids()));
                      });
    // A click would take the stars away, so the icon is shown coloured as already starred.
    if (!starring.sets)
        star->setTint(QColor(245, 158, 11));
    // Pinning has its titles here instead of taking them from the judgement, and shows no
    // shortcut.
    const MessageActions::MarkState pinning = MessageActions::judge(MessageMark::pin, m_facts.actions);
    make(second, QStringLiteral("pin"), pinning.sets ? tr("Pin to Top") : tr("Unpin"),
         pinning.sets ? HugeIcon::pin : HugeIcon::pinOff, [store, ids, pinning] {
             if (store)
                 startTask(store->actions().mark(MessageMark::pin, pinning.sets, ids()));
         });
    // Without a filler there would be nothing to list, so the menu is left out.
    if (m_fillLabels) {
        auto *labels = new ToolMenu(tr("Labels"), HugeIcon::label, 16, second, tr("Labels"));
        labels->setObjectName(QStringLiteral("labels"));
        second->addItem(labels);
        QMenu *menu = labels->menu();
        // Filled anew at each opening, for the ids selected by then; without clear() the entries
        // of earlier openings would pile up.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            menu->clear();
            m_fillLabels(menu, m_facts.ids);
        });
    }
    row->addWidget(second);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    layout()->addWidget(m_content);
}

void SelectionSummary::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours are written into pixmaps and style sheets by build(), so they do not follow a
    // new palette by themselves. The rebuild waits until the event has been delivered, and
    // m_content is checked again as clear() may have run in between.
    if (event->type() == QEvent::PaletteChange && m_content)
        QTimer::singleShot(0, this, [this] {
            if (m_content)
                build();
        });
}

NoMessageView::NoMessageView(QWidget *parent) : QWidget(parent)
{
    // Scale and colours are read once, here: the view has no rebuild step, and takes up new values
    // when it is made again.
    const double s = AppTextSize::current().scale();
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    // This stretch and the one at the end share the spare height, which keeps icon and text in the
    // middle.
    column->addStretch(1);
    column->addWidget(iconLabel(QStringLiteral("mail-open-01"), 30 * s, this));
    auto *text = new QLabel(tr("No message selected"), this);
    text->setTextFormat(Qt::PlainText);
    QFont f = text->font();
    setKitPointSize(f, 15 * s);
    f.setWeight(QFont::Medium);
    text->setFont(f);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color:%1").arg(Palette::tertiaryText.resolve(this).name()));
    column->addWidget(text);
    column->addStretch(1);
}

} // namespace qb
