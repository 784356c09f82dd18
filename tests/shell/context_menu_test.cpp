// The web view's context menu as the program offers it: nothing that saves a file, opens
// another window or the inspector, and no separator left at an end or doubled.
#include <gtest/gtest.h>

#include <vector>

#include "shell/backend/gtk/policy/view_policy.h"

namespace stashwell::shell::gtk::policy {
namespace {

// Kept at -1 so a test list can hold separators alongside WebKit's stock action values, which
// start at zero.
constexpr int SEPARATOR = -1;

// Builds a real WebKit menu from the list, runs keep_offered_items on it, and reads back what
// remains in order, so one comparison covers both the removed actions and the tidied separators.
std::vector<int> offered(const std::vector<int>& actions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (int a : actions) {
    webkit_context_menu_append(menu, a == SEPARATOR ? webkit_context_menu_item_new_separator()
                                                    : webkit_context_menu_item_new_from_stock_action(
                                                          static_cast<WebKitContextMenuAction>(a)));
  }
  keep_offered_items(menu);
  std::vector<int> left;
  // The order is read as the menu holds it, since where separators end up is part of what is
  // checked.
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    left.push_back(webkit_context_menu_item_is_separator(item) ? SEPARATOR
                                                               : webkit_context_menu_item_get_stock_action(item));
  }
  // The menu was only needed to read back the result, so the test releases its reference here.
  g_object_unref(menu);
  return left;
}

// In the fourth case the leading separator goes and the new-window frame item goes, which leaves
// two separators in a row that become one; the trailing separator goes too, giving COPY,
// SEPARATOR, PASTE. The last case loses both actions, and its lone separator with them, so the
// menu ends empty.
TEST(ContextMenu, OffersNothingThatSavesOpensAWindowOrInspects) {
  const struct {
    std::vector<int> menu, left;
  } cases[] = {
      {{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, SEPARATOR,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, SEPARATOR,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, SEPARATOR,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
      {{WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD}},
      {{WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN},
       {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN}},
      {{SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_COPY, SEPARATOR, SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
        SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_PASTE, SEPARATOR},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_PASTE}},
      {{WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, SEPARATOR, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(offered(c.menu), c.left);
}

}  // namespace
}  // namespace stashwell::shell::gtk::policy
