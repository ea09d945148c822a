#pragma once

#include "core/KeyShortcut.h"
#include "ui/kit/HugeIcon.h"
#include "ui/kit/KitDrawing.h"

#include <QPushButton>
#include <optional>

namespace qb {

class ProminentKeyLabel;

// The accent that tints round and prominent buttons: the user's accent
// (the desktop here offers no accent of its own to stand for blue).
QColor accentTint();

// The capsule text button used all over the interface: bordered on the card
// colour, or prominent (filled with the accent). Without a control size it
// takes the regular one.
class PillButton : public QPushButton {
    Q_OBJECT
public:
    explicit PillButton(const QString &text, QWidget *parent = nullptr, bool prominent = false,
                        std::optional<ControlSize> size = std::nullopt);
    void setProminent(bool prominent);
    bool isProminent() const { return m_prominent; }
    // A step that can't be undone ("Delete Workspace…"): its words in red.
    void setDestructive(bool destructive);
    // An icon before the title, in the title's colour.
    void setHugeIcon(std::optional<HugeIcon> icon);
    std::optional<HugeIcon> hugeIcon() const { return m_icon; }
    ControlSize controlSize() const { return m_size.value_or(ControlSize::regular); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool m_prominent;
    bool m_destructive = false;
    std::optional<ControlSize> m_size;
    std::optional<HugeIcon> m_icon;
};

// A round, accent-filled icon button (the large control size); its icon is
// white, or the faint text colour when disabled.
class RoundSendButton : public QPushButton {
    Q_OBJECT
public:
    RoundSendButton(HugeIcon icon, qreal iconSize, QWidget *parent = nullptr);
    HugeIcon hugeIcon() const { return m_icon; }
    QColor iconColour() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HugeIcon m_icon;
    qreal m_iconSize;
};

// A prominent accent capsule of the extra-large size carrying a
// ProminentKeyLabel. A shortcut with the command modifier presses it; one
// without is only shown.
class ProminentKeyButton : public QPushButton {
    Q_OBJECT
public:
    ProminentKeyButton(const QString &title, std::optional<KeyShortcut> shortcut, QWidget *parent = nullptr);
    ProminentKeyLabel *label() const { return m_label; }
    // The label's colour: white when enabled in an active window, the primary
    // text colour in an inactive one, the secondary one when disabled.
    QColor labelColour() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    ProminentKeyLabel *m_label;
};

} // namespace qb
