#include "app/MainWindowSurface.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MainFrame.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QEvent>
#include <QVBoxLayout>

namespace qb {

MainWindowSurface::MainWindowSurface(QString name, QObject *owner, std::function<QWidget *()> make, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_owner(owner), m_make(std::move(make))
{
}

MainWindowSurface::MainWindowSurface(QString name, QObject *owner, MainFrame *frame, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_owner(owner), m_frame(frame)
{
}

// Ends the window with the surface: one from the maker is deleted, while a frame's is closed
// through the frame.
MainWindowSurface::~MainWindowSurface()
{
    close();
}

void MainWindowSurface::show()
{
    if (!m_owner)
        return;
    if (m_frame) {
        // The frame restores the saved frame or centres the window itself.
        m_frame->showMainWindow();
        QWidget *window = m_frame->mainWindow();
        // Repeated calls find the same window, so windowMade goes out once for each window the
        // frame makes.
        if (window && window != m_window) {
            m_window = window;
            emit windowMade(window);
        }
        return;
    }
    // m_window is a QPointer, so a window destroyed elsewhere reads as null here and is made anew.
    if (!m_window) {
        m_window = m_make();
        // The window stays when the user closes it, so that it comes back as it was.
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        if (m_window->objectName().isEmpty())
            m_window->setObjectName(QStringLiteral("MainWindow"));
        // WA_Resized is set once a size was asked for, so a maker's own size is kept; a window
        // with Qt's default size gets 1100 by 720.
        if (m_window->size().isEmpty() || !m_window->testAttribute(Qt::WA_Resized))
            m_window->resize(1100, 720);
        if (auto *screen = QGuiApplication::primaryScreen()) {
            // Centres within the area free of panels: with 1920 by 1040 available at the origin, a
            // window of 1100 by 720 lands at (410, 160).
            QRect frame(QPoint(), m_window->size());
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
        // Sent before the window is shown, so what listeners put on it is there when it first
        // appears.
        emit windowMade(m_window);
    }
    m_window->show();
}

void MainWindowSurface::present()
{
    if (!m_owner)
        return;
    show();
    // show leaves no window when the frame has none to give.
    if (!m_window)
        return;
    bringWindowForward(m_window);
}

void MainWindowSurface::close()
{
    if (m_frame) {
        m_frame->surface().close();
        // The frame owns its window, so the pointer is dropped without deleting; the next show
        // then announces the window again.
        m_window = nullptr;
        return;
    }
    if (m_window) {
        m_window->close();
        // Deleting clears the QPointer, so a later show calls the maker again.
        delete m_window.data();
    }
}

namespace {

class PlaceholderMainWindow : public QMainWindow {
public:
    explicit PlaceholderMainWindow(const QString &appName)
    {
        setWindowTitle(appName);
        auto *content = new QWidget(this);
        auto *layout = new QVBoxLayout(content);
        layout->addStretch(1);
        m_title = new QLabel(QApplication::translate("MainWindow", "No account is set up yet."), content);
        m_title->setTextFormat(Qt::PlainText);
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setFont(kitFont(17, QFont::DemiBold));
        layout->addWidget(m_title);
        m_detail = new QLabel(QApplication::translate("MainWindow", "Your mail shows here once an account is added."), content);
        m_detail->setTextFormat(Qt::PlainText);
        m_detail->setAlignment(Qt::AlignCenter);
        m_detail->setFont(kitFont(13));
        layout->addWidget(m_detail);
        layout->addStretch(1);
        setCentralWidget(content);
        restyle();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QMainWindow::changeEvent(event);
        // The labels carry palettes of their own, so a theme change needs their colours resolved
        // again. Setting a label's palette sends the event to the label, not to this window, so
        // restyle doesn't set itself off.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
            restyle();
    }

private:
    void restyle()
    {
        auto paint = [this](QLabel *label, const DynamicColor &color) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, color.resolve(this));
            label->setPalette(p);
        };
        paint(m_title, Palette::text);
        paint(m_detail, Palette::secondaryText);
    }

    QLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
};

} // namespace

QMainWindow *makePlaceholderMainWindow(const QString &appName)
{
    return new PlaceholderMainWindow(appName);
}

} // namespace qb
