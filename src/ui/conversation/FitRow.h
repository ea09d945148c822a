#pragma once

#include <QWidget>
#include <optional>

class QGridLayout;

namespace qb {

// Two parts side by side when they fit the width, else the first above
// the second: a conversation's title and its count, a card's recipients
// and its actions.
class FitRow : public QWidget {
public:
    struct Look {
        int besideSpacing = 10;
        int belowSpacing = 10;
        // How the parts line up when side by side.
        Qt::Alignment beside = Qt::AlignTop;
        // The room the first part needs beside the second (and keeps as
        // its least width there); none: its size hint.
        std::optional<int> firstWidth;
    };

    FitRow(QWidget *first, QWidget *second, Look look, QWidget *parent = nullptr);
    bool isBeside() const { return m_beside; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(bool beside);

    QWidget *m_first;
    QWidget *m_second;
    Look m_look;
    QGridLayout *m_grid;
    bool m_beside = false;
    bool m_arranged = false;
};

} // namespace qb
