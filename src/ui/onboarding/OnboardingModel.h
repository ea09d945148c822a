#pragma once

#include "mail/model/MailAccount.h"
#include "ui/onboarding/Permissions.h"
#include "ui/onboarding/UserSurvey.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

namespace qb {

class PreferencesStore;

// One step of the first run.
struct OnboardingStep {
    enum class Kind { permission, welcome, tryIt, survey, finish };
    Kind kind = Kind::welcome;
    std::optional<PermissionRequest> request;   // permission

    static OnboardingStep of(Kind kind) { return OnboardingStep{kind, std::nullopt}; }
    static OnboardingStep permission(const PermissionRequest &r) { return OnboardingStep{Kind::permission, r}; }
    QString id() const;
    bool operator==(const OnboardingStep &) const = default;
};

// The first run's state and rules: the steps, where the user is, what each
// step shows and allows, and Finish. The window is drawn by OnboardingView.
// GUI thread.
class OnboardingModel : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<QCoro::Task<PermissionStatus>(PermissionKind)> status = &Permissions::status;
        std::function<QCoro::Task<PermissionStatus>(PermissionKind)> request = &Permissions::request;
        std::function<QList<MailAccount>()> accounts;
        std::function<bool()> isDefaultMailApp;
        // Starts making the application the default mail program; not waited for.
        std::function<void()> makeDefaultMailApp;
        std::function<bool()> loginItemEnabled;
        std::function<void(bool)> setLoginItemEnabled;
        // The survey's answers, sent with the cohort "onboarding".
        std::function<void(const UserSurvey::Answers &)> submitSurvey;
        std::function<void(bool shares)> chooseUsageData;
        // "onboarding_completed" with the accounts and the time taken.
        std::function<void(const QList<MailAccount> &, const QDateTime &start, const QDateTime &finish)> completed;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        std::chrono::milliseconds permissionPoll{1000};
    };

    OnboardingModel(QList<OnboardingStep> steps, PreferencesStore *preferences, Hooks hooks, QObject *parent = nullptr);
    ~OnboardingModel() override;

    // Welcome, a step per permission, the first account, the survey, finish.
    static QList<OnboardingStep> stepsFor(const QList<PermissionRequest> &permissions);

    const QList<OnboardingStep> &steps() const { return m_steps; }
    int index() const { return m_index; }
    OnboardingStep step() const;
    QDateTime started() const { return m_started; }
    std::optional<PermissionStatus> permissionStatus() const { return m_permissionStatus; }
    QList<MailAccount> accounts() const;

    // ---- the navigation bar ----
    bool showsNavigation() const { return step().kind != OnboardingStep::Kind::survey; }
    bool canGoBack() const { return m_index >= 1; }
    bool isLastStep() const { return m_index >= m_steps.size() - 1; }
    QString continueTitle() const;
    bool continueEnabled() const;
    void goBack();
    void goOn();
    // Finish: done with the first run.
    void finish();

    // ---- the permission step ----
    void allow();

    // ---- the survey step ----
    UserSurvey::Answers &surveyAnswers() { return m_surveyAnswers; }
    bool asksUsage() const { return m_asksUsage; }
    void surveyDone();
    void surveyBack() { goBack(); }
    void usageChosen(bool shares);

    // ---- the finish step ----
    bool isDefaultMailApp() const { return m_isDefaultMailApp; }
    bool launchesAtLogin() const { return m_launchesAtLogin; }
    bool usesSmartInbox() const { return m_usesSmartInbox; }
    bool makesDefaultMailApp() const { return m_makesDefaultMailApp; }
    void setLaunchesAtLogin(bool on);
    void setUsesSmartInbox(bool on);
    void setMakesDefaultMailApp(bool on);

    // The account list changed (an account was added in the sheet).
    void accountsChanged() { emit changed(); }

    // Runs once Finish is done.
    std::function<void()> onFinish;

signals:
    void changed();

private:
    void setIndex(int index);
    void stepChanged();
    QCoro::Task<void> watchPermission(quint64 generation, PermissionKind kind);
    void applyFinishChoices();

    QList<OnboardingStep> m_steps;
    QPointer<PreferencesStore> m_preferences;
    Hooks m_hooks;
    int m_index = 0;
    QDateTime m_started;
    std::optional<PermissionStatus> m_permissionStatus;
    bool m_isDefaultMailApp = false;
    bool m_makesDefaultMailApp = true;
    UserSurvey::Answers m_surveyAnswers;
    bool m_asksUsage = false;
    bool m_launchesAtLogin = true;
    bool m_usesSmartInbox = true;
    quint64 m_generation = 0;
};

} // namespace qb
