/*
 * Shows a message's source as read-only text in a window with a find bar, and keeps one window per
 * key. RawSourceWindows::open either brings up the window already listed under the key or makes a
 * new one. Closing a window deletes it, and its destroyed signal takes it off the list. The
 * typing, Return and arrow-button handlers all search through findNext, which works from the
 * text's cursor.
 */
#include "ui/reading/RawSourceWindow.h"
#include "ui/kit/KitFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace qb {

RawSourceWindow::RawSourceWindow(const QString &text, const QString &subject, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(titleFor(subject));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_findBar = new QWidget(this);
    auto *bar = new QHBoxLayout(m_findBar);
    bar->setContentsMargins(8, 6, 8, 6);
    m_find = new QLineEdit(m_findBar);
    m_find->setPlaceholderText(tr("Find"));
    m_find->setClearButtonEnabled(true);
    auto *previous = new QPushButton(QStringLiteral("‹"), m_findBar);
    auto *next = new QPushButton(QStringLiteral("›"), m_findBar);
    auto *done = new QPushButton(tr("Done"), m_findBar);
    for (auto *b : {previous, next})
        b->setFixedWidth(28);
    bar->addWidget(m_find, 1);
    bar->addWidget(previous);
    bar->addWidget(next);
    bar->addWidget(done);
    m_findBar->hide();

    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    // Comes after setReadOnly, which sets interaction flags of its own and would undo the
    // selecting by keyboard.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Long runs without spaces, such as encoded attachments, break anywhere, so the text needs no
    // horizontal scroll bar.
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setKitPointSize(mono, 11.5);
    m_text->setFont(mono);
    m_text->document()->setDocumentMargin(10);
    m_text->setPlainText(text);
    layout->addWidget(m_findBar);
    layout->addWidget(m_text, 1);

    // Finding as one types, from the start of the current match.
    connect(m_find, &QLineEdit::textChanged, this, [this] {
        // Going back to the start of the match lets a longer needle match in the same place: after
        // "ab" is found, typing "c" tries "abc" there first instead of skipping ahead.
        QTextCursor c = m_text->textCursor();
        c.setPosition(c.selectionStart());
        m_text->setTextCursor(c);
        findNext();
    });
    connect(m_find, &QLineEdit::returnPressed, this, [this] {
        // returnPressed carries no modifiers, so Shift is asked of the application; with it held
        // the search runs backwards.
        findNext(QApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    connect(next, &QPushButton::clicked, this, [this] { findNext(); });
    connect(previous, &QPushButton::clicked, this, [this] { findNext(true); });
    connect(done, &QPushButton::clicked, m_findBar, &QWidget::hide);
    auto *findKey = new QShortcut(QKeySequence::Find, this);
    connect(findKey, &QShortcut::activated, this, &RawSourceWindow::showFindBar);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_findBar);
    // Escape hides the bar only while the focus is inside it.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        m_findBar->hide();
        m_text->setFocus();
    });

    resize(760, 560);
    // The offset is half of the 760 by 560 size set above and must change with it to keep the
    // window centred.
    if (const QScreen *screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(380, 280));
}

QString RawSourceWindow::titleFor(const QString &subject)
{
    const QString title = tr("Raw Source");
    return subject.isEmpty() ? title : title + QStringLiteral(": ") + subject;
}

void RawSourceWindow::showFindBar()
{
    m_findBar->show();
    m_find->setFocus();
    m_find->selectAll();
}

// Searches from the cursor and, if that fails, once more from the opposite end, so the search
// wraps round. False means that the needle is empty or nowhere in the text; after a failed search
// the cursor stays at that end. Without further flags the case of letters is ignored.
bool RawSourceWindow::findNext(bool backwards)
{
    const QString needle = m_find->text();
    if (needle.isEmpty())
        return false;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (m_text->find(needle, flags))
        return true;
    QTextCursor c = m_text->textCursor();
    c.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    m_text->setTextCursor(c);
    return m_text->find(needle, flags);
}

RawSourceWindows &RawSourceWindows::shared()
{
    static auto *windows = new RawSourceWindows;
    return *windows;
}

// A key that is already open keeps its window as it is: the text and subject passed this time are
// not used.
void RawSourceWindows::open(const QString &text, const QString &key, const QString &subject)
{
    if (RawSourceWindow *open = m_windows.value(key)) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    auto *window = new RawSourceWindow(text, subject);
    m_windows.insert(key, window);
    QPointer<RawSourceWindows> self(this);
    connect(window, &QObject::destroyed, this, [this, key, window] {
        // The window pointer is only compared, as the object is being destroyed. An entry that by
        // now holds another window under the same key is left alone.
        if (m_windows.value(key) == nullptr || m_windows.value(key).data() == window)
            m_windows.remove(key);
    });
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace qb
