// The policy's entry points and what its pieces share.
#include "shell/backend/gtk/policy/web_policy.h"

#include <sys/random.h>

#include <cstring>
#include <utility>

#include "shell/backend/gtk/policy/view_policy.h"

namespace stashwell::shell::gtk {

namespace {

constexpr const char* POLICY_KEY = "stashwell-web-policy";

std::string& scheme_slot() {
  static std::string scheme;
  return scheme;
}

void free_policy(gpointer data) { delete static_cast<policy::ViewPolicy*>(data); }

// Settings whose WebKit defaults are already what we want today; set here so that they stay
// ours whatever a later WebKit takes for its default.
void pin_settings(WebKitSettings* settings) {
  webkit_settings_set_enable_developer_extras(settings, FALSE);  // no inspector
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_top_navigation_to_data_urls(settings, FALSE);
  webkit_settings_set_allow_modal_dialogs(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);  // the program writes no log
  // What an https page asks for over plain http is neither run nor shown (WebKit first tries
  // it over https).
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const char* id = webkit_feature_get_identifier(feature);
    if (std::strcmp(id, "AllowRunningOfInsecureContent") == 0 || std::strcmp(id, "AllowDisplayOfInsecureContent") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

void apply_context_policy(WebKitWebContext* context, const char* local_scheme) {
  scheme_slot() = local_scheme;
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Display-isolated: no document of another scheme may show it, frame it or load from it;
  // only the program's own loads (which have no document behind them) and its own pages.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, local_scheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, local_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, local_scheme);
  policy::start_download_policy(context);
}

void apply_view_policy(WebKitWebView* view) {
  auto* p = new policy::ViewPolicy;
  p->view = view;
  g_object_set_data_full(G_OBJECT(view), POLICY_KEY, p, free_policy);
  pin_settings(webkit_web_view_get_settings(view));
  policy::connect_navigation_policy(*p);
  policy::connect_dialog_policy(*p);
  policy::connect_permission_policy(*p);
  policy::connect_fullscreen_policy(*p);
  policy::connect_crash_policy(*p);
}

namespace policy {

RecentAddresses::Fingerprint RecentAddresses::fingerprint(std::string_view address) {
  // A key of this run's own: a page cannot make two of its addresses look alike.
  static const siphash::Key key = [] {
    siphash::Key k;
    if (getrandom(&k, sizeof k, 0) != static_cast<ssize_t>(sizeof k)) k = {};
    return k;
  }();
  return {address.size(), siphash::siphash24_128(key, siphash::bytes_of(address))};
}

ViewPolicy::~ViewPolicy() {
  if (fullscreen_timer) g_source_remove(fullscreen_timer);
  close_dialog(*this);
}

ViewPolicy* policy_of(WebKitWebView* view) {
  return view ? static_cast<ViewPolicy*>(g_object_get_data(G_OBJECT(view), POLICY_KEY)) : nullptr;
}

const std::string& local_scheme() { return scheme_slot(); }

bool is_local_address(std::string_view address) {
  const std::string& scheme = local_scheme();
  return !scheme.empty() && address.size() > scheme.size() && address.substr(0, scheme.size()) == scheme &&
         address[scheme.size()] == ':';
}

std::string_view origin_of(std::string_view address) {
  const auto separator = address.find("://");
  if (separator == std::string_view::npos || separator == 0) return {};
  const auto end = address.find_first_of("/?#", separator + 3);
  const std::string_view origin = address.substr(0, end);
  return origin.size() > separator + 3 ? origin : std::string_view{};
}

bool is_of_origin(std::string_view address, std::string_view origin) {
  if (origin.empty()) return false;
  constexpr std::string_view blob = "blob:";
  if (address.substr(0, blob.size()) == blob) address.remove_prefix(blob.size());
  if (address.substr(0, origin.size()) != origin) return false;
  return address.size() == origin.size() || std::string_view("/?#").find(address[origin.size()]) != std::string_view::npos;
}

GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

bool may_open_dialog(ViewPolicy& policy) {
  if (!policy.user_action || policy.dialog || policy.native_dialog) return false;
  policy.user_action = false;
  return true;
}

void show_dialog(ViewPolicy& policy, GtkWidget* dialog, gpointer request) {
  policy.dialog = dialog;
  policy.dialog_request = G_OBJECT(g_object_ref(request));
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  gtk_widget_show(dialog);
}

void show_dialog(ViewPolicy& policy, GtkNativeDialog* dialog, gpointer request) {
  policy.native_dialog = dialog;
  policy.dialog_request = G_OBJECT(g_object_ref(request));
  gtk_native_dialog_set_modal(dialog, FALSE);
  gtk_native_dialog_show(dialog);
}

void close_dialog(ViewPolicy& policy) {
  if (GtkWidget* dialog = std::exchange(policy.dialog, nullptr)) {
    g_signal_handlers_disconnect_by_data(dialog, &policy);
    gtk_widget_destroy(dialog);
  }
  if (GtkNativeDialog* dialog = std::exchange(policy.native_dialog, nullptr)) {
    g_signal_handlers_disconnect_by_data(dialog, &policy);
    gtk_native_dialog_destroy(dialog);
    g_object_unref(dialog);
  }
  if (GObject* request = std::exchange(policy.dialog_request, nullptr)) {
    g_signal_handlers_disconnect_by_data(request, &policy);
    g_object_unref(request);
  }
  policy.user_action = false;  // what the user did while it was open was for the dialog
}

}  // namespace policy
}  // namespace stashwell::shell::gtk
