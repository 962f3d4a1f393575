#pragma once

#include <QString>

// The promotion picture of the active design preset, as an asset path
// ("assets/classic/image_promo.png"); the promotion carousel shows it where a
// promotion has no picture of its own and the design names no placeholder.
QString designedAsset();
