/*
 * Shows one agent as a row with icon, status and a single button that adds, updates or removes its
 * entry, plus steps for doing it by hand. A click goes through run to the coroutine operate, which
 * works on copies and returns to the row only if it still exists. Its result lands in m_problem,
 * m_added and m_working, and refresh then reads the real status and passes it to showStatus, which
 * brings the widgets in line. recolour is kept apart, as palette and style changes need it without
 * a new status.
 */
#include "ui/approvals/MCPClientRow.h"

#include "platform/base/StartTask.h"
#include "ui/approvals/MCPClientIcon.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/Spinner.h"

#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb {

namespace {

QLabel *rowText(const QString &text, qreal points, QFont::Weight weight = QFont::Normal)
{
    // Plain text, so that brackets in a step or an error message are shown as they are. The label
    // has no parent until a layout takes it.
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(kitFont(points, weight));
    return l;
}

// Sets only the text colour and keeps the rest of the label's palette.
void inkOf(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

// Numbered steps, "1." in the secondary ink before each, the texts wrapping.
QWidget *numberedSteps(const QStringList &steps, qreal points)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Number and text are separate labels, so the second line of a wrapped step starts under its
    // text and not under the number.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        auto *number = rowText(QString::number(i + 1) + QLatin1Char('.'), points);
        // recolour finds the numbers by this name; without it they would keep the normal text
        // colour.
        number->setObjectName(QStringLiteral("stepNumber"));
        number->setWordWrap(false);
        auto *text = rowText(steps[i], points);
        text->setObjectName(QStringLiteral("stepText"));
        line->addWidget(number, 0, Qt::AlignTop);
        line->addWidget(text, 1);
        column->addLayout(line);
    }
    return box;
}

// The text to paste, on a faint rounded ground.
class SnippetBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The ground is the text colour at 5 percent, so it darkens a light background slightly
        // and lightens a dark one.
        QColor ground = Palette::text.resolve(this);
        ground.setAlphaF(0.05);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(path, ground);
    }
};

} // namespace

MCPClientRow::MCPClientRow(MCPClient::Kind kind, QString executablePath, QWidget *parent)
    : QWidget(parent), m_client(kind), m_executable(std::move(executablePath))
{
    // The kind's raw value makes the name differ from one agent's row to the next.
    setObjectName(QStringLiteral("mcpClient_") + MCPClient::rawValue(kind));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(10);

    // Holds what is locked during an operation: showStatus disables this widget as a whole, while
    // the steps by hand lie outside it and stay usable.
    m_top = new QWidget(this);
    auto *top = new QHBoxLayout(m_top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(10);
    m_icon = new QLabel(m_top);
    m_icon->setTextFormat(Qt::PlainText);
    m_icon->setFixedSize(32, 32);
    m_icon->setAlignment(Qt::AlignCenter);
    top->addWidget(m_icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_name = rowText(m_client.name(), 13, QFont::Medium);
    m_name->setWordWrap(false);
    m_statusLabel = rowText(QString(), 12);
    m_statusLabel->setObjectName(QStringLiteral("mcpStatus"));
    texts->addWidget(m_name);
    texts->addWidget(m_statusLabel);
    top->addLayout(texts, 1);
    m_spinner = new Spinner(m_top, ControlSize::small);
    // An explicit hide keeps the spinner from appearing together with the row when that is first
    // shown.
    m_spinner->hide();
    top->addWidget(m_spinner);
    m_action = new PillButton(tr("Add"), m_top);
    top->addWidget(m_action);
    column->addWidget(m_top);

    m_problemLabel = rowText(QString(), 11);
    m_problemLabel->setObjectName(QStringLiteral("mcpProblem"));
    m_problemLabel->hide();
    column->addWidget(m_problemLabel);

    m_now = new QWidget(this);
    m_now->setObjectName(QStringLiteral("mcpNow"));
    auto *now = new QVBoxLayout(m_now);
    now->setContentsMargins(0, 0, 0, 0);
    now->setSpacing(4);
    now->addWidget(rowText(tr("Now:"), 12, QFont::Medium));
    // The follow-up steps are built once, hidden, and showStatus decides when they appear.
    now->addWidget(numberedSteps(m_client.afterAdding(), 12));
    m_now->hide();
    column->addWidget(m_now);

    auto *toggle = new QToolButton(this);
    toggle->setObjectName(QStringLiteral("mcpByHandToggle"));
    toggle->setText(tr("Set It Up by Hand"));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    toggle->setFont(kitFont(12));
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    m_byHandToggle = toggle;
    // The group: its title, and six points under it what it holds.
    auto *group = new QVBoxLayout;
    group->setSpacing(6);
    group->addWidget(toggle, 0, Qt::AlignLeft);
    column->addLayout(group);
    m_byHand = new QWidget(this);
    m_byHand->setObjectName(QStringLiteral("manualSteps"));
    auto *byHand = new QVBoxLayout(m_byHand);
    byHand->setContentsMargins(0, 0, 0, 0);
    byHand->setSpacing(8);
    byHand->addWidget(numberedSteps(m_client.manualSteps(), 12));
    auto *box = new SnippetBox(m_byHand);
    auto *boxLine = new QHBoxLayout(box);
    boxLine->setContentsMargins(8, 8, 8, 8);
    boxLine->setSpacing(8);
    // Fixed for the row's lifetime, as the client's kind and the path are set in the constructor.
    // The label and the Copy button use this same string.
    const QString snippet = m_client.snippet(m_executable);
    m_snippet = new QLabel(snippet, box);
    m_snippet->setObjectName(QStringLiteral("snippet"));
    m_snippet->setTextFormat(Qt::PlainText);
    m_snippet->setWordWrap(true);
    m_snippet->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(kitFont(11).pointSizeF());
    m_snippet->setFont(mono);
    m_copy = new PillButton(tr("Copy"), box);
    boxLine->addWidget(m_snippet, 1, Qt::AlignTop);
    boxLine->addWidget(m_copy, 0, Qt::AlignTop);
    byHand->addWidget(box);
    m_byHand->hide();
    group->addWidget(m_byHand);

    connect(m_action, &QPushButton::clicked, this, &MCPClientRow::run);
    // User clicks arrive through toggled; setByHand is also called from operate after a failure.
    connect(toggle, &QToolButton::toggled, this, &MCPClientRow::setByHand);
    connect(m_copy, &QPushButton::clicked, this, [this, snippet] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(snippet);
        m_copied = true;
        m_copy->setText(tr("Copied"));
    });
    recolour();
    // Comes last because showStatus touches nearly all the widgets made above.
    refresh();
}

void MCPClientRow::refresh()
{
    // Reads the status anew, so a change made outside the row shows after this call.
    showStatus(m_client.status(m_executable));
}

QString MCPClientRow::statusText() const
{
    // Goes by the stored m_status and does not ask the client, so it is as fresh as the last
    // showStatus.
    if (std::holds_alternative<MCPClient::Added>(m_status))
        return tr("Added");
    if (std::holds_alternative<MCPClient::OtherCopy>(m_status))
        return tr("Runs another copy of Quillbox");
    return tr("Not added");
}

QString MCPClientRow::problemText() const
{
    return m_problem.value_or(QString());
}

void MCPClientRow::run()
{
    // A second call during an operation does nothing, so two of them never write the agent's
    // settings from this row at once.
    if (m_working)
        return;
    m_working = true;
    m_problem.reset();
    // Redraws from the stored status just to lock the top line, start the spinner and remove the
    // old problem.
    showStatus(m_status);
    // The stored status picks the direction: added means remove, while not added and another copy
    // both mean add, which for the latter replaces the command.
    startTask(operate(QPointer<MCPClientRow>(this), m_client, m_executable, std::holds_alternative<MCPClient::Added>(m_status)));
}

QCoro::Task<void> MCPClientRow::operate(QPointer<MCPClientRow> self, MCPClient client, QString executable, bool removing)
{
    // Client and path are parameters by value, so they live in the coroutine's frame and the work
    // can finish after the row is gone.
    std::optional<QString> problem;
    try {
        if (removing)
            co_await client.remove();
        else
            co_await client.add(executable);
    } catch (const MCPClient::Problem &p) {
        problem = p.text();
    } catch (const Error &e) {
        // The texts meant for users are taken first; what() serves only for other standard
        // exceptions.
        problem = e.userMessage();
    } catch (const std::exception &e) {
        problem = QString::fromUtf8(e.what());
    }
    // From here on the row is touched, and it may have been deleted during the wait.
    if (!self)
        co_return;
    // Assigned on success too, where it is empty and leaves the problem line hidden.
    self->m_problem = problem;
    if (problem)
        self->setByHand(true);   // the steps the failure points to
    else
        self->m_added = true;
    // Must precede refresh: showStatus reads the flag, and would otherwise leave the button locked
    // and the spinner turning.
    self->m_working = false;
    self->refresh();
}

void MCPClientRow::setByHand(bool open)
{
    m_byHandOpen = open;
    {
        // setChecked emits toggled when the state changes, which would call this method again; the
        // blocker stops that. When the user clicked, the button already has the state and nothing
        // changes.
        const QSignalBlocker b(m_byHandToggle);
        m_byHandToggle->setChecked(open);
    }
    m_byHand->setVisible(open);
    // Needed for the arrow, which points down when open and right when closed.
    recolour();
}

void MCPClientRow::showStatus(const MCPClient::Status &status)
{
    // Stored first, because statusText and recolour below read m_status and not the argument.
    m_status = status;
    const bool added = std::holds_alternative<MCPClient::Added>(status);
    const auto *other = std::get_if<MCPClient::OtherCopy>(&status);
    m_statusLabel->setText(statusText());
    // The other copy's path is long: it shows when the pointer rests on the status.
    m_statusLabel->setToolTip(other ? plainToolTip(other->command) : QString());
    m_statusLabel->setFont(kitFont(other ? 11 : 12));
    m_action->setText(added ? tr("Remove") : other ? tr("Update") : tr("Add"));
    // Several rows have a button with the same word, so a screen reader gets the agent's name
    // after it.
    m_action->setAccessibleName(m_action->text() + QLatin1Char(' ') + m_client.name());
    m_top->setEnabled(!m_working);
    m_spinner->setVisible(m_working);
    m_problemLabel->setText(problemText());
    m_problemLabel->setVisible(m_problem.has_value());
    // The follow-up steps need both a success in this row and the added status. An agent that was
    // set up before the row opened shows none; after Add they appear, and after Remove the status
    // hides them although m_added is still set.
    m_now->setVisible(m_added && added);
    recolour();
}

void MCPClientRow::recolour()
{
    const qreal scale = AppTextSize::current().scale();
    const QColor secondary = Palette::secondaryText.resolve(this);
    // Looks up the desktop entries on each call, so an application installed meanwhile gets its
    // icon at the next recolouring.
    if (const auto own = MCPClientIcon::icon(m_client.kind(), 64)) {
        // Scaled in device pixels: at a ratio of 2 the picture fits 64 by 64, and setting the
        // ratio on the pixmap makes it cover 32 by 32 in the layout.
        QPixmap p = QPixmap::fromImage(own->scaled(QSize(32, 32) * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        p.setDevicePixelRatio(devicePixelRatioF());
        m_icon->setPixmap(p);
    } else {
        // No icon was found: a general symbol in the secondary colour stands in, and it grows with
        // the app's text size.
        m_icon->setPixmap(IconSet::pixmap(QStringLiteral("mcp-server"), QSizeF(20, 20) * scale, secondary, devicePixelRatioF()));
    }
    const bool added = std::holds_alternative<MCPClient::Added>(m_status);
    const bool other = std::holds_alternative<MCPClient::OtherCopy>(m_status);
    inkOf(m_statusLabel, added ? Palette::success() : other ? Palette::warning() : secondary);
    inkOf(m_problemLabel, Palette::danger());
    for (QLabel *n : findChildren<QLabel *>(QStringLiteral("stepNumber")))
        inkOf(n, secondary);
    // The arrow is a finished pixmap in a fixed colour, so it has to be drawn again for a new
    // palette as well as for a toggle.
    m_byHandToggle->setIcon(QIcon(IconSet::pixmap(m_byHandOpen ? QStringLiteral("arrow-down-01") : QStringLiteral("arrow-right-02"),
                                                  QSizeF(11, 11) * scale, secondary, devicePixelRatioF())));
}

void MCPClientRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are resolved once and stored in the labels' palettes and pixmaps, so they would stay
    // those of the old theme without this. recolour sets palettes on child widgets only, not on
    // the row, so it does not bring the event back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        recolour();
}

} // namespace qb
