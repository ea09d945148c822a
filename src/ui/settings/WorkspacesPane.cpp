/*
 * Builds the settings pane that turns workspaces on or off, picks the one shown, and lists them
 * for reordering and editing. Values are read from the preferences each time they are asked for,
 * while switching goes through the mail side's workspaces object, so those paths check first that
 * mail is present. The list of rows is made by hand: a refresh computes a key per workspace and
 * replaces the rows only when the keys differ. Rows find out which of them is being dragged
 * through one optional id that the pane holds and each row points to.
 */
#include "mail/settings/MailPreferences.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/Workspaces.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/workspaces/WorkspaceBadge.h"
#include "ui/workspaces/WorkspaceEditor.h"
#include "ui/workspaces/WorkspaceLook.h"
#include "ui/workspaces/WorkspaceOrderDrop.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace qb {

namespace {

// "Home, Work and School": the names of the workspace's accounts that exist.
QString accountsLine(const Workspace &workspace, const QList<MailAccount> &accounts)
{
    // The order is that of the accounts, not of the workspace's ids: with accounts Home, Work and
    // School, ids listed as School, Home still give "Home and School". An id without an account
    // adds nothing, so a workspace whose accounts are all gone reads "No accounts".
    QStringList names;
    for (const auto &a : accounts)
        if (workspace.accountIDs.contains(a.id))
            names.append(a.displayName());
    if (names.isEmpty())
        return QCoreApplication::translate("Settings", "No accounts");
    return QLocale().createSeparatedList(names);
}

// One workspace in the list: dragged to reorder, a drop target for the others.
class WorkspaceRow : public QWidget {
public:
    // dragged points to an optional owned by the pane and shared by its rows: the row being
    // dragged writes its id there, and the row under the pointer reads it. It must outlive the
    // row.
    WorkspaceRow(QString id, const SettingsMail &mail, std::optional<QString> *dragged)
        : m_id(std::move(id)), m_mail(mail), m_dragged(dragged)
    {
        setObjectName(QStringLiteral("workspaceRow_") + m_id);
        setAcceptDrops(true);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override { m_pressed = e->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // Moves count only with the left button down and once the pointer has gone far enough from
        // the press, so a slightly shaky click starts no drag. With a start distance of 10, 6
        // across and 3 down make 9 and do nothing; 6 and 4 make 10 and start it.
        if (!(e->buttons() & Qt::LeftButton)
            || (e->position().toPoint() - m_pressed).manhattanLength() < QApplication::startDragDistance())
            return;
        *m_dragged = m_id;
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        // The text makes the drag recognisable to dragEnterEvent, which only asks whether there is
        // text; the id itself is taken from the shared optional.
        mime->setText(m_id);
        drag->setMimeData(mime);
        drag->setPixmap(grab());
        // exec returns only when the drag has ended, and the other rows' enter and drop handlers
        // run meanwhile. The shared id therefore has to be set before this call.
        drag->exec(Qt::MoveAction);
    }
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        if (!e->mimeData()->hasText())
            return;
        e->acceptProposedAction();
        // Entering a row already reports the pair, the row under the pointer and the one being
        // dragged; the drop later passes just the dragged id. Without mail there is no workspaces
        // object, so null is passed.
        WorkspaceOrderDrop::entered(m_mail ? m_mail.workspaces : nullptr, m_id, *m_dragged);
    }
    void dragMoveEvent(QDragMoveEvent *e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent *e) override
    {
        if (WorkspaceOrderDrop::dropped(*m_dragged))
            e->acceptProposedAction();
    }

private:
    QString m_id;
    SettingsMail m_mail;
    std::optional<QString> *m_dragged;
    QPoint m_pressed;
};

// Workspaces: on or off, the one shown, their order and their editor.
class WorkspacesPane : public SettingsPane {
public:
    explicit WorkspacesPane(SettingsContext &c) : SettingsPane(SettingsTab::workspaces, c)
    {
        section();
        // Reading and writing are given as functions because turning workspaces off does more than
        // store a value.
        auto *use = toggle(
            settingsLabel(SettingsLabel::useWorkspaces), [this] { return prefs().usesWorkspaces(); },
            [this](bool on) {
                // Setting the value already stored must not switch the workspace or write the
                // preference again.
                if (on == prefs().usesWorkspaces())
                    return;
                // Turning off first goes back to all accounts, while workspaces still count as in
                // use, and only then clears the preference. Without mail just the preference
                // changes.
                if (!on && context().mail)
                    context().mail.workspaces->switchWorkspace(std::nullopt, false);
                prefs().setUsesWorkspaces(on);
            });
        markSetting(use, QStringLiteral("usesWorkspaces"));
        footer(settingsText("Off, every account is shown and the workspaces are hidden."));
        const auto on = [this] { return prefs().usesWorkspaces(); };

        showWhen(section(), on);
        auto *show = picker(
            settingsLabel(SettingsLabel::workspaceShown),
            [this] {
                // An empty string stands for All Accounts in this picker, both when the value is
                // read and when it is chosen.
                QList<Choice> list{{settingsLabel(SettingsLabel::allAccounts), QString()}};
                for (const auto &w : prefs().workspaces())
                    list.append({workspaces::shownName(w), w.id});
                return list;
            },
            [this] {
                // A workspace is shown as chosen only if the directory has a set of workspace
                // accounts as well as there being an active workspace; otherwise the picker falls
                // back to the empty string, All Accounts.
                const auto active = prefs().activeWorkspace();
                if (context().mail && context().mail.directory->workspaceAccountIDs() && active)
                    return QVariant(active->id);
                return QVariant(QString());
            },
            [this](const QVariant &v) {
                if (!context().mail)
                    return;
                const QString id = v.toString();
                // The empty string of All Accounts becomes nullopt again, the same value used when
                // workspaces are turned off.
                context().mail.workspaces->switchWorkspace(id.isEmpty() ? std::nullopt : std::optional<QString>(id),
                                                             false);
            });
        markSetting(show, QStringLiteral("activeWorkspaceID"));
        footer(settingsText("A workspace shows only its accounts: in the rail, the sidebar, All Inboxes, search and the "
                            "unread count. The others keep checking for mail, out of sight and silent: no notification, "
                            "no sound. All Accounts shows every account, as without workspaces. You can switch in the "
                            "rail too, at its top."));

        showWhen(section(settingsLabel(SettingsLabel::workspacesSection)), on);
        auto *none = text([] { return settingsText("No workspaces yet."); }, true, 13);
        none->setObjectName(QStringLiteral("noWorkspaces"));
        row(none);
        showWhen(none, [this] { return prefs().workspaces().isEmpty(); });
        // The container starts empty and stays for the life of the pane; rebuild only swaps the
        // rows inside it.
        m_list = new QWidget;
        m_list->setObjectName(QStringLiteral("workspaceList"));
        new QVBoxLayout(m_list);
        m_list->layout()->setContentsMargins(0, 0, 0, 0);
        m_list->layout()->setSpacing(6);
        row(m_list);
        auto *add = button(settingsLabel(SettingsLabel::newWorkspace), [this] { edit(std::nullopt); });
        add->setObjectName(QStringLiteral("newWorkspace"));
        // A new workspace can be made only once there is an account to put in it.
        enableWhen(add, [this] { return context().mail && !context().mail.directory->accounts().isEmpty(); });
        row(line({add, nullptr}));
        auto *drag = footer(settingsText("Drag a workspace to put them in another order: the order of the tabs over the "
                                         "mail."));
        // With fewer than two workspaces there is no order to change, so the hint stays hidden.
        showWhen(drag, [this, on] { return on() && prefs().workspaces().size() >= 2; });

        auto *focus = section();
        showWhen(focus, on);
        footer(settingsText("To switch by itself at work hours or at a place, the desktop's focus modes aren't connected "
                            "in this version yet. When one is, its end brings every account back, unless you chose a "
                            "workspace yourself meanwhile."));
        onRefresh([this] { rebuild(); });
    }

private:
    // Opens the editor on a copy of the workspace, or on nullopt from the New Workspace button.
    // open() returns at once, so the editor deletes itself on closing and nothing here keeps a
    // pointer to it.
    void edit(std::optional<Workspace> workspace)
    {
        if (!context().mail)
            return;
        auto *editor = new WorkspaceEditor(context().mail.workspaceEditor, std::move(workspace), window());
        editor->setAttribute(Qt::WA_DeleteOnClose);
        editor->open();
    }

    // Compares what the rows would show with what they were last built from, and returns early if
    // nothing differs. Rows thus survive refreshes caused by other settings, including a row that
    // is being dragged.
    void rebuild()
    {
        QStringList keys;
        const QList<MailAccount> accounts = context().mail ? context().mail.directory->accounts() : QList<MailAccount>();
        // Tabs divide the parts: id "w1" named Work with the account Home begins "w1", tab,
        // "Work", tab, "Home", tab, followed by icon and tint. The list keeps the workspaces'
        // order, so reordering alone also changes it.
        for (const auto &w : prefs().workspaces())
            keys.append(w.id + QLatin1Char('\t') + workspaces::shownName(w) + QLatin1Char('\t') + accountsLine(w, accounts)
                        + QLatin1Char('\t') + w.icon.value_or(QString()) + w.tint.value_or(QString()));
        if (keys == m_keys)
            return;
        m_keys = keys;
        // takeAt hands over the layout item, and deleting that leaves its widget alive, so the
        // widget is discarded separately, before the item that names it is gone.
        while (QLayoutItem *item = m_list->layout()->takeAt(0)) {
            if (item->widget())
                discardLater(item->widget());
            delete item;
        }
        for (const auto &w : prefs().workspaces()) {
            auto *rowWidget = new WorkspaceRow(w.id, context().mail, &m_dragged);
            auto *h = new QHBoxLayout(rowWidget);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(10);
            auto *badge = new WorkspaceBadgeView(26, false);
            badge->setWorkspace(w);
            h->addWidget(badge);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(1);
            auto *name = new QLabel(workspaces::shownName(w));
            // QLabel otherwise guesses the format, and a name typed as "<b>Home</b>" would appear
            // bold instead of as written.
            name->setTextFormat(Qt::PlainText);
            name->setFont(kitFont(13));
            setInk(name, Palette::text);
            auto *line = new QLabel(accountsLine(w, accounts));
            line->setTextFormat(Qt::PlainText);
            line->setObjectName(QStringLiteral("accountsLine"));
            line->setWordWrap(true);
            line->setFont(kitFont(11));
            setInk(line, Palette::secondaryText);
            texts->addWidget(name);
            texts->addWidget(line);
            h->addLayout(texts, 1);
            // The button outlives the loop, so its handler holds its own copy rather than the
            // loop's reference.
            const Workspace workspace = w;
            h->addWidget(button(settingsText("Edit…"), [this, workspace] { edit(workspace); }));
            m_list->layout()->addWidget(rowWidget);
        }
    }

    QWidget *m_list = nullptr;
    // Starts as a value no rebuild can produce, since a real key contains tabs. The first rebuild
    // therefore runs even with no workspaces, where the new list is empty.
    QStringList m_keys{QStringLiteral("\n")};
    // Kept in the pane, not in a row, so that the source and target rows share it and it outlasts
    // replaced rows.
    std::optional<QString> m_dragged;
};

} // namespace

SettingsPane *makeWorkspacesPane(SettingsContext &context)
{
    return new WorkspacesPane(context);
}

} // namespace qb
