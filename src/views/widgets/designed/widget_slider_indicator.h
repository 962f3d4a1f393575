#pragma once

#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

class QPainterPath;

// Where a paged view is: nothing for a single page, a dot per page for two
// to five pages, and a "3 / 12" counter from six on, on a pill in the
// preset's colours. Over a full-screen picture the pill would read as a hard
// box: there the dots or the counter stand on the picture itself, lifted off
// it by a soft halo (setOverPicture).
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

    // No pill: a soft halo of the contrasting shade under each mark, so the
    // marks read on a light and on a dark picture alike.
    void setOverPicture(bool overPicture);
    bool isOverPicture() const { return m_overPicture; }

    // The pill and its counter text, in the preset's colours: also for
    // controls drawn over the same pictures.
    static QColor pillColor();
    static QColor pillTextColor();
    // The colour of the current dot, or of the others' rings or fill.
    static QColor dotInk(bool isCurrent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintCounter(QPainter &painter) const;
    void paintDots(QPainter &painter) const;
    QSizeF dotsSize() const;
    QSizeF counterSize() const;
    // Room around the marks for the halo; 0 on a pill.
    double haloMargin() const;
    void paintHalo(QPainter &painter, const QPainterPath &marks, const QColor &ink) const;

    int m_pages = 0;
    int m_current = 0;
    bool m_overPicture = false;
    QPixmap m_marks; // the marks as last drawn, at the widget's size
};
