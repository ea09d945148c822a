#pragma once

#include "platform/base/Error.h"
#include "platform/speech/AudioInput.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace qb {

// No speech model for the language on this machine.
class SpeechModelMissing : public Error {
public:
    explicit SpeechModelMissing(const QString &locale);
};

// The speech model files of one language.
struct SpeechModel {
    QString acoustic;     // folder of the acoustic model
    QString language;     // language model file
    QString dictionary;   // pronunciation dictionary
    int sampleRate = 16000;

    // The model installed for a locale (Debian's pocketsphinx-en-us gives
    // US English; QUILLBOX_SPEECH_MODELS names a folder of other models,
    // one sub-folder per language key), or none.
    static std::optional<SpeechModel> forLocale(const QLocale &locale);
};

// One recognised word of a final result, with the decoder's posterior.
struct RecognizedWord {
    QString text;
    std::optional<double> confidence;
    friend bool operator==(const RecognizedWord &, const RecognizedWord &) = default;
};

// One utterance of a recogniser: mono audio goes in from any thread, and
// the results come out on the GUI thread: partial texts while audio
// arrives, one final result with word confidences after endAudio, then
// ended. Nothing is reported after cancel.
class SpeechStream : public QObject {
    Q_OBJECT
public:
    // PocketSphinx for the locale: the audio is brought to the model's rate
    // and decoded on the speech thread; a decoder is loaded once per model
    // and reused by later streams. Throws SpeechModelMissing, or an Error
    // when the model does not load.
    static QCoro::Task<std::shared_ptr<SpeechStream>> open(QLocale locale);
    ~SpeechStream() override;

    // A mono float buffer at any rate; any thread. Ignored after endAudio or cancel.
    virtual void append(const AudioBufferPtr &buffer) = 0;
    // Ends the audio: the final result and `ended` follow.
    virtual void endAudio() = 0;
    // Stops at once: nothing more is reported.
    virtual void cancel() = 0;

    // Frames of model-rate audio one buffer of `frames` at `rate` can give,
    // with 16 frames of slack.
    static int outputCapacity(int frames, double rate, int modelRate = 16000);

signals:
    void partialResult(const QString &text);
    void finalResult(const QString &text, const QList<RecognizedWord> &words);
    void ended();

protected:
    SpeechStream() = default;
};

// Brings mono float audio from its rate to `outRate` (a windowed-sinc low
// pass, then interpolation), as 16-bit samples, keeping its position
// across buffers.
class Resampler {
public:
    Resampler(double inRate, double outRate);
    std::vector<qint16> process(const float *samples, int count);

private:
    double m_in, m_out, m_step, m_cutoff;
    std::vector<float> m_history;   // input samples still needed
    double m_position = 0;          // next output's position in m_history
};

} // namespace qb
