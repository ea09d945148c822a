/*
 * Builds the menus that put labels on messages or take them off, and the one that picks a Gmail
 * label's colour. Each builder class first works out plain items from the store, then addTo turns
 * them into actions. The handlers capture copies of the store's parts, the ids and the wanted
 * change, so they outlive the short-lived builder objects, and they test those parts again when
 * they fire. Check marks are fixed when the actions are made, so a lasting menu has to be
 * refilled, which fillLabelsMenuOnOpening does at each opening.
 */
#include "ui/labels/LabelMenus.h"

#include "platform/base/StartTask.h"
#include "mail/model/MailMessage.h"
#include "mail/store/WindowRequests.h"

#include "mail/model/Localized.h"
#include "mail/model/MailLabels.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/MessageMarks.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/MenuHeading.h"
#include "ui/labels/AccountStyles.h"
#include "ui/labels/LabelChips.h"
#include "mail/store/FolderNode.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace qb {

namespace {

// The tag in the label's colour. A menu style draws a checkable item's icon
// in place of its check mark, so an item that is on carries a small check
// of its own at the tag's corner.
QIcon tagIcon(const QColor &colour, bool on)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    if (!on)
        return QIcon(IconSet::pixmap(IconSet::named("tag-01"), QSizeF(16, 16), colour, ratio));
    // The pixmap is sized in device pixels while painting uses a 16 × 16 square: at ratio 2 it is
    // 32 pixels wide and the coordinates below stay the same.
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    IconSet::paint(p, QRectF(0, 0, 13, 13), IconSet::named("tag-01"), colour);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The disc spans 7 to 16 and covers the corner of the tag, which ends at 13; the white check
    // sits one unit inside the disc.
    p.drawEllipse(QRectF(7, 7, 9, 9));
    IconSet::paint(p, QRectF(8, 8, 7, 7), IconSet::named("tick-02"), Qt::white);
    p.end();
    return QIcon(pixmap);
}

// The colour's dot; the chosen one larger, with a check in it.
QIcon dotIcon(const QColor &colour, bool on)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    if (on) {
        // paintLabelDot fills 0.56 of the square, so 24 gives a dot 13.44 across that still fits
        // the 16-unit icon, against 8.96 for a colour that is not chosen.
        paintLabelDot(p, QRectF(-4, -4, 24, 24), colour);
        IconSet::paint(p, QRectF(4, 4, 8, 8), IconSet::named("tick-02"), Qt::white);
    } else {
        paintLabelDot(p, QRectF(0, 0, 16, 16), colour);
    }
    return QIcon(pixmap);
}

} // namespace

// An id given twice yields its message twice.
QList<MailMessage> heldMessages(const StoredMessages &stored, const QStringList &ids)
{
    QList<MailMessage> out;
    for (const QString &id : ids)
        if (const MailMessage *m = stored.find(id))
            out.append(*m);
    return out;
}

// ---- local labels ----

LabelMenuItems::LabelMenuItems(LabelMail mail, QStringList ids, std::function<void()> newLabel)
    : m_mail(std::move(mail)), m_ids(std::move(ids)), m_newLabel(std::move(newLabel))
{
}

QList<LabelMenuItem> LabelMenuItems::items() const
{
    QList<LabelMenuItem> out;
    if (!m_mail)
        return out;
    const QList<MailMessage> messages = heldMessages(*m_mail.stored, m_ids);
    const MailLabels &labels = *m_mail.labels;
    for (const MailLabel &l : labels.labels()) {
        const bool every = std::all_of(messages.cbegin(), messages.cend(),
                                       [&](const MailMessage &m) { return labels.hasLabel(m, l.id); });
        // all_of is true for an empty list, so without the first test every label would look on
        // when the store holds none of the ids. If two of three messages carry the label, it is
        // off, and choosing it asks for the label on all three.
        out.append({l, !messages.isEmpty() && every, !messages.isEmpty()});
    }
    return out;
}

void LabelMenuItems::addTo(QMenu *menu) const
{
    const QList<LabelMenuItem> all = items();
    for (const LabelMenuItem &item : all) {
        QAction *action = menu->addAction(tagIcon(tintColour(item.label.tint), item.on), item.label.name);
        action->setCheckable(true);
        action->setChecked(item.on);
        action->setEnabled(item.enabled);
        // The state worked out here decides, whatever the menu says the toggle became.
        const LabelMail mail = m_mail;
        const QString id = item.label.id;
        const QStringList ids = m_ids;
        const bool adding = !item.on;
        QObject::connect(action, &QAction::triggered, menu, [mail, id, ids, adding] {
            if (mail)
                mail.marks->addLabel(id, ids, adding, true);
        });
    }
    if (!all.isEmpty())
        menu->addSeparator();
    QAction *add = menu->addAction(localized("New Label…"));
    QObject::connect(add, &QAction::triggered, menu, [newLabel = m_newLabel] {
        // Calling an empty std::function would throw.
        if (newLabel)
            newLabel();
    });
}

// ---- Gmail labels ----

bool carriesGmailLabel(const MailMessage &message, const MailFolder &label)
{
    // The folder is matched by its id, the message's own label list by the path.
    if (message->folderID == label.id())
        return true;
    return message->gmailLabels && message->gmailLabels->contains(label.path);
}

GmailLabelMenuItems::GmailLabelMenuItems(LabelMail mail, QStringList ids) : m_mail(std::move(mail)), m_ids(std::move(ids)) {}

QList<GmailLabelEntry> GmailLabelMenuItems::entries() const
{
    if (!m_mail)
        return {};
    const QList<MailMessage> messages = heldMessages(*m_mail.stored, m_ids);
    QSet<QString> accounts;
    for (const MailMessage &m : messages)
        accounts.insert(m.accountID());
    // When no message is held there are zero accounts and this returns too, so the all_of below
    // never sees an empty list.
    if (accounts.size() != 1)
        return {};
    const QList<MailFolder> labels = m_mail.gmailLabels->folders(*accounts.cbegin());
    if (labels.isEmpty())
        return {};
    // Held in a std::function so that the lambda can call itself by name; the references it
    // captures last as long as this call, and it runs only within it.
    const std::function<QList<GmailLabelEntry>(const QList<store::FolderNode> &)> level =
        [&](const QList<store::FolderNode> &nodes) {
            QList<GmailLabelEntry> out;
            for (const store::FolderNode &n : nodes) {
                // A node without a folder is only a step in a path: it is kept as a parent for its
                // children, with nothing to toggle, and dropped when it has none.
                if (n.children.isEmpty() && !n.folder)
                    continue;
                GmailLabelEntry e{n.id, n.name, n.folder, false, level(n.children)};
                if (n.folder)
                    e.on = std::all_of(messages.cbegin(), messages.cend(),
                                       [&](const MailMessage &m) { return carriesGmailLabel(m, *n.folder); });
                out.append(std::move(e));
            }
            return out;
        };
    return level(folderTree(labels));
}

void GmailLabelMenuItems::addTo(QMenu *menu) const
{
    const QList<GmailLabelEntry> first = entries();
    if (first.isEmpty())
        return;
    // Only the ids of held messages go on to the handlers, unlike the local labels, whose handlers
    // pass the given ids whole.
    QStringList ids;
    if (m_mail)
        for (const MailMessage &m : heldMessages(*m_mail.stored, m_ids))
            ids.append(m.id());
    menu->addSeparator();
    addMenuHeading(menu, localized("Gmail Labels"));
    addEntries(menu, first, ids);
}

void GmailLabelMenuItems::addEntries(QMenu *menu, const QList<GmailLabelEntry> &entries, const QStringList &ids) const
{
    // Callers must check that the entry has a folder, since it is dereferenced here.
    const auto addToggle = [&](QMenu *into, const GmailLabelEntry &e) {
        QAction *action = into->addAction(e.name);
        action->setCheckable(true);
        action->setChecked(e.on);
        const LabelMail mail = m_mail;
        const MailFolder folder = *e.folder;
        const bool adding = !e.on;
        QObject::connect(action, &QAction::triggered, into, [mail, folder, ids, adding] {
            if (mail)
                startTask(mail.gmailLabels->setLabel(folder, ids, adding, true));
        });
    };
    for (const GmailLabelEntry &e : entries) {
        if (e.children.isEmpty()) {
            if (e.folder)
                addToggle(menu, e);
            continue;
        }
        // An item that opens a submenu cannot serve as a toggle as well, so a folder "Work" with a
        // child "Bills" becomes a submenu "Work" holding a toggle "Work", a separator and then
        // "Bills".
        QMenu *sub = menu->addMenu(e.name);
        if (e.folder) {
            addToggle(sub, e);
            sub->addSeparator();
        }
        addEntries(sub, e.children, ids);
    }
}

void addLabelItems(QMenu *menu, const LabelMail &mail, const QStringList &ids)
{
    LabelMenuItems(mail, ids, [mail, ids] {
        if (mail)
            mail.requests->requestNewLabel(ids);
    }).addTo(menu);
    GmailLabelMenuItems(mail, ids).addTo(menu);
}

void fillLabelsMenuOnOpening(QMenu *menu, LabelMail mail, std::function<QStringList()> ids,
                             std::function<void()> newLabel)
{
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, mail = std::move(mail), ids = std::move(ids), newLabel = std::move(newLabel)] {
        // Submenus made by addMenu stay children of the menu after clear().
        for (QAction *a : menu->actions())
            if (a->menu() && a->menu()->parent() == menu)
                a->menu()->deleteLater();
        // This must follow the loop, which finds the submenus through the menu's actions. It comes
        // before the store check, so that the menu holds no stale items once the store is gone.
        menu->clear();
        if (!mail)
            return;
        // Asked once per opening, so that both sections act on the same messages.
        const QStringList acted = ids ? ids() : QStringList();
        LabelMenuItems(mail, acted, newLabel).addTo(menu);
        GmailLabelMenuItems(mail, acted).addTo(menu);
    });
}

QMenu *addGmailLabelColorMenu(QMenu *menu, const LabelMail &mail, const MailFolder &folder)
{
    QMenu *colours = menu->addMenu(localized("Color"));
    const std::optional<MailLabel::Tint> stored = mail ? mail.gmailLabels->tint(folder.id()) : std::nullopt;
    // -1 stands for no stored tint and leaves "None" checked; a missing store has the same effect.
    const int current = stored ? int(*stored) : -1;
    const LabelMail kept = mail;
    const QString id = folder.id();
    QAction *none = colours->addAction(localized("None"));
    none->setCheckable(true);
    none->setChecked(current < 0);
    QObject::connect(none, &QAction::triggered, colours, [kept, id] {
        if (kept)
            kept.gmailLabels->setTint(std::nullopt, id);
    });
    colours->addSeparator();
    for (const MailLabel::Tint tint : MailLabel::allTints()) {
        QAction *action = colours->addAction(dotIcon(tintColour(tint), current == int(tint)), MailLabel::title(tint));
        action->setCheckable(true);
        action->setChecked(current == int(tint));
        // The handler sets a fixed tint and ignores the action's check state, so choosing the
        // checked tint again stores it once more and does not clear it.
        QObject::connect(action, &QAction::triggered, colours, [kept, id, tint] {
            if (kept)
                kept.gmailLabels->setTint(tint, id);
        });
    }
    return colours;
}

} // namespace qb
