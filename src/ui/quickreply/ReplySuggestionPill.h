#pragma once

#include <QPushButton>
#include <QString>

namespace qb {

// A suggested reply over the quick reply: a long one is cut at its end to
// the room it has, never clipped to its middle, and its tooltip holds the
// whole as the characters it is (the text comes from a model).
class ReplySuggestionPill : public QPushButton {
    Q_OBJECT
public:
    ReplySuggestionPill(const QString &text, QWidget *parent = nullptr);
    QString fullText() const { return m_full; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int wholeWidth() const;
    // The pill's padding on either side, as its style sheet gives it.
    static constexpr int padding = 12;
    QString m_full;
};

} // namespace qb
