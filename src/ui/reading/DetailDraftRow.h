#pragma once

#include "platform/base/Date.h"

#include <QLocale>

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace qb {

// The one-line bar above the quick reply when a reply to the conversation
// was saved as a draft: continue it, or throw it away after asking.
class DraftReplyRow : public QWidget {
    Q_OBJECT
public:
    DraftReplyRow(QString words, Date date, std::function<void()> resume, std::function<void()> discard,
                  QWidget *parent = nullptr);

    // The second line: the words, else the draft's date and time.
    static QString secondLine(const QString &words, const Date &date, const QLocale &locale = QLocale());
    QString shownLine() const;
    QPushButton *discardButton() const { return m_discard; }
    QPushButton *resumeButton() const { return m_resume; }

    // Asks "Discard this message?"; true discards. Tests answer for the user.
    std::function<bool(QWidget *over)> confirmDiscard;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_line = nullptr;
    QPushButton *m_discard = nullptr;
    QPushButton *m_resume = nullptr;
};

} // namespace qb
