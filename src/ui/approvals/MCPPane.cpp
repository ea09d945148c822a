/*
 * Edits the settings that decide what AI apps may do and shows the log of what they did. The check
 * boxes write straight to UserDefaults when toggled, and refresh() goes the other way, reading the
 * stored values into the boxes with their signals blocked so that nothing is written back. The log
 * is read from MCPFolder rather than kept here: a file watcher starts a short timer, and the timer
 * reads the log again. The constructor builds all widgets first, then calls followLog() and
 * refresh(), which rely on them.
 */
#include "ui/approvals/MCPPane.h"

#include "mcp/MCPFolder.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/approvals/MCPAgentRows.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace qb {

namespace {

const QString enabledKey = QStringLiteral("mcpEnabled");
const QString draftsKey = QStringLiteral("mcpSavesDraftsWithoutAsking");
// The request card reads this key by the same literal name, so the two must change together.
const QString accountsKey = QStringLiteral("mcpAccounts");

QLabel *heading(const QString &text)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(kitFont(13, QFont::DemiBold));
    return l;
}

// The label has no parent yet, so its grey is resolved against the widget passed as colours.
QLabel *note(const QString &text, QWidget *colours)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(kitFont(11.5));
    l->setWordWrap(true);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Palette::secondaryText.resolve(colours));
    l->setPalette(p);
    return l;
}

} // namespace

MCPPane::MCPPane(UserDefaults &defaults, QList<Account> accounts, QString executablePath, QWidget *parent)
    : QWidget(parent), m_defaults(defaults), m_accounts(std::move(accounts))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(8);

    m_title = new QLabel(tr("AI Apps (MCP)"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(kitFont(15, QFont::DemiBold));
    column->addWidget(m_title);
    // Says plainly what is done at once and what waits: the user decides on that.
    column->addWidget(note(tr("Claude, Codex, Cursor and other AI apps on this computer can read and search your mail "
                              "and its attachments, archive, mark, star, pin, snooze and label it, write drafts with "
                              "files from this computer, and ask to move, delete or send. Filing and marking are done "
                              "at once and can be undone; drafts go into Drafts at once, to read and send from any "
                              "device, unless you turn that off; a move, a delete, a send or a draft with files from "
                              "this computer opens a window here, and nothing happens until you approve it."),
                           this));

    m_access = new QCheckBox(tr("Let AI apps use your mail"));
    m_access->setFont(kitFont(13));
    column->addWidget(m_access);
    // The handler uses m_drafts, which is made further down, so no toggle may come before that.
    // The first setChecked() is the one in refresh(), at the end of the constructor and with
    // signals blocked.
    connect(m_access, &QCheckBox::toggled, this, [this](bool on) {
        m_defaults.set(enabledKey, on);
        for (auto *box : m_accountBoxes)
            box->setEnabled(on);
        m_drafts->setEnabled(on);
        if (on && accessTurnedOn)
            accessTurnedOn();
    });

    m_drafts = new QCheckBox(tr("Save drafts without asking"));
    m_drafts->setFont(kitFont(13));
    column->addWidget(m_drafts);
    connect(m_drafts, &QCheckBox::toggled, this, [this](bool on) { m_defaults.set(draftsKey, on); });

    if (!m_accounts.isEmpty()) {
        column->addSpacing(6);
        column->addWidget(heading(tr("Accounts")));
        for (const auto &account : m_accounts) {
            auto *box = new QCheckBox(account.title);
            box->setFont(kitFont(13));
            column->addWidget(box);
            const QString id = account.id;
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) { chooseAccount(id, on); });
            // Appended in the order of m_accounts, because refresh() pairs box i with account i.
            m_accountBoxes.append(box);
        }
    }

    column->addSpacing(6);
    column->addWidget(heading(tr("Connect an AI App")));
    m_agents = new MCPAgentRows(std::move(executablePath));
    m_agents->layout()->setContentsMargins(0, 4, 0, 4); // aligned with the pane's own column
    column->addWidget(m_agents);

    column->addSpacing(6);
    auto *logRow = new QHBoxLayout;
    logRow->addWidget(heading(tr("What AI Apps Did")));
    logRow->addStretch(1);
    auto *clear = new PillButton(tr("Clear"), nullptr, false);
    logRow->addWidget(clear);
    column->addLayout(logRow);
    m_emptyLog = note(tr("Nothing yet."), this);
    column->addWidget(m_emptyLog);
    m_log = new QPlainTextEdit;
    m_log->setReadOnly(true);
    m_log->setFont(kitFont(11.5));
    m_log->setMinimumHeight(110);
    m_log->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_log, 1);
    connect(clear, &QPushButton::clicked, this, [this] {
        MCPFolder::clearLog();
        refreshLog();
    });
    followLog();
    refresh();
}

void MCPPane::followLog()
{
    // The agents' server and the queue append to the log while the pane is
    // open: it shows each new line. A trim replaces the file, and the first
    // line makes it, so the folder is watched as well as the file.
    MCPFolder::makePrivateFolder(MCPFolder::mcp());
    m_logWatcher = new QFileSystemWatcher(this);
    // The watcher can't take a path that doesn't exist, so the folder is made before it is added
    // here.
    m_logWatcher->addPath(MCPFolder::mcp());
    m_logChanged = new QTimer(this);
    m_logChanged->setSingleShot(true);
    // start() on a running timer begins its 100 ms again, so a burst of file and folder changes
    // ends in one reading of the log, 100 ms after the last of them.
    m_logChanged->setInterval(100);
    connect(m_logChanged, &QTimer::timeout, this, [this] {
        // The watcher drops a file that was removed or replaced, so the new one is added here.
        // Without this, lines appended to the new file could go unnoticed, since an append doesn't
        // change the folder.
        if (!m_logWatcher->files().contains(MCPFolder::logFile()) && QFileInfo::exists(MCPFolder::logFile()))
            m_logWatcher->addPath(MCPFolder::logFile());
        refreshLog();
    });
    connect(m_logWatcher, &QFileSystemWatcher::fileChanged, m_logChanged, qOverload<>(&QTimer::start));
    connect(m_logWatcher, &QFileSystemWatcher::directoryChanged, m_logChanged, qOverload<>(&QTimer::start));
    if (QFileInfo::exists(MCPFolder::logFile()))
        m_logWatcher->addPath(MCPFolder::logFile());
}

void MCPPane::refresh()
{
    m_defaults.reload();
    const bool on = m_defaults.boolLenient(enabledKey);
    // A missing or non-Boolean value counts as on, as the server reads it.
    const bool drafts = m_defaults.boolStrict(draftsKey).value_or(true);
    // No list at all means that all accounts are allowed; a list allows just the ids in it.
    const auto allowed = m_defaults.stringArray(accountsKey);
    // With signals on, setChecked() would write the values back and could call accessTurnedOn
    // although the user did nothing. The toggled handler doesn't run either, so the boxes are
    // enabled by hand below.
    const QSignalBlocker a(m_access), d(m_drafts);
    m_access->setChecked(on);
    m_drafts->setChecked(drafts);
    m_drafts->setEnabled(on);
    for (qsizetype i = 0; i < m_accountBoxes.size(); ++i) {
        const QSignalBlocker b(m_accountBoxes[i]);
        m_accountBoxes[i]->setChecked(!allowed || allowed->contains(m_accounts[i].id));
        m_accountBoxes[i]->setEnabled(on);
    }
    m_agents->refresh();
    refreshLog();
}

// Works out the new list from the stored one. With accounts A, B and C and nothing stored,
// unticking B stores A, C; ticking B again makes the list whole and removes the key. Unticking the
// last one stores an empty list, which is not the same as removing it.
void MCPPane::chooseAccount(const QString &id, bool on)
{
    QStringList current;
    for (const auto &account : m_accounts)
        current.append(account.id);
    // Ids of accounts that are gone are dropped first: counted, they could
    // make the list look whole while an account is still left out.
    const auto stored = m_defaults.stringArray(accountsKey);
    QStringList allowed;
    for (const QString &a : current)
        if (!stored || stored->contains(a))
            allowed.append(a);
    // The id is taken out first in both cases, so ticking an account that is already in the list
    // can't put it there twice.
    allowed.removeAll(id);
    if (on && current.contains(id))
        allowed.append(id);
    // All of them is stored as no list, so that accounts added later are included.
    if (QSet<QString>(allowed.begin(), allowed.end()) == QSet<QString>(current.begin(), current.end())) {
        m_defaults.remove(accountsKey);
        return;
    }
    // The id just ticked was appended last; the stored list follows the order of the accounts
    // instead.
    QStringList ordered;
    for (const QString &a : current)
        if (allowed.contains(a))
            ordered.append(a);
    m_defaults.set(accountsKey, ordered);
}

// Setting m_embedded also stops paintEvent() from filling the ground, so that the card behind
// shows through.
void MCPPane::embed()
{
    m_title->hide();
    m_embedded = true;
    layout()->setContentsMargins(0, 0, 0, 0);
    update();
}

void MCPPane::refreshLog()
{
    // At most 200 entries are asked for, and the whole text is replaced at each reading.
    const auto entries = MCPFolder::logEntries(200);
    QStringList lines;
    const QLocale locale;
    for (const auto &e : entries)
        lines.append(locale.toString(e.at.toDateTime().toLocalTime(), QLocale::ShortFormat) + QStringLiteral(" · ")
                     + e.client + QStringLiteral(" · ") + e.what);
    m_log->setPlainText(lines.join(QLatin1Char('\n')));
    m_log->setVisible(!lines.isEmpty());
    m_emptyLog->setVisible(lines.isEmpty());
}

QString MCPPane::logText() const
{
    return m_log->toPlainText();
}

void MCPPane::paintEvent(QPaintEvent *)
{
    if (m_embedded)
        return;
    QPainter p(this);
    p.fillRect(rect(), Palette::surface.resolve(this));
}

} // namespace qb
