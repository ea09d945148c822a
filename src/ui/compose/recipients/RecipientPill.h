#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>

namespace qb {

// One recipient as a capsule: its label and a small remove button. A token
// that isn't a mail address shows in red; nothing is refused.
class RecipientPill : public QWidget
{
    Q_OBJECT
public:
    RecipientPill(const QString &token, const QColor &ground, std::function<void()> remove, QWidget *parent = nullptr);

    QString token() const { return m_token; }
    QString label() const { return m_label; }
    bool parses() const { return m_parses; }
    QAbstractButton *removeButton() const { return m_remove; }

    // The label a token shows: the contact book's name for its address, else
    // the token's own name, else the address; a name that reads as another
    // address shows with the address; a token that doesn't parse shows itself.
    static QString labelFor(const QString &token);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();

    QString m_token;
    QString m_label;
    QColor m_ground;
    bool m_parses = false;
    QAbstractButton *m_remove = nullptr;
};

} // namespace qb
