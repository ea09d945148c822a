#pragma once

// Compose windows: each runs one composer, remembers the size the user last
// resized it to ("composeWindowSize", clamped between 480 x 360 and the
// screen) and asks before a changed draft is closed. The registry keeps the
// open ones in opening order and drops each when its window closes.

#include "mail/compose/ComposeModel.h"
#include "mail/model/Draft.h"
#include "ui/compose/ComposeView.h"
#include "ui/kit/PauseTimer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace qb {

class ComposeModel;
class ComposeView;
class PreferencesStore;
class UserDefaults;

class ComposeWindow : public QWidget {
    Q_OBJECT
public:
    ComposeWindow(ComposeModel *model, ComposerMail mail, PreferencesStore *preferences, UserDefaults *defaults,
                  ComposeView::Tools tools = {});
    ~ComposeWindow() override;

    ComposeModel *model() const { return m_model; }
    ComposeView *view() const { return m_view; }
    bool isDone() const { return m_done; }
    // Shows the window in front with the keyboard.
    void bringForward();
    // The prompt's answers, as the sheet gives them.
    enum class Answer { save, cancel, dontSave };
    void answer(Answer answer);
    bool isAsking() const { return m_asking; }
    // Asked in place of showing the prompt (tests).
    std::function<void()> onAsk;

    static QSize restoredSize(UserDefaults *defaults, QSize screen);
    // A resize by the user (one the window system made, in the normal
    // state, not a maximise) is stored once the resizing has paused this long.
    static constexpr std::chrono::milliseconds resizePause{400};
    // That pause runs on this clock (tests); none: real time.
    void setPauseClock(PauseClock *clock) { m_sizePause.setClock(clock); }

signals:
    void closing(ComposeWindow *window);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void ask();
    void closeDone();
    bool isPlainlySized() const;
    void storeSize();

    ComposeModel *m_model;
    ComposerMail m_mail;
    UserDefaults *m_defaults;
    ComposeView *m_view;
    bool m_done = false;
    bool m_asking = false;
    PauseTimer m_sizePause;
};

class ComposeWindows : public QObject {
    Q_OBJECT
public:
    ComposeWindows(ComposerMail mail, PreferencesStore *preferences, UserDefaults *defaults, ComposeView::Tools tools = {},
                   QObject *parent = nullptr);
    ~ComposeWindows() override;

    // A saved draft that a window already holds brings that window
    // forward instead: one draft, one composer.
    ComposeWindow *open(const Draft &draft, bool startsUnsaved);
    // The open window holding the draft's saved copy, or none.
    ComposeWindow *holding(const Draft &draft) const;
    const QList<ComposeWindow *> &windows() const { return m_windows; }
    // The composer of that very window, or none.
    ComposeModel *model(const QWidget *window) const;

signals:
    void windowsChanged();

private:
    ComposerMail m_mail;
    PreferencesStore *m_preferences;
    UserDefaults *m_defaults;
    ComposeView::Tools m_tools;
    QList<ComposeWindow *> m_windows;
};

} // namespace qb
