/*
 * Shows a shortcut on a button and, while recording, catches the application's key events with an
 * event filter. Clicks, Escape and recorded keys go out through the start, stop and record
 * callbacks; the widget does not change its own shortcut, but waits for the owner to answer with
 * setShortcut and setRecording. Listening is switched on and off by setRecording, and ends as well
 * when the focus leaves the window.
 */
#include "ui/settings/ShortcutRecorder.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/KeyCaps.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/ShortcutMaps.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace qb {

ShortcutRecorder::ShortcutRecorder(QWidget *parent) : QWidget(parent)
{
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    m_main = new QPushButton;
    m_main->setObjectName(QStringLiteral("recorder"));
    m_main->setFlat(true);
    m_main->setCursor(Qt::PointingHandCursor);
    auto *inside = new QHBoxLayout(m_main);
    inside->setContentsMargins(0, 0, 0, 0);
    m_caps = new KeyCaps(std::nullopt, 11, 22);
    // Lets a click on the caps reach the button beneath them.
    m_caps->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(m_caps);
    h->addWidget(m_main);
    m_clear = new QToolButton;
    m_clear->setObjectName(QStringLiteral("clearShortcut"));
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(QCoreApplication::translate("Settings", "Remove the shortcut"));
    m_clear->setIcon(QIcon(IconSet::pixmap(HugeIcon::remove, QSizeF(9, 9), Palette::secondaryText.resolve(this), 2)));
    h->addWidget(m_clear);
    // The callback is chosen by the state before the click, so one click starts or stops but never
    // does both. A callback that was not set is skipped.
    connect(m_main, &QPushButton::clicked, this, [this] {
        if (m_recording ? bool(stop) : bool(start))
            (m_recording ? stop : start)();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        if (record)
            record(std::nullopt);
    });
    setRecording(false);
}

ShortcutRecorder::~ShortcutRecorder()
{
    // The focus connection would otherwise last until the QObject base is destroyed, when this
    // class's members are already gone.
    listen(false);
}

// During recording the caps are hidden, so the button's size is left alone; setRecording(false)
// fits it to the new caps afterwards.
void ShortcutRecorder::setShortcut(std::optional<KeyShortcut> shortcut)
{
    m_shortcut = std::move(shortcut);
    m_caps->setShortcut(m_shortcut);
    // The button holds the caps in a layout of its own, which a push button's
    // size hint leaves out: it is kept as large as the caps it shows.
    if (!m_recording)
        m_main->setMinimumSize(m_caps->sizeHint());
    m_clear->setVisible(!m_recording && m_shortcut.has_value());
}

void ShortcutRecorder::setRecording(bool recording)
{
    m_recording = recording;
    if (recording) {
        m_caps->hide();
        m_main->setText(QCoreApplication::translate("Settings", "Press keys…"));
        m_main->setFont(kitFont(11, QFont::Medium));
        m_main->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 5px; padding: 3px 8px; }")
                                  .arg(ChoiceColors::accentColor().name()));
        m_main->setToolTip(QCoreApplication::translate("Settings", "Press the keys, or Escape to keep the current ones"));
    } else {
        m_main->setText(QString());
        m_main->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
        m_caps->show();
        m_main->setMinimumSize(m_caps->sizeHint());
        m_main->setToolTip(QCoreApplication::translate("Settings", "Click, then press the keys"));
    }
    m_clear->setVisible(!recording && m_shortcut.has_value());
    listen(recording);
}

void ShortcutRecorder::listen(bool on)
{
    // The owner may call setRecording with an unchanged value at each refresh. Without this test
    // every repeat would add a focus connection, and m_focus could undo only the last.
    if (on == m_listening)
        return;
    m_listening = on;
    if (on) {
        qApp->installEventFilter(this);
        m_focus = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusMoved(now); });
    } else {
        qApp->removeEventFilter(this);
        disconnect(m_focus);
    }
}

void ShortcutRecorder::focusMoved(QWidget *now)
{
    // The keyboard went to another window (or none): that window's keys are its own.
    if (!m_recording || (now && now->window() == window()))
        return;
    // The owner keeps its own note of who is recording, so it is told and answers through
    // setRecording; with no owner callback the widget ends the recording itself.
    if (stop)
        stop();
    else
        setRecording(false);
}

bool ShortcutRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_listening)
        return false;
    const auto type = event->type();
    // Null stands for no focused widget, so the same-window test cannot hold the stop back. The
    // window still receives the event.
    if (type == QEvent::WindowDeactivate && watched == window()) {
        focusMoved(nullptr);
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::KeyRelease)
        return false;
    // Keys meant for another window are left alone, and listening ends.
    if (auto *w = qobject_cast<QWidget *>(watched); w && w->window() != window()) {
        focusMoved(w);
        return false;
    }
    // The override and release events of a stroke are swallowed without being recorded; only the
    // press counts.
    if (type != QEvent::KeyPress)
        return true;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Tested before fromKeyEvent, which would turn Escape into a shortcut. Modifiers are not
    // looked at, so Shift+Escape stops too.
    if (key->key() == Qt::Key_Escape) {
        if (stop)
            stop();
        return true;
    }
    // A press that stands for no shortcut is swallowed and recording goes on: for Ctrl+K, the
    // press of Ctrl alone gives nothing, then K arrives with Ctrl held and is recorded.
    if (auto shortcut = shortcutMaps::fromKeyEvent(*key); shortcut && record)
        record(shortcut);
    return true;
}

} // namespace qb
