#pragma once

#include "app/ui/root_window.h"
#include "support/app/service_locator.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_flushbar.h"
#include "support/tools/tools_navigator.h"
#include "support/tools/tools_progress_indicator.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

// The program's window with the navigator, the busy overlay and the
// notifications registered and attached to its layers, the way start-up wires
// them. Create it after TestEnv, which gives it a fresh registry.
struct ToolsWindow {
    RootWindow root;

    explicit ToolsWindow(QSize size = {1280, 800})
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
        locator.registerLazySingleton<ToolsFlushbar>([] { return std::make_shared<ToolsFlushbar>(); });
        locator.registerLazySingleton<ToolsNavigator>([] { return std::make_shared<ToolsNavigator>(); });
        locator.registerLazySingleton<ToolsProgressIndicator>(
            [] { return std::make_shared<ToolsProgressIndicator>(); });
        root.resize(size);
        root.show();
        exposed = QTest::qWaitForWindowExposed(&root);
        di<ToolsNavigator>().attach(root.navigatorLayer());
        di<ToolsFlushbar>().attach(root.toastLayer());
        di<ToolsProgressIndicator>().attach(root.progressLayer());
    }

    ToolsNavigator &navigator() { return di<ToolsNavigator>(); }
    ToolsProgressIndicator &progress() { return di<ToolsProgressIndicator>(); }
    ToolsFlushbar &flushbar() { return di<ToolsFlushbar>(); }

    // A tap where a finger would land: the window picks the widget under the
    // point through all its layers, as it does for a real touch.
    void tapAt(QPoint pos) { QTest::mouseClick(root.windowHandle(), Qt::LeftButton, {}, pos); }
    void tapOn(const QWidget *widget) { tapAt(widget->mapTo(&root, widget->rect().center())); }
    void pressEscape()
    {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &root, Qt::Key_Escape);
    }

    bool exposed = false;
};
