// What a page would need the user's leave for (location, notifications, camera and
// microphone, the clipboard's contents, pointer lock, storage access, media keys, plug-in
// installs) is denied, every kind alike: the program has no way to ask the user and grants
// none of it. The context menu offers nothing that saves to the disk, opens another
// window or the inspector. A certificate error ends the load: there are no exceptions.
#include <array>
#include <vector>

#include "shell/backend/gtk/policy/view_policy.h"

namespace stashwell::shell::gtk::policy {

namespace {

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification*, gpointer) { return TRUE; }

bool offered(WebKitContextMenuAction action) {
  static constexpr auto kept = std::to_array<WebKitContextMenuAction>({
      WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,  // separators and submenus' own items
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_STOP,
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
      WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
      WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
      WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
      WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU,
      WEBKIT_CONTEXT_MENU_ACTION_BOLD,
      WEBKIT_CONTEXT_MENU_ACTION_ITALIC,
      WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE,
      WEBKIT_CONTEXT_MENU_ACTION_OUTLINE,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS,
      WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY,
      WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE,
      WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE,
      WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP,
      WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN,  // a page's full screen: it passes
      WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
  });
  for (WebKitContextMenuAction a : kept) {
    if (a == action) return true;
  }
  return false;
}

}  // namespace

// Keeps what is offered, and no separator at either end or twice in a row.
void keep_offered_items(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> dropped;
  bool after_item = false;
  WebKitContextMenuItem* last_separator = nullptr;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!after_item) {
        dropped.push_back(item);
      } else {
        last_separator = item;
        after_item = false;
      }
      continue;
    }
    if (!offered(webkit_context_menu_item_get_stock_action(item))) {
      dropped.push_back(item);
      continue;
    }
    if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item)) keep_offered_items(sub);
    after_item = true;
    last_separator = nullptr;
  }
  if (last_separator) dropped.push_back(last_separator);
  for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
}

namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  keep_offered_items(menu);
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu
}

gboolean on_tls_errors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
  return FALSE;  // the load fails and WebKit shows its error page
}

}  // namespace

void connect_permission_policy(ViewPolicy& p) {
  g_signal_connect(p.view, "permission-request", G_CALLBACK(on_permission_request), &p);
  g_signal_connect(p.view, "query-permission-state", G_CALLBACK(on_query_permission_state), &p);
  g_signal_connect(p.view, "show-notification", G_CALLBACK(on_show_notification), &p);
  g_signal_connect(p.view, "context-menu", G_CALLBACK(on_context_menu), &p);
  g_signal_connect(p.view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), &p);
}

}  // namespace stashwell::shell::gtk::policy
