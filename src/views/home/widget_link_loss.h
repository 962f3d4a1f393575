#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class WidgetOrderText;

// What the guest sees over the order (or the payment prompt) once the link
// to the terminal has been down for a while: the order dimmed, and a quiet
// card saying the screen is being updated and asking to check the amount
// with the cashier. No animation: it may stay up for as long as an outage
// lasts. The home screen decides when it shows and where it lies.
class WidgetLinkLoss final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kCardWidth = 360;  // .f, at most the column's width less the margins
    static constexpr double kCardPadding = 24; // .w and .h
    static constexpr double kCardGap = 8;      // .h between title and message
    static constexpr double kMargin = 24;      // .w and .h: the card never touches the column's edge
    static constexpr double kAccentWidth = 4;  // .w: the brand stripe on the card's leading edge
    static constexpr int kDimAlpha = 210;      // of 255: the order stays readable behind, clearly not live

    explicit WidgetLinkLoss(QWidget *parent = nullptr);

    Q_INVOKABLE void rebuild();

    // A card of the screen the message must not cover (the payment prompt's):
    // the message then stands in the larger free band above or below it,
    // and follows it when it moves. None: the message is centred.
    void setClearOf(QWidget *widget);

    QColor dimColor() const { return m_dim; }
    WidgetOrderText *title() const { return m_title; }
    WidgetOrderText *message() const { return m_message; }
    QWidget *card() const { return m_card; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _placeCard();

    QColor m_dim;
    QPointer<QWidget> m_clearOf;
    QWidget *m_card = nullptr;
    QVBoxLayout *m_cardLayout = nullptr;
    WidgetOrderText *m_title = nullptr;
    WidgetOrderText *m_message = nullptr;
};
