// Navigations, new windows and responses. The local content scheme is shown only by the
// program's own loads and by its own pages; nothing opens a second window; a response is
// shown, saved as a download, or dropped.
#include <algorithm>
#include <cctype>

#include "shell/backend/gtk/policy/view_policy.h"

namespace stashwell::shell::gtk::policy {

namespace {

// Into the local scheme go the program's own load and the local pages among themselves; a
// redirect never leads there.
bool local_navigation_allowed(const ViewPolicy& p, WebKitNavigationAction* action, std::string_view address) {
  if (p.own_pending == address) return true;
  return p.committed_local && !webkit_navigation_action_is_redirect(action);
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* value = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (!value) return false;
  // Only the disposition type, the first token, is read here.
  std::string_view v(value);
  v.remove_prefix(std::min(v.find_first_not_of(" \t"), v.size()));
  v = v.substr(0, v.find_first_of("; \t"));
  constexpr std::string_view attachment = "attachment";
  return v.size() == attachment.size() && std::equal(v.begin(), v.end(), attachment.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& p = *static_cast<ViewPolicy*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      // A copy: the request makes its text anew each time it is asked, freeing the last.
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const std::string address = uri ? uri : "";
      note_navigation(p, action, address);
      if (is_local_address(address) && !local_navigation_allowed(p, action, address)) {
        webkit_policy_decision_ignore(decision);
      } else if (take_retry(p, address)) {
        webkit_policy_decision_ignore(decision);  // the program loads the page itself
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The program has one window; a page opens no other, and nothing outside it either.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (is_attachment(webkit_response_policy_decision_get_response(response))) {
        if (approve_download_response(p, response)) {
          webkit_policy_decision_download(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
      } else if (webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);  // what the view cannot show is not saved either
      }
      return TRUE;
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& p = *static_cast<ViewPolicy*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  p.committed = uri ? uri : "";
  p.committed_origin = std::string(origin_of(p.committed));
  p.committed_local = is_local_address(p.committed);
  p.own_pending.clear();
  note_commit(p);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer data) {
  auto& p = *static_cast<ViewPolicy*>(data);
  // Only the own load's own failure ends it: a load it replaced fails as it starts.
  if (failing_uri && p.own_pending == failing_uri) p.own_pending.clear();
  return FALSE;
}

}  // namespace

void connect_navigation_policy(ViewPolicy& p) {
  g_signal_connect(p.view, "decide-policy", G_CALLBACK(on_decide_policy), &p);
  g_signal_connect(p.view, "create", G_CALLBACK(on_create), &p);
  g_signal_connect(p.view, "load-changed", G_CALLBACK(on_load_changed), &p);
  g_signal_connect(p.view, "load-failed", G_CALLBACK(on_load_failed), &p);
}

}  // namespace stashwell::shell::gtk::policy

namespace stashwell::shell::gtk {

void load_own_address(WebKitWebView* view, const char* address) {
  if (auto* p = policy::policy_of(view)) p->own_pending = address;
  webkit_web_view_load_uri(view, address);
}

bool may_serve_local_content(WebKitWebView* view) {
  const policy::ViewPolicy* p = policy::policy_of(view);
  return p && (p->committed_local || policy::is_local_address(p->own_pending));
}

}  // namespace stashwell::shell::gtk
