// What the policy keeps for one web view, shared by the policy's pieces. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "lib/siphash/siphash.h"
#include "shell/backend/gtk/policy/web_policy.h"

namespace stashwell::shell::gtk::policy {

// A short list of recent addresses, the oldest dropped first: what a page can fill costs
// a fixed number of entries. An address is kept as its length and a keyed 128-bit hash,
// so a long one costs no more than a short one.
class RecentAddresses {
 public:
  explicit RecentAddresses(std::size_t limit) : limit_(limit) {}
  void add(std::string_view address) {
    if (entries_.size() == limit_) entries_.pop_front();
    entries_.push_back(fingerprint(address));
  }
  // Takes the entry out: each one is good for one use.
  bool take(std::string_view address) {
    const Fingerprint f = fingerprint(address);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (*it != f) continue;
      entries_.erase(it);
      return true;
    }
    return false;
  }

 private:
  struct Fingerprint {
    std::size_t size;
    siphash::Digest128 digest;
    bool operator==(const Fingerprint&) const = default;
  };
  static Fingerprint fingerprint(std::string_view address);

  std::size_t limit_;
  std::deque<Fingerprint> entries_;
};

// A page's full screen as the window lives through it.
enum class FullscreenPhase {
  None,      // no page holds the screen
  Entering,  // a page asked; the window is on its way to full screen
  Holding,   // the window is full screen for the page
  Settling,  // the page let go; the window is on its way back
};

struct ViewPolicy {
  WebKitWebView* view = nullptr;

  // The program's own load that has not committed yet, and the document shown now.
  std::string own_pending;
  std::string committed;
  std::string committed_origin;  // "scheme://host[:port]" of the committed document; empty when opaque
  bool committed_local = false;
  bool error_page_pending = false;  // the program's error page is loading
  bool showing_error_page = false;
  std::string retry_address;  // the page the error page stands for

  // A click or key press in the view since the last dialog closed: one dialog per action,
  // one dialog of ours at a time (a widget or a native dialog, with the request it answers).
  bool user_action = false;
  GtkWidget* dialog = nullptr;
  GtkNativeDialog* native_dialog = nullptr;
  GObject* dialog_request = nullptr;

  // Navigations the user started (their targets), and responses let through as downloads.
  RecentAddresses user_navigations{16};
  RecentAddresses approved_downloads{16};

  // When the web process died lately.
  std::deque<std::chrono::steady_clock::time_point> crashes;

  FullscreenPhase fullscreen = FullscreenPhase::None;
  HeldGeometry held;
  int fullscreen_width = 0, fullscreen_height = 0;  // the window's size while the page held the screen
  guint fullscreen_timer = 0;  // ends a phase that the window manager never completes
  GtkWindow* watched_window = nullptr;

  ~ViewPolicy();
};

// The policy of a view of ours; null for any other.
ViewPolicy* policy_of(WebKitWebView* view);

// The local content scheme, as the context registered it.
const std::string& local_scheme();
bool is_local_address(std::string_view address);

// "scheme://host[:port]" of a hierarchical address; empty for any other. WebKit hands
// over addresses already in their canonical form, so this is a cut, not a parse.
std::string_view origin_of(std::string_view address);
// Whether `address` is of `origin` (a blob address too); never for an empty origin.
bool is_of_origin(std::string_view address, std::string_view origin);

// The window the view is in, when it is in one.
GtkWindow* window_of(WebKitWebView* view);

// Whether a page's request may open a dialog now: it takes the user's action since the
// last dialog closed, and none of ours is open.
bool may_open_dialog(ViewPolicy& policy);
// Shows `dialog` (a GtkWidget or a GtkNativeDialog) for `request`, which it holds until
// close_dialog. Never modal: a modal dialog holds the window's close.
void show_dialog(ViewPolicy& policy, GtkWidget* dialog, gpointer request);
void show_dialog(ViewPolicy& policy, GtkNativeDialog* dialog, gpointer request);
void close_dialog(ViewPolicy& policy);

// The pieces, each connecting its own signals.
void connect_navigation_policy(ViewPolicy& policy);
void connect_dialog_policy(ViewPolicy& policy);
void connect_permission_policy(ViewPolicy& policy);
void connect_fullscreen_policy(ViewPolicy& policy);
void connect_crash_policy(ViewPolicy& policy);

// Downloads: a navigation the user started, a response that would be saved, and the
// context-wide handling of every download.
void note_navigation(ViewPolicy& policy, WebKitNavigationAction* action, std::string_view address);
bool approve_download_response(ViewPolicy& policy, WebKitResponsePolicyDecision* decision);
void start_download_policy(WebKitWebContext* context);

// The context menu as offered: nothing that saves to the disk, opens a window or the
// inspector.
void keep_offered_items(WebKitContextMenu* menu);

// The crash piece's part in a commit: the error page is shown, or a page again.
void note_commit(ViewPolicy& policy);
// The error page's link, followed: loads the page it stands for; false for any other
// address.
bool take_retry(ViewPolicy& policy, std::string_view address);

}  // namespace stashwell::shell::gtk::policy
