#pragma once

#include "app/models/root_payload.h"
#include "support/libs/rest/response_details.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// The steps that pair this display with a terminal by a code the platform
// issued: a token when none is held, the payload for the code, then (after
// staff confirmed the restaurant) keeping the payload, connecting and
// subscribing. The connect dialog runs them one by one around its
// confirmation; an unattended roll-out runs them all at once.
namespace Pairing {

// The payload for a code, with the busy overlay. A 404 (an unknown or expired
// code) goes to `onNotFound` instead of the default alert.
QCoro::Task<ResponseDetails<RootPayload>> requestPayload(QString code, bool isShowDefaultErrors,
                                                         std::function<void()> onNotFound);

// The pairing itself without a person to ask (the flag that started it is
// the confirmation): a token when none is held, the payload for the code,
// kept. Connecting and subscribing are left to the home screen's one
// connection sequence. Returns none on success, else what failed, for the
// operator.
QCoro::Task<std::optional<QString>> takePayload(QString code);

// takePayload, then connect and subscribe at once: for tools and tests that
// run the link without a home screen.
QCoro::Task<std::optional<QString>> pairUnattended(QString code);

} // namespace Pairing
