#pragma once

#include "ui/kit/FormChoice.h"

// The pieces the account forms are made of: a grouped section (an optional
// header, rows of label and control on a rounded card, an optional footer),
// link-styled buttons and the note rows with their icon.

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <optional>

class QFormLayout;
class QLabel;
class QVBoxLayout;

namespace qb {

// A rounded card holding form rows.
// Gives the label column of every card inside `form` the width of the
// widest label among them, so that the fields of the cards line up.
void alignFormCards(QWidget *form);

class FormCard : public QFrame {
    Q_OBJECT
public:
    explicit FormCard(QWidget *parent = nullptr);
    QFormLayout *rows() const { return m_rows; }
    // A row spanning both columns.
    void addWide(QWidget *widget);
    void addWide(QLayout *layout);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFormLayout *m_rows;
};

// Appends a section to `column`: its header, the card and its footer (either may be empty).
FormCard *addSection(QVBoxLayout *column, const QString &header = {}, QWidget *footer = nullptr);

// A small grey text that wraps, for section footers.
QLabel *footnote(const QString &text, QWidget *parent = nullptr, qreal points = 11);

// A flat button drawn as a link in the accent colour.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString &text, QWidget *parent = nullptr, qreal points = 12, bool medium = false);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_points;
};

// A row with an icon at the top and wrapped text (or other content) beside it.
class NoteRow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { info, alert, found };
    NoteRow(Kind kind, QWidget *content, QWidget *parent = nullptr, qreal iconPoints = 13);
    static NoteRow *text(Kind kind, const QString &text, QWidget *parent = nullptr, qreal points = 11);
    // None: the content alone, without icon.
    void setKind(std::optional<Kind> kind);
    // The content's wrapped height is kept as its minimum instead (see
    // fitContent): a form layout holding the row keeps a stale height for
    // its width, while minimums always reach it.
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void fitContent();
    std::optional<Kind> m_kind;
    qreal m_icon;
    QWidget *m_content = nullptr;
};

QColor noteColour(NoteRow::Kind kind, const QWidget *widget);

} // namespace qb
