#pragma once

#include "notch/DesktopNote.h"

#include <QPoint>
#include <QRectF>
#include <QWidget>

class QPainter;
#include <functional>
#include <optional>

namespace qb {

// One desktop note: a card of the message as pinned, or of the note as it
// stands now (as pinned once it is gone), frameless,
// kept below other windows on every desktop. A click opens it, a press and
// move of 3 points drags it; pointing at it shows its look and remove
// buttons in place of the date; its menu opens or removes it.
class DesktopNoteWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr double liftSeconds = 1.6;
    static constexpr int fadeMs = 250;

    explicit DesktopNoteWindow(const DesktopNote &note, QWidget *parent = nullptr);

    std::function<void()> onOpen;
    std::function<void()> onRemove;
    std::function<void(DesktopNote::Appearance)> onAppearance;
    std::function<void()> onMoved;
    // From the program, when it is there: the contact book's names and the
    // sender pictures the lists draw. Without them the card shows the name
    // the message carried and a letter.
    std::function<std::optional<QString>(const QString &address)> contactName;
    std::function<void(QPainter &, const QRectF &, const MailAddress &)> paintPicture;
    // For a note's card: the note as it stands now, by its id; none when it
    // is gone, and the card shows what it showed when pinned.
    std::function<std::optional<DesktopNote::Current>(const QString &noteID)> currentNote;

    const DesktopNote &note() const { return m_note; }
    void setNote(const DesktopNote &note);
    // Looks the note up again: it changed, or went.
    void refreshNote();
    // The header's title: the note's, else the sender as the contact book names them.
    QString title() const;
    // The text under the title (a message's preview, a note's text) and
    // the date the card shows.
    QString preview() const;
    Date date() const;
    // The card's height for its content, at most the slot's.
    int cardHeight() const;

    // Lifts the window above the others and fades it in, then, 1.6 s later
    // and if it is still on screen, puts it back below them.
    void bringForward();
    bool isLifted() const { return m_lifted; }
    // Above the other windows, or back below them.
    void setLifted(bool lifted);
    // The look the look button shows now.
    DesktopNote::Appearance look() const { return m_look; }
    // What pointing at the card shows: the look and remove buttons.
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);
    // The look button: the next look, told to the owner.
    void cycleLook();
    QRectF lookButtonRect() const;
    QRectF removeButtonRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:

    DesktopNote m_note;
    std::optional<DesktopNote::Current> m_current;
    DesktopNote::Appearance m_look;
    std::optional<QPoint> m_pressAt;
    std::optional<QPoint> m_dragOffset;
    bool m_hovered = false;
    bool m_lifted = false;
};

} // namespace qb
