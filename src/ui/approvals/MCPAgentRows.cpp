/*
 * Builds a panel with one block per kind in MCPClient::all(): name, status and buttons on a line,
 * below it a note, below that the steps for setting up by hand. A click on Add or Remove starts a
 * coroutine on that row's client, and the result comes back through showOutcome, which stores it
 * and calls refresh. refresh asks each client for its status and derives texts, colours and
 * visibility from that, the note and showsManual, so a change to one of these shows only after a
 * refresh. Statuses are judged against the executable path given at construction.
 */
#include "ui/approvals/MCPAgentRows.h"

#include "ui/kit/PlainText.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace qb {

namespace {

// The manual set-up of one agent: its three steps and the text to paste,
// which can be selected or copied.
QWidget *manualWidget(const MCPClient &client, const QString &executable, QWidget *colours)
{
    // The box has no parent yet: the constructor's grid adopts it later. Until then its own
    // palette says little about the panel, which is why colours is passed in for resolving the
    // fill.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("manualSteps"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 2, 0, 4);
    v->setSpacing(6);
    QStringList lines;
    const auto steps = client.manualSteps();
    for (qsizetype i = 0; i < steps.size(); ++i)
        lines.append(QString::number(i + 1) + QStringLiteral(". ") + steps[i]);
    auto *list = new QLabel(lines.join(QLatin1Char('\n')));
    // Plain text keeps Qt from reading angle brackets in a step as markup.
    list->setTextFormat(Qt::PlainText);
    list->setWordWrap(true);
    list->setFont(kitFont(11.5));
    v->addWidget(list);
    auto *snippet = new QLabel(client.snippet(executable));
    snippet->setObjectName(QStringLiteral("snippet"));
    snippet->setTextFormat(Qt::PlainText);
    snippet->setWordWrap(true);
    snippet->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed-width font takes its size from kitFont, so the snippet matches the steps above it.
    mono.setPointSizeF(kitFont(11.5).pointSizeF());
    snippet->setFont(mono);
    snippet->setContentsMargins(8, 6, 8, 6);
    snippet->setAutoFillBackground(true);
    QPalette p = snippet->palette();
    p.setColor(QPalette::Window, Palette::pillFill.resolve(colours));
    snippet->setPalette(p);
    auto *copy = new PillButton(QObject::tr("Copy"), nullptr, false);
    const QString text = client.snippet(executable);
    // With box as the context the connection ends when the box is deleted. The text is captured by
    // value because client refers to a Row local to one turn of the constructor's loop.
    QObject::connect(copy, &QPushButton::clicked, box, [text] { QGuiApplication::clipboard()->setText(text); });
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(snippet, 1);
    line->addWidget(copy, 0, Qt::AlignTop);
    v->addLayout(line);
    return box;
}

} // namespace

MCPAgentRows::MCPAgentRows(QString executablePath, QWidget *parent) : QWidget(parent), m_executable(std::move(executablePath))
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    int r = 0;
    for (auto kind : MCPClient::all()) {
        // The row is filled here and copied into m_rows at the end of the turn. The copy holds the
        // same widget pointers; the widgets themselves belong to the panel once the grid has them.
        Row row{MCPClient(kind)};
        auto *name = new QLabel(row.client.name());
        name->setTextFormat(Qt::PlainText);
        name->setFont(kitFont(13, QFont::DemiBold));
        row.status = new QLabel;
        row.status->setFont(kitFont(12));
        row.note = new QLabel;
        row.note->setFont(kitFont(11.5));
        row.note->setWordWrap(true);
        row.note->setTextFormat(Qt::PlainText);
        row.add = new PillButton(tr("Add"), nullptr, true);
        row.remove = new PillButton(tr("Remove"), nullptr, false);
        row.byHand = new QPushButton(tr("By Hand…"));
        row.byHand->setFlat(true);
        row.byHand->setFont(kitFont(12));
        row.byHand->setCursor(Qt::PointingHandCursor);
        row.manual = manualWidget(row.client, m_executable, this);
        // The buttons share the trailing edge, whichever of them shows.
        auto *buttons = new QWidget;
        auto *line = new QHBoxLayout(buttons);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addStretch(1);
        line->addWidget(row.byHand);
        line->addWidget(row.add);
        line->addWidget(row.remove);
        grid->addWidget(name, r, 0);
        grid->addWidget(row.status, r, 1);
        grid->addWidget(buttons, r, 2);
        grid->addWidget(row.note, r + 1, 0, 1, 3);
        grid->addWidget(row.manual, r + 2, 0, 1, 3);
        // Taken before the append, so it is the place this row will get. The handlers keep the
        // index and not a pointer, since a later append may move the rows in memory.
        const int index = int(m_rows.size());
        connect(row.byHand, &QPushButton::clicked, this, [this, index] {
            m_rows[index].showsManual = !m_rows[index].showsManual;
            refresh();
        });
        connect(row.add, &QPushButton::clicked, this, [this, index] {
            // The lambda captures nothing and takes what it needs as parameters: a coroutine's
            // frame copies its parameters, while captures would live in the closure, which is gone
            // after this statement.
            [](QPointer<MCPAgentRows> self, int i) -> QCoro::Task<void> {
                QString note;
                bool failed = false;
                try {
                    co_await self->m_rows[i].client.add(self->m_executable);
                    note = self->m_rows[i].client.afterAdding().join(QLatin1Char(' '));
                } catch (const MCPClient::Problem &p) {
                    note = p.text();
                    failed = true;
                } catch (const Error &e) {
                    note = e.userMessage();
                    failed = true;
                }
                if (self)
                    self->showOutcome(i, note, failed);
            }(this, index);
        });
        connect(row.remove, &QPushButton::clicked, this, [this, index] {
            [](QPointer<MCPAgentRows> self, int i) -> QCoro::Task<void> {
                QString note;
                bool failed = false;
                try {
                    co_await self->m_rows[i].client.remove();
                } catch (const MCPClient::Problem &p) {
                    note = p.text();
                    failed = true;
                } catch (const Error &e) {
                    note = e.userMessage();
                    failed = true;
                }
                // The pointer turns null when the panel is deleted during the wait, and then there
                // is nobody to tell. After a successful removal the note is still empty, which
                // clears whatever the row said before.
                if (self)
                    self->showOutcome(i, note, failed);
            }(this, index);
        });
        m_rows.append(row);
        // Each agent takes three grid rows: the first 0 to 2, the second 3 to 5.
        r += 3;
    }
    // The status column takes the spare width, which pushes the buttons to the right edge.
    grid->setColumnStretch(1, 1);
    refresh();
}

// Ends both coroutines. A success leaves showsManual as it was, so steps the user has opened stay
// open.
void MCPAgentRows::showOutcome(int index, const QString &note, bool failed)
{
    m_rows[index].note->setText(note);
    // A failure tells the user to do it by hand: the steps show right below.
    if (failed)
        m_rows[index].showsManual = true;
    refresh();
}

// The pointer leads into m_rows and holds only while that list is unchanged; null means no row has
// this kind.
const MCPAgentRows::Row *MCPAgentRows::row(MCPClient::Kind kind) const
{
    for (const auto &r : m_rows)
        if (r.client.kind() == kind)
            return &r;
    return nullptr;
}

QWidget *MCPAgentRows::manualSteps(MCPClient::Kind kind) const
{
    // Relies on the constructor having made a row for the kind, as do note and addButton.
    return row(kind)->manual;
}

QLabel *MCPAgentRows::note(MCPClient::Kind kind) const
{
    return row(kind)->note;
}

QPushButton *MCPAgentRows::addButton(MCPClient::Kind kind) const
{
    return row(kind)->add;
}

QString MCPAgentRows::statusText(MCPClient::Kind kind) const
{
    // Asks a fresh client and not the row's, so the answer needs no row and reflects the settings
    // at the moment of the call.
    const auto status = MCPClient(kind).status(m_executable);
    if (std::holds_alternative<MCPClient::Added>(status))
        return tr("Set up");
    if (std::holds_alternative<MCPClient::OtherCopy>(status))
        return tr("Runs another copy of Quillbox");
    return tr("Not set up");
}

void MCPAgentRows::refresh()
{
    for (auto &row : m_rows) {
        const auto status = row.client.status(m_executable);
        const bool added = std::holds_alternative<MCPClient::Added>(status);
        row.status->setText(statusText(row.client.kind()));
        // The other copy's path is long: it shows when the pointer rests on the status.
        const auto *other = std::get_if<MCPClient::OtherCopy>(&status);
        row.status->setToolTip(other ? plainToolTip(other->command) : QString());
        QPalette p = row.status->palette();
        p.setColor(QPalette::WindowText, added ? Palette::success()
                                         : other ? Palette::warning()
                                                 : Palette::secondaryText.resolve(this));
        row.status->setPalette(p);
        QPalette n = row.note->palette();
        n.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
        row.note->setPalette(n);
        // An empty note is hidden, so it takes no room between the agent's line and its steps.
        row.note->setVisible(!row.note->text().isEmpty());
        row.manual->setVisible(row.showsManual);
        row.byHand->setText(row.showsManual ? tr("Hide Steps") : tr("By Hand…"));
        // The accent colour is written into the style sheet as text, so the sheet is built anew on
        // each refresh to follow it.
        row.byHand->setStyleSheet(
            QStringLiteral("QPushButton { border: none; padding: 0 4px; color: %1; }").arg(accentTint().name()));
        // The object name tells the snippet, in the full text colour, from the steps in the
        // secondary one. Both get the fill colour, but only the snippet paints it, having
        // autoFillBackground set.
        for (auto *l : row.manual->findChildren<QLabel *>()) {
            QPalette lp = l->palette();
            lp.setColor(QPalette::WindowText, l->objectName() == QLatin1String("snippet") ? Palette::text.resolve(this)
                                                                                          : Palette::secondaryText.resolve(this));
            lp.setColor(QPalette::Window, Palette::pillFill.resolve(this));
            l->setPalette(lp);
        }
        row.add->setText(std::holds_alternative<MCPClient::OtherCopy>(status) ? tr("Update") : tr("Add"));
        // Not added shows Add alone, added shows Remove alone, and another copy shows both Update
        // and Remove. Update runs the same handler as Add.
        row.add->setVisible(!added);
        row.remove->setVisible(!std::holds_alternative<MCPClient::NotAdded>(status));
    }
}

void MCPAgentRows::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::surface.resolve(this));
}

} // namespace qb
