#pragma once

#include <QHash>
#include <QLabel>

namespace qb {

// A word-wrapped label that remembers its height for each width it was
// asked about. A plain QLabel lays its text out again on every question,
// and a long column of cards asks each label many times per layout pass.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(const QString &text, QWidget *parent = nullptr);

    // New text (or the same in another format): the remembered heights go.
    void setWrappedText(const QString &text);
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void forget();

    mutable QHash<int, int> m_heights;
    mutable QSize m_sizeHint;
    mutable QSize m_minimumSizeHint;
};

} // namespace qb
