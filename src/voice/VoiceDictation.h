#pragma once

#include "platform/base/Async.h"
#include "voice/VoiceClock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QWindow;

namespace qb {

class SpeechListener;

// The field a dictation writes into: an editable text field, or the
// rich-text editor. It holds its view weakly: a field whose window closed
// meanwhile is no longer alive and takes nothing.
class DictationTarget {
public:
    enum class Kind { text, editor };
    virtual ~DictationTarget();
    virtual Kind kind() const = 0;
    virtual bool isAlive() const = 0;
    // The window the field is in, for the display; none when it is gone.
    virtual QWindow *window() const = 0;
    // Takes back the space the Space key typed, when it is just before a
    // collapsed caret.
    virtual void removeTypedSpace() = 0;
    // Writes the words at the caret (over a selection), with one space in
    // front when the character before the caret is no white space.
    virtual void insert(const QString &words) = 0;
};

// The heads-up display the controller shows and hides.
class DictationDisplay {
public:
    virtual ~DictationDisplay();
    virtual void show(QWindow *near) = 0;
    virtual void hide() = 0;
};

// Hold Space in a text field to speak into it: a tap stays a space, a hold
// of 0.38 s listens until Space goes up, and the words go in at the caret;
// Escape abandons. Watches the application's own key events. GUI thread;
// one for the application's life.
class VoiceDictation : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool isPillShown READ isPillShown WRITE setPillShown NOTIFY isPillShownChanged)
public:
    struct Phase {
        enum class Kind { failed, idle, pending, preparing, listening, finishing };
        Kind kind = Kind::idle;
        QString message;   // for failed
        friend bool operator==(const Phase &, const Phase &) = default;
        static Phase of(Kind k) { return {k, {}}; }
    };
    struct Dictated {
        QString language;
        QString text;
        friend bool operator==(const Dictated &, const Dictated &) = default;
    };

    // What the controller is made of; the program's parts when not set.
    struct Parts {
        // The field in focus in a window, or none.
        std::function<std::shared_ptr<DictationTarget>(QWindow *window)> findTarget;
        // A new listener for every dictation.
        std::function<std::shared_ptr<SpeechListener>()> makeListener;
        // The setting's text to the locales to try.
        std::function<QStringList(const QString &setting)> candidateLocales;
        VoiceSleep sleep;
        // Records a usage event by name.
        std::function<void(const QString &event)> track;
    };

    explicit VoiceDictation(Parts parts = {}, QObject *parent = nullptr);
    const Parts &parts() const { return m_parts; }
    ~VoiceDictation() override;

    Phase phase() const { return m_phase; }
    QString text() const { return m_text; }
    const QList<float> &levels() const { return m_levels; }
    bool isPillShown() const { return m_isPillShown; }
    void setPillShown(bool shown);
    std::optional<Dictated> lastDictation() const { return m_lastDictation; }
    std::shared_ptr<DictationTarget> target() const { return m_target; }
    std::shared_ptr<SpeechListener> listener() const { return m_listener; }

    // The display, owned by the owner of the controller.
    void setDisplay(DictationDisplay *display) { m_display = display; }

    // The three setting readers; until set: on, automatic, on.
    std::function<bool()> isEnabled = [] { return true; };
    std::function<QString()> language = [] { return QString(); };
    std::function<bool()> writesInSpokenLanguage = [] { return true; };

    // Installs the one application-wide key watch (a second call does nothing).
    void start();
    bool isStarted() const { return m_monitor != nullptr; }
    // One key event arriving at `window`; true when it is swallowed.
    bool handleKey(QWindow *window, const QKeyEvent *event);
    void cancel();

    // The sentence that tells a language model in which language the user
    // spoke a request, when the text holds the last dictation.
    std::optional<QString> spokenLanguageNote(const QString &text) const;
    QString addingSpokenLanguageNote(const QString &prompt, const QString &text) const;

    // The sentence shown when a dictation cannot start.
    static QString failureText(const std::exception_ptr &error);
    // Folds case and diacritics and joins the words with single spaces.
    static QString normalised(const QString &text);

    static constexpr std::chrono::milliseconds holdTime{380};
    static constexpr std::chrono::seconds finishLimit{4};
    static constexpr std::chrono::milliseconds failureTime{3500};

    // Waits for `operation` at most `limit`: its text, or none when the
    // time ran out first. Neither side is cancelled.
    static QCoro::Task<std::optional<QString>> first(std::chrono::nanoseconds limit, VoiceSleep sleep,
                                                     std::function<QCoro::Task<QString>()> operation);

signals:
    void phaseChanged();
    void textChanged();
    void levelsChanged();
    void isPillShownChanged();

private:
    void setPhase(const Phase &phase);
    void setText(const QString &text);
    void setLevels(const QList<float> &levels);
    void beginListening();
    QCoro::Task<void> runStart(std::shared_ptr<SpeechListener> listener);
    QCoro::Task<void> finish();
    void fail(const QString &message);
    void appendLevel(float level);
    void hideDisplay();

    Parts m_parts;
    Phase m_phase;
    QString m_text;
    QList<float> m_levels;
    bool m_isPillShown = false;
    bool m_spaceHeld = false;   // a Space press not yet released
    QObject *m_monitor = nullptr;
    TaskHandle m_hold;
    std::shared_ptr<DictationTarget> m_target;
    std::shared_ptr<SpeechListener> m_listener;
    DictationDisplay *m_display = nullptr;
    std::optional<Dictated> m_lastDictation;
};

} // namespace qb
