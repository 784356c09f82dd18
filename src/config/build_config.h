// Build-time settings of the program. Their values are compiled into one generated
// translation unit per executable (see cmake/BuildConfig.cmake), so every library of
// ours reads them here and none of them is compiled with a value baked in.
#pragma once

#include <string_view>

namespace stashwell {

// The service's absolute https origin, without a trailing slash.
extern const std::string_view SERVICE_ORIGIN;
// The host of SERVICE_ORIGIN without its leading "www.".
extern const std::string_view SERVICE_DOMAIN;
// The application's reverse-domain identifier.
extern const std::string_view APPLICATION_IDENTIFIER;
// Domain of the Supabase back-end service.
extern const std::string_view SUPABASE_DOMAIN;
// Domain of the Polar payments service.
extern const std::string_view POLAR_DOMAIN;

}  // namespace stashwell
