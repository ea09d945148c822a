#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QStackedLayout;

namespace qb {

class PillButton;
class ScreenshotModel;
class Spinner;
class ToolButton;

// The content of a screenshot window: the tools above the page, the page,
// and the hint with the button that hides personal details below it. Every
// control changes the model, sends a page command or starts an operation
// of the model.
class ScreenshotEditor : public QWidget {
    Q_OBJECT
public:
    explicit ScreenshotEditor(ScreenshotModel *model, QWidget *parent = nullptr);

    // What the bottom bar says for the model's state.
    static QString hint(const ScreenshotModel &model);
    static QString hideButtonTitle(std::optional<int> personalLeft);

    // The controls (tests and the gallery look at them).
    QAbstractButton *toolToggle(int index) const;
    QWidget *styleChooser() const { return m_style; }
    QWidget *swatches() const { return m_swatchRow; }
    QAbstractButton *swatch(int index) const;
    QAbstractButton *undoButton() const;
    QAbstractButton *redoButton() const;
    QAbstractButton *copyButton() const;
    QAbstractButton *saveButton() const;
    QAbstractButton *shareButton() const;
    PillButton *hideButton() const { return m_hide; }
    QLabel *hintLabel() const { return m_hint; }
    QWidget *loadingIndicator() const { return m_loading; }
    QWidget *toolbar() const { return m_toolbar; }
    QWidget *bottomBar() const { return m_bottom; }
    // Where the model's web view is shown.
    QWidget *pageArea() const { return m_pageArea; }

    void runPageCommand(const QString &command);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();
    void placeWebView();

    QPointer<ScreenshotModel> m_model;
    QWidget *m_toolbar = nullptr;
    QList<QAbstractButton *> m_tools;
    QWidget *m_style = nullptr;
    QList<QAbstractButton *> m_styleButtons;
    QWidget *m_swatchRow = nullptr;
    QList<QAbstractButton *> m_swatches;
    QList<QAbstractButton *> m_look;
    ToolButton *m_undo = nullptr;
    ToolButton *m_redo = nullptr;
    ToolButton *m_copy = nullptr;
    ToolButton *m_copied = nullptr;
    ToolButton *m_save = nullptr;
    ToolButton *m_share = nullptr;
    QWidget *m_pictureGroup = nullptr;
    QWidget *m_pageArea = nullptr;
    QStackedLayout *m_pageStack = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_bottom = nullptr;
    QLabel *m_hint = nullptr;
    Spinner *m_drawing = nullptr;
    PillButton *m_hide = nullptr;
    QPointer<QWidget> m_shownView;
};

} // namespace qb
