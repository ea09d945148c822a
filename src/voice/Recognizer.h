#pragma once

#include "platform/base/Error.h"
#include "platform/speech/AudioInput.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace qb {

// Why a dictation cannot start.
class SpeechFailure : public Error {
public:
    enum class Kind { microphoneDenied, speechDenied, languageUnavailable, noInput };
    explicit SpeechFailure(Kind kind);
    Kind kind() const { return m_kind; }
    // The sentence the dictation shows for it.
    static QString text(Kind kind);

private:
    Kind m_kind;
};

// One recogniser for one language: append audio, then finish or cancel.
class Recognizer {
public:
    struct Result {
        QString text;
        std::optional<double> confidence;
    };
    virtual ~Recognizer();
    // One mono 32-bit float buffer; on the audio tap's thread.
    virtual void append(const AudioBufferPtr &buffer) = 0;
    // Ends the audio and waits for the final words.
    virtual QCoro::Task<Result> finish() = 0;
    // Stops at once.
    virtual void cancel() = 0;
};

} // namespace qb
