#pragma once

#include "app/libs/ornelo_core/models/design_config.h"
#include "app/models/app_context.h"

#include <QColor>

class QPainter;
class QRectF;

// The looks the guest panels share, chosen per preset on every call.
namespace HomeStyle {

// The guest panels' card.
QColor cardBackground();
// profileGreeting, the points caption, the guest's name and balance.
QColor cardText();
// The greeting message, the recommendations heading, the invitation.
QColor messageText();
// The numbers of the invitation.
QColor accent();
// The left column behind the cards.
QColor columnBackground();

TextStyle smallStyle();
TextStyle nameStyle();
TextStyle messageStyle();

// The card's padding and how it is drawn.
double cardPadding();
void paintCard(QPainter &painter, const QRectF &rect, const QColor &color);

} // namespace HomeStyle
