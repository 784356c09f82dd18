#include "shell/backend/gtk/web_context.h"

#include <string>

namespace stashwell::shell::gtk {

WebKitWebContext* new_web_context(const std::optional<WebDataFolders>& folders) {
  if (!folders) return webkit_web_context_new_ephemeral();
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", folders->data.c_str(), "base-cache-directory",
                                      folders->cache.c_str(), nullptr);
  // Unlike storage, WebKit keeps cookies in memory unless told where to keep them; a
  // user would otherwise sign in to the service at every start.
  const std::string cookies = folders->data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

std::optional<Error> non_utf8_folder_error(std::string_view what, std::string_view folder) {
  if (g_utf8_validate(folder.data(), static_cast<gssize>(folder.size()), nullptr)) return std::nullopt;
  gchar* shown = g_utf8_make_valid(folder.data(), static_cast<gssize>(folder.size()));
  Error error{std::string(what) + " is not UTF-8 text, which the web engine needs: " + shown};
  g_free(shown);
  return error;
}

}  // namespace stashwell::shell::gtk
