#pragma once

#include "app/libs/ornelo_core/models/build_config.h"

#include <QtGlobal>

// The localization (server, brands, design layer) the display belongs to.
// This display serves one restaurant brand from the shipped configuration, so
// the localization is always the empty default: no brands, an empty design
// configuration. The design service still asks, so its layering stays the
// same as in installations that have localizations.
class ServiceOrneloBaseUrl final
{
    Q_DISABLE_COPY_MOVE(ServiceOrneloBaseUrl)
public:
    ServiceOrneloBaseUrl() = default;

    // A new default Localization on each call: name "", serverUrl "", an empty
    // design configuration, no associated domains and no brands.
    Localization getLocalization() const;
};
