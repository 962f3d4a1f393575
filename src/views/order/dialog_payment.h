#pragma once

#include "app/libs/ornelo_core/models/design_config.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QVBoxLayout;
class WidgetAppIcon;
class WidgetAppProgressIndicator;
class WidgetOrderText;

// The points line of the thank-you card: "+150" in the accent colour and a
// little larger, then the word for that many points ("баллов") in the
// message style, on one baseline.
class DialogPaymentPointsLine final : public QWidget
{
    Q_OBJECT
public:
    explicit DialogPaymentPointsLine(QWidget *parent = nullptr);

    void set(const QString &amount, const TextStyle &amountStyle, const QColor &amountColor, const QString &word,
             const TextStyle &wordStyle, const QColor &wordColor);
    QString amount() const { return m_amount; }
    QString word() const { return m_word; }
    // The line as the guest reads it.
    QString text() const { return m_amount + u' ' + m_word; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_amount;
    QString m_word;
    QFont m_amountFont;
    QFont m_wordFont;
    QColor m_amountColor;
    QColor m_wordColor;
    double m_height = 0;
};

// What the guest sees while the terminal takes the payment, and the thanks
// once the order is closed. It has no controls: the home screen lays it over
// the whole order layout while the context says the terminal is on its
// payment screen or the order is closed, and rebuild() draws the variant the
// current context asks for.
class DialogPayment final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMinCardWidth = 350; // .f
    static constexpr double kMarkSize = 50;      // .f

    explicit DialogPayment(QWidget *parent = nullptr);
    ~DialogPayment() override;

    Q_INVOKABLE void rebuild();

    bool isPaid() const { return m_paid; }
    WidgetOrderText *title() const { return m_title; }
    WidgetOrderText *message() const { return m_message; }
    DialogPaymentPointsLine *pointsLine() const { return m_points; }
    WidgetAppIcon *doneMark() const { return m_done; }
    WidgetAppProgressIndicator *progress() const { return m_progress; }
    QWidget *card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_paid = false;
    QColor m_veil;
    QWidget *m_card = nullptr;
    QVBoxLayout *m_cardLayout = nullptr;
    WidgetOrderText *m_title = nullptr;
    WidgetOrderText *m_message = nullptr;
    DialogPaymentPointsLine *m_points = nullptr;
    WidgetAppIcon *m_done = nullptr;
    QWidget *m_progressBox = nullptr;
    WidgetAppProgressIndicator *m_progress = nullptr;
};
