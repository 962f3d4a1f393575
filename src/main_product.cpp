/*
 * Starts the app with the product's configuration and returns its result as the exit code.
 */
#include "app/app.h"
#include "configs/config_product.h"

#include <memory>

int main(int argc, char **argv)
{
    return App::start(argc, argv, std::make_shared<ConfigProduct>());
}
