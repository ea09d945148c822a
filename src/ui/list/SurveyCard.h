#pragma once

#include "platform/base/Date.h"

#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;

namespace qb {

class PillButton;
class PreferencesStore;

// When the invitation to the user survey shows, and what putting it off does.
namespace UserSurvey {

inline constexpr double notNowSeconds = 604800;   // a week

// Not done, put off fewer than twice, its waiting time over and any
// put-off time past.
bool isDue(const PreferencesStore &preferences, Date now);
// Hides the card for a week; after the second time for good.
void notNow(PreferencesStore &preferences, Date now);
// Hides the card for good.
void dontAskAgain(PreferencesStore &preferences);

} // namespace UserSurvey

// The invitation card at the top of the message list: "Answer" runs the
// host's action; "Not Now" and the close button put the survey off in the
// settings, which the host watches to hide the card.
class SurveyCard : public QWidget {
    Q_OBJECT
public:
    SurveyCard(PreferencesStore *preferences, std::function<void()> answer, QWidget *parent = nullptr);

    QAbstractButton *answerButton() const;
    QAbstractButton *notNowButton() const { return m_notNow; }
    QAbstractButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    PreferencesStore *m_preferences;
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_text;
    PillButton *m_answer;
    QAbstractButton *m_notNow;
    QAbstractButton *m_close;
};

} // namespace qb
