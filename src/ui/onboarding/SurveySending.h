#pragma once

#include "mail/model/MailAccount.h"
#include "platform/base/Date.h"
#include "ui/onboarding/UserSurvey.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace qb {

class Analytics;
class HTTPClient;
class PreferencesStore;
class UserDefaults;

// What the survey and the usage-data choice need of the application.
struct SurveyContext {
    QPointer<PreferencesStore> preferences;
    UserDefaults *defaults = nullptr;
    QString siteHost;
    QString version;
    std::shared_ptr<HTTPClient> http;
    Analytics *analytics = nullptr;
    std::function<QList<MailAccount>()> accounts;
    std::function<Date()> now = [] { return Date::now(); };
};

namespace UserSurvey {

// At every launch: starts the one-day wait before the invitation once the
// first run is done, and retries a survey that still waits to be sent.
void schedule(const SurveyContext &context);
// The one way a finished survey leaves: marks the survey done (also for
// empty answers), keeps the body as the pending survey and sends it.
void submit(const Answers &answers, bool existing, const SurveyContext &context);
// Sends the pending survey to "https://<site host>/api/survey"; it is
// forgotten once the site answers 200, 400, 401 or 403 to those bytes.
QCoro::Task<void> sendPending(SurveyContext context);
// "<system> <major>.<minor>" of the running system.
QString systemName();

} // namespace UserSurvey

namespace UsageData {
// Records the usage-data choice and tells analytics: "no" drops the usage
// events queued, "yes" records the day's "app_opened".
void apply(bool shares, const SurveyContext &context);
} // namespace UsageData

} // namespace qb
