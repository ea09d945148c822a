#pragma once

// The first run's and the survey's drawing: everything white or
// translucent white on a dark ground, sizes times the text scale.

#include "ui/kit/HugeIcon.h"

#include <QAbstractButton>
#include <QLayout>
#include <QList>
#include <QSize>
#include <QWidget>
#include <optional>

class QLabel;

namespace qb {

class PillButton;

namespace OnboardingLook {

// The ground of the first-run window and the survey sheet.
QColor ground();
// Gives `widget` (and what it holds) the dark palette the kit draws by.
void makeDark(QWidget *widget);

enum class Text { title, body, note, prompt, caption };
// A label in one of the text styles; it follows the text scale.
QLabel *label(const QString &text, Text style, QWidget *parent);
void style(QLabel *label, Text style);

// "Allowed" and the like: green, with the check icon.
QWidget *checkLabel(const QString &text, QWidget *parent);

// The capsule buttons: prominent, and bordered on the dark ground.
PillButton *primaryButton(const QString &text, QWidget *parent);
PillButton *secondaryButton(const QString &text, QWidget *parent);
// A plain text button in white at `opacity`.
QAbstractButton *plainButton(const QString &text, qreal points, qreal opacity, QWidget *parent);

} // namespace OnboardingLook

// One answer pill: the accent when chosen, faint white otherwise; it holds
// no state of its own.
class SurveyPill : public QAbstractButton {
    Q_OBJECT
public:
    SurveyPill(const QString &title, std::optional<HugeIcon> icon, bool isOn, QWidget *parent = nullptr);
    bool isOn() const { return m_on; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<HugeIcon> m_icon;
    bool m_on;
};

// Lays its items out in rows, each row centred; an item that does not fit
// the row's remaining width starts the next.
class CenteredFlow : public QLayout {
public:
    struct Row {
        QList<int> items;
        int width = 0;
        int height = 0;
    };

    explicit CenteredFlow(QWidget *parent = nullptr, int spacing = 8, int lineSpacing = 8);
    ~CenteredFlow() override;

    static QList<Row> rows(const QList<QSize> &sizes, int maxWidth, int spacing);
    // The size the items need within `width` (none: any width).
    static QSize sizeFor(const QList<QSize> &sizes, std::optional<int> width, int spacing, int lineSpacing);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QSize> itemSizes() const;
    QList<QLayoutItem *> m_items;
    int m_spacing;
    int m_lineSpacing;
};

// The application's icon with rounded corners (0.224 of its side).
class AppIconView : public QWidget {
    Q_OBJECT
public:
    explicit AppIconView(int side, QWidget *parent = nullptr);
    qreal cornerRadius() const { return 0.224 * m_side; }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_side;
};

} // namespace qb
