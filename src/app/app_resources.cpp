/*
 * Registers the compiled-in assets with Qt once per process.
 */
#include "app/app_resources.h"

#include <QtGlobal>

void initAppResources()
{
    static const bool once = [] {
        Q_INIT_RESOURCE(assets);
        return true;
    }();
    Q_UNUSED(once);
}
