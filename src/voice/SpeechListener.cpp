/*
 * Runs one dictation from microphone to text. start sets up the recognisers first and only then
 * taps the input, so the same buffers reach all of them on the capture thread. Their updates write
 * partial words into m_heard, whose entries stand at the same index as their recognisers, and the
 * best entry goes to the caller. finish and cancel both stop capture before they turn to the
 * recognisers; finish then replaces partial words with final ones and chooses again.
 */
#include "voice/SpeechListener.h"

#include "platform/base/Logging.h"
#include "platform/speech/QtAudioInput.h"
#include "voice/StreamRecognizers.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>
#include <QPointer>
#include <cmath>

namespace qb {

SpeechServices SpeechServices::standard()
{
    SpeechServices s;
    s.makeInput = [] { return std::make_unique<QtAudioInput>(); };
    // The desktop asks nobody for the microphone: capture that cannot open
    // fails when it starts.
    s.microphoneAllowed = []() -> QCoro::Task<bool> { co_return true; };
    s.path = Path::analyzer;
    s.makeAnalyzer = [](QString locale, AudioFormat mono, AnalyzerUpdate update) -> QCoro::Task<std::shared_ptr<Recognizer>> {
        co_return co_await AnalyzerRecognizer::make(std::move(locale), mono, std::move(update));
    };
    s.makeLegacy = [](QString locale, LegacyUpdate update) -> QCoro::Task<std::shared_ptr<Recognizer>> {
        co_return co_await LegacyRecognizer::make(std::move(locale), std::move(update));
    };
    return s;
}

SpeechListener::SpeechListener(SpeechServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    if (m_services.makeInput)
        m_engine = m_services.makeInput();
}

SpeechListener::~SpeechListener() = default;

QStringList SpeechListener::candidateLocales(const QString &setting, const QStringList &keyboard,
                                             const QStringList &preferred)
{
    // A language set by the user is returned alone, with no fallback and no check that it can be
    // recognised.
    if (!setting.isEmpty())
        return {setting};
    QStringList identifiers;
    if (!keyboard.isEmpty())
        identifiers << keyboard.first();
    // "en-US" comes last, so three other languages ahead of it crowd it out.
    identifiers << preferred << QStringLiteral("en-US");
    QStringList out;
    QStringList keys;
    for (const QString &id : identifiers) {
        if (id.isEmpty())
            continue;
        // Duplicates are judged by language key, not by full identifier: of two identifiers with
        // one key, the earlier wins and keeps its region.
        const QString key = VoicePick::languageKey(id);
        if (keys.contains(key))
            continue;
        keys << key;
        out << id;
        if (out.size() == 3)
            break;
    }
    return out;
}

QStringList SpeechListener::candidateLocales(const QString &setting)
{
    QStringList keyboard;
    // Without a QGuiApplication the keyboard list stays empty and the preferred languages lead.
    if (auto *im = QGuiApplication::inputMethod(); im && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        keyboard << im->locale().bcp47Name();
    return candidateLocales(setting, keyboard, QLocale::system().uiLanguages());
}

AudioBufferPtr SpeechListener::monoBuffer(const AudioBufferPtr &buffer)
{
    if (!buffer)
        return nullptr;
    if (buffer->format.isMonoFloat())
        return buffer;
    const AudioFormat &f = buffer->format;
    if (f.sample == AudioFormat::Sample::other || f.channels <= 0)
        return nullptr;
    auto mono = AudioBuffer::make(AudioFormat::mono(f.sampleRate), buffer->frameLength);
    float *out = reinterpret_cast<float *>(mono->bytes.data());
    // Only channel 0 is copied; other channels are dropped, not mixed in.
    for (int i = 0; i < buffer->frameLength; ++i)
        out[i] = buffer->sample(0, i);
    return mono;
}

float SpeechListener::level(const AudioBufferPtr &buffer)
{
    if (!buffer || buffer->frameLength <= 0)
        return 0;
    int stride = 1;
    const float *data = buffer->floatData(&stride);
    if (!data)
        return 0;
    double sum = 0;
    for (int i = 0; i < buffer->frameLength; ++i) {
        const double v = data[std::size_t(i) * std::size_t(stride)];
        sum += v * v;
    }
    const double rms = std::sqrt(sum / buffer->frameLength);
    // An rms of 0.1 is -20 dB and gives 0.6. The floor of 0.00001 keeps silence at -100 dB, which
    // the clamp turns into 0.
    return float(std::clamp((20 * std::log10(std::max(rms, 0.00001)) + 50) / 50, 0.0, 1.0));
}

QString SpeechListener::bestText() const
{
    const auto chosen = VoicePick::best(m_heard, *m_services.identifier);
    return chosen ? m_heard[*chosen].text : QString();
}

QCoro::Task<void> SpeechListener::start(QStringList locales, TextHandler onText, LevelHandler onLevel)
{
    // The listener can be destroyed while this coroutine is suspended, so self is checked after
    // each co_await before a member is touched.
    QPointer<SpeechListener> self(this);
    if (m_services.microphoneAllowed) {
        const bool allowed = co_await m_services.microphoneAllowed();
        if (!allowed)
            throw SpeechFailure(SpeechFailure::Kind::microphoneDenied);
        if (!self)
            co_return;
    }
    const AudioFormat input = m_engine ? m_engine->inputFormat() : AudioFormat{};
    // Written as a negation so that a NaN rate fails too. An empty locale list is also reported as
    // noInput.
    if (!(input.sampleRate > 0) || input.channels == 0 || locales.isEmpty())
        throw SpeechFailure(SpeechFailure::Kind::noInput);
    const AudioFormat mono = AudioFormat::mono(input.sampleRate);

    if (m_services.path == SpeechServices::Path::analyzer) {
        std::exception_ptr lastError;
        for (const QString &locale : locales) {
            // The slot this locale gets if its set-up succeeds. A failure adds to neither list, so
            // when the first locale fails the second takes index 0.
            const int index = int(m_recognizers.size());
            SpeechServices::AnalyzerUpdate update = [self, index, onText](const QString &text, std::optional<double> confidence) {
                // An update that arrives before its entry is appended below has no slot yet and is
                // dropped.
                if (!self || index >= self->m_heard.size())
                    return;
                self->m_heard[index].text = text;
                self->m_heard[index].confidence = confidence;
                // Sends the best text over all languages, which may not be the one just updated.
                if (onText)
                    onText(self->bestText());
            };
            try {
                std::shared_ptr<Recognizer> r = co_await m_services.makeAnalyzer(locale, mono, std::move(update));
                if (!self)
                    co_return;
                m_recognizers.push_back(std::move(r));
                m_heard.append({VoicePick::languageKey(locale), QString(), std::nullopt});
            } catch (const SpeechFailure &e) {
                if (!self)
                    co_return;
                qCInfo(lcApp).noquote() << QStringLiteral("voice: %1 could not be set up: %2").arg(locale, e.userMessage());
                // An unavailable language is what gets thrown below anyway, so only other failures
                // are kept; the last of them wins, and only when no locale could be set up.
                if (e.kind() != SpeechFailure::Kind::languageUnavailable)
                    lastError = std::current_exception();
            } catch (const std::exception &e) {
                if (!self)
                    co_return;
                qCInfo(lcApp).noquote()
                    << QStringLiteral("voice: %1 could not be set up: %2").arg(locale, QString::fromUtf8(e.what()));
                lastError = std::current_exception();
            }
        }
        if (m_recognizers.empty()) {
            if (lastError)
                std::rethrow_exception(lastError);
            throw SpeechFailure(SpeechFailure::Kind::languageUnavailable);
        }
    } else {
        // This path uses the first locale alone. Its entry exists before the recogniser is made,
        // so early updates find their slot.
        m_heard = {VoicePick::Heard{VoicePick::languageKey(locales.first()), QString(), std::nullopt}};
        SpeechServices::LegacyUpdate update = [self, onText](const QString &text) {
            if (!self || self->m_heard.isEmpty())
                return;
            self->m_heard[0].text = text;
            if (onText)
                onText(text);
        };
        std::shared_ptr<Recognizer> r = co_await m_services.makeLegacy(locales.first(), std::move(update));
        if (!self)
            co_return;
        m_recognizers.push_back(std::move(r));
    }

    // The tap works on the recognisers of this moment, on the capture thread.
    const std::vector<std::shared_ptr<Recognizer>> tapped = m_recognizers;
    QObject *context = this;
    m_engine->installTap(1024, [tapped, onLevel, context](const AudioBufferPtr &buffer) {
        AudioBufferPtr mono = monoBuffer(buffer);
        if (!mono)
            mono = buffer;
        for (const auto &r : tapped)
            r->append(mono);
        const float value = level(mono);
        // Hands the level over to the listener's own thread; a call still queued when the listener
        // is destroyed is dropped.
        QMetaObject::invokeMethod(context, [onLevel, value] {
            if (onLevel)
                onLevel(value);
        });
    });
    m_engine->start();
    m_started = true;
}

void SpeechListener::stopCapture()
{
    // Makes a second call do nothing, and also covers a listener with no input, since m_started is
    // set only after m_engine has started.
    if (!m_started)
        return;
    m_started = false;
    m_engine->removeTap();
    m_engine->stop();
}

QCoro::Task<QString> SpeechListener::finish()
{
    QPointer<SpeechListener> self(this);
    stopCapture();
    // The copy keeps each recogniser alive across the awaits, even if cancel clears the member or
    // the listener is destroyed meanwhile.
    const std::vector<std::shared_ptr<Recognizer>> list = m_recognizers;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Recognizer &recognizer = *list.at(i);
        const Recognizer::Result result = co_await recognizer.finish();
        if (!self)
            co_return QString();
        // An empty final result keeps the last partial words, and a missing confidence keeps the
        // earlier one.
        if (int(i) < m_heard.size() && !result.text.isEmpty()) {
            m_heard[int(i)].text = result.text;
            if (result.confidence)
                m_heard[int(i)].confidence = result.confidence;
        }
    }
    m_recognizers.clear();
    const auto chosen = VoicePick::best(m_heard, *m_services.identifier);
    if (!chosen)
        co_return QString();
    m_heardLanguage = m_heard[*chosen].language;
    co_return QString(m_heard[*chosen].text);
}

void SpeechListener::cancel()
{
    stopCapture();
    // m_heard is left alone, so heard() still returns the partial words after a cancel.
    for (const auto &r : m_recognizers)
        r->cancel();
    m_recognizers.clear();
}

} // namespace qb
