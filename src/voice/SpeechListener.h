#pragma once

#include "platform/speech/AudioInput.h"
#include "voice/Recognizer.h"
#include "voice/VoicePick.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qb {

// What a listener is made of: the audio input, the microphone's leave, and
// the recognisers of the two paths. The program's come from standard().
struct SpeechServices {
    enum class Path { analyzer, legacy };
    using AnalyzerUpdate = std::function<void(const QString &text, std::optional<double> confidence)>;
    using LegacyUpdate = std::function<void(const QString &text)>;

    AudioInputMaker makeInput;
    std::function<QCoro::Task<bool>()> microphoneAllowed;
    Path path = Path::analyzer;
    std::function<QCoro::Task<std::shared_ptr<Recognizer>>(QString locale, AudioFormat mono, AnalyzerUpdate)> makeAnalyzer;
    std::function<QCoro::Task<std::shared_ptr<Recognizer>>(QString locale, LegacyUpdate)> makeLegacy;
    const LanguageIdentifier *identifier = &LanguageIdentifier::shipped();

    // PocketSphinx recognisers on the desktop's default input; the
    // several-languages path.
    static SpeechServices standard();
};

// The microphone to words for one dictation: up to three candidate languages
// recognised at once on the same audio, the best one's text and a loudness
// level while the user speaks, and the best words on finish. GUI thread;
// one listener per dictation.
class SpeechListener : public QObject {
    Q_OBJECT
public:
    explicit SpeechListener(SpeechServices services, QObject *parent = nullptr);
    ~SpeechListener() override;

    // The locales to try: the setting alone when it names one; else the
    // keyboard's first language, the preferred languages and "en-US", the
    // first of each language key, three at most.
    static QStringList candidateLocales(const QString &setting, const QStringList &keyboardLanguages,
                                        const QStringList &preferredLanguages);
    // The same with this desktop's keyboard and preferred languages.
    static QStringList candidateLocales(const QString &setting);

    using TextHandler = std::function<void(const QString &)>;
    using LevelHandler = std::function<void(float)>;
    // Throws SpeechFailure, or the audio input's start error unchanged.
    QCoro::Task<void> start(QStringList locales, TextHandler onText, LevelHandler onLevel);
    // The chosen text (empty when nothing was heard); sets heardLanguage.
    QCoro::Task<QString> finish();
    void cancel();

    std::optional<QString> heardLanguage() const { return m_heardLanguage; }
    const QList<VoicePick::Heard> &heard() const { return m_heard; }
    bool isStarted() const { return m_started; }
    int recognizerCount() const { return int(m_recognizers.size()); }

    // Channel 0 of a buffer as mono 32-bit float (the buffer itself when it
    // already is); none for a sample kind that cannot be read.
    static AudioBufferPtr monoBuffer(const AudioBufferPtr &buffer);
    // (20 log10 rms + 50) / 50 of channel 0, limited to 0 ... 1.
    static float level(const AudioBufferPtr &buffer);

private:
    void stopCapture();
    QString bestText() const;

    SpeechServices m_services;
    std::vector<std::shared_ptr<Recognizer>> m_recognizers;
    QList<VoicePick::Heard> m_heard;
    bool m_started = false;
    std::optional<QString> m_heardLanguage;
    // Last, so it goes first: its capture thread stops before the rest.
    std::unique_ptr<AudioInput> m_engine;
};

} // namespace qb
