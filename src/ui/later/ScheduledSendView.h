#pragma once

#include "mail/model/ScheduledSend.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace qb {

class PillButton;
class ScheduledSends;
class StoreDirectory;
class ToolButton;

// What the detail pane shows for a scheduled message: when it goes out (or
// why it hasn't yet), what will be sent, and Send Now, Edit and Delete. Every
// action goes through the store's scheduled sends, which report failures
// as notices; the sender's account is read from the store's directory.
class ScheduledSendView : public QWidget
{
    Q_OBJECT
public:
    // `compose` opens a composer for a draft taken back out of the schedule
    // (as not yet saved).
    ScheduledSendView(ScheduledSends *sends, const StoreDirectory *directory, ScheduledSend item,
                      std::function<void(const Draft &)> compose, QWidget *parent = nullptr,
                      std::optional<Date> now = std::nullopt);

    const ScheduledSend &item() const { return m_item; }
    QString statusText() const;
    QString failureText() const;
    // Being handed to the server as the card was made: its actions wait.
    bool isGoing() const { return m_going; }
    // The header rows as shown: label and value.
    QList<QPair<QString, QString>> headerRows() const { return m_rows; }

    void sendNow();
    void edit();
    // Asks first; the message is not kept anywhere else.
    void askToDelete();
    // What the question's Delete does.
    void deleteConfirmed();

    // Answers the delete question (tests); the default asks the user.
    void setConfirmation(std::function<bool()> confirm) { m_confirm = std::move(confirm); }

private:
    ScheduledSends *m_sends = nullptr;
    ScheduledSend m_item;
    std::function<void(const Draft &)> m_compose;
    std::function<bool()> m_confirm;
    QList<QPair<QString, QString>> m_rows;
    bool m_going = false;
    QLabel *m_status = nullptr;
    QLabel *m_failure = nullptr;
};

} // namespace qb
