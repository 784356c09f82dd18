// Builds the application context.
#pragma once

#include "assets/embedded_assets.h"
#include "context/application_context.h"

namespace stashwell::context {

// Runs on the context thread, once per process. Reads nothing but the program's own
// constants and the build-time settings; takes the table by value and moves it into
// the record. Never returns an error: a failed parse ends the thread through unwrap()
// (ContextPanic), which the caller turns into a failed join.
ApplicationContext build_app_context(AssetTable table);

}  // namespace stashwell::context
