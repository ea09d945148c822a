/*
 * Runs a dictation as a phase machine driven by the Space key. KeyMonitor passes key events to
 * handleKey, which finds the field and starts the hold timer; when that runs out, beginListening
 * makes a listener and runStart starts it, with text and levels coming back through callbacks.
 * Releasing Space runs finish, which puts the words into the field, and Escape runs cancel. After
 * a wait, the coroutines recheck that the controller still exists and that their dictation is
 * still the current one.
 */
#include "voice/VoiceDictation.h"

#include "platform/base/Logging.h"
#include "platform/base/Wakeup.h"
#include "voice/Recognizer.h"
#include "voice/SpeechListener.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpression>
#include <QWindow>

namespace qb {

DictationTarget::~DictationTarget() = default;
DictationDisplay::~DictationDisplay() = default;

namespace {

QList<float> zeros() { return QList<float>(9, 0.0f); }

// Watches every key event arriving at a window of the application.
class KeyMonitor : public QObject {
public:
    explicit KeyMonitor(VoiceDictation *dictation) : QObject(dictation), m_dictation(dictation) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // Qt gives a key event to the window first and then to the focused object inside it.
        // Taking just the window's turn keeps one press from reaching handleKey twice, where the
        // second would count as a repeat.
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType())
            return false;
        if (!m_dictation)
            return false;
        return m_dictation->handleKey(static_cast<QWindow *>(watched), static_cast<QKeyEvent *>(event));
    }

private:
    QPointer<VoiceDictation> m_dictation;
};

} // namespace

VoiceDictation::VoiceDictation(Parts parts, QObject *parent) : QObject(parent), m_parts(std::move(parts)), m_levels(zeros())
{
    if (!m_parts.makeListener)
        m_parts.makeListener = [] { return std::make_shared<SpeechListener>(SpeechServices::standard()); };
    if (!m_parts.candidateLocales)
        m_parts.candidateLocales = [](const QString &setting) { return SpeechListener::candidateLocales(setting); };
    if (!m_parts.sleep)
        m_parts.sleep = dictationSleep();
    if (!m_parts.findTarget)
        m_parts.findTarget = [](QWindow *) { return std::shared_ptr<DictationTarget>(); };
}

VoiceDictation::~VoiceDictation()
{
    // runStart and finish hold their own references to the listener, so dropping m_listener alone
    // would not stop it.
    m_hold.cancel();
    if (m_listener)
        m_listener->cancel();
}

void VoiceDictation::setPhase(const Phase &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void VoiceDictation::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}

void VoiceDictation::setLevels(const QList<float> &levels)
{
    if (m_levels == levels)
        return;
    m_levels = levels;
    emit levelsChanged();
}

void VoiceDictation::setPillShown(bool shown)
{
    if (m_isPillShown == shown)
        return;
    m_isPillShown = shown;
    emit isPillShownChanged();
}

void VoiceDictation::start()
{
    if (m_monitor)
        return;
    m_monitor = new KeyMonitor(this);
    QCoreApplication::instance()->installEventFilter(m_monitor);
}

bool VoiceDictation::handleKey(QWindow *window, const QKeyEvent *event)
{
    using K = Phase::Kind;
    const bool down = event->type() == QEvent::KeyPress;
    const bool up = event->type() == QEvent::KeyRelease;
    const int key = event->key();
    if (key == Qt::Key_Space) {
        // A press while Space is still down is a repeat, whether or not the
        // desktop marks it as one (synthetic key presses go unmarked).
        const bool repeat = event->isAutoRepeat() || (down && m_spaceHeld);
        // Outside idle, repeats are swallowed, so a held key does not fill the field with spaces;
        // in idle they pass and Space repeats as usual.
        if (down && repeat)
            return m_phase.kind != K::idle;
        // The desktop's key repeat sends a release before each repeat.
        if (up && event->isAutoRepeat())
            return m_phase.kind != K::idle;
        // Updated before the early returns below, so that a press that starts no dictation still
        // lets unmarked repeats be recognised.
        if (down)
            m_spaceHeld = true;
        if (up)
            m_spaceHeld = false;
        if (down) {
            if (m_phase.kind != K::idle || !isEnabled())
                return false;
            const Qt::KeyboardModifiers held = event->modifiers()
                & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            if (held)
                return false;
            std::shared_ptr<DictationTarget> found = m_parts.findTarget(window);
            if (!found)
                return false;
            // The field is fixed at the press, so the words go there even if the focus moves while
            // the user speaks.
            m_target = std::move(found);
            setPhase(Phase::of(K::pending));
            QPointer<VoiceDictation> self(this);
            VoiceSleep sleep = m_parts.sleep;
            // A release at 200 ms cancels the token and nothing more happens; with Space still
            // down at 380 ms, beginListening runs.
            m_hold = TaskHandle::spawn([self, sleep](CancellationToken token) -> QCoro::Task<void> {
                co_await sleep(holdTime, token);
                if (!token.isCancelled() && self)
                    self->beginListening();
            });
            // The press goes through and types its space at once, so a tap has no delay;
            // beginListening takes the space back after a hold.
            return false;
        }
        if (up) {
            if (m_phase.kind == K::listening || m_phase.kind == K::preparing) {
                finish();
                return true;
            }
            if (m_phase.kind == K::pending) {
                m_hold.cancel();
                setPhase(Phase::of(K::idle));
                m_target.reset();
            }
            return false;
        }
        return false;
    }
    if (key == Qt::Key_Escape && down) {
        switch (m_phase.kind) {
        case K::pending:
        case K::preparing:
        case K::listening:
        case K::finishing: cancel(); return true;
        case K::idle:
        case K::failed: return false;
        }
    }
    return false;
}

void VoiceDictation::beginListening()
{
    if (m_phase.kind != Phase::Kind::pending || !m_target)
        return;
    if (m_parts.track)
        m_parts.track(QStringLiteral("voice_dictation"));
    if (m_target->isAlive())
        m_target->removeTypedSpace();
    setPhase(Phase::of(Phase::Kind::preparing));
    setText(QString());
    setLevels(zeros());
    if (m_display)
        m_display->show(m_target->window());
    // Set before runStart, which takes a listener other than m_listener for an abandoned one.
    m_listener = m_parts.makeListener();
    runStart(m_listener);
}

QCoro::Task<void> VoiceDictation::runStart(std::shared_ptr<SpeechListener> listener)
{
    QPointer<VoiceDictation> self(this);
    const QStringList locales = m_parts.candidateLocales(language());
    SpeechListener::TextHandler onText = [self](const QString &text) {
        if (self)
            self->setText(text);
    };
    SpeechListener::LevelHandler onLevel = [self](float level) {
        if (self)
            self->appendLevel(level);
    };
    std::exception_ptr error;
    try {
        co_await listener->start(locales, std::move(onText), std::move(onLevel));
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        listener->cancel();
        co_return;
    }
    if (error) {
        // A listener that is no longer m_listener belongs to a dictation already over, whose error
        // must not put the controller into the failed phase.
        if (m_listener == listener) {
            listener->cancel();
            fail(failureText(error));
        }
        co_return;
    }
    if (m_listener != listener) {
        // The dictation was abandoned or finished while this one started.
        listener->cancel();
        co_return;
    }
    // If Space went up during the start, the phase is already finishing and must stay so, or
    // finish would discard its words when it checks the phase.
    if (m_phase.kind == Phase::Kind::preparing)
        setPhase(Phase::of(Phase::Kind::listening));
}

// Races the operation against the limit through one shared record: the side that sets done first
// decides the result, and the other changes nothing. An operation that answers after 1 s of a 4 s
// limit has its text returned, and the timer later finds done set. The record and the wakeup are
// shared pointers because the loser runs on after this coroutine has returned.
QCoro::Task<std::optional<QString>> VoiceDictation::first(std::chrono::nanoseconds limit, VoiceSleep sleep,
                                                          std::function<QCoro::Task<QString>()> operation)
{
    struct Answered {
        bool done = false;
        std::optional<QString> value;
    };
    auto answered = std::make_shared<Answered>();
    auto wakeup = Wakeup::create();
    // State comes in as parameters, which live in the coroutine's own frame; captures would die
    // with the lambda object when first returns.
    auto a = [](std::shared_ptr<Answered> s, std::shared_ptr<Wakeup> w,
                std::function<QCoro::Task<QString>()> op) -> QCoro::Task<void> {
        QString text;
        try {
            // An operation that throws counts as an answer with empty text, unlike a time-out,
            // which gives none.
            text = co_await op();
        } catch (...) {
        }
        if (s->done)
            co_return;
        s->done = true;
        s->value = text;
        w->wake();
    };
    auto b = [](std::shared_ptr<Answered> s, std::shared_ptr<Wakeup> w, VoiceSleep sl,
                std::chrono::nanoseconds d) -> QCoro::Task<void> {
        co_await sl(d, CancellationToken());
        if (s->done)
            co_return;
        s->done = true;
        w->wake();
    };
    a(answered, wakeup, std::move(operation));
    b(answered, wakeup, std::move(sleep), limit);
    co_await wakeup->wait();
    co_return std::optional<QString>(answered->value);
}

QCoro::Task<void> VoiceDictation::finish()
{
    using K = Phase::Kind;
    if (!m_listener || (m_phase.kind != K::preparing && m_phase.kind != K::listening))
        co_return;
    QPointer<VoiceDictation> self(this);
    setPhase(Phase::of(K::finishing));
    const std::shared_ptr<SpeechListener> L = m_listener;
    std::function<QCoro::Task<QString>()> operation = [L]() -> QCoro::Task<QString> { co_return co_await L->finish(); };
    const std::optional<QString> result = co_await first(finishLimit, m_parts.sleep, std::move(operation));
    // During the wait Escape may have ended this dictation, and a new one may even have begun;
    // these words then go nowhere.
    if (!self || m_phase.kind != K::finishing || m_listener != L)
        co_return;
    QString words;
    if (result) {
        m_listener.reset();
        words = *result;
    } else {
        qCInfo(lcMail).noquote() << QStringLiteral("voice: the recognizer gave no last words in %1; the words heard so far go in")
                                        .arg(QStringLiteral("4.0 seconds"));
        // A time-out leaves the operation running, so the listener is stopped here.
        L->cancel();
        m_listener.reset();
    }
    // Covers both a time-out and an empty answer with the text heard so far.
    if (words.isEmpty())
        words = m_text;
    words = words.trimmed();
    if (!words.isEmpty()) {
        // The field's window may have closed while the words were awaited.
        if (m_target && m_target->isAlive())
            m_target->insert(words);
        // After a time-out the previous m_lastDictation stays. The language is read through L,
        // since m_listener is already reset.
        if (result && L->heardLanguage())
            m_lastDictation = Dictated{*L->heardLanguage(), words};
    }
    m_target.reset();
    setPhase(Phase::of(K::idle));
    hideDisplay();
}

// Keeps the message up for failureTime, 3.5 s, and then returns to idle unless cancel has done so
// before. While the phase is failed, a press of Space starts no dictation.
void VoiceDictation::fail(const QString &message)
{
    m_listener.reset();
    m_target.reset();
    setPhase({Phase::Kind::failed, message});
    QPointer<VoiceDictation> self(this);
    auto reset = [](QPointer<VoiceDictation> self, VoiceSleep sleep) -> QCoro::Task<void> {
        co_await sleep(failureTime, CancellationToken());
        if (self && self->m_phase.kind == Phase::Kind::failed) {
            self->setPhase(Phase::of(Phase::Kind::idle));
            self->hideDisplay();
        }
    };
    reset(self, m_parts.sleep);
}

void VoiceDictation::cancel()
{
    m_hold.cancel();
    if (m_listener) {
        m_listener->cancel();
        // The reset tells a suspended runStart or finish that its dictation is over.
        m_listener.reset();
    }
    m_target.reset();
    setPhase(Phase::of(Phase::Kind::idle));
    hideDisplay();
}

void VoiceDictation::appendLevel(float level)
{
    // One value leaves at the front for each one added at the back, so the list keeps the nine
    // entries zeros gave it.
    QList<float> next = m_levels;
    if (!next.isEmpty())
        next.removeFirst();
    next.append(level);
    setLevels(next);
}

void VoiceDictation::hideDisplay()
{
    if (m_display)
        m_display->hide();
}

QString VoiceDictation::failureText(const std::exception_ptr &error)
{
    // Rethrowing lets the handlers sort the error by type. They are tried in order, so a
    // SpeechFailure gets its own text first; an unknown type or a null pointer ends at the bare
    // prefix.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SpeechFailure &f) {
        return SpeechFailure::text(f.kind());
    } catch (const Error &e) {
        return QCoreApplication::translate("Localizable", "Couldn't listen: ") + e.userMessage();
    } catch (const std::exception &e) {
        return QCoreApplication::translate("Localizable", "Couldn't listen: ") + QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QCoreApplication::translate("Localizable", "Couldn't listen: ");
}

QString VoiceDictation::normalised(const QString &text)
{
    // Decomposing splits an accented letter into a base letter and a combining mark, which the
    // loop drops: "Élan Vital" becomes "elan vital", and the final join does the same for runs of
    // white space.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    folded = folded.toCaseFolded();
    return folded.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

std::optional<QString> VoiceDictation::spokenLanguageNote(const QString &text) const
{
    if (!writesInSpokenLanguage() || !m_lastDictation)
        return std::nullopt;
    // Both sides are normalised, so a change of case, accents or spacing after the dictation still
    // matches, but a changed word does not.
    if (!normalised(text).contains(normalised(m_lastDictation->text)))
        return std::nullopt;
    const QString code = m_lastDictation->language.section(QLatin1Char('-'), 0, 0);
    const QLocale locale(code);
    QString name = code;
    // "de-DE" is cut to "de" and named German. Where Qt does not know the code, or resolves it to
    // a language with another code, the bare code serves as the name.
    if (locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage
        && QLocale::languageToCode(locale.language()) == code)
        name = QLocale::languageToString(locale.language());
    return QStringLiteral("The user spoke this request in ") + name + QStringLiteral(": write in ") + name
        + QStringLiteral(", unless the request itself asks for another language.");
}

QString VoiceDictation::addingSpokenLanguageNote(const QString &prompt, const QString &text) const
{
    const auto note = spokenLanguageNote(text);
    if (!note)
        return prompt;
    if (prompt.isEmpty())
        return *note;
    return prompt + QLatin1Char('\n') + *note;
}

} // namespace qb
