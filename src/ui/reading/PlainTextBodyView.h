#pragma once

#include <QList>
#include <QWidget>

class QLabel;

namespace qb {

// A message that has only plain text: its quoted runs (">" marks) drawn
// behind one thin bar per level in the quieter text colour, its web and
// mail addresses as links that open as links in a message page do, and
// its text selectable.
class PlainTextBodyView : public QWidget {
    Q_OBJECT
public:
    // `size` is the base text size in points, before the text scale.
    PlainTextBodyView(const QString &text, double size, QWidget *parent = nullptr);

    // One label per block, in order (tests).
    const QList<QLabel *> &blockLabels() const { return m_labels; }
    QList<int> depths() const { return m_depths; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColours();

    QList<QLabel *> m_labels;
    QList<int> m_depths;
};

} // namespace qb
