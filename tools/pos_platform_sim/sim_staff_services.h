#pragma once

#include "sim_http_server.h"

#include <optional>

// Services staff reach from the display's debug screen, served from fixtures
// here so tests and the demo need no network:
//
// - the configuration service: GET /api/v01/config-app/<id>/ with
//   "Authorization: Api-Key <kConfigKey>" answers a build configuration;
// - the Figma REST API: GET /v1/images/<file key>?ids=<node>&format=png with
//   "X-Figma-Token: <kFigmaToken>" answers {"err":null,"images":{...}}
//   pointing at a PNG drawn here, under /figma-images/<name>.png.
//
// Anything else falls through (nothing returned) to the platform's routes.
namespace SimStaffServices {

inline constexpr char kConfigKey[] = "Api-Key SimCfg01.0123456789abcdef0123456789abcdef";
inline constexpr char kFigmaToken[] = "figd_sim-0123456789abcdefghijklmnopqrstuvwxyz";

// "sim-config": a valid modern, light configuration; "sim-config-broken":
// a body cut in the middle; "sim-config-array": JSON that is not an object;
// "sim-config-unbuildable": a valid configuration whose design cannot be
// built.
// File "SimLayout": node "1:2" is the order screen frame (1024 × 768); node
// "1:3" points at a picture the image store no longer has (403 with an XML
// body, as the real store answers); any other node is null.
std::optional<SimResponse> route(const SimRequest &request, const QString &baseUrl);

} // namespace SimStaffServices
