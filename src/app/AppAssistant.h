#pragma once

// The assistant in the application: its toolbox and session, made on first
// use; its panel in the detail pane when nothing is selected (else in a
// window of its own, opened by the QuillAI command), and the summary button
// of the message toolbar.

#include "ai/assistant/QuillAITypes.h"
#include "contacts/Contact.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QWidget;

namespace qb {

class AIService;
struct CalendarDraft;
class AISummaries;
class AISettings;
class AppState;
class QuillAISession;
class QuillAIToolbox;

class AppAssistant : public QObject {
    Q_OBJECT
public:
    // The one assistant of `state`, made on first use.
    static AppAssistant &of(AppState &state);
    // Puts the panel into the empty detail pane and the summary button into
    // the message toolbar; the assistant itself is made when first shown.
    static void installViews(AppState &state);
    ~AppAssistant() override;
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
    explicit AppAssistant(AppState &state);
    AppState &m_state;
    std::shared_ptr<AISettings> m_settings;
    std::shared_ptr<AIService> m_service;
    std::shared_ptr<QuillAIToolbox> m_toolbox;
    std::unique_ptr<QuillAISession> m_session;
    std::unique_ptr<AISummaries> m_summaries;
    QPointer<QWidget> m_window;
};

} // namespace qb
