// Asks GLib which program opens links of a scheme, as `gio open` and GTK programs do:
// prints the desktop entry's id and its command line, one per line. Exit status 1
// when there is none.
//     default_handler_probe SCHEME
#include <gio/gio.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  GAppInfo* app = g_app_info_get_default_for_uri_scheme(argv[1]);
  if (app == nullptr) return 1;
  const char* id = g_app_info_get_id(app);
  const char* command = g_app_info_get_commandline(app);
  std::printf("%s\n%s\n", id ? id : "", command ? command : "");
  g_object_unref(app);
  return 0;
}
