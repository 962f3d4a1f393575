#pragma once

#include <QColor>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <functional>

class QWidget;

// The look the diagnostic screens share: white on black, "Roboto", round
// outlined buttons. These are staff tools, drawn the same in every preset.
namespace DebugUi {

inline const QColor kHighlight{0xE7, 0x4C, 0x3C};

// `text` as rich text with every occurrence of `search` (any letter case)
// bold on red.
QString highlighted(const QString &text, const QString &search, const QColor &color, int maxChars = -1);
QString escaped(const QString &text);

QPushButton *roundButton(const QString &text, QWidget *parent);
// A switch's box: outlined when off, filled red when on, readable on black.
QString switchStyle();
QLineEdit *searchField(QWidget *parent);
void paintBlack(QWidget *widget, const QColor &color = QColor(Qt::black));

// Shares a text the way a desktop can: to the clipboard, and says so.
// `copied` names what was copied with its verb agreeing ("Запись
// скопирована"); the toast goes on with where it went and why.
void shareText(const QString &text, const QString &copied);

} // namespace DebugUi
