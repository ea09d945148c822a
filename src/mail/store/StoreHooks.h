#pragma once

// What the application installs into the mail store; an absent hook does nothing.

#include "mail/model/MailAccount.h"
#include "mail/store/SoundEvent.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <optional>

namespace qb {
class MailFolder;
class MailMessage;
struct Draft;
struct HTTPRequest;
struct HTTPResponse;
struct LoginCodeArrival;
struct MailAddress;
struct OutgoingAttachment;
struct OutgoingMessage;
struct WaitingSend;
}

namespace qb::store {

// One error as the error reports take it.
struct ErrorReport {
    QString errorText;       // the error as logs read it
    QString description;     // the sentence the user sees
    QString operation;
    std::optional<MailAccount> account;
    bool shown = false;
    // Reported although it is passing trouble: it has lasted.
    bool force = false;
    QVariantMap extras;
    std::function<QStringList()> privateWords;
    Date date;
    // The failure itself, alive only while the hook runs.
    const std::exception *error = nullptr;
};

struct StoreHooks {
    std::function<void()> onWorkspaceChange;
    std::function<void(const QString &event, const QVariantMap &properties)> onAnalytics;
    std::function<void(const std::exception &error)> onAnalyticsError;
    std::function<void(const ErrorReport &report)> onErrorReport;
    std::function<void(const QString &workspaceID)> removeWorkspacePicture;
    std::function<void(const LoginCodeArrival &arrival)> onLoginCode;
    // Set from the network watcher: history steps wait while true.
    std::function<bool()> isNetworkCostly;
    // The attachments a draft of the message carries; installed by sending.
    std::function<QCoro::Task<QList<OutgoingAttachment>>(QString id)> draftAttachments;
    // The sound and the tap on archive and delete, and the tap when the user marks messages.
    std::function<void(SoundEvent)> onSound;
    std::function<void()> onFeel;
    std::function<void()> onFeelMark;
    // Open tracking of an outgoing message; absent: sent untracked.
    std::function<QCoro::Task<OutgoingMessage>(OutgoingMessage, MailAccount)> prepareTracking;
    std::function<void(const MailMessage &sent, const QList<MailAddress> &to, const MailAccount &)> onRemindNoReply;
    std::function<QCoro::Task<HTTPResponse>(HTTPRequest)> unsubscribePoster;
    // The AI's reply to new mail; absent, nothing is drafted.
    std::function<QCoro::Task<std::optional<QString>>(MailMessage)> writesReply;
    // Looks for read receipts among announced mail (the outgoing tracker).
    std::function<void(const QList<MailMessage> &)> noticeReceipts;
    // The sending side: the undo delay setting (whole seconds), whether a
    // sent reply files what it answers, where a draft given back opens (none:
    // a send that can't go stays, marked, in Scheduled), and a send beginning
    // and ending its delay.
    std::function<int()> undoSendSetting;
    std::function<bool()> archivesRepliedOnSend;
    std::function<void(const Draft &)> reopenDraft;
    std::function<void(const WaitingSend &)> onSendWaiting;
    std::function<void(const QUuid &)> onSendSettled;
};

} // namespace qb::store
