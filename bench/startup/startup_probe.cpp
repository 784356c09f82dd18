// The program as it starts, with one addition for measuring: "loaded" on standard
// output when the window's page has finished loading, then the process ends.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "app/run_app.h"
#include "shell/backend/gtk/gtk_backend.h"

int main() {
  pthread_setname_np(pthread_self(), "main");
  stashwell::shell::gtk::GtkBackend::set_page_observer([](const stashwell::shell::gtk::GtkBackend::PageEvent& e) {
    if (e.kind != stashwell::shell::gtk::GtkBackend::PageEvent::LoadFinished) return;
    std::fputs("loaded\n", stdout);
    std::fflush(stdout);
    _exit(0);
  });
  stashwell::app::app_entry();
}
