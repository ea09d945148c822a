#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QMainWindow;

namespace qb {

class AppState;
class MainFrame;

// Makes a main window for the application's state in place of the frame's
// (tests); none made: the shell's placeholder is used.
using MainWindowMaker = std::function<QWidget *(AppState &)>;

// The main window's place in the application: made when first shown, kept
// (hidden, not destroyed) when the user closes it, and brought forward on
// request.
class MainWindowSurface : public QObject {
    Q_OBJECT
public:
    // `make`: the window, made when first shown; `owner`: the object whose
    // end ends the surface's work.
    MainWindowSurface(QString name, QObject *owner, std::function<QWidget *()> make, QObject *parent = nullptr);
    // The main window frame's window, which the frame makes, places and keeps.
    MainWindowSurface(QString name, QObject *owner, MainFrame *frame, QObject *parent = nullptr);
    ~MainWindowSurface() override;

    QString name() const { return m_name; }
    QWidget *window() const { return m_window; }

    // Makes the window when there is none and shows it, centred the first time.
    void show();
    // Shows the window (making it when missing), raises it and gives it the
    // keyboard; nothing once the owner is gone.
    void present();
    // Closes and forgets the window.
    void close();

signals:
    // A new window was made (the menus are put on it).
    void windowMade(QWidget *window);

private:
    QString m_name;
    QPointer<QObject> m_owner;
    std::function<QWidget *()> m_make;
    QPointer<MainFrame> m_frame;
    QPointer<QWidget> m_window;
};

// The main window when the frame can't be had: the application's name in
// the title and a line saying there are no accounts yet.
QMainWindow *makePlaceholderMainWindow(const QString &appName);

} // namespace qb
