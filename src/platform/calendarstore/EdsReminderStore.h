#pragma once

#include "platform/calendarstore/ReminderStore.h"

#include <chrono>
#include <memory>

namespace qb {

// The task lists of Evolution Data Server over libecal: tasks are VTODOs,
// with the message's link as their URL and an alarm at the time the user
// chose, which the desktop's alarm notifier announces.
class EdsReminderStore final : public ReminderStore {
public:
    // The longest one call to the service may take: a list of an online
    // account saves on its server before it answers.
    static constexpr std::chrono::seconds callLimit{60};

    // The store when Evolution's registry answers; none (and why) otherwise.
    static std::unique_ptr<EdsReminderStore> connect(QString *why = nullptr);
    ~EdsReminderStore() override;

    QString name() const override { return QStringLiteral("eds"); }
    Authorization authorization() const override;
    bool requestFullAccess() override;
    std::optional<StoreTaskList> defaultList() override;
    QString save(const StoreReminder &reminder, const QString &listID) override;
    void stopCalls() override;

    struct Private;

private:
    explicit EdsReminderStore(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace qb
