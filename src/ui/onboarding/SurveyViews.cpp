/*
 * Draws the survey and moves the person through it. SurveyStepper holds only the index of the
 * current question; the answers belong to its host, and each change to a choice or to the index
 * builds the page anew from them. SurveyModal hosts the stepper, then the usage-data tiles if that
 * choice was never made, then the thanks, with one of the three alive as the current stage. The
 * pages report back through callbacks, and the modal queues its stage changes so that a page isn't
 * replaced while its own click is still being handled.
 */
#include "ui/onboarding/SurveyViews.h"

#include "settings/PreferencesStore.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/onboarding/OnboardingLook.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace qb {

namespace {

using OnboardingLook::Text;
using Q = UserSurvey::Question;

// Five capsules, lit up to the current question.
class ProgressDots : public QWidget {
public:
    ProgressDots(int index, QWidget *parent) : QWidget(parent), m_index(index)
    {
        // Five capsules of 26 with four gaps of 4 make 146 wide. The step of 30 in paintEvent() is
        // the same 26 + 4, so the last capsule runs from 120 to 146; these numbers must change
        // together with the question count.
        setFixedSize(5 * 26 + 4 * 4, 4);
        setAccessibleName(tr("Question %1 of %2").arg(index + 1).arg(UserSurvey::questionCount));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < UserSurvey::questionCount; ++i) {
            QColor c(Qt::white);
            // With index 2 the capsules 0 to 2 stay fully white and 3 and 4 are dimmed.
            if (i > m_index)
                c.setAlphaF(0.18);
            p.setBrush(c);
            p.drawRoundedRect(QRectF(i * 30, 0, 26, 4), 2, 2);
        }
    }

private:
    int m_index;
};

// A round icon button in white at 55%.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(26, 26);
        setAccessibleName(tr("Close"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The icon follows the text size while the button stays at 26, and the halved difference
        // keeps it centred.
        const qreal side = scaled(13);
        QColor ink(Qt::white);
        ink.setAlphaF(isDown() ? 0.8 : 0.55);
        IconSet::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), IconSet::named("cancel-01"), ink);
    }
};

// The accent circle with the tick of the thank-you page.
class TickCircle : public QWidget {
public:
    explicit TickCircle(QWidget *parent) : QWidget(parent) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ChoiceColors::accentColor());
        p.drawEllipse(QRectF(rect()));
        const qreal side = scaled(26);
        IconSet::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), HugeIcon::tick, Qt::white);
    }
};

// The buttons here never take Return for themselves: one shortcut presses
// the page's main button.
void noAutoDefault(PillButton *button)
{
    // Both flags are cleared because a QDialog may otherwise press such a button on Return by
    // itself, next to the shortcut.
    button->setAutoDefault(false);
    button->setDefault(false);
}

} // namespace

// ---- SurveyStepper ----

SurveyStepper::SurveyStepper(UserSurvey::Answers *answers, std::optional<int> questionHeight,
                             std::function<void()> backFromFirst, std::function<void()> done, QWidget *parent)
    : QWidget(parent), m_answers(answers), m_questionHeight(questionHeight), m_backFromFirst(std::move(backFromFirst)),
      m_done(std::move(done))
{
    // The answers are borrowed, not owned, and must outlive the stepper. The row of buttons is
    // made once and stays; only the page inside m_area is replaced.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *area = new QWidget(this);
    // With a height given, the question area gets that minimum, so shorter pages don't pull the
    // buttons up. Without one, the area takes the spare height through its stretch of 1.
    if (m_questionHeight)
        area->setMinimumHeight(*m_questionHeight);
    m_area = new QVBoxLayout(area);
    m_area->setContentsMargins(0, 0, 0, 0);
    m_area->setSpacing(0);
    column->addWidget(area, m_questionHeight ? 0 : 1);
    column->addSpacing(20);
    auto *nav = new QHBoxLayout;
    nav->setSpacing(22);
    nav->addStretch(1);
    m_back = OnboardingLook::plainButton(tr("Back"), 13, 0.55, this);
    m_back->setObjectName(QStringLiteral("surveyBack"));
    m_skip = OnboardingLook::plainButton(tr("Skip"), 13, 0.55, this);
    m_skip->setObjectName(QStringLiteral("surveySkip"));
    m_main = OnboardingLook::primaryButton(tr("Continue"), this);
    m_main->setObjectName(QStringLiteral("surveyContinue"));
    noAutoDefault(m_main);
    nav->addWidget(m_back);
    nav->addWidget(m_skip);
    nav->addWidget(m_main);
    nav->addStretch(1);
    column->addLayout(nav);
    connect(m_back, &QAbstractButton::clicked, this, &SurveyStepper::goBack);
    connect(m_skip, &QAbstractButton::clicked, this, &SurveyStepper::skip);
    connect(m_main, &QAbstractButton::clicked, this, &SurveyStepper::advance);
    // Return and Enter on the number pad are different keys in Qt, so each gets its own shortcut.
    // The context limits them to times when the focus is in the stepper or one of its children.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *press = new QShortcut(QKeySequence(key), this);
        press->setContext(Qt::WidgetWithChildrenShortcut);
        connect(press, &QShortcut::activated, this, [this] {
            if (m_main->isEnabled())
                advance();
        });
    }
    // Fonts and icons are sized when a page is built, so a new text scale needs a new page.
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, &SurveyStepper::rebuild);
    // Must come after the buttons are made, since rebuild() sets their text, visibility and
    // enabled state.
    rebuild();
}

// Replaces the whole page with one built from the current index and answers. The pills and the
// text field are new objects after each call, so pointers taken earlier from pills() or
// ownWordsField() must not be used again.
void SurveyStepper::rebuild()
{
    if (m_page) {
        // The call may come from a click on a pill of this very page, so the page is deleted
        // later, once the event loop runs again. Hiding it first takes it out of sight and out of
        // the layout at once.
        m_page->hide();
        m_page->deleteLater();
    }
    m_pills.clear();
    m_page = new QWidget(m_area->parentWidget());
    auto *page = new QVBoxLayout(m_page);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new ProgressDots(m_index, m_page), 0, Qt::AlignHCenter);
    page->addSpacing(18);
    auto *prompt = OnboardingLook::label(UserSurvey::prompt(question()), Text::prompt, m_page);
    prompt->setObjectName(QStringLiteral("surveyPrompt"));
    page->addWidget(prompt);
    if (question() == Q::reasons) {
        page->addSpacing(8);
        page->addWidget(OnboardingLook::label(tr("Pick up to two."), Text::caption, m_page));
    }
    page->addSpacing(26);
    auto *pillBox = new QWidget(m_page);
    auto *flow = new CenteredFlow(pillBox, 8, 8);
    for (const auto &choice : UserSurvey::choices(question())) {
        auto *pill = new SurveyPill(choice.title, choice.icon, m_answers->isSelected(choice.id, question()), pillBox);
        pill->setObjectName(QStringLiteral("pill-") + choice.id);
        // The id is captured by value, as the choice it comes from is gone when the loop moves on.
        connect(pill, &QAbstractButton::clicked, this, [this, id = choice.id] { toggle(id); });
        flow->addWidget(pill);
        m_pills.append(pill);
    }
    // Lets the page's layout ask the box for a height that fits its width, which matters once the
    // pills take more than one row.
    QSizePolicy flowPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    flowPolicy.setHeightForWidth(true);
    pillBox->setSizePolicy(flowPolicy);
    page->addWidget(pillBox);
    // Cleared for each page, so that a question without a field leaves no pointer to the field of
    // the old page.
    m_ownWords = nullptr;
    if (const auto field = m_answers->otherField(question())) {
        page->addSpacing(14);
        m_ownWords = new QLineEdit(m_page);
        m_ownWords->setObjectName(QStringLiteral("ownWords"));
        m_ownWords->setPlaceholderText(tr("In your own words"));
        m_ownWords->setMaximumWidth(280);
        m_ownWords->setMinimumWidth(280);
        m_ownWords->setFont(kitFont(13));
        m_ownWords->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,0.08); color: white;"
                                                 " border: 1px solid rgba(255,255,255,0.18); border-radius: 7px;"
                                                 " padding: 5px 8px; selection-background-color: rgba(255,255,255,0.3); }"
                                                 "QLineEdit:focus { border-color: rgba(255,255,255,0.45); }"));
        m_ownWords->setText(m_answers->otherText(*field));
        // textEdited fires for the person's typing and not for setText(), so writing the kept text
        // back doesn't call this again. The two differ when setOtherText() has cut the text at its
        // limit; the field then drops what went over.
        connect(m_ownWords, &QLineEdit::textEdited, this, [this, field = *field](const QString &text) {
            m_answers->setOtherText(field, text);
            const QString kept = m_answers->otherText(field);
            if (kept != text && m_ownWords)
                m_ownWords->setText(kept);
            emit answersChanged();
        });
        connect(m_ownWords, &QLineEdit::returnPressed, this, [this] {
            if (m_main->isEnabled())
                advance();
        });
        page->addWidget(m_ownWords, 0, Qt::AlignHCenter);
    }
    // Takes up the spare height below, so the content stays at the top of the area.
    page->addStretch(1);
    m_area->addWidget(m_page);
    m_page->show();

    // On the first question Back shows only if the host gave a way out of the survey.
    m_back->setVisible(m_index > 0 || bool(m_backFromFirst));
    // With five questions, index 4 is the last and shows "Done".
    m_main->setText(m_index == UserSurvey::questionCount - 1 ? tr("Done") : tr("Continue"));
    m_main->updateGeometry();
    // The enabled state is set only here. Typing own words needs no rebuild, because "Other"
    // counts as answered even with an empty field.
    m_main->setEnabled(m_answers->isAnswered(question()));
}

void SurveyStepper::toggle(const QString &id)
{
    // The answers decide what a click means: select, deselect, or push out an older reason. The
    // pills only show the result, so they are rebuilt afterwards.
    m_answers->toggle(id, question());
    emit answersChanged();
    rebuild();
    // The rebuild made a new field without focus, so it is given here and the person can type
    // right after choosing "Other".
    if (m_ownWords)
        m_ownWords->setFocus();
}

void SurveyStepper::goBack()
{
    if (m_index < 1) {
        if (m_backFromFirst)
            m_backFromFirst();
        return;
    }
    --m_index;
    rebuild();
}

void SurveyStepper::skip()
{
    // Must come before the index moves, because question() is worked out from m_index.
    m_answers->clear(question());
    emit answersChanged();
    if (m_index == UserSurvey::questionCount - 1) {
        // Shows the pills cleared before the host is told; m_done comes last, as the host may then
        // put another page in place of this one.
        rebuild();
        if (m_done)
            m_done();
        return;
    }
    ++m_index;
    rebuild();
}

void SurveyStepper::advance()
{
    // Checked here as well as through the button's enabled state, because advance() is public and
    // can be called directly.
    if (!m_answers->isAnswered(question()))
        return;
    if (m_index == UserSurvey::questionCount - 1) {
        if (m_done)
            m_done();
        return;
    }
    ++m_index;
    rebuild();
}

// ---- SurveyThanks ----

SurveyThanks::SurveyThanks(std::function<void()> close, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(0);
    column->addWidget(new TickCircle(this), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(OnboardingLook::label(tr("Thank you!"), Text::prompt, this));
    column->addSpacing(8);
    column->addWidget(OnboardingLook::label(tr("Your answers help us build Quillbox for people like you."), Text::caption, this));
    column->addSpacing(28);
    m_close = OnboardingLook::primaryButton(tr("Close"), this);
    m_close->setObjectName(QStringLiteral("thanksClose"));
    // In a dialog this lets Return press the button; the stepper's shortcuts don't exist on this
    // page.
    m_close->setDefault(true);
    column->addWidget(m_close, 0, Qt::AlignHCenter);
    connect(m_close, &QAbstractButton::clicked, this, [close = std::move(close)] {
        if (close)
            close();
    });
}

// ---- UsageDataTiles ----

UsageDataTiles::UsageDataTiles(std::function<void(bool)> choose, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(OnboardingLook::label(tr("Help improve Quillbox?"), Text::prompt, this));
    column->addSpacing(8);
    column->addWidget(OnboardingLook::label(tr("Counts of the features you use and the errors you meet. Never your mail."),
                                            Text::caption, this));
    column->addSpacing(26);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    m_share = new SurveyPill(tr("Share Usage Data"), HugeIcon::chartHistogram, false, this);
    m_share->setObjectName(QStringLiteral("shareUsageData"));
    m_dontShare = new SurveyPill(tr("Don't Share"), HugeIcon::privacy, false, this);
    m_dontShare->setObjectName(QStringLiteral("dontShareUsageData"));
    row->addWidget(m_share);
    row->addWidget(m_dontShare);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    // Each pill's lambda keeps its own copy of the callback, and an empty one makes the click do
    // nothing.
    connect(m_share, &QAbstractButton::clicked, this, [choose] {
        if (choose)
            choose(true);
    });
    connect(m_dontShare, &QAbstractButton::clicked, this, [choose] {
        if (choose)
            choose(false);
    });
}

// ---- SurveyModal ----

SurveyModal::SurveyModal(SurveyContext context, QWidget *parent) : QDialog(parent), m_context(std::move(context))
{
    setWindowTitle(tr("Who uses Quillbox?"));
    OnboardingLook::makeDark(this);
    setFixedWidth(620);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 12, 32, 30);
    column->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    m_close = new CloseButton(this);
    m_close->setObjectName(QStringLiteral("surveyClose"));
    top->addWidget(m_close);
    column->addLayout(top);
    column->addWidget(new AppIconView(56, this), 0, Qt::AlignHCenter);
    column->addSpacing(26);
    // Stages are swapped inside this inner layout, so the close button and the icon above it stay
    // put.
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_content);
    // Closing never submits: the card stays while it is due.
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    // Needs m_content, so it runs once the frame is complete.
    showStage(Stage::questions);
}

// Removes the page of the old stage and builds the new one. Of m_stepper, m_tiles and m_thanks
// just the one for the current stage is set afterwards; the other two are null.
void SurveyModal::showStage(Stage stage)
{
    m_stage = stage;
    if (m_current) {
        m_current->hide();
        m_current->deleteLater();
    }
    m_stepper = nullptr;
    m_tiles = nullptr;
    m_thanks = nullptr;
    switch (stage) {
    case Stage::questions:
        // The empty callback means there is no Back on the first question. The stepper gets a
        // pointer to m_answers, which lives as long as the modal.
        m_stepper = new SurveyStepper(&m_answers, 270, {}, [this] {
            UserSurvey::submit(m_answers, true, m_context);
            // Any stored choice, yes or no, counts as asked; only an unset one leads to the usage
            // stage. Without preferences the question is shown too.
            const bool asked = m_context.preferences && m_context.preferences->sharesUsageData().has_value();
            // After the current click has been handled.
            QMetaObject::invokeMethod(this, [this, asked] { showStage(asked ? Stage::thanks : Stage::usage); }, Qt::QueuedConnection);
        }, this);
        m_current = m_stepper;
        break;
    case Stage::usage:
        m_tiles = new UsageDataTiles([this](bool shares) {
            UsageData::apply(shares, m_context);
            // Queued for the same reason as above: showStage() gets rid of the tiles whose
            // callback is running now.
            QMetaObject::invokeMethod(this, [this] { showStage(Stage::thanks); }, Qt::QueuedConnection);
        }, this);
        m_current = m_tiles;
        break;
    case Stage::thanks:
        m_thanks = new SurveyThanks([this] { accept(); }, this);
        m_current = m_thanks;
        break;
    }
    m_content->addWidget(m_current);
    m_current->show();
    // The width is fixed at 620, so this fits the height to the new stage.
    adjustSize();
}

void SurveyModal::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), OnboardingLook::ground());
}

SurveyModal *SurveyModal::present(SurveyContext context, QWidget *parent)
{
    // open() returns at once and blocks only the parent window. As the sheet deletes itself on
    // closing, a caller that keeps the returned pointer should hold it in a QPointer.
    auto *sheet = new SurveyModal(std::move(context), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

} // namespace qb
