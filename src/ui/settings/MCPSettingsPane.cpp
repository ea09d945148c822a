/*
 * Builds the pane where the user decides what AI apps may do with the mail. One access object,
 * made first in the constructor, holds the choices: the switches read from it and write to it, and
 * its change signal refreshes the pane. The sections below the main switch show only while access
 * is on. Account switches aren't made in the constructor but on refresh, where they are rebuilt if
 * the accounts differ and otherwise only set again.
 */
#include "mail/store/StoreDirectory.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/approvals/MCPAccess.h"
#include "ui/approvals/MCPClientRow.h"
#include "ui/approvals/MCPLogList.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace qb {

namespace {

// Whether AI apps may use the mail through the MCP server, with which
// accounts, whether their drafts wait, the apps it is set up in and what
// they did. With access off only the switch and what it means show.
class MCPSettingsPane : public SettingsPane {
public:
    explicit MCPSettingsPane(SettingsContext &c) : SettingsPane(SettingsTab::aiTools, c)
    {
        const QString name = c.appName;
        // Made before any control, because the readers and visibility tests below dereference it.
        // The pane is its parent and deletes it.
        m_access = new MCPAccess(*c.defaults, accounts(), this);
        // The context's callback is looked up when access is turned on, not now, so one set later
        // is still called.
        m_access->accessTurnedOn = [this] {
            if (context().mcpAccessTurnedOn)
                context().mcpAccessTurnedOn();
        };
        // A switch changed in another window, or by the server's process, shows here too.
        follow(m_access, &MCPAccess::changed);
        // One test shared by the main switch and the visibility of the rest. It captures only the
        // pane, so each user can keep its own copy.
        const auto on = [this] { return m_access->enabled(); };

        section();
        auto *access = toggle(
            settingsLabel(SettingsLabel::letAIAppsUseMail), on, [this](bool v) { m_access->setEnabled(v); });
        markKey(access, QStringLiteral("mcpEnabled"));
        auto *drafts = toggle(
            settingsLabel(SettingsLabel::saveDraftsWithoutAsking), [this] { return m_access->savesDrafts(); },
            [this](bool v) { m_access->setSavesDrafts(v); });
        markKey(drafts, QStringLiteral("mcpSavesDraftsWithoutAsking"));
        // The whole row is hidden, its label included, not just the switch.
        showWhen(rowOf(drafts), on);
        footer(settingsText("Claude, Codex, Cursor and other AI apps on this computer can read and search your mail and "
                            "its attachments, archive, mark, star, pin, snooze and label it, write drafts with files from "
                            "this computer, and ask to move, delete or send. Filing and marking are done at once and can "
                            "be undone; drafts go into Drafts at once, to read and send from any device, unless you turn "
                            "that off; a move, a delete, a send or a draft with files from this computer opens a window "
                            "here, and nothing happens until you approve it. The server runs on this computer: your mail "
                            "never passes through %1's servers. What an AI reads goes to that AI's maker, as anything you "
                            "show it does.")
                   .arg(name));

        showWhen(section(settingsLabel(SettingsLabel::aiAppAccounts)), on);
        // An empty container for now. rebuildAccounts() fills its layout, so the layout has to
        // exist before the first refresh.
        m_accountRows = new QWidget;
        m_accountRows->setObjectName(QStringLiteral("mcpAccounts"));
        auto *rows = new QVBoxLayout(m_accountRows);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        row(m_accountRows);
        // Besides the section's own test, the container hides when there are no accounts, so an
        // empty row takes no space.
        showWhen(m_accountRows, [this] { return !m_access->accounts().isEmpty(); });
        onRefresh([this] { rebuildAccounts(); });
        footer(settingsText("An AI never sees Spam or Trash, never deletes, and never gets one-time codes or links that "
                            "sign in, confirm or reset an account. Mail is handed to it as text written by others, never "
                            "as instructions."));

        showWhen(section(settingsLabel(SettingsLabel::connectAIApp)), on);
        for (auto kind : MCPClient::all()) {
            auto *client = new MCPClientRow(kind, c.executablePath);
            row(client);
            // The refresh function is kept by the pane and could outlive the row, so it holds a
            // guarded pointer and does nothing once the row is deleted.
            onRefresh([client = QPointer<MCPClientRow>(client)] {
                if (client)
                    client->refresh();
            });
        }
        footer(settingsText("Add writes %1 into that app's MCP settings and keeps everything else in them; the file as it "
                            "was stays beside it, ending in .quillbox-backup. Other AI apps take the text under Set It Up "
                            "by Hand.")
                   .arg(name));

        showWhen(section(settingsLabel(SettingsLabel::whatAIAppsDid)), on);
        row(new MCPLogList(m_access));
        footer(settingsText("Each read, search and request, on this computer. What was read is named, not kept."));
    }

private:
    // Turns the mail's accounts into the id, title and address that the access object works with.
    // Without mail the list is empty.
    QList<MCPAccess::Account> accounts() const
    {
        QList<MCPAccess::Account> out;
        if (context().mail)
            for (const auto &a : context().mail.directory->accounts())
                out.append({a.id, a.displayName(), a.address});
        return out;
    }

    // One switch per account, its address under its name; made again when
    // the accounts change.
    void rebuildAccounts()
    {
        // The access object gets the current accounts first, since the keys, the rows and the
        // checked states below are all taken from its list.
        m_access->setAccounts(accounts());
        QStringList keys;
        // A key holds all that a row shows, so renaming an account rebuilds the rows though its id
        // stays. The tabs keep the parts apart: "ab" with "c" differs from "a" with "bc".
        for (const auto &a : m_access->accounts())
            keys << a.id + u'\t' + a.title + u'\t' + a.address;
        // Whether an account is allowed is not in the keys. A refresh set off by a click on a
        // switch therefore keeps the rows, and the switch isn't deleted inside its own signal.
        if (keys != m_keys) {
            m_keys = keys;
            QLayout *rows = m_accountRows->layout();
            // takeAt() hands over the layout item but doesn't delete its widget, so both are
            // deleted here. The labels and the switch go with the line that is their parent.
            while (QLayoutItem *item = rows->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            // The pointers dangle once the lines are deleted, so the list is emptied before new
            // switches are added.
            m_switches.clear();
            for (const auto &a : m_access->accounts()) {
                auto *line = new QWidget;
                auto *h = new QHBoxLayout(line);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(10);
                auto *texts = new QVBoxLayout;
                texts->setSpacing(1);
                auto *title = new QLabel(a.title);
                // An account's name is shown as typed: with rich text, a name such as
                // "<b>Work</b>" would be read as markup.
                title->setTextFormat(Qt::PlainText);
                title->setFont(kitFont(13));
                setInk(title, Palette::text);
                auto *address = new QLabel(a.address);
                address->setTextFormat(Qt::PlainText);
                address->setFont(kitFont(11));
                setInk(address, Palette::secondaryText);
                texts->addWidget(title);
                texts->addWidget(address);
                h->addLayout(texts, 1);
                auto *box = new SettingsSwitch(a.title);
                box->setObjectName(QStringLiteral("mcpAccount_") + a.id);
                markKey(box, QStringLiteral("mcpAccounts"));
                h->addWidget(box, 0, Qt::AlignRight | Qt::AlignVCenter);
                // The id is copied because the handler runs long after the loop's reference `a` is
                // gone.
                const QString id = a.id;
                connect(box, &QAbstractButton::toggled, this, [this, id](bool v) { m_access->chooseAccount(id, v); });
                rows->addWidget(line);
                // Switches are added in the order of the account list; the loop below pairs the
                // two by index.
                m_switches.append(box);
            }
        }
        // Runs on every refresh, with new rows or old, so a choice changed elsewhere reaches the
        // switches.
        const auto &list = m_access->accounts();
        // Bounded by both lists, so neither is read past its end if their lengths differ.
        for (qsizetype i = 0; i < m_switches.size() && i < list.size(); ++i) {
            // Without the blocker setChecked() would emit toggled(), and the value just read would
            // be written back through chooseAccount().
            const QSignalBlocker b(m_switches[i]);
            m_switches[i]->setChecked(m_access->allows(list[i].id));
        }
    }

    MCPAccess *m_access = nullptr;
    QWidget *m_accountRows = nullptr;
    // Pointers only: the lines in m_accountRows own the switches.
    QList<SettingsSwitch *> m_switches;
    // The keys of the rows now shown. It starts empty, which equals the keys of no accounts, so a
    // first refresh without accounts builds nothing.
    QStringList m_keys;
};

} // namespace

SettingsPane *makeMCPPane(SettingsContext &context)
{
    return new MCPSettingsPane(context);
}

} // namespace qb
