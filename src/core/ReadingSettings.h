/*
 * Declares the settings for reading mail from a single catalogue, which the class and its source
 * expand into fields, accessors, loading and lookup by name. One more catalogue line adds a
 * setting, provided its type has a reader, a way to be stored and conversions to and from
 * QVariant. The key is part of the saved format: after a change to it the user's old value is no
 * longer found.
 */
#pragma once

#include "core/SettingOptions.h"
#include "core/SettingsArea.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How a message and a conversation read: remote images, threads, the actions under a message and the quick reply, translation.
// One line each: X(type, name, Name, key, default, reader).
#define QB_READING_SETTINGS(X)                                                                                                                   \
    X(bool, loadsRemoteImages, LoadsRemoteImages, "loadsRemoteImages", true, readBoolStrict)                                                     \
    X(bool, remembersImageSenders, RemembersImageSenders, "remembersImageSenders", false, readBoolLenient)                                       \
    X(QStringList, imageSenders, ImageSenders, "imageSenders", QStringList(), readStringList)                                                    \
    X(bool, threadNewestFirst, ThreadNewestFirst, "threadNewestFirst", true, readBoolStrict)                                                     \
    X(bool, threadsFullWidth, ThreadsFullWidth, "threadsFullWidth", false, readBoolLenient)                                                      \
    X(ThreadStyle, threadStyle, ThreadStyle, "threadStyle", ThreadStyle::thread, readOption<ThreadStyle>)                                        \
    X(MessageTransition, messageTransition, MessageTransition, "messageTransition", MessageTransition::push, readOption<MessageTransition>)      \
    X(bool, messageActionsAtBottom, MessageActionsAtBottom, "messageActionsAtBottom", false, readBoolLenient)                                    \
    X(QList<MessageBottomAction>, messageBottomActions, MessageBottomActions, "messageBottomActions", defaultBottomActions(), readBottomActions) \
    X(bool, messageNoticesInMenu, MessageNoticesInMenu, "messageNoticesInMenu", false, readBoolLenient)                                          \
    X(bool, quickReplyUnderMessages, QuickReplyUnderMessages, "quickReplyUnderMessages", true, readBoolStrict)                                   \
    X(bool, quickReplyToAll, QuickReplyToAll, "quickReplyToAll", true, readBoolStrict)                                                           \
    X(bool, returnSendsQuickReply, ReturnSendsQuickReply, "returnSendsQuickReply", true, readBoolStrict)                                         \
    X(bool, translatesInOneClick, TranslatesInOneClick, "translatesInOneClick", false, readBoolLenient)                                          \
    X(std::optional<QString>, translationLanguage, TranslationLanguage, "translationLanguage", std::nullopt, readOptString)                      

namespace qb {

class ReadingSettings : public SettingsArea {
    // The macro ends in a private section, so the writeValue overloads below are private. Its
    // field initializers may call defaultBottomActions, declared further down, because they are
    // compiled as if the class were complete.
    QB_DECLARE_SETTINGS_AREA(ReadingSettings, QB_READING_SETTINGS)

    using SettingsArea::writeValue;
    // This plain overload wins over the inherited template for its exact type, so
    // setMessageBottomActions writes through it. The using line keeps the template visible for the
    // other settings.
    void writeValue(const QString &key, const QList<MessageBottomAction> &value);

public:
    // True for everyone while loadsRemoteImages is on; otherwise it takes both
    // remembersImageSenders and a listed sender.
    bool loadsImages(const QString &sender) const;
    // Does nothing for an empty or already listed address, or while remembersImageSenders is off.
    void addImageSender(const QString &sender);

    // Gives the default pair for nothing, a wrong count, two equal actions or a quickReply among
    // them.
    static QList<MessageBottomAction> decodeBottomActions(const std::optional<QStringList> &stored);
    static QList<MessageBottomAction> defaultBottomActions();
};

} // namespace qb
