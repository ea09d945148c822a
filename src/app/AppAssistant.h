#pragma once

#include "ai/assistant/QuillAITypes.h"
#include "contacts/Contact.h"

#include <QObject>
#include <QList>
#include <QPointer>
#include <memory>

class QWidget;

namespace qb {

class AIService;
class AISettings;
class AISummaries;
class AppCalendar;
class AppServices;
class Composers;
class QuillAISession;
class QuillAIToolbox;
class WindowCommands;
struct AssistantMail;
struct CalendarDraft;

// The assistant in the application, one for the process: its toolbox lent
// the app's files, settings, notes, contacts and calendar, the session over
// the AI service, the summaries of the message toolbar, and its panel, in
// the empty detail pane or in the QuillAI window.
class AppAssistant : public QObject {
    Q_OBJECT
public:
    // What the assistant is wired to; all of it outlives it.
    struct Parts {
        WindowCommands *windows = nullptr;
        // Where the email card's draft is composed, to come back to the card.
        Composers *composers = nullptr;
        AppServices *services = nullptr;
        // The store's parts the tools and the panel are handed.
        const AssistantMail *mail = nullptr;
        // The calendar the tools list and offer events in.
        AppCalendar *calendar = nullptr;
    };
    explicit AppAssistant(Parts parts, QObject *parent = nullptr);
    ~AppAssistant() override;
    // The assistant where the person looks for it, its field taking the
    // keyboard: the main window's reading column when it shows the panel
    // (nothing selected, the full arrangement), else the QuillAI window over
    // the main window. One at a time: the window goes once the column shows it.
    void show();
    // A panel over the session, for the detail pane or the window.
    QWidget *makePanel(QWidget *parent = nullptr);
    AISummaries *summaries() const { return m_summaries.get(); }
    QuillAISession *session() const { return m_session.get(); }
    // find_contact's answer from the contact book's people: those whose name
    // or address holds every word, most mail first, at most eight.
    static QList<QuillAIPerson> people(const QList<Contact> &contacts, const QStringList &words,
                                       const std::optional<QString> &accountID);
    // When a proposed event is, as its card says it: the day and the times.
    static QString eventWhen(const CalendarDraft &draft);

private:
    // The panel the main window shows, if any is on screen now, and whether
    // its reading column is about to show one.
    QWidget *shownPanel() const;
    bool columnShowsPanel() const;
    void focusPanel(QWidget *panel);
    void showWindow();
    bool eventFilter(QObject *watched, QEvent *event) override;

    Parts m_parts;
    std::shared_ptr<AISettings> m_settings;
    std::shared_ptr<AIService> m_service;
    std::shared_ptr<QuillAIToolbox> m_toolbox;
    std::unique_ptr<QuillAISession> m_session;
    std::unique_ptr<AISummaries> m_summaries;
    QPointer<QWidget> m_window;
    // The panels made, for the one the reading column shows.
    QList<QPointer<QWidget>> m_panels;
    // Asked for while the column was about to show it: the next panel it
    // shows takes the keyboard. Let go of once a message is selected.
    bool m_focusWanted = false;
};

} // namespace qb
