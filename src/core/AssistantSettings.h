/*
 * Describes the assistant and voice settings in one table, so a new row brings its field and its
 * loading with it.
 */
#pragma once

#include "core/SettingsArea.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The assistant and voice.
// One line each: X(type, name, Name, key, default, reader).
#define QB_ASSISTANT_SETTINGS(X)                                                                                  \
    X(bool, usesAI, UsesAI, "usesAI", true, readBoolStrict)                                                       \
    X(bool, suggestsReplies, SuggestsReplies, "suggestsReplies", true, readBoolStrict)                            \
    X(bool, holdsSpaceToSpeak, HoldsSpaceToSpeak, "holdsSpaceToSpeak", true, readBoolStrict)                      \
    X(bool, aiWritesInSpokenLanguage, AiWritesInSpokenLanguage, "aiWritesInSpokenLanguage", true, readBoolStrict) \
    X(QString, voiceLanguage, VoiceLanguage, "voiceLanguage", QString(), readString)                              

namespace qb {

// The switches start as on, and voiceLanguage starts as empty text. Unlike ComposeSettings, this
// area shares no process-wide copy and so has no afterWrite of its own.
class AssistantSettings : public SettingsArea {
    QB_DECLARE_SETTINGS_AREA(AssistantSettings, QB_ASSISTANT_SETTINGS)
};

} // namespace qb
