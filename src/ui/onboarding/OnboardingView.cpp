/*
 * Draws the first run from its model and sends the user's presses back to it. A change in the
 * model arrives as changed and runs refresh, which compares builtKey with the key of the content
 * on screen and calls buildStep only when the two differ. After that it brings Back, Continue, the
 * Return keys and the dots up to date. Buttons, tick boxes and survey callbacks act on the model,
 * and the step on screen follows from the next changed. The account sheet is the exception: the
 * view opens it and ignores Return until it closes.
 */
#include "ui/onboarding/OnboardingView.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/onboarding/OnboardingLook.h"
#include "ui/onboarding/SurveyViews.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace qb {

namespace {

using K = OnboardingStep::Kind;
using OnboardingLook::Text;

// A dot per step, the current one white.
class StepDots : public QWidget {
public:
    StepDots(int count, QWidget *parent) : QWidget(parent), m_count(count)
    {
        // Dots are 7 wide with gaps of 8, which gives the pitch of 15 used in paintEvent. Five
        // steps take 5 * 7 + 4 * 8 = 67, and the last dot runs from 60 to 67.
        setFixedSize(count * 7 + (count - 1) * 8, 7);
        m_slide.setDuration(150);
        m_slide.setEasingCurve(QEasingCurve::InOutQuad);
        // The animation only produces numbers, so each new value has to ask for a repaint.
        connect(&m_slide, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    // refresh calls this whatever changed in the model, so an unchanged index returns early and
    // leaves a running slide alone. A new index slides from the previous target. While the dots
    // are hidden nothing is animated, and paintEvent goes straight to m_to.
    void setIndex(int index)
    {
        if (index == m_to)
            return;
        m_slide.stop();
        m_slide.setStartValue(qreal(m_to));
        m_slide.setEndValue(qreal(index));
        m_to = index;
        if (isVisible())
            m_slide.start();
        update();
    }
    // Faded dots paint nothing, but the widget stays visible and keeps its place in the column, so
    // the layout does not shift.
    void setFaded(bool faded)
    {
        m_faded = faded;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_faded)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const qreal at = m_slide.state() == QAbstractAnimation::Running ? m_slide.currentValue().toReal() : m_to;
        for (int i = 0; i < m_count; ++i) {
            // Light is shared out by distance from the current position. At 1.25, dot 1 gets 0.75
            // and an alpha of 0.805, dot 2 gets 0.25 and an alpha of 0.415, and the others stay at
            // 0.22.
            const qreal lit = std::max<qreal>(0, 1 - std::abs(at - i));
            QColor c(Qt::white);
            c.setAlphaF(0.22 + 0.78 * lit);
            p.setBrush(c);
            p.drawEllipse(QRectF(i * 15, 0, 7, 7));
        }
    }

private:
    int m_count;
    int m_to = 0;
    bool m_faded = false;
    QVariantAnimation m_slide;
};

// A tick box drawn for the dark ground: an outlined square, filled with the
// accent and ticked when on; the words in white at 62 %.
class ChoiceToggle : public QCheckBox {
public:
    ChoiceToggle(const QString &text, QWidget *parent) : QCheckBox(text, parent)
    {
        setCursor(Qt::PointingHandCursor);
        followTextScale(this);
        followPaletteChoices(this);
    }
    // Has to agree with paintEvent: the box, a gap of 8, then the words in the same font. If
    // scaled(16) is 16 and the words measure 100, the width is 16 + 8 + 100 + 2 = 126. Rounding up
    // keeps the words from being cut at fractional scales.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(kitFont(13));
        return {int(std::ceil(scaled(16))) + 8 + fm.horizontalAdvance(text()) + 2, std::max(fm.height(), int(scaled(16))) + 4};
    }

protected:
    // The style's own hit area belongs to a box this class does not draw, so the whole widget
    // takes the click, words included.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal side = scaled(16);
        // The half pixel puts the 1 px outline on whole pixels. With a side of 16 the box runs
        // from 0.5 to 15.5 across.
        const QRectF box(0.5, (height() - side) / 2.0 + 0.5, side - 1, side - 1);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(ChoiceColors::accentColor());
            p.drawRoundedRect(box, 4, 4);
            const qreal tick = side * 0.8;
            IconSet::paint(p, QRectF(box.center().x() - tick / 2, box.center().y() - tick / 2, tick, tick), HugeIcon::tick,
                           Qt::white);
        } else {
            p.setPen(QPen(QColor(255, 255, 255, 110), 1));
            p.setBrush(QColor(255, 255, 255, 14));
            p.drawRoundedRect(box, 4, 4);
        }
        p.setFont(kitFont(13));
        QColor ink(Qt::white);
        ink.setAlphaF(isDown() ? 0.85 : 0.62);
        p.setPen(ink);
        p.drawText(QRectF(side + 8, 0, width() - side - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// The tick is set before the caller connects toggled, so showing the model's value does not call
// back into the model.
QCheckBox *choiceBox(const QString &text, bool on, QWidget *parent)
{
    auto *box = new ChoiceToggle(text, parent);
    box->setChecked(on);
    return box;
}

} // namespace

OnboardingView::OnboardingView(OnboardingModel *model, Environment environment, QWidget *parent)
    : QWidget(parent), m_model(model), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("onboarding"));
    OnboardingLook::makeDark(this);
    setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    // This stretch and the one after the column share the spare height, which keeps the column
    // centred.
    outer->addStretch(1);
    m_column = new QWidget(this);
    m_column->setFixedWidth(520);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new AppIconView(92, m_column), 0, Qt::AlignHCenter);
    column->addSpacing(30);
    m_area = new QWidget(m_column);
    m_area->setObjectName(QStringLiteral("stepArea"));
    // Keeps the navigation bar in one place across short steps; only content taller than 230
    // pushes it down.
    m_area->setMinimumHeight(230);
    m_areaLayout = new QVBoxLayout(m_area);
    m_areaLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_area);

    m_nav = new QWidget(m_column);
    auto *nav = new QHBoxLayout(m_nav);
    nav->setContentsMargins(0, 6, 0, 0);
    nav->setSpacing(18);
    nav->addStretch(1);
    m_back = OnboardingLook::plainButton(tr("Back"), 13, 0.62, m_nav);
    m_back->setObjectName(QStringLiteral("onboardingBack"));
    m_continue = OnboardingLook::primaryButton(tr("Continue"), m_nav);
    m_continue->setObjectName(QStringLiteral("onboardingContinue"));
    m_continue->setAutoDefault(false);
    nav->addWidget(m_back);
    nav->addWidget(m_continue);
    nav->addStretch(1);
    column->addWidget(m_nav);
    column->addSpacing(30);
    // An empty list still gets one dot, since a count of 0 would make the width 0 - 8 = -8. With
    // fewer than two steps the row is hidden anyway.
    m_dots = new StepDots(int(std::max<qsizetype>(model->steps().size(), 1)), m_column);
    m_dots->setVisible(model->steps().size() >= 2);
    column->addWidget(m_dots, 0, Qt::AlignHCenter);
    outer->addWidget(m_column, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    connect(m_back, &QAbstractButton::clicked, model, &OnboardingModel::goBack);
    connect(m_continue, &QAbstractButton::clicked, model, &OnboardingModel::goOn);
    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *press = new QShortcut(QKeySequence(key), this);
        // The shortcut fires only while the focus is in this view or one of its children, not
        // elsewhere in the window.
        press->setContext(Qt::WidgetWithChildrenShortcut);
        connect(press, &QShortcut::activated, this, [this] {
            // Return meant for the account sheet, before it took the keyboard,
            // must not move the first run on underneath it.
            if (m_addingAccount)
                return;
            // The shortcut goes past the button, so it has to check for itself that Continue is
            // shown and enabled.
            if (m_model && m_model->showsNavigation() && m_continue->isEnabled())
                m_model->goOn();
        });
        m_returnKeys.append(press);
    }
    connect(model, &OnboardingModel::changed, this, &OnboardingView::refresh);
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, [this] {
        // The text scale is not part of builtKey, so the stored key is cleared to force the step
        // to be built again at the new size.
        m_built.clear();
        refresh();
    });
    // Builds the first step. It has to come last, because refresh uses the buttons, the dots and
    // the shortcuts made above.
    refresh();
}

OnboardingView::~OnboardingView()
{
    // A view destroyed while shown gets no call to its own hideEvent, since that override is gone
    // once QWidget's destructor runs. The leave is reported here instead, so an enter is not left
    // without one.
    if (m_entered && m_env.leaveScreen)
        m_env.leaveScreen(QStringLiteral("onboarding"));
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_entered && m_env.enterScreen)
        m_env.enterScreen(QStringLiteral("onboarding"));
    // Set even when there is no enterScreen hook. It pairs the reports: a second show without a
    // hide between them reports nothing.
    m_entered = true;
}

void OnboardingView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_entered && m_env.leaveScreen)
        m_env.leaveScreen(QStringLiteral("onboarding"));
    m_entered = false;
}

void OnboardingView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), OnboardingLook::ground());
}

// Names everything that decides what buildStep puts on screen, so a new condition there needs a
// part here or the step goes stale. Survey answers and the finish step's ticks are left out on
// purpose: their widgets already show them, and a rebuild would replace a widget in use. Needs a
// live model, which refresh checks first.
QString OnboardingView::builtKey() const
{
    const OnboardingModel &m = *m_model;
    QString key = QString::number(m.index()) + QLatin1Char('/') + m.step().id();
    switch (m.step().kind) {
    case K::survey: key += m.asksUsage() ? QStringLiteral("/usage") : QStringLiteral("/questions"); break;
    // A status not read yet and a status of unknown give the same number; the trailing "s" tells
    // them apart.
    case K::permission: key += QLatin1Char('/') + QString::number(int(m.permissionStatus().value_or(PermissionStatus::unknown))) +
                               (m.permissionStatus() ? QStringLiteral("s") : QString()); break;
    case K::tryIt: {
        const auto accounts = m.accounts();
        // Only the number of accounts and the first one's name and address appear in the step, so
        // an edit to the second account rebuilds nothing.
        key += QLatin1Char('/') + QString::number(accounts.size());
        if (!accounts.isEmpty())
            key += QLatin1Char('/') + accounts.first().name + accounts.first().address;
        break;
    }
    case K::finish: key += m.isDefaultMailApp() ? QStringLiteral("/default") : QStringLiteral("/not"); break;
    case K::welcome: break;
    }
    return key;
}

void OnboardingView::refresh()
{
    if (!m_model)
        return;
    const QString key = builtKey();
    if (key != m_built) {
        // Recorded even though the bar and dots below are updated on every call; only the step's
        // content depends on the key.
        m_built = key;
        buildStep();
    }
    const bool nav = m_model->showsNavigation();
    m_nav->setVisible(nav);
    // The survey's own Return key then, not two that cancel each other.
    for (QShortcut *key : std::as_const(m_returnKeys))
        key->setEnabled(nav);
    m_back->setVisible(m_model->canGoBack());
    m_continue->setText(m_model->continueTitle());
    // The title's length can change, so the layout is told to ask for the button's size again.
    m_continue->updateGeometry();
    m_continue->setEnabled(m_model->continueEnabled());
    // m_dots is declared as a plain QWidget because StepDots exists only in this source file. The
    // constructor stores nothing else in it, which makes the cast valid.
    auto *dots = static_cast<StepDots *>(m_dots);
    dots->setIndex(m_model->index());
    dots->setFaded(!nav);
}

void OnboardingView::buildStep()
{
    // A rebuild can start inside a click on a button in the old content, as with Allow, so that
    // content must outlive the call. It is hidden at once and deleted when control returns to the
    // event loop.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // Both point into the content being discarded. They stay null unless the survey step sets one
    // of them, and the accessors return them as they are.
    m_stepper = nullptr;
    m_tiles = nullptr;
    m_content = new QWidget(m_area);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    OnboardingModel &m = *m_model;
    const OnboardingStep step = m.step();
    const QString app = m_env.appName;
    switch (step.kind) {
    case K::welcome:
        stack->addWidget(OnboardingLook::label(tr("Welcome to %1").arg(app), Text::title, m_content));
        stack->addWidget(OnboardingLook::label(welcomeTagline(), Text::body, m_content));
        break;
    case K::permission: {
        // Relies on permission steps being made with OnboardingStep::permission; one made with
        // OnboardingStep::of holds no request to read.
        const PermissionRequest &r = *step.request;
        stack->addWidget(OnboardingLook::label(r.kind.title(), Text::title, m_content));
        stack->addWidget(OnboardingLook::label(r.reason, Text::body, m_content));
        stack->addSpacing(4);
        // A status not read yet compares unequal to granted, so Allow is offered until the answer
        // is known.
        if (m.permissionStatus() == PermissionStatus::granted) {
            stack->addWidget(OnboardingLook::checkLabel(tr("Allowed"), m_content), 0, Qt::AlignHCenter);
        } else {
            auto *row = new QHBoxLayout;
            row->setSpacing(14);
            row->addStretch(1);
            auto *allow = OnboardingLook::secondaryButton(tr("Allow…"), m_content);
            allow->setObjectName(QStringLiteral("allowPermission"));
            allow->setAutoDefault(false);
            connect(allow, &QAbstractButton::clicked, &m, &OnboardingModel::allow);
            row->addWidget(allow);
            // Only where the desktop has a page for it.
            if (r.kind.settingsURL()) {
                auto *settings = OnboardingLook::plainButton(tr("Open the Desktop's Settings"), 12, 0.62, m_content);
                // The kind is captured by value because r refers to the local step, which is gone
                // by the time the button is clicked.
                connect(settings, &QAbstractButton::clicked, this, [kind = r.kind] { kind.openSettings(); });
                row->addWidget(settings);
            }
            row->addStretch(1);
            stack->addLayout(row);
        }
        // Once allowed, there is nothing left to allow later.
        if (m.permissionStatus() != PermissionStatus::granted)
            stack->addWidget(OnboardingLook::label(r.isRequired ? tr("Required to continue.")
                                                                : tr("Optional. You can allow this later in the desktop's settings."),
                                                   Text::note, m_content));
        break;
    }
    case K::tryIt: {
        const auto accounts = m.accounts();
        const qsizetype n = accounts.size();
        stack->addWidget(OnboardingLook::label(n == 0 ? tr("Add Your First Account") : tr("Your First Account Is In"),
                                               Text::title, m_content));
        stack->addWidget(
            OnboardingLook::label(n > 0 ? tr("More accounts can be added any time from the sidebar.")
                                  : m_env.signsInWithMicrosoft
                                      ? tr("Sign in with your address and an app password, or with Microsoft for Outlook. "
                                           "New mail shows up as a notification, even with the window closed. The rest "
                                           "of your accounts can be added later from the sidebar.")
                                      : tr("Sign in with your address and an app password. New mail shows up as a "
                                           "notification, even with the window closed. The rest of your accounts can be "
                                           "added later from the sidebar."),
                                  Text::body, m_content));
        if (n >= 1) {
            const MailAccount &first = accounts.first();
            stack->addWidget(OnboardingLook::checkLabel(first.name + QStringLiteral(" \u00B7 ") + first.address, m_content), 0,
                             Qt::AlignHCenter);
            // One account adds no line, two read "and one more", and four read "and 3 more", the
            // first being named above.
            if (n == 2)
                stack->addWidget(OnboardingLook::label(tr("and one more", "Under the first account added: one other account"),
                                                       Text::note, m_content));
            else if (n >= 3)
                stack->addWidget(OnboardingLook::label(tr("and %1 more", "Under the first account added: how many other accounts")
                                                           .arg(n - 1),
                                                       Text::note, m_content));
        }
        stack->addSpacing(2);
        auto *add = OnboardingLook::secondaryButton(n == 0 ? tr("Add Account…") : tr("Add Another Account…"), m_content);
        add->setObjectName(QStringLiteral("addAccount"));
        add->setAutoDefault(false);
        // Goes to the view rather than the model, because the sheet needs a window to sit over.
        connect(add, &QAbstractButton::clicked, this, &OnboardingView::addAccount);
        stack->addWidget(add, 0, Qt::AlignHCenter);
        break;
    }
    case K::survey:
        // The survey step has two faces at one index. When asksUsage changes, builtKey goes from
        // "/questions" to "/usage" and this step is built again.
        if (!m.asksUsage()) {
            QPointer<OnboardingModel> model(&m);
            // The stepper gets the address of the model's own answers, so what it stores there
            // outlasts a rebuild, for instance after a change of text size. Going back is called
            // directly, which works because the old content is deleted later and not during the
            // callback.
            m_stepper = new SurveyStepper(&m.surveyAnswers(), 270, [model] {
                if (model)
                    model->surveyBack();
            }, [model] {
                // After the click that ended the survey has been handled.
                QMetaObject::invokeMethod(model, [model] {
                    if (model)
                        model->surveyDone();
                }, Qt::QueuedConnection);
            }, m_content);
            stack->addWidget(m_stepper);
        } else {
            QPointer<OnboardingModel> model(&m);
            // The choice is queued like the end of the survey, so the tiles finish handling their
            // click before the model moves on.
            m_tiles = new UsageDataTiles([model](bool shares) {
                QMetaObject::invokeMethod(model, [model, shares] {
                    if (model)
                        model->usageChosen(shares);
                }, Qt::QueuedConnection);
            }, m_content);
            stack->addWidget(m_tiles);
        }
        break;
    case K::finish: {
        stack->addWidget(OnboardingLook::label(tr("You're All Set"), Text::title, m_content));
        stack->addWidget(OnboardingLook::label(tr("%1 is ready to go.").arg(app), Text::body, m_content));
        auto *choices = new QWidget(m_content);
        auto *list = new QVBoxLayout(choices);
        list->setContentsMargins(0, 6, 0, 0);
        list->setSpacing(8);
        auto *login = choiceBox(tr("Launch %1 at login").arg(app), m.launchesAtLogin(), choices);
        login->setObjectName(QStringLiteral("launchAtLogin"));
        connect(login, &QCheckBox::toggled, &m, &OnboardingModel::setLaunchesAtLogin);
        list->addWidget(login);
        auto *smart = choiceBox(tr("Sort my inbox with Smart Inbox"), m.usesSmartInbox(), choices);
        smart->setObjectName(QStringLiteral("useSmartInbox"));
        connect(smart, &QCheckBox::toggled, &m, &OnboardingModel::setUsesSmartInbox);
        list->addWidget(smart);
        // The offer is made only while another program is the default; otherwise the line below
        // the boxes states it instead.
        if (!m.isDefaultMailApp()) {
            auto *mailApp = choiceBox(tr("Make %1 the default mail app").arg(app), m.makesDefaultMailApp(), choices);
            mailApp->setObjectName(QStringLiteral("makeDefaultMailApp"));
            connect(mailApp, &QCheckBox::toggled, &m, &OnboardingModel::setMakesDefaultMailApp);
            list->addWidget(mailApp);
        }
        stack->addWidget(choices, 0, Qt::AlignHCenter);
        if (m.isDefaultMailApp()) {
            stack->addSpacing(8);
            stack->addWidget(OnboardingLook::checkLabel(tr("%1 is your default mail app").arg(app), m_content), 0,
                             Qt::AlignHCenter);
        }
        break;
    }
    }
    stack->addStretch(1);
    m_areaLayout->addWidget(m_content);
    // A child created under a visible parent starts out hidden, so it has to be shown.
    m_content->show();
}

void OnboardingView::addAccount()
{
    if (m_addingAccount || !m_env.addAccount)
        return;
    // Set before the sheet is opened, so a hook that calls closed straight away still leaves the
    // flag false.
    m_addingAccount = true;
    // The sheet may close after the view has been destroyed, so the callback checks a guarded
    // pointer.
    QPointer<OnboardingView> self(this);
    m_env.addAccount(window(), [self] {
        if (!self)
            return;
        // Return works again before the model is told. The sheet may have closed with nothing
        // added; then the key is unchanged and the step stays as it is.
        self->m_addingAccount = false;
        if (self->m_model)
            self->m_model->accountsChanged();
    });
}

} // namespace qb
