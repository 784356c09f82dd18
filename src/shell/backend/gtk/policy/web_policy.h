// The program's decisions on everything a page can ask of the web view beyond its own
// document: navigations and new windows, downloads, print and the choosers, script
// dialogs, authentication, permissions, notifications, the context menu, full screen,
// certificate errors and a dead web process. WebKit would decide each of these by its own
// defaults when no handler of ours did; here every one has ours. The GTK backend only
// connects them.
#pragma once

#include <cstdint>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace stashwell::shell::gtk {

// Context-wide: the local content scheme shown only by the program's own loads, and
// downloads only into the user's download folder. Once, before the first web view.
void apply_context_policy(WebKitWebContext* context, const char* local_scheme);

// The web view's own decisions; they live as long as the view.
void apply_view_policy(WebKitWebView* view);

// The program's own load of `address`: the only way into the local content scheme, and
// what a dead web process comes back to before anything has been shown.
void load_own_address(WebKitWebView* view, const char* address);

// Whether the view's local-scheme requests are answered: only while the program's own
// load of local content is on its way or its document is shown.
bool may_serve_local_content(WebKitWebView* view);

// The window's geometry as it was before a page took the screen, in GTK's logical pixels.
struct HeldGeometry {
  int x = 0, y = 0;                  // outer position
  int width = 0, height = 0;         // client-area size
  int origin_x = 0, origin_y = 0;    // client area's top-left on the screen
  int frame_width = 0, frame_height = 0;
  bool maximized = false;
};

// While a page holds full screen, what the window reports as its own; null otherwise.
const HeldGeometry* held_window_geometry(WebKitWebView* view);
// Whether a configure event of the window, now `width` x `height`, comes from a page's
// full screen and is kept from the shell.
bool configure_is_held(WebKitWebView* view, int width, int height);
// The window's own operations take full screen over from a page.
void window_fullscreen_set_by_program(WebKitWebView* view);

// At the end of the run: stops the downloads still under way and removes what they wrote.
void end_downloads();

}  // namespace stashwell::shell::gtk
