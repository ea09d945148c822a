#include "ui/reading/DetailToolbar.h"

#include "core/PreferencesStore.h"
#include "mail/store/MailStore.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToolButtons.h"
#include "ui/reading/SelectionSummary.h"
#include "ui/window/FrameTasks.h"
#include "ui/window/SchemeShortcuts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QTimer>

namespace qb {

namespace {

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
                               QWidget *parent)
    : QWidget(parent), m_store(store), m_ids(std::move(ids)), m_replyTarget(std::move(replyTarget)),
      m_hooks(std::move(hooks)), confirmDelete(confirmsDelete)
{
    setFixedHeight(kHeight + 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 1);
    if (m_store) {
        connect(m_store, &MailStore::messagesTickChanged, this, [this] { refresh(); });
        connect(m_store, &MailStore::changed, this, [this](MailStore::Property p) {
            if (p == MailStore::Property::folders || p == MailStore::Property::accounts)
                refresh();
        });
    }
    refresh();
}

ToolButton *MessageToolbar::button(const QString &name) const
{
    for (auto *b : findChildren<ToolButton *>())
        if (b->objectName() == name)
            return b;
    return nullptr;
}

bool MessageToolbar::canFile(MailFolder::Role to) const
{
    if (m_facts.onlyIn(to) || !m_store)
        return false;
    for (const QString &account : m_facts.accounts)
        if (m_store->roleFolder(to, account))
            return true;
    return false;
}

void MessageToolbar::refresh()
{
    Facts facts;
    if (m_store)
        for (const QString &id : std::as_const(m_ids)) {
            const auto m = m_store->readingMessage(id);
            if (!m)
                continue;
            ++facts.found;
            if (const auto f = m_store->folder((*m)->folderID))
                facts.roles.insert(f->role);
            facts.accounts.insert(m->accountID());
            facts.anyUnread |= (*m)->isUnread;
        }
    const bool same = m_built && facts.found == m_facts.found && facts.roles == m_facts.roles
                      && facts.accounts == m_facts.accounts && facts.anyUnread == m_facts.anyUnread;
    m_facts = std::move(facts);
    if (!same)
        build();
}

void MessageToolbar::build()
{
    m_built = true;
    if (m_bar) {
        // Later: the change may come from a click on one of its buttons.
        m_bar->hide();
        m_bar->deleteLater();
    }
    m_bar = new QWidget(this);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
    QPointer<MailStore> store = m_store;
    const QStringList ids = m_ids;
    const auto make = [&](ToolGroup *group, const QString &name, const QString &title, HugeIcon icon,
                          std::function<void()> action) {
        auto *b = new ToolButton(title, icon, group);
        b->setObjectName(name);
        group->addItem(b);
        connect(b, &QAbstractButton::clicked, this, std::move(action));
        return b;
    };

    const bool draft = m_facts.onlyIn(MailFolder::Role::drafts);
    if (m_replyTarget && !draft && m_hooks.compose) {
        auto *lead = new ToolGroup(false, m_bar);
        const QString target = *m_replyTarget;
        const auto compose = m_hooks.compose;
        make(lead, QStringLiteral("reply"), tr("Reply") + suffix(prefs, ShortcutAction::reply), HugeIcon::reply,
             [compose, target] { compose(DetailHooks::Compose::reply, target); });
        make(lead, QStringLiteral("replyAll"), tr("Reply All") + suffix(prefs, ShortcutAction::replyAll),
             HugeIcon::replyAll, [compose, target] { compose(DetailHooks::Compose::replyAll, target); });
        make(lead, QStringLiteral("forward"), tr("Forward") + suffix(prefs, ShortcutAction::forward),
             HugeIcon::forward, [compose, target] { compose(DetailHooks::Compose::forward, target); });
        row->addWidget(lead);
    }
    row->addStretch(1);

    auto *filing = new ToolGroup(false, m_bar);
    make(filing, QStringLiteral("archive"), tr("Archive") + suffix(prefs, ShortcutAction::archive), HugeIcon::archive,
         [store, ids] {
             if (store)
                 detach(store->archive(ids));
         })->setEnabled(canFile(MailFolder::Role::archive));
    make(filing, QStringLiteral("spam"), tr("Move to Spam") + suffix(prefs, ShortcutAction::spam), HugeIcon::spam,
         [store, ids] {
             if (store)
                 detach(store->moveToSpam(ids));
         })->setEnabled(canFile(MailFolder::Role::spam));
    make(filing, QStringLiteral("delete"),
         (m_facts.onlyIn(MailFolder::Role::trash) ? tr("Delete Permanently") : tr("Delete"))
             + suffix(prefs, ShortcutAction::delete_),
         HugeIcon::trash, [this, store, ids] {
             if (!store || (confirmDelete && !confirmDelete(*store, ids, window())))
                 return;
             detach(store->deleteMessages(ids));
         });
    row->addWidget(filing);

    auto *sorting = new ToolGroup(false, m_bar);
    if (m_hooks.openMovePalette && m_facts.accounts.size() == 1) {
        const auto open = m_hooks.openMovePalette;
        make(sorting, QStringLiteral("moveTo"), tr("Move To") + suffix(prefs, ShortcutAction::moveTo), HugeIcon::moveTo,
             [open, ids] { open(ids); });
    }
    if (m_hooks.fillLabels) {
        auto *labels = new ToolMenu(tr("Labels"), HugeIcon::label, 16, sorting, tr("Labels"));
        labels->setObjectName(QStringLiteral("labels"));
        sorting->addItem(labels);
        QMenu *menu = labels->menu();
        const auto fill = m_hooks.fillLabels;
        connect(menu, &QMenu::aboutToShow, this, [menu, fill, ids] {
            menu->clear();
            fill(menu, ids);
        });
    }
    const bool unread = m_facts.anyUnread;
    make(sorting, QStringLiteral("mark"),
         (unread ? tr("Mark as Read") : tr("Mark as Unread")) + suffix(prefs, ShortcutAction::toggleRead),
         unread ? HugeIcon::mailOpen : HugeIcon::mail, [store, ids, unread] {
             if (store)
                 detach(store->setUnread(!unread, ids, true));
         });
    row->addWidget(sorting);
    layout()->addWidget(m_bar);
}

void MessageToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), Palette::line.resolve(this));
}

void MessageToolbar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_built)
        QTimer::singleShot(0, this, [this] { build(); });
}

} // namespace qb
