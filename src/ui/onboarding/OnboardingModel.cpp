/*
 * Walks the user through a list of onboarding steps by index, keeps the choices made on the way
 * and reaches the rest of the program through optional hooks. A change of index runs through
 * setIndex() to stepChanged(), which resets the per-step state, raises m_generation and, on a
 * permission step, starts a polling coroutine that stops once its generation is outdated. The
 * login item, smart inbox and default mail app choices are merely stored until finish() applies
 * them, while survey answers and the usage choice go out at once.
 */
#include "ui/onboarding/OnboardingModel.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/settings/SmartInboxSettings.h"
#include "platform/base/Clocks.h"

#include <QCoreApplication>

namespace qb {

QString OnboardingStep::id() const
{
    switch (kind) {
    // The kind's name keeps several permission steps apart; without a request the id is just the
    // prefix.
    case Kind::permission: return QStringLiteral("permission-") + (request ? request->kind.name() : QString());
    case Kind::welcome: return QStringLiteral("welcome");
    case Kind::tryIt: return QStringLiteral("tryIt");
    case Kind::survey: return QStringLiteral("survey");
    case Kind::finish: return QStringLiteral("finish");
    }
    return {};
}

OnboardingModel::OnboardingModel(QList<OnboardingStep> steps, PreferencesStore *preferences, Hooks hooks, QObject *parent)
    : QObject(parent), m_steps(std::move(steps)), m_preferences(preferences), m_hooks(std::move(hooks))
{
    m_started = m_hooks.now ? m_hooks.now() : QDateTime::currentDateTime();
    stepChanged();
}

OnboardingModel::~OnboardingModel()
{
    ++m_generation;
}

// Permissions go between the welcome and the trial, in the order given: two of them make six
// steps.
QList<OnboardingStep> OnboardingModel::stepsFor(const QList<PermissionRequest> &permissions)
{
    QList<OnboardingStep> steps{OnboardingStep::of(OnboardingStep::Kind::welcome)};
    for (const auto &r : permissions)
        steps.append(OnboardingStep::permission(r));
    steps << OnboardingStep::of(OnboardingStep::Kind::tryIt) << OnboardingStep::of(OnboardingStep::Kind::survey)
          << OnboardingStep::of(OnboardingStep::Kind::finish);
    return steps;
}

OnboardingStep OnboardingModel::step() const
{
    if (m_index >= 0 && m_index < m_steps.size())
        return m_steps.at(m_index);
    // An empty list or an index past the end reads as the finish step, which matters because
    // setIndex() has no upper bound.
    return OnboardingStep::of(OnboardingStep::Kind::finish);
}

QList<MailAccount> OnboardingModel::accounts() const
{
    return m_hooks.accounts ? m_hooks.accounts() : QList<MailAccount>();
}

QString OnboardingModel::continueTitle() const
{
    if (isLastStep())
        return QCoreApplication::translate("Onboarding", "Finish");
    // This changes the wording alone; continueEnabled() lets the step pass with or without an
    // account.
    if (step().kind == OnboardingStep::Kind::tryIt && accounts().isEmpty())
        return QCoreApplication::translate("Onboarding", "I'll do this later");
    return QCoreApplication::translate("Onboarding", "Continue");
}

bool OnboardingModel::continueEnabled() const
{
    const OnboardingStep s = step();
    if (s.kind != OnboardingStep::Kind::permission || !s.request)
        return true;
    // A status not yet known compares unequal to granted, so a required permission blocks from the
    // moment its step opens until a grant is seen.
    return !s.request->isRequired || m_permissionStatus == PermissionStatus::granted;
}

void OnboardingModel::setIndex(int index)
{
    // Setting the present index again must not reach stepChanged(), which would forget the
    // permission status and restart the polling.
    if (index == m_index || index < 0)
        return;
    m_index = index;
    stepChanged();
}

void OnboardingModel::goBack()
{
    if (canGoBack())
        setIndex(m_index - 1);
}

void OnboardingModel::goOn()
{
    if (isLastStep()) {
        finish();
        return;
    }
    if (!continueEnabled())
        return;
    setIndex(m_index + 1);
}

void OnboardingModel::stepChanged()
{
    // The task of the step before stops at its next look.
    const quint64 generation = ++m_generation;
    m_permissionStatus.reset();
    m_isDefaultMailApp = m_hooks.isDefaultMailApp && m_hooks.isDefaultMailApp();
    emit changed();
    // A listener of changed() may already have moved the step. The nested call then raised
    // m_generation, so a watcher started here with the older number ends at its first check.
    const OnboardingStep s = step();
    if (s.kind == OnboardingStep::Kind::permission && s.request)
        startTask(watchPermission(generation, s.request->kind));
}

QCoro::Task<void> OnboardingModel::watchPermission(quint64 generation, PermissionKind kind)
{
    QPointer<OnboardingModel> self(this);
    // The hooks are copied into the coroutine because the model can be destroyed while it waits,
    // and m_hooks with it.
    const auto status = m_hooks.status;
    const auto every = m_hooks.permissionPoll;
    while (self && self->m_generation == generation && status) {
        const PermissionStatus now = co_await status(kind);
        if (!self || self->m_generation != generation)
            co_return;
        // An answer that settles nothing leaves what was known.
        if (now != PermissionStatus::unknown && self->m_permissionStatus != now) {
            self->m_permissionStatus = now;
            emit self->changed();
        }
        // An exception from the sleep must not end the polling; the loop's condition alone decides
        // whether to go on.
        try {
            co_await sleepOn(ClockKind::Continuous, every);
        } catch (...) {
        }
    }
}

void OnboardingModel::allow()
{
    const OnboardingStep s = step();
    if (s.kind != OnboardingStep::Kind::permission || !s.request || !m_hooks.request)
        return;
    QPointer<OnboardingModel> self(this);
    // The lambda captures nothing and takes all it needs as parameters: these are copied into the
    // coroutine's frame, while captures would die with the lambda when allow() returns, before the
    // answer arrives.
    auto asking = [](QPointer<OnboardingModel> self, std::function<QCoro::Task<PermissionStatus>(PermissionKind)> request,
                     PermissionKind kind) -> QCoro::Task<void> {
        const PermissionStatus answer = co_await request(kind);
        // The request is not cut short by a step change: its answer is kept.
        if (!self)
            co_return;
        self->m_permissionStatus = answer;
        emit self->changed();
    };
    asking(self, m_hooks.request, s.request->kind);
}

// The answers are handed over first, whatever follows. If usage data is not shared yet, the index
// stays put and m_asksUsage tells listeners to ask; usageChosen() then makes the move this call
// left out.
void OnboardingModel::surveyDone()
{
    if (m_hooks.submitSurvey)
        m_hooks.submitSurvey(m_surveyAnswers);
    if (m_preferences && !m_preferences->sharesUsageData()) {
        m_asksUsage = true;
        emit changed();
        return;
    }
    setIndex(m_index + 1);
}

void OnboardingModel::usageChosen(bool shares)
{
    if (m_hooks.chooseUsageData)
        m_hooks.chooseUsageData(shares);
    setIndex(m_index + 1);
}

// Like the two setters below, this stores the choice and signals only a real change, so a control
// that writes back what it was told causes no loop.
void OnboardingModel::setLaunchesAtLogin(bool on)
{
    if (m_launchesAtLogin != on) {
        m_launchesAtLogin = on;
        emit changed();
    }
}

void OnboardingModel::setUsesSmartInbox(bool on)
{
    if (m_usesSmartInbox != on) {
        m_usesSmartInbox = on;
        emit changed();
    }
}

void OnboardingModel::setMakesDefaultMailApp(bool on)
{
    if (m_makesDefaultMailApp != on) {
        m_makesDefaultMailApp = on;
        emit changed();
    }
}

// The login item and smart inbox are written only where they differ from the current setting.
// Leaving the default mail app choice off changes nothing, even if this app already is the
// default.
void OnboardingModel::applyFinishChoices()
{
    if (m_hooks.loginItemEnabled && m_hooks.setLoginItemEnabled && m_launchesAtLogin != m_hooks.loginItemEnabled())
        m_hooks.setLoginItemEnabled(m_launchesAtLogin);
    if (m_preferences && m_usesSmartInbox != m_preferences->area<SmartInboxSettings>()->smartInbox())
        m_preferences->area<SmartInboxSettings>()->setSmartInbox(m_usesSmartInbox);
    // Asked again now, not the state the step was entered with.
    if (m_makesDefaultMailApp && m_hooks.isDefaultMailApp && !m_hooks.isDefaultMailApp() && m_hooks.makeDefaultMailApp)
        m_hooks.makeDefaultMailApp();
}

void OnboardingModel::finish()
{
    // Saving the preference below may run listeners that destroy this model, so the step and
    // accounts are read beforehand and the pointer is checked afterwards.
    QPointer<OnboardingModel> self(this);
    const bool onFinishStep = step().kind == OnboardingStep::Kind::finish;
    const QList<MailAccount> list = accounts();
    if (m_preferences)
        m_preferences->setHasCompletedOnboarding(true);
    if (!self)
        return;
    if (m_hooks.completed)
        m_hooks.completed(list, m_started, m_hooks.now ? m_hooks.now() : QDateTime::currentDateTime());
    // Finishing from an earlier step still marks onboarding as completed, but leaves the stored
    // choices unapplied.
    if (onFinishStep)
        applyFinishChoices();
    if (onFinish)
        onFinish();
}

} // namespace qb
