// The first run in the main window and the survey sheet, over the
// application state's stores and services.
#include "app/AppState.h"
#include "app/AppServices.h"

#include "app/DesktopIntegration.h"
#include "app/crash/CrashTrail.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "telemetry/AnalyticsEvents.h"
#include "ui/accounts/AccountSheet.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MainFrame.h"
#include "ui/onboarding/OnboardingModel.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/SurveySending.h"
#include "ui/onboarding/SurveyViews.h"

#include <QApplication>
#include <QCoreApplication>

namespace qb {

// Gathers the hooks and environment as closures over the state, then builds the model from the
// steps that firstRunPermissions() yields, and the view over that model. The caller gets the view,
// which belongs to parent and takes the model with it.
QWidget *AppState::makeOnboarding(QWidget *parent)
{
    // The hooks can be called after the state is gone, so each one that needs it checks this
    // pointer first: accounts then gives an empty list and the others do nothing.
    QPointer<AppState> weak(this);
    OnboardingModel::Hooks hooks;
    hooks.accounts = [weak] { return weak ? weak->accounts() : QList<MailAccount>(); };
    // Copied out so that the mail app and login item hooks work without the state.
    const QString id = m_services->config.bundleID;
    hooks.isDefaultMailApp = [id] { return DefaultMailApp::isDefault(id); };
    hooks.makeDefaultMailApp = [id] { DefaultMailApp::makeDefault(id); };
    hooks.loginItemEnabled = [id] { return LoginItem::isEnabled(id); };
    hooks.setLoginItemEnabled = [id](bool on) { LoginItem::setEnabled(id, on, QCoreApplication::applicationFilePath()); };
    hooks.submitSurvey = [weak](const UserSurvey::Answers &answers) {
        if (weak)
            UserSurvey::submit(answers, false, weak->surveyContext());
    };
    hooks.chooseUsageData = [weak](bool shares) {
        if (weak)
            UsageData::apply(shares, weak->surveyContext());
    };
    hooks.completed = [weak](const QList<MailAccount> &list, const QDateTime &start, const QDateTime &finish) {
        if (weak)
            analytics::trackOnboardingCompleted(*weak->m_services->analytics, list, start, finish);
    };

    auto *model = new OnboardingModel(OnboardingModel::stepsFor(firstRunPermissions()), m_services->preferences.get(), hooks);
    OnboardingView::Environment env;
    env.appName = m_services->config.name;
    env.enterScreen = [](const QString &screen) { CrashTrail::enter(screen); };
    env.leaveScreen = [](const QString &screen) { CrashTrail::leave(screen); };
    const AccountSheetConfig sheetConfig = accountSheetConfig(m_services->config);
    // With an empty client ID the view is told that Microsoft sign-in isn't offered.
    env.signsInWithMicrosoft = !sheetConfig.microsoftClientID.isEmpty();
    env.addAccount = [weak, sheetConfig](QWidget *window, std::function<void()> closed) {
        if (!weak) {
            // The callback still runs when no sheet can be shown, so the caller isn't left waiting
            // for one to close.
            closed();
            return;
        }
        // The sheet is drawn in the application's appearance, not the first run's dark one.
        auto *sheet = new AccountSheet(weak->m_libraryMail.accounts, std::nullopt, sheetConfig, window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        // QDialog emits finished for accepting and rejecting alike, so closed runs however the
        // sheet ends.
        QObject::connect(sheet, &QDialog::finished, sheet, [closed] { closed(); });
        sheet->open();
    };
    auto *view = new OnboardingView(model, env, parent);
    // The view's constructor needs the model, so the model is made without a parent and handed
    // over here; it then lives as long as the view.
    model->setParent(view);
    // A new account shows on the first-account step at once.
    connect(&m_store->storeSignals(), &StoreSignals::changed, model, [model](MailStore::Property p) {
        // Other store changes are ignored. The model is the connection's context, so the
        // connection ends with it.
        if (p == MailStore::Property::accounts)
            model->accountsChanged();
    });
    return view;
}

void AppState::presentSurvey()
{
    // Comes first because the survey goes over this window, and m_frame is dereferenced without a
    // check.
    presentMainWindow();
    SurveyModal::present(surveyContext(), m_frame->mainWindow());
}

} // namespace qb
