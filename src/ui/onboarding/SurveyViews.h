#pragma once

#include "ui/onboarding/SurveySending.h"
#include "ui/onboarding/UserSurvey.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace qb {

class PillButton;
class SurveyPill;

// The five questions one page at a time: progress dots, the question, its
// pills, a field for the person's own words when "Other" is chosen, and
// Back, Skip and Continue (Done on the last). It reads and changes the
// host's answers; `done` runs when the last question is left.
class SurveyStepper : public QWidget {
    Q_OBJECT
public:
    SurveyStepper(UserSurvey::Answers *answers, std::optional<int> questionHeight, std::function<void()> backFromFirst,
                  std::function<void()> done, QWidget *parent = nullptr);

    int index() const { return m_index; }
    UserSurvey::Question question() const { return UserSurvey::Question(m_index); }
    void goBack();
    void skip();
    void advance();

    QAbstractButton *backButton() const { return m_back; }
    QAbstractButton *skipButton() const { return m_skip; }
    PillButton *mainButton() const { return m_main; }
    QLineEdit *ownWordsField() const { return m_ownWords; }
    QList<SurveyPill *> pills() const { return m_pills; }

signals:
    void answersChanged();

private:
    void rebuild();
    void toggle(const QString &id);

    UserSurvey::Answers *m_answers;
    std::optional<int> m_questionHeight;
    std::function<void()> m_backFromFirst;
    std::function<void()> m_done;
    int m_index = 0;
    QWidget *m_page = nullptr;
    QVBoxLayout *m_area = nullptr;
    QList<SurveyPill *> m_pills;
    QLineEdit *m_ownWords = nullptr;
    QAbstractButton *m_back = nullptr;
    QAbstractButton *m_skip = nullptr;
    PillButton *m_main = nullptr;
};

// The thank-you page after the survey in the survey sheet.
class SurveyThanks : public QWidget {
    Q_OBJECT
public:
    explicit SurveyThanks(std::function<void()> close, QWidget *parent = nullptr);
    PillButton *closeButton() const { return m_close; }

private:
    PillButton *m_close;
};

// The usage-data question: two pills that choose.
class UsageDataTiles : public QWidget {
    Q_OBJECT
public:
    explicit UsageDataTiles(std::function<void(bool shares)> choose, QWidget *parent = nullptr);
    SurveyPill *shareButton() const { return m_share; }
    SurveyPill *dontShareButton() const { return m_dontShare; }

private:
    SurveyPill *m_share;
    SurveyPill *m_dontShare;
};

// The survey offered to people who already use the application: the
// questions, then (if never asked) the usage-data choice, then thanks.
class SurveyModal : public QDialog {
    Q_OBJECT
public:
    enum class Stage { questions, usage, thanks };

    SurveyModal(SurveyContext context, QWidget *parent = nullptr);
    Stage stage() const { return m_stage; }
    const UserSurvey::Answers &answers() const { return m_answers; }
    SurveyStepper *stepper() const { return m_stepper; }
    UsageDataTiles *tiles() const { return m_tiles; }
    SurveyThanks *thanks() const { return m_thanks; }
    QAbstractButton *closeButton() const { return m_close; }

    // Opens the sheet over `parent`; it deletes itself when closed.
    static SurveyModal *present(SurveyContext context, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showStage(Stage stage);

    SurveyContext m_context;
    UserSurvey::Answers m_answers;
    Stage m_stage = Stage::questions;
    QVBoxLayout *m_content = nullptr;
    QWidget *m_current = nullptr;
    SurveyStepper *m_stepper = nullptr;
    UsageDataTiles *m_tiles = nullptr;
    SurveyThanks *m_thanks = nullptr;
    QAbstractButton *m_close = nullptr;
};

} // namespace qb
