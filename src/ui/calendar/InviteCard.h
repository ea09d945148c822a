#pragma once

#include "ui/calendar/InviteCardModel.h"

#include <QWidget>

namespace qb {

class CalendarConflictLine;

// The card a message with an invitation shows above its text.
class InviteCard : public QWidget {
    Q_OBJECT
public:
    InviteCard(InviteCardContext context, CalendarMail mail, MailMessage message, QWidget *parent = nullptr);

    InviteCardModel *model() const { return m_model; }
    // The titles of the buttons shown now, in order (tests).
    QStringList buttonTitles() const;
    void press(const QString &title);
    // Never wider than a reading pane's least: past its wide row's width the
    // card lays itself out narrow instead.
    QSize minimumSizeHint() const override;
    // Narrower than this, no card.
    static constexpr int leastWidth = 300;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();

    InviteCardModel *m_model;
    bool m_loadStarted = false;
    // The least a text column is given beside the buttons.
    static constexpr int textColumnLeast = 220;
    // Below the width the wide row needs, the buttons go under the details.
    int m_wideWidth = 640;
    bool m_stacked = false;
    // Narrow, and below the buttons' width: the answer over the rest.
    int m_splitWidth = 0;
    bool m_split = false;
};

} // namespace qb
