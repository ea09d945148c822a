/*
 * Keeps a finished survey in the preferences, posts it to the site and forgets it only on a final
 * answer, so a failed send is tried again by the next schedule(). Both submit() and schedule() go
 * through startSending(), which runs sendPending() without waiting for it. The preferences carry
 * the state between runs: the done mark, the invitation time and the pending body.
 * UsageData::apply() stands apart and passes the usage-data choice on to analytics.
 */
#include "ui/onboarding/SurveySending.h"

#include "settings/PreferencesStore.h"
#include "platform/base/Logging.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsEvents.h"

#include <QLocale>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QVersionNumber>

namespace qb {

namespace UserSurvey {

namespace {

void startSending(const SurveyContext &context)
{
    // The lambda captures nothing and takes the context by value, so the coroutine's frame holds
    // its own copy after startSending() has returned.
    auto sending = [](SurveyContext c) -> QCoro::Task<void> {
        const SurveyContext own = c;
        co_await sendPending(own);
    };
    sending(context);
}

} // namespace

QString systemName()
{
    // A type "ubuntu" with version "24.04" gives "Ubuntu 24.4", as the segments are read as
    // numbers; a version without a leading number gives 0.
    QString name = QSysInfo::productType();
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    const QVersionNumber version = QVersionNumber::fromString(QSysInfo::productVersion());
    QString numbers = QString::number(version.majorVersion());
    if (version.segmentCount() > 1)
        numbers += QLatin1Char('.') + QString::number(version.minorVersion());
    return name + QLatin1Char(' ') + numbers;
}

void schedule(const SurveyContext &context)
{
    PreferencesStore *prefs = context.preferences;
    if (!prefs)
        return;
    // A time already set is kept, so later launches don't push the invitation back by another
    // 86400 seconds.
    if (prefs->hasCompletedOnboarding() && !prefs->surveyDone() && !prefs->surveyEligibleFrom())
        prefs->setSurveyEligibleFrom(context.now().addingSeconds(86400));
    startSending(context);
}

void submit(const Answers &answers, bool existing, const SurveyContext &context)
{
    PreferencesStore *prefs = context.preferences;
    if (!prefs)
        return;
    prefs->setSurveyDone(true);
    if (answers.isEmpty())
        return;
    const Request request = Request::make(answers, prefs->installID(), context.version, systemName(),
                                          QLocale().name(), existing);
    // Stored before sending, so the body outlives a failed request.
    prefs->setPendingSurvey(request.json());
    startSending(context);
}

QCoro::Task<void> sendPending(SurveyContext context)
{
    QPointer<PreferencesStore> prefs = context.preferences;
    if (!prefs || !context.http)
        co_return;
    const auto pending = prefs->pendingSurvey();
    if (!pending || context.siteHost.isEmpty())
        co_return;
    const QUrl url(QStringLiteral("https://") + context.siteHost + QStringLiteral("/api/survey"));
    if (!url.isValid())
        co_return;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(20000);
    HTTPResponse response;
    HTTPRequest post{request, "POST", *pending};
    try {
        response = co_await context.http->send(post);
    } catch (...) {
        co_return;
    }
    if (response.status == 0)
        co_return;
    qCInfo(lcApp).noquote() << QStringLiteral("survey: the site answered %1").arg(response.status);
    const qint64 s = response.status;
    // Other code may have run during the co_await: the preferences can be gone, or hold a newer
    // survey that must stay. A status such as 500 also keeps the body for the next try.
    if (prefs && (s == 200 || s == 400 || s == 401 || s == 403) && prefs->pendingSurvey() == pending)
        prefs->setPendingSurvey(std::nullopt);
}

} // namespace UserSurvey

namespace UsageData {

void apply(bool shares, const SurveyContext &context)
{
    PreferencesStore *prefs = context.preferences;
    if (!prefs)
        return;
    prefs->setSharesUsageData(shares);
    if (!context.analytics)
        return;
    if (!shares) {
        context.analytics->consentWithdrawn();
        return;
    }
    // Without defaults the choice is still stored, but no event is recorded.
    if (context.defaults)
        analytics::trackAppOpened(*context.analytics, context.accounts ? context.accounts() : QList<MailAccount>(),
                                  prefs->usesAI(), prefs->compactMode(), *context.defaults);
}

} // namespace UsageData

} // namespace qb
