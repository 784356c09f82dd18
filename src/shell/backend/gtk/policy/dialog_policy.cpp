// Dialogs a page can ask for. Print and the choosers are dialogs of ours, shown only after a
// click or key press in the view since the last one closed, one at a time, and never
// modal: GTK's modal dialogs run a loop of their own and keep the window's close from the
// program, so a page could hold it. Script dialogs and the login form stay WebKit's own,
// drawn inside the view: they hold the page, never the program.
#include <gtk/gtkunixprint.h>

#include <vector>

#include "shell/backend/gtk/policy/view_policy.h"

namespace stashwell::shell::gtk::policy {

namespace {

ViewPolicy& of(gpointer data) { return *static_cast<ViewPolicy*>(data); }

gboolean on_user_input(GtkWidget*, GdkEvent*, gpointer data) {
  of(data).user_action = true;
  return FALSE;
}

void on_print_finished(WebKitPrintOperation* operation, gpointer) { g_object_unref(operation); }

void on_print_response(GtkDialog* dialog, gint response, gpointer data) {
  ViewPolicy& p = of(data);
  auto* operation = WEBKIT_PRINT_OPERATION(p.dialog_request);
  if (response == GTK_RESPONSE_OK) {
    auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(chooser);
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(chooser)) {
      gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
    }
    webkit_print_operation_set_print_settings(operation, settings);
    webkit_print_operation_set_page_setup(operation, gtk_print_unix_dialog_get_page_setup(chooser));
    g_object_unref(settings);
    // The job outlives the dialog: it holds the operation until it has finished.
    g_signal_connect(g_object_ref(operation), "finished", G_CALLBACK(on_print_finished), nullptr);
    webkit_print_operation_print(operation);
  }
  close_dialog(p);
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer data) {
  ViewPolicy& p = of(data);
  if (!may_open_dialog(p)) return TRUE;  // dropped: the page cannot raise it again and again
  GtkWidget* dialog = gtk_print_unix_dialog_new("Print", window_of(view));
  auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
  if (GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation)) {
    gtk_print_unix_dialog_set_settings(chooser, settings);
  }
  if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation)) {
    gtk_print_unix_dialog_set_page_setup(chooser, setup);
  }
  gtk_print_unix_dialog_set_embed_page_setup(chooser, TRUE);
  gtk_print_unix_dialog_set_manual_capabilities(
      chooser, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
                                                 GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                                                 GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_NUMBER_UP));
  g_signal_connect(dialog, "response", G_CALLBACK(on_print_response), &p);
  show_dialog(p, dialog, operation);
  return TRUE;
}

void on_file_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  ViewPolicy& p = of(data);
  auto* request = WEBKIT_FILE_CHOOSER_REQUEST(p.dialog_request);
  GSList* names = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)) : nullptr;
  if (names) {
    std::vector<const gchar*> files;
    for (GSList* n = names; n; n = n->next) files.push_back(static_cast<const gchar*>(n->data));
    files.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, files.data());
    g_slist_free_full(names, g_free);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  close_dialog(p);
}

gboolean on_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
  ViewPolicy& p = of(data);
  if (!may_open_dialog(p)) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  const bool many = webkit_file_chooser_request_get_select_multiple(request);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(many ? "Select Files" : "Select File",
                                                              window_of(view), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                              "_Open", "_Cancel");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), many);
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  g_signal_connect(chooser, "response", G_CALLBACK(on_file_chooser_response), &p);
  show_dialog(p, GTK_NATIVE_DIALOG(chooser), request);
  return TRUE;
}

void on_color_response(GtkDialog* dialog, gint response, gpointer data) {
  ViewPolicy& p = of(data);
  auto* request = WEBKIT_COLOR_CHOOSER_REQUEST(p.dialog_request);
  // Answering finishes the request, and its end closes the dialog; these go first.
  g_signal_handlers_disconnect_by_data(request, &p);
  if (response == GTK_RESPONSE_OK) {
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    webkit_color_chooser_request_set_rgba(request, &rgba);
    webkit_color_chooser_request_finish(request);
  } else {
    webkit_color_chooser_request_cancel(request);
  }
  close_dialog(p);
}

// The page took the colour input away.
void on_color_request_finished(WebKitColorChooserRequest*, gpointer data) { close_dialog(of(data)); }

gboolean on_color_chooser(WebKitWebView* view, WebKitColorChooserRequest* request, gpointer data) {
  ViewPolicy& p = of(data);
  if (!may_open_dialog(p)) {
    webkit_color_chooser_request_cancel(request);
    return TRUE;
  }
  GtkWidget* dialog = gtk_color_chooser_dialog_new("Select a Colour", window_of(view));
  GdkRGBA rgba;
  webkit_color_chooser_request_get_rgba(request, &rgba);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
  g_signal_connect(dialog, "response", G_CALLBACK(on_color_response), &p);
  g_signal_connect(request, "finished", G_CALLBACK(on_color_request_finished), &p);
  show_dialog(p, dialog, request);
  return TRUE;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
  // A click before the page's alert does not outlive it: the next dialog of ours needs
  // one after it.
  of(data).user_action = false;
  return FALSE;  // WebKit's own, inside the view
}

// The login form is shown only for the top-level page's own origin (or a proxy): a frame
// or a sub-resource of another site cannot ask the user for a password in its name.
gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer) {
  if (webkit_authentication_request_is_for_proxy(request)) return FALSE;
  WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
  gchar* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
  const char* shown = webkit_web_view_get_uri(view);
  const bool own = text && shown && is_of_origin(shown, text);
  g_free(text);
  if (origin) webkit_security_origin_unref(origin);
  if (own) return FALSE;  // WebKit's own form, inside the view
  // Answered as the user's "cancel" is: without credentials, so the server's own refusal
  // is what the frame shows.
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

}  // namespace

void connect_dialog_policy(ViewPolicy& p) {
  GtkWidget* widget = GTK_WIDGET(p.view);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(on_user_input), &p);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(on_user_input), &p);
  g_signal_connect(widget, "touch-event", G_CALLBACK(on_user_input), &p);
  g_signal_connect(p.view, "print", G_CALLBACK(on_print), &p);
  g_signal_connect(p.view, "run-file-chooser", G_CALLBACK(on_file_chooser), &p);
  g_signal_connect(p.view, "run-color-chooser", G_CALLBACK(on_color_chooser), &p);
  g_signal_connect(p.view, "script-dialog", G_CALLBACK(on_script_dialog), &p);
  g_signal_connect(p.view, "authenticate", G_CALLBACK(on_authenticate), &p);
}

}  // namespace stashwell::shell::gtk::policy
