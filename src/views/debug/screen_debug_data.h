#pragma once

#include "support/libs/debug/debug_payload.h"

#include <QWidget>

#include <chrono>

class QLineEdit;
class QTimer;
class WidgetDebugData;

// The data viewer: the payload's tree with a search field and an export.
// The search is applied kSearchDelay after the last keystroke, so a word
// typed quickly builds the tree once, not once per letter.
class ScreenDebugData final : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSearchDelay{250};

    explicit ScreenDebugData(DebugPayload payload, QWidget *parent = nullptr);

    WidgetDebugData *data() const { return m_data; }
    QLineEdit *searchField() const { return m_search; }
    // Writes the export for the search text to "debug.txt" in the documents
    // folder and hands it on (on a desktop: the clipboard).
    void onShareTap();
    void onSearchTextChanged(const QString &text);

private:
    DebugPayload m_payload;
    QString m_searchText;
    WidgetDebugData *m_data = nullptr;
    QLineEdit *m_search = nullptr;
    QTimer *m_searchDelay = nullptr;
};
