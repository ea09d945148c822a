#pragma once

#include "ui/calendar/InviteCardModel.h"

#include <QWidget>

namespace qb {

class CalendarConflictLine;

// The card a message with an invitation shows above its text.
class InviteCard : public QWidget {
    Q_OBJECT
public:
    InviteCard(InviteCardContext context, MailStore *store, MailMessage message, QWidget *parent = nullptr);

    InviteCardModel *model() const { return m_model; }
    // The titles of the buttons shown now, in order (tests).
    QStringList buttonTitles() const;
    void press(const QString &title);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();

    InviteCardModel *m_model;
    bool m_loadStarted = false;
    // Below this width the buttons go under the details.
    static constexpr int stackedBelow = 640;
    bool m_stacked = false;
};

} // namespace qb
