#pragma once

// The assistant in the application: its toolbox and session, made on first
// use, and its panel in a window of its own opened by the QuillAI command.

#include <QObject>
#include <QPointer>
#include <memory>

class QWidget;

namespace qb {

class AIService;
class AISettings;
class AppState;
class QuillAISession;
class QuillAIToolbox;

class AppAssistant : public QObject {
    Q_OBJECT
public:
    // The one assistant of `state`, made on first use.
    static AppAssistant &of(AppState &state);
    ~AppAssistant() override;
    void show();
    QuillAISession *session() const { return m_session.get(); }

private:
    explicit AppAssistant(AppState &state);
    AppState &m_state;
    std::unique_ptr<AISettings> m_settings;
    std::unique_ptr<AIService> m_service;
    std::shared_ptr<QuillAIToolbox> m_toolbox;
    std::unique_ptr<QuillAISession> m_session;
    QPointer<QWidget> m_window;
};

} // namespace qb
