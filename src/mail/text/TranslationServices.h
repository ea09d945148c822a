#pragma once

namespace qb {

class LanguageRecognizer;
class TranslationEngine;
class TranslationLanguages;

// What translating a shown message takes, made once by the application
// and handed to the views that translate: the translator, the recogniser
// of a text's language and the list of languages offered. Without an
// engine nothing offers translation.
struct TranslationServices {
    TranslationEngine *engine = nullptr;
    const LanguageRecognizer *recognizer = nullptr;
    TranslationLanguages *languages = nullptr;
};

} // namespace qb
