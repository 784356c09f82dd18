// A web process that dies (a crash, the system's memory killer, a kill) leaves the view
// blank. The view loads the page it showed again, in a new web process, a few times in a
// short span; a page that keeps taking its process down then gets a short page of the
// program's own with a link to try again. That page is loaded as HTML of no origin
// (about:blank): no grant names it, and it runs no script. Its link leads to an address of
// its own, which the program answers with the page it stands for: a document of no origin
// could not lead into the local content. The dead document's authority ends with it: its
// document id is gone, so whatever it sent gets no answer.
#include <string>

#include "shell/backend/gtk/policy/view_policy.h"

namespace stashwell::shell::gtk::policy {

namespace {

constexpr std::size_t RELOADS_IN_SPAN = 3;
constexpr auto SPAN = std::chrono::seconds(60);
constexpr std::string_view ERROR_PAGE_ADDRESS = "about:blank";
constexpr std::string_view RETRY_ADDRESS = "about:blank?try-again";

void show_error_page(ViewPolicy& p, const std::string& address) {
  p.retry_address = address;
  p.error_page_pending = true;
  static constexpr const char* html =
      "<!doctype html><html><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      "<title>Stashwell</title><style>body{font:16px sans-serif;margin:4em auto;max-width:36em;padding:0 1em}"
      "a{font-weight:bold}</style></head><body><h1>This page stopped working</h1>"
      "<p>It closed unexpectedly several times in a row.</p><p><a href=\"about:blank?try-again\">Try again</a></p>"
      "</body></html>";
  webkit_web_view_load_html(p.view, html, nullptr);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto& p = *static_cast<ViewPolicy*>(data);
  // What the view showed: its committed page (or, before any, the load it was on), or the
  // page its error page stands for.
  std::string address = p.showing_error_page ? p.retry_address : p.committed;
  if (address.empty()) address = p.own_pending;
  if (address.empty()) {
    const char* uri = webkit_web_view_get_uri(view);
    address = uri ? uri : "";
  }
  if (address.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  while (!p.crashes.empty() && now - p.crashes.front() > SPAN) p.crashes.pop_front();
  if (p.showing_error_page || p.crashes.size() >= RELOADS_IN_SPAN) {
    show_error_page(p, address);
    return;
  }
  p.crashes.push_back(now);
  load_own_address(view, address.c_str());
}

}  // namespace

bool take_retry(ViewPolicy& p, std::string_view address) {
  if (!p.showing_error_page || address != RETRY_ADDRESS) return false;
  load_own_address(p.view, p.retry_address.c_str());
  return true;
}

void note_commit(ViewPolicy& p) {
  const bool was_error_page = p.showing_error_page;
  p.showing_error_page = p.error_page_pending && p.committed == ERROR_PAGE_ADDRESS;
  p.error_page_pending = false;
  // The user tried again: the next crash gets its reloads afresh.
  if (was_error_page && !p.showing_error_page) p.crashes.clear();
}

void connect_crash_policy(ViewPolicy& p) {
  g_signal_connect(p.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &p);
}

}  // namespace stashwell::shell::gtk::policy
