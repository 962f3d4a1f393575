#pragma once

#include <QWidget>

// The one full-screen window. Every screen, dialog and overlay is a child
// layer inside it; nothing opens a separate OS window.
class RootWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit RootWindow(QWidget *parent = nullptr);

    QWidget *homeLayer() const { return m_home; }
    QWidget *overlayLayer() const { return m_overlay; }
    // Layers of the tools, bottom to top: the navigator's pages and dialogs
    // above the home screen, then the notifications, then (above the overlay
    // layer) the busy overlay. Each is hidden while its tool shows nothing.
    QWidget *navigatorLayer() const { return m_navigator; }
    QWidget *toastLayer() const { return m_toast; }
    QWidget *progressLayer() const { return m_progress; }
    void setHome(QWidget *home);

protected:
    void resizeEvent(QResizeEvent *event) override;

Q_SIGNALS:
    void resized(QSize size, qreal devicePixelRatio);

private:
    QWidget *m_home = nullptr;
    QWidget *m_overlay = nullptr;
    QWidget *m_navigator = nullptr;
    QWidget *m_toast = nullptr;
    QWidget *m_progress = nullptr;
};
