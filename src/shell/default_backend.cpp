// The backend compiled into the program: GTK in the GUI build, headless otherwise.
#include "shell/backend/backend.h"

#ifdef STASHWELL_HAVE_GTK
#include "shell/backend/gtk/gtk_backend.h"
#else
#include "shell/backend/headless/headless_backend.h"
#endif

namespace stashwell::shell {

std::unique_ptr<Backend> make_default_backend() {
#ifdef STASHWELL_HAVE_GTK
  return std::make_unique<gtk::GtkBackend>();
#else
  return std::make_unique<headless::HeadlessBackend>();
#endif
}

}  // namespace stashwell::shell
