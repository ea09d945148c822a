#pragma once

#include "notch/DesktopNoteBoard.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <functional>
#include <memory>

class QPainter;

namespace qb {

class DesktopNoteWindow;
class MailMessage;

// Every desktop note as a small frameless window kept below other windows
// on every desktop: pinning, removing, restoring at start in a free spot,
// dragging, a note's own look, and hiding all while the program is locked.
// GUI thread.
class DesktopNotes : public QObject {
    Q_OBJECT
public:
    static constexpr double width = 264;
    static constexpr double slotHeight = 150;

    explicit DesktopNotes(UserDefaults &defaults, QObject *parent = nullptr);
    ~DesktopNotes() override;

    DesktopNoteBoard &board() { return m_board; }
    std::function<void(const DesktopNote &)> onOpen = [](const DesktopNote &) {};
    // Handed to every card (see DesktopNoteWindow).
    std::function<std::optional<QString>(const QString &address)> contactName;
    std::function<void(QPainter &, const QRectF &, const MailAddress &)> paintPicture;
    std::function<std::optional<DesktopNote::Current>(const QString &noteID)> currentNote;
    // The screens' available areas; the application's screens unless set (tests).
    std::function<QList<QRectF>()> visibleFrames;

    void pinMessage(const MailMessage &message);
    void pinNote(const QString &noteID, const QString &title, const QString &preview, Date updatedAt);
    void unpinNote(const QString &noteID);
    // A note changed or went: its card shows it as it stands now.
    void noteChanged(const QString &noteID);
    // Any note may have changed (the list was replaced, or currentNote set).
    void notesChanged();
    void restore();
    void setHidden(bool hidden);
    bool isHidden() const { return m_isHidden; }
    void updateMessageID(const QUuid &id, const QString &messageID);

    // The card's gestures.
    void open(const QUuid &id);
    void remove(const QUuid &id);
    void changeAppearance(const QUuid &id, DesktopNote::Appearance appearance);
    // The window of `id` was dragged to where it stands now.
    void moved(const QUuid &id);

    DesktopNoteWindow *window(const QUuid &id) const { return m_windows.value(id); }
    int windowCount() const { return int(m_windows.size()); }

    // The first free slot from the top right, column by column; the first
    // slot when all are taken. y grows downwards.
    static QPointF freeTopLeft(const QList<QRectF> &frames, QSizeF slot, const QRectF &visible);

private:
    DesktopNoteWindow *show(const DesktopNote &note, bool animated);
    QPointF nextTopLeft() const;
    QRectF mainVisibleFrame() const;

    DesktopNoteBoard m_board;
    QHash<QUuid, DesktopNoteWindow *> m_windows;
    bool m_isHidden = false;
};

} // namespace qb
