/*
 * Gives each reason a dictation cannot start its translated sentence, which the failure's
 * constructor passes to its Error base together with one fixed, untranslated detail.
 */
#include "voice/Recognizer.h"

#include <QCoreApplication>

namespace qb {

Recognizer::~Recognizer() = default;

SpeechFailure::SpeechFailure(Kind kind) : Error(text(kind), QStringLiteral("dictation could not start")), m_kind(kind) {}

QString SpeechFailure::text(Kind kind)
{
    switch (kind) {
    case Kind::microphoneDenied:
        return QCoreApplication::translate(
            "Localizable",
            "Quillbox can't use the microphone. Allow it in the desktop's Settings → Privacy → Microphone.");
    case Kind::speechDenied:
        return QCoreApplication::translate("Localizable", "Quillbox can't use speech recognition on this computer.");
    case Kind::languageUnavailable:
        return QCoreApplication::translate("Localizable", "Speaking isn't available in this keyboard's language yet.");
    case Kind::noInput: return QCoreApplication::translate("Localizable", "No microphone found.");
    }
    // Reached only by a value outside the four kinds; with no default case, a compiler can warn
    // when a new kind has no sentence.
    return {};
}

} // namespace qb
