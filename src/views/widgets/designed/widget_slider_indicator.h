#pragma once

#include <QList>
#include <QRectF>
#include <QWidget>

// Where a paged view is: nothing for a single page, a dot per page for two
// to five pages, and a "3 / 12" counter from six on, on a pill in the
// preset's colours.
class WidgetSliderIndicator final : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { none, dots, counter };

    static constexpr int kMaxDots = 5;

    WidgetSliderIndicator(int pages, int current, QWidget *parent = nullptr);

    void setPages(int pages, int current);
    void setCurrent(int current);
    int pages() const { return m_pages; }
    int current() const { return m_current; }

    Mode mode() const;
    // Where the dots are drawn, one per page; empty unless dots are shown.
    QList<QRectF> dotRects() const;
    // The counter's text, "1 / 6"; empty unless the counter is shown.
    QString counterText() const;

    Q_INVOKABLE void rebuild();

    // The pill and its counter text, in the preset's colours: also for
    // controls drawn over the same pictures.
    static QColor pillColor();
    static QColor pillTextColor();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintCounter(QPainter &painter) const;
    void paintDots(QPainter &painter) const;
    QSizeF dotsSize() const;
    QSizeF counterSize() const;

    int m_pages = 0;
    int m_current = 0;
};
