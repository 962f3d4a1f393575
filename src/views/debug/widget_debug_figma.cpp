/*
 * Puts a link field and a switch in a column and passes what the user does with them to
 * ToolsFigma. Both are filled from the service once, at construction; later changes made elsewhere
 * are not read back. The switch also posts EventFigmaUpdate, so that listeners read the new state.
 */
#include "views/debug/widget_debug_figma.h"

#include "support/app/service_locator.h"
#include "support/libs/figma/tools_figma.h"
#include "support/tools/tools_event_bus.h"
#include "support/utils/utils_async.h"
#include "views/debug/debug_ui.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// The link is taken by value: the coroutine frame then owns it, while the reference the signal
// hands over may be gone after the first suspension.
QCoro::Task<void> _loadLink(QString link)
{
    // The service lives as long as the process; the block may not.
    co_await di<ToolsFigma>().setFigmaUrl(std::move(link));
}
} // namespace

WidgetDebugFigma::WidgetDebugFigma(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetDebugFigma"_s);
    const QString text = u"color: white; font-family: Roboto; font-size: 16px;"_s;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_link = new QLineEdit(this);
    m_link->setObjectName(u"WidgetDebugFigma_link"_s);
    m_link->setPlaceholderText(u"Ссылка на макет Figma (весь экран с рамкой)"_s);
    m_link->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    m_link->setStyleSheet(u"QLineEdit { %1 background: transparent; border: 1px solid rgba(255,255,255,120);"
                          " border-radius: 4px; padding: 6px; }"_s.arg(text));
    QPalette pal = m_link->palette();
    pal.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 120));
    m_link->setPalette(pal);
    ToolsFigma &figma = di<ToolsFigma>();
    // setText() does not emit textEdited, so filling in the stored link starts no load.
    m_link->setText(figma.getFigmaUrl());
    // Every edit loads its link; ToolsFigma drops what an older one brings.
    connect(m_link, &QLineEdit::textEdited, this, [](const QString &link) { runDetached(_loadLink(link)); });
    column->addWidget(m_link);

    m_enabled = new QCheckBox(u"Накладывать макет"_s, this);
    m_enabled->setObjectName(u"WidgetDebugFigma_enabled"_s);
    m_enabled->setStyleSheet(DebugUi::switchStyle());
    // Set before the connection below, so the stored state is neither written back nor announced.
    m_enabled->setChecked(figma.isFigmaEnabled());
    connect(m_enabled, &QCheckBox::toggled, this, [](bool on) {
        // The flag goes in before the event: listeners ask the service for it.
        di<ToolsFigma>().setFigmaEnabled(on);
        di<ToolsEventBus>().post(EventFigmaUpdate{});
    });
    column->addWidget(m_enabled);
}
