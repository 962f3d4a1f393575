#pragma once

#include "app/libs/ornelo_core/models/design_config.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class WidgetBarcode;
class WidgetOrderText;

// The invitation for a guest the terminal does not know: the loyalty's
// greeting, its invitation text with the numbers in the accent colour, and
// the QR code that leads to the loyalty programme. Empty (zero size) without
// a context or without both texts.
class WidgetAnonym final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kHeight = 208; // .h
    static constexpr double kQrSize = 168; // .f

    struct Span {
        QString text;
        bool isDigits = false;
        bool operator==(const Span &) const = default;
    };

    explicit WidgetAnonym(QWidget *parent = nullptr);

    Q_INVOKABLE void rebuild();

    bool isEmpty() const { return m_empty; }
    WidgetBarcode *qr() const { return m_qr; }
    QLabel *loyaltyText() const { return m_loyalty; }
    WidgetOrderText *greeting() const { return m_greeting; }

    // The text cut at every run of digits: each run one span, the stretches
    // between them (only where not empty) the others.
    static QList<Span> styledSpans(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The scale of both texts' styles that lets them fit the card (1 when
    // they fit at their own size).
    double textScale() const { return m_textScale; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Long invitations in a narrow column: both texts shrink together until
    // they fit the card's height instead of being cut off.
    void _fitTexts();

    bool m_empty = true;
    double m_textScale = 1;
    TextStyle m_greetingStyle;
    TextStyle m_loyaltyStyle;
    QColor m_textColor;
    QString m_greetingText;
    QString m_invitationText;
    // What the last fit was worked out for; the same again is not redone.
    int m_fitWidth = -1;
    int m_fitRoom = -1;
    QString m_fitGreeting;
    QString m_fitLoyalty;
    TextStyle m_fitGreetingStyle;
    TextStyle m_fitLoyaltyStyle;
    QColor m_fitColor;
    QColor m_background;
    QString m_qrData;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_texts = nullptr;
    WidgetOrderText *m_greeting = nullptr;
    QLabel *m_loyalty = nullptr;
    WidgetBarcode *m_qr = nullptr;
};
