/*
 * Decides when the survey invitation is due and draws the card that offers it. The functions in
 * UserSurvey keep their whole state in the preferences, so an answer to the card lasts beyond the
 * widget. The card's "Not Now" and close buttons write there through these functions, while
 * "Answer" only calls the function it was given. Fonts, colours and the icon are set in restyle(),
 * which runs at the end of construction and after palette changes.
 */
#include "ui/list/SurveyCard.h"

#include "settings/PreferencesStore.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/list/ListHeaderPieces.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace qb {

namespace UserSurvey {

bool isDue(const PreferencesStore &preferences, Date now)
{
    // Either one settles it for good, whatever the dates below say.
    if (preferences.surveyDone() || preferences.surveyNotNowCount() >= 2)
        return false;
    // Without a start date the survey is never due. Both dates are inclusive: it is due from the
    // very moment each one names.
    const auto from = preferences.surveyEligibleFrom();
    if (!from || now < *from)
        return false;
    const auto until = preferences.surveyNotNowUntil();
    return !until || now >= *until;
}

void notNow(PreferencesStore &preferences, Date now)
{
    // The first call makes the count 1 and sets a pause of 604800 seconds, 7 days. The second
    // makes it 2, after which isDue() refuses before it looks at the pause.
    preferences.setSurveyNotNowCount(preferences.surveyNotNowCount() + 1);
    preferences.setSurveyNotNowUntil(now.addingSeconds(notNowSeconds));
}

void dontAskAgain(PreferencesStore &preferences)
{
    preferences.setSurveyDone(true);
}

} // namespace UserSurvey

SurveyCard::SurveyCard(PreferencesStore *preferences, std::function<void()> answer, QWidget *parent)
    : QWidget(parent), m_preferences(preferences)
{
    followTextScale(this);
    followPaletteChoices(this);
    // The card's own padding inside, 12 at the sides and 8 below outside.
    auto *column = new QVBoxLayout(this);
    // Has to match the insets in paintEvent(): the 12 at the sides and the 8 below lie outside the
    // painted card, and the 14 is padding within it.
    column->setContentsMargins(12 + 14, 14, 12 + 14, 8 + 14);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    m_symbol = new QLabel(this);
    m_symbol->setTextFormat(Qt::PlainText);
    head->addWidget(m_symbol);
    m_title = new QLabel(tr("Who uses Quillbox?"), this);
    m_title->setTextFormat(Qt::PlainText);
    head->addWidget(m_title);
    head->addStretch(1);
    m_close = new PlainIconButton(QStringLiteral("cancel-01"), 12, 20, Palette::tertiaryText, this);
    m_close->setAccessibleName(tr("Don't Ask Again"));
    quickTip(m_close, tr("Don't Ask Again"));
    head->addWidget(m_close);
    column->addLayout(head);
    m_text = new QLabel(tr("Five quick taps, every one optional, help us build it for people like you."), this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    column->addWidget(m_text);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(12);
    m_answer = new PillButton(tr("Answer"), this, true, ControlSize::small);
    buttons->addWidget(m_answer);
    m_notNow = new PlainTextButton(tr("Not Now"), 12, Palette::secondaryText, this);
    buttons->addWidget(m_notNow);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // An empty function is allowed and makes the button do nothing. The card itself stores nothing
    // for this choice.
    connect(m_answer, &QAbstractButton::clicked, this, [answer = std::move(answer)] {
        if (answer)
            answer();
    });
    // The preferences are held by plain pointer, so they have to outlive the card; the check
    // covers only a null one.
    connect(m_notNow, &QAbstractButton::clicked, this, [this] {
        if (m_preferences)
            UserSurvey::notNow(*m_preferences, Date::now());
    });
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_preferences)
            UserSurvey::dontAskAgain(*m_preferences);
    });
    // Needs all the labels to exist, hence the last step.
    restyle();
}

QAbstractButton *SurveyCard::answerButton() const
{
    return m_answer;
}

void SurveyCard::restyle()
{
    const QColor accent = ChoiceColors::accentColor();
    const qreal side = scaled(14);
    // The pixmap has its colour and size baked in, so it has to be made anew when either changes;
    // the pixel ratio keeps it sharp on dense screens.
    m_symbol->setPixmap(IconSet::pixmap(QStringLiteral("user-group"), QSizeF(side, side), accent, devicePixelRatioF()));
    m_title->setFont(kitFont(12, QFont::DemiBold));
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, accent);
    m_title->setPalette(tp);
    m_text->setFont(kitFont(12));
    QPalette xp = m_text->palette();
    xp.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
    m_text->setPalette(xp);
}

void SurveyCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // restyle() sets the palettes of the child labels and not the card's own, so it does not bring
    // this event back here.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void SurveyCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = ChoiceColors::accentColor();
    fill.setAlphaF(0.07);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // Fills the widget less its outer margins; the top edge has none.
    p.drawRoundedRect(QRectF(rect()).adjusted(12, 0, -12, -8), 14, 14);
}

} // namespace qb
