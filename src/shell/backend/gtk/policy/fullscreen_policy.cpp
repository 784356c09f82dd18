// A page's full screen (an element's requestFullscreen) is the page's moment, not the
// window's state. While a page holds the screen, the window reports the geometry it had
// before, its full-screen flag as it was (off), and no moves or resizes of its own: so the
// window state saved at exit, or on a close, is the window the user had. Full screen that
// the window's own operations set is the window's and reported as it is.
//
// The window goes full screen and back asynchronously, and the way back passes through a
// configure event at the restored position that still has the full-screen size: the hold
// ends with the first configure of another size. A window manager that never answers does
// not keep the hold: it ends after a second.
#include "shell/backend/gtk/policy/view_policy.h"

namespace stashwell::shell::gtk::policy {

namespace {

constexpr guint UNANSWERED_MS = 1000;

void end_hold(ViewPolicy& p) {
  p.fullscreen = FullscreenPhase::None;
  if (p.fullscreen_timer) {
    g_source_remove(p.fullscreen_timer);
    p.fullscreen_timer = 0;
  }
}

gboolean on_unanswered(gpointer data) {
  auto& p = *static_cast<ViewPolicy*>(data);
  p.fullscreen_timer = 0;
  end_hold(p);
  return G_SOURCE_REMOVE;
}

void enter_phase(ViewPolicy& p, FullscreenPhase phase) {
  if (p.fullscreen_timer) g_source_remove(p.fullscreen_timer);
  p.fullscreen_timer = 0;
  p.fullscreen = phase;
  if (phase == FullscreenPhase::Entering || phase == FullscreenPhase::Settling) {
    p.fullscreen_timer = g_timeout_add(UNANSWERED_MS, on_unanswered, &p);
  }
}

void take_geometry(HeldGeometry& g, GtkWindow* window) {
  gtk_window_get_position(window, &g.x, &g.y);
  gtk_window_get_size(window, &g.width, &g.height);
  g.origin_x = g.x;
  g.origin_y = g.y;
  g.frame_width = g.width;
  g.frame_height = g.height;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    gdk_window_get_origin(gdk, &g.origin_x, &g.origin_y);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    g.frame_width = frame.width;
    g.frame_height = frame.height;
  }
  g.maximized = gtk_window_is_maximized(window);
}

bool is_fullscreen(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer view) {
  ViewPolicy* p = policy_of(WEBKIT_WEB_VIEW(view));
  if (!p || !(event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)) return FALSE;
  const bool full = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  if (full && p->fullscreen == FullscreenPhase::Entering) {
    enter_phase(*p, FullscreenPhase::Holding);
  } else if (!full && (p->fullscreen == FullscreenPhase::Entering || p->fullscreen == FullscreenPhase::Holding)) {
    // The page let go, or the user or the window manager ended it.
    enter_phase(*p, FullscreenPhase::Settling);
  }
  return FALSE;
}

gboolean on_enter_fullscreen(WebKitWebView* view, gpointer data) {
  auto& p = *static_cast<ViewPolicy*>(data);
  GtkWindow* window = window_of(view);
  if (!window) return TRUE;  // no window yet: the element fills the view
  if (p.watched_window != window) {
    g_signal_connect_object(window, "window-state-event", G_CALLBACK(on_window_state), view, static_cast<GConnectFlags>(0));
    p.watched_window = window;
  }
  if (p.fullscreen == FullscreenPhase::Settling) {
    enter_phase(p, FullscreenPhase::Entering);  // back before the window was: the same geometry holds
  } else if (p.fullscreen == FullscreenPhase::None && !is_fullscreen(window)) {
    take_geometry(p.held, window);
    p.fullscreen_width = p.fullscreen_height = 0;
    enter_phase(p, FullscreenPhase::Entering);
  }
  return FALSE;  // WebKit makes the window full screen (nothing to do when it is already)
}

gboolean on_leave_fullscreen(WebKitWebView*, gpointer data) {
  // The window leaves full screen only when the page brought it there.
  return static_cast<ViewPolicy*>(data)->fullscreen == FullscreenPhase::None;
}

}  // namespace

void connect_fullscreen_policy(ViewPolicy& p) {
  g_signal_connect(p.view, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), &p);
  g_signal_connect(p.view, "leave-fullscreen", G_CALLBACK(on_leave_fullscreen), &p);
}

}  // namespace stashwell::shell::gtk::policy

namespace stashwell::shell::gtk {

const HeldGeometry* held_window_geometry(WebKitWebView* view) {
  const policy::ViewPolicy* p = policy::policy_of(view);
  return p && p->fullscreen != policy::FullscreenPhase::None ? &p->held : nullptr;
}

bool configure_is_held(WebKitWebView* view, int width, int height) {
  policy::ViewPolicy* p = policy::policy_of(view);
  if (!p) return false;
  switch (p->fullscreen) {
    case policy::FullscreenPhase::None:
      return false;
    case policy::FullscreenPhase::Entering:
    case policy::FullscreenPhase::Holding:
      // The full-screen size, whichever of the window's two answers comes first.
      if (p->fullscreen == policy::FullscreenPhase::Holding || width != p->held.width || height != p->held.height) {
        p->fullscreen_width = width;
        p->fullscreen_height = height;
      }
      return true;
    case policy::FullscreenPhase::Settling:
      if (width == p->fullscreen_width && height == p->fullscreen_height) return true;
      policy::end_hold(*p);
      return false;
  }
  return false;
}

void window_fullscreen_set_by_program(WebKitWebView* view) {
  if (policy::ViewPolicy* p = policy::policy_of(view)) policy::end_hold(*p);
}

}  // namespace stashwell::shell::gtk
