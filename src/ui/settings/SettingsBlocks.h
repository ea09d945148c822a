#pragma once

#include "ui/kit/HugeIcon.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QVBoxLayout;

namespace qb {

// Takes a widget out of its pane at once and deletes it later: rows are built
// again from inside their own controls' signals, and a row on its way out must
// not be found among the pane's controls any more.
void discardLater(QWidget *w);

// The coloured square with a white glyph that marks a pane: 22 × 22 points,
// the glyph 13 points times the text scale.
class SettingsTile : public QWidget {
    Q_OBJECT
public:
    SettingsTile(HugeIcon icon, QColor tint, QWidget *parent = nullptr);
    qreal glyphSide() const;
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HugeIcon m_icon;
    QColor m_tint;
};

// A stack of rows with a divider between each two (7 points above and below).
class SettingsRows : public QWidget {
    Q_OBJECT
public:
    explicit SettingsRows(QWidget *parent = nullptr);
    // Replaces the rows; the widgets become children of the stack.
    void setRows(const QList<QWidget *> &rows);
    int dividerCount() const;
    const QList<QPointer<QWidget>> &rows() const { return m_rows; }

private:
    QVBoxLayout *m_layout;
    QList<QPointer<QWidget>> m_rows;
};

// The small grey note under a pane section: 10 points times the text scale.
class SettingsFooter : public QLabel {
    Q_OBJECT
public:
    explicit SettingsFooter(const QString &text = {}, QWidget *parent = nullptr);
    qreal pointSize() const;

private:
    void restyle();
};

// An on-off switch in the grouped form's style; its label is the row's.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(const QString &label, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One choice among a few: a segmented control or a column of radio buttons.
class ChoiceGroup : public QWidget {
    Q_OBJECT
public:
    enum class Style { segmented, radio };
    struct Choice {
        QString title;
        QVariant value;
    };
    ChoiceGroup(Style style, QList<Choice> choices, QWidget *parent = nullptr);

    int count() const { return int(m_choices.size()); }
    int currentIndex() const { return m_current; }
    QVariant currentValue() const;
    QString titleAt(int i) const { return m_choices.value(i).title; }
    // Shows the choice without telling anyone; -1 shows none.
    void showIndex(int index);
    void showValue(const QVariant &value);
    // As a click on choice `index` does.
    void choose(int index);

signals:
    void chosen(int index);

private:
    Style m_style;
    QList<Choice> m_choices;
    QList<QAbstractButton *> m_buttons;
    QButtonGroup *m_group;
    int m_current = -1;
};

} // namespace qb
