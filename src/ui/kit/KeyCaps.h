#pragma once

#include "core/KeyShortcut.h"

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;

namespace qb {

class Spinner;

// One key-cap tile: a label on a faint, outlined rounded tile, drawn in the
// foreground colour (the primary text colour unless one is given).
class KeyCap : public QWidget {
    Q_OBJECT
public:
    KeyCap(const QString &label, qreal size, std::optional<qreal> minWidth = std::nullopt, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    void setForeground(std::optional<QColor> colour);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    qreal m_size;
    std::optional<qreal> m_minWidth;
    std::optional<QColor> m_foreground;
};

// A shortcut as a row of key caps, 3 points apart, or "None" without one.
class KeyCaps : public QWidget {
    Q_OBJECT
public:
    KeyCaps(std::optional<KeyShortcut> shortcut, qreal size, qreal minWidth, QWidget *parent = nullptr);
    void setShortcut(std::optional<KeyShortcut> shortcut);
    QStringList tileLabels() const;
    bool showsNone() const;

private:
    void rebuild();
    std::optional<KeyShortcut> m_shortcut;
    qreal m_size;
    qreal m_minWidth;
    QHBoxLayout *m_layout;
};

// A shortcut as one compact chip inside another control, coloured for what
// it sits on; in an inactive window every ground takes the card colours.
class Keycap : public QWidget {
    Q_OBJECT
public:
    enum class Ground { card, prominent, accent };
    Keycap(const QString &modifiers, const QString &key, Ground ground, QWidget *parent = nullptr);
    Keycap(const KeyShortcut &shortcut, Ground ground, QWidget *parent = nullptr);

    QString modifiers() const { return m_modifiers; }
    QString key() const { return m_key; }
    // Text and fill colours for a ground, in an active window or not.
    static std::pair<QColor, QColor> colours(Ground ground, bool active, const QWidget *widget);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString m_modifiers;
    QString m_key;
    Ground m_ground;
};

// The content of a prominent key button: its title and the shortcut's key
// cap, or a small spinner while the action works.
class ProminentKeyLabel : public QWidget {
    Q_OBJECT
public:
    ProminentKeyLabel(const QString &title, std::optional<KeyShortcut> shortcut, QWidget *parent = nullptr);
    void setWorking(bool working);
    bool isWorking() const { return m_working; }
    // The title's colour, asked at every paint: the owner's state (active,
    // enabled) decides it, and setting it from the owner's paint would
    // schedule another paint of the label without end.
    void setTextColour(std::function<QColor()> colour);
    QString title() const { return m_title; }
    Keycap *keycap() const { return m_keycap; }
    Spinner *spinner() const { return m_spinner; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    QString m_title;
    std::optional<KeyShortcut> m_shortcut;
    bool m_working = false;
    std::function<QColor()> m_textColour;
    Keycap *m_keycap = nullptr;
    Spinner *m_spinner;
};

} // namespace qb
