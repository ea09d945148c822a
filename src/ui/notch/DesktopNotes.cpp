/*
 * Keeps the saved board of pinned notes and their windows in step. m_board holds what is stored,
 * m_windows maps a note's id to its window; pinning adds to both, remove takes from both, and
 * restore builds windows from the board. A window reports back through callbacks that carry the
 * note's id, which is then looked up again. contactName, paintPicture and currentNote have to be
 * set before a window is made, since show hands them over; notesChanged renews only currentNote.
 */
#include "ui/notch/DesktopNotes.h"

#include "mail/model/MailMessage.h"
#include "ui/notch/DesktopNoteWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace qb {

namespace {

constexpr double edge = 24;
constexpr double gap = 14;

} // namespace

DesktopNotes::DesktopNotes(UserDefaults &defaults, QObject *parent) : QObject(parent), m_board(defaults)
{
    visibleFrames = [] {
        QList<QRectF> out;
        for (QScreen *s : QGuiApplication::screens())
            out << QRectF(s->availableGeometry());
        return out;
    };
}

DesktopNotes::~DesktopNotes()
{
    // The windows are made without a parent, so they have to be deleted here.
    qDeleteAll(m_windows);
}

// Tries slots from the top right downwards, then column by column to the left, and returns the
// first that no frame overlaps. A 264 by 150 slot in a 1440 by 900 area at the origin gives
// int(890 / 164) = 5 rows and int(1430 / 278) = 5 columns, starting at (1152, 24), with the next
// column at x 874. At least one slot is tried; when all are taken the first is returned, and cards
// overlap.
QPointF DesktopNotes::freeTopLeft(const QList<QRectF> &frames, QSizeF slot, const QRectF &v)
{
    const double w = slot.width();
    const double h = slot.height();
    const int rows = std::max(1, int((v.height() - edge + gap) / (h + gap)));
    const int columns = std::max(1, int((v.width() - edge + gap) / (w + gap)));
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            const double x = v.right() - edge - w - c * (w + gap);
            const double top = v.top() + edge + r * (h + gap);
            const QRectF candidate(x, top, w, h);
            bool taken = false;
            for (const QRectF &f : frames)
                if (f.intersects(candidate)) {
                    taken = true;
                    break;
                }
            if (!taken)
                return {x, top};
        }
    return {v.right() - edge - w, v.top() + edge};
}

// The first frame counts as the main one; with none, a 1440 by 900 area stands in so that placing
// still works.
QRectF DesktopNotes::mainVisibleFrame() const
{
    const QList<QRectF> frames = visibleFrames ? visibleFrames() : QList<QRectF>();
    return frames.isEmpty() ? QRectF(0, 0, 1440, 900) : frames.first();
}

QPointF DesktopNotes::nextTopLeft() const
{
    QList<QRectF> frames;
    for (const DesktopNoteWindow *w : m_windows)
        frames << QRectF(w->geometry());
    return freeTopLeft(frames, {width, slotHeight}, mainVisibleFrame());
}

DesktopNoteWindow *DesktopNotes::show(const DesktopNote &note, bool animated)
{
    auto *window = new DesktopNoteWindow(note);
    window->contactName = contactName;
    window->paintPicture = paintPicture;
    window->currentNote = currentNote;
    // Has to follow the setting of currentNote: the constructor ran without it and knows only the
    // pinned texts.
    window->refreshNote();
    if (DesktopNoteWindow *old = m_windows.take(note.id))
        old->deleteLater();
    m_windows.insert(note.id, window);
    window->move(note.topLeft.toPoint());
    const QUuid id = note.id;
    // A window waiting for deleteLater can outlast this object, so its callbacks check before use.
    QPointer<DesktopNotes> self(this);
    window->onOpen = [self, id] {
        if (self)
            self->open(id);
    };
    window->onRemove = [self, id] {
        if (self)
            self->remove(id);
    };
    window->onAppearance = [self, id](DesktopNote::Appearance a) {
        if (self)
            self->changeAppearance(id, a);
    };
    window->onMoved = [self, id] {
        if (self)
            self->moved(id);
    };
    // While the cards are hidden the window is made and kept but not shown; setHidden(false) shows
    // it later.
    if (m_isHidden)
        return window;
    if (animated)
        window->bringForward();
    else
        window->show();
    return window;
}

void DesktopNotes::pinMessage(const MailMessage &message)
{
    // A message that already has a card isn't pinned again: the card comes forward, or stays as it
    // is while the cards are hidden.
    if (const auto pinned = m_board.pinnedMessage(message.id()); pinned && m_windows.contains(pinned->id)) {
        if (!m_isHidden)
            m_windows.value(pinned->id)->bringForward();
        return;
    }
    const DesktopNote note = DesktopNote::fromMessage(message, nextTopLeft());
    m_board.notes.append(note);
    m_board.save();
    show(note, true);
}

void DesktopNotes::pinNote(const QString &noteID, const QString &title, const QString &preview, Date updatedAt)
{
    if (const auto pinned = m_board.pinnedNote(noteID); pinned && m_windows.contains(pinned->id)) {
        if (!m_isHidden)
            m_windows.value(pinned->id)->bringForward();
        return;
    }
    const DesktopNote note = DesktopNote::fromNote(noteID, title, preview, updatedAt, nextTopLeft());
    m_board.notes.append(note);
    m_board.save();
    show(note, true);
}

void DesktopNotes::unpinNote(const QString &noteID)
{
    const auto pinned = m_board.pinnedNote(noteID);
    if (!pinned)
        return;
    remove(pinned->id);
}

void DesktopNotes::noteChanged(const QString &noteID)
{
    // Typing in a pinned note passes here at every key: only its card looks.
    for (DesktopNoteWindow *w : std::as_const(m_windows))
        if (w->note().noteID == noteID)
            w->refreshNote();
}

void DesktopNotes::notesChanged()
{
    for (DesktopNoteWindow *w : std::as_const(m_windows)) {
        // Each window holds its own function object, so a newly set one has to be handed out
        // again.
        w->currentNote = currentNote;
        w->refreshNote();
    }
}

// The id may be the one held in the window's own callback; deleting later keeps it valid for the
// board's removal at the end.
void DesktopNotes::remove(const QUuid &id)
{
    // Later: the window may be the one whose menu asked for this.
    if (DesktopNoteWindow *w = m_windows.take(id)) {
        w->hide();
        w->deleteLater();
    }
    m_board.remove(id);
}

void DesktopNotes::restore()
{
    const QList<QRectF> frames = visibleFrames ? visibleFrames() : QList<QRectF>();
    for (int i = 0; i < m_board.notes.size(); ++i) {
        DesktopNote note = m_board.notes.at(i);
        if (m_windows.contains(note.id))
            continue;
        // The card's middle decides: one partly off the screen stays where it was, one whose
        // middle lies in no frame gets a new slot, which is saved.
        const QPointF probe = note.topLeft + QPointF(width / 2, slotHeight / 2);
        bool onScreen = false;
        for (const QRectF &f : frames)
            onScreen = onScreen || f.contains(probe);
        if (!onScreen) {
            note.topLeft = nextTopLeft();
            m_board.notes[i] = note;
            m_board.save();
        }
        show(note, false);
    }
}

void DesktopNotes::setHidden(bool hidden)
{
    if (hidden == m_isHidden)
        return;
    m_isHidden = hidden;
    // Shown again without a fade, and below the other windows: one hidden
    // while it was lifted would otherwise stay above them for good.
    for (DesktopNoteWindow *w : std::as_const(m_windows)) {
        if (!hidden) {
            w->setWindowOpacity(1);
            w->setLifted(false);
        }
        w->setVisible(!hidden);
    }
}

void DesktopNotes::updateMessageID(const QUuid &id, const QString &messageID)
{
    for (DesktopNote &n : m_board.notes)
        if (n.id == id) {
            n.messageID = messageID;
            m_board.save();
            if (DesktopNoteWindow *w = m_windows.value(id))
                w->setNote(n);
            return;
        }
}

void DesktopNotes::open(const QUuid &id)
{
    for (const DesktopNote &n : std::as_const(m_board.notes))
        if (n.id == id) {
            // A copy, since the callback may change the board and with it the list n refers into.
            const DesktopNote copy = n;
            onOpen(copy);
            return;
        }
}

void DesktopNotes::changeAppearance(const QUuid &id, DesktopNote::Appearance appearance)
{
    for (DesktopNote &n : m_board.notes)
        if (n.id == id) {
            // The system look is stored as no look at all, which the window's constructor reads
            // back as system.
            n.appearance = appearance == DesktopNote::Appearance::system ? std::nullopt
                                                                         : std::optional<DesktopNote::Appearance>(appearance);
            m_board.save();
            if (DesktopNoteWindow *w = m_windows.value(id))
                w->setNote(n);
            return;
        }
}

// Runs once at the end of a drag, so the board is saved once and not at each move.
void DesktopNotes::moved(const QUuid &id)
{
    DesktopNoteWindow *w = m_windows.value(id);
    if (!w)
        return;
    for (DesktopNote &n : m_board.notes)
        if (n.id == id) {
            n.topLeft = QPointF(w->pos());
            m_board.save();
            w->setNote(n);
            return;
        }
}

} // namespace qb
