#pragma once

#include "mail/store/WindowValues.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qb {

enum class WindowRequestKind { searchFocus, newLabel, snoozeTime, moveFolders, editAccount };

// What the store asks of the window: focus the search field, or open the
// new-label, snooze-time, move-folders or edit-account sheet. Each request
// counts up, so that two equal requests in a row still differ.
class WindowRequests {
public:
    using SnoozeTimeRequest = store::SnoozeTimeRequest;
    using AccountRequest = store::AccountRequest;
    using Kind = WindowRequestKind;

    // Told after each request, for the store to tell the window.
    explicit WindowRequests(std::function<void(Kind kind)> tell);

    qint64 searchFocusRequest() const { return m_searchFocus; }
    void requestSearchFocus();
    qint64 newLabelRequest() const { return m_newLabel; }
    const QStringList &newLabelFor() const { return m_newLabelFor; }
    void requestNewLabel(QStringList ids);
    const std::optional<SnoozeTimeRequest> &snoozeTimeRequest() const { return m_snoozeTime; }
    void requestSnoozeTime(QStringList ids);
    const std::optional<AccountRequest> &moveFoldersRequest() const { return m_moveFolders; }
    void requestMoveFolders(QString accountID);
    const std::optional<AccountRequest> &editAccountRequest() const { return m_editAccount; }
    void requestEditAccount(QString accountID);

private:
    std::function<void(Kind kind)> m_tell;
    qint64 m_searchFocus = 0;
    qint64 m_newLabel = 0;
    QStringList m_newLabelFor;
    std::optional<SnoozeTimeRequest> m_snoozeTime;
    std::optional<AccountRequest> m_moveFolders;
    std::optional<AccountRequest> m_editAccount;
};

} // namespace qb
