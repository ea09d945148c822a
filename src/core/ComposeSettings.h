/*
 * Keeps the settings for writing and sending in one table that the class and its source file
 * expand, so name, key, default and reader stay together. The reader column decides what becomes
 * of a stored value: undoSendSeconds goes through a reader that accepts only the offered waits and
 * otherwise takes the default of 5. One setting, addsAppSignature, also has a process-wide copy.
 */
#pragma once

#include "core/SettingOptions.h"
#include "core/SettingsArea.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Writing and sending: signatures, the sending account, undo send, recent recipients.
// One line each: X(type, name, Name, key, default, reader).
#define QB_COMPOSE_SETTINGS(X)                                                                                                          \
    X(bool, addsSignature, AddsSignature, "addsSignature", true, readBoolStrict)                                                        \
    X(bool, addsAppSignature, AddsAppSignature, "addsAppSignature", true, readBoolStrict)                                               \
    X(bool, draftsRepliesWithAI, DraftsRepliesWithAI, "draftsRepliesWithAI", false, readBoolLenient)                                    \
    X(QStringList, recentRecipients, RecentRecipients, "recentRecipients", QStringList(), readStringList)                               \
    X(std::optional<QString>, defaultSendingAccountID, DefaultSendingAccountID, "defaultSendingAccountID", std::nullopt, readOptString) \
    X(SendButtonChoice, sendButton, SendButton, "sendButton", SendButtonChoice::send, readOption<SendButtonChoice>)                     \
    X(qint64, undoSendSeconds, UndoSendSeconds, "undoSendSeconds", 5, readUndoSendSeconds)                                              \
    X(bool, newMessageTakesFiles, NewMessageTakesFiles, "newMessageTakesFiles", false, readBoolLenient)                                 \
    X(bool, composesInWindow, ComposesInWindow, "composesInWindow", false, readBoolLenient)                                             \
    X(bool, usesAppleContacts, UsesAppleContacts, "usesAppleContacts", false, readBoolLenient)                                          \
    X(bool, remindsIfNoReply, RemindsIfNoReply, "remindsIfNoReply", true, readBoolStrict)                                               \
    X(bool, sendsLaterFromServer, SendsLaterFromServer, "sendsLaterFromServer", false, readBoolLenient)                                 

namespace qb {

// An instance writes the shared copy of addsAppSignature both on construction and in afterWrite;
// with several instances the last one to do so wins.
class ComposeSettings : public SettingsArea {
    // Makes the fields, such as m_addsAppSignature, out of the table rows.
    QB_DECLARE_SETTINGS_AREA(ComposeSettings, QB_COMPOSE_SETTINGS)

public:
    // A process-wide copy for code without the settings at hand.
    static bool sharedAddsAppSignature();

    // The stored undo-send wait when it is one of the offered ones.
    static std::optional<qint64> validUndoSendSeconds(std::optional<qint64> stored);

protected:
    // Takes the name of the setting just written and must run after the field has its new value,
    // since it copies the field.
    void afterWrite(QLatin1StringView name);
};

} // namespace qb
