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
    void setHome(QWidget *home);

protected:
    void resizeEvent(QResizeEvent *event) override;

Q_SIGNALS:
    void resized(QSize size, qreal devicePixelRatio);

private:
    QWidget *m_home = nullptr;
    QWidget *m_overlay = nullptr;
};
