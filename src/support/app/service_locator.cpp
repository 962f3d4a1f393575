/*
 * Creates the registry on the first call, once even among racing threads.
 */
#include "support/app/service_locator.h"

ServiceLocator &ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}
