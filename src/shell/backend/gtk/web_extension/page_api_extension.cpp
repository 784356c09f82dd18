// The program's web-process extension: it gives every top-level document of a web view
// `window.stashwellDesktop` (invoke and listen) and carries its requests to the program.
//
// Everything that decides a request lives here, in native code, where page script cannot
// reach it: the invocation key never enters the page's heap, sub-frames get no API, and the
// sender's address is read from the sending document itself at the moment of the call,
// after page script has had its last say (turning the arguments into text may run it).
// The frame's own address is no good for that: during a provisional load it already names
// the load's target, and after a failed one the failed address. A document that is no
// longer its frame's own sends nothing.
#include <sys/random.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shell/backend/gtk/page_channel.h"

// The web process's DOM accessors and its main-frame getter are marked deprecated in this
// API series, yet they are the only ones that give a document's own address.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

namespace channel = stashwell::shell::gtk::page_channel;

WebKitWebExtension* g_extension = nullptr;
std::string g_key;
std::uint64_t g_next_document = 0;

struct Listener {
  std::uint64_t id;
  JSCValue* handler;
};

// One top-level document that was given the API. Its values are held only while it is
// its frame's document: the next document of the page releases them.
struct Document {
  std::uint64_t id = 0;
  JSCContext* context = nullptr;  // its main world
  JSCValue* promise = nullptr;    // its Promise constructor, taken before any page script ran
  JSCValue* executor = nullptr;   // gives invoke() the functions that settle each new promise
  std::map<std::string, std::vector<Listener>, std::less<>> listeners;
  std::uint64_t next_listener = 1;

  ~Document() {
    for (auto& [event, list] : listeners) {
      for (Listener& l : list) g_object_unref(l.handler);
    }
    if (executor) g_object_unref(executor);
    if (promise) g_object_unref(promise);
    if (context) g_object_unref(context);
  }
};

// The current document of each page, by page id; a page's entry goes with the page.
std::unordered_map<guint64, std::unique_ptr<Document>> g_pages;

// What a native function of the API is bound to. The functions are page objects that may
// outlive their document, so they hold ids, never pointers to our records.
struct Binding {
  guint64 page;
  std::uint64_t document;
  std::string event;          // unlisten only
  std::uint64_t listener = 0;  // unlisten only
};

void free_binding(gpointer data) { delete static_cast<Binding*>(data); }

// The page's document record when the binding's document is still its frame's document.
Document* current_document(guint64 page_id, std::uint64_t document_id, WebKitWebPage** page_out = nullptr) {
  auto it = g_pages.find(page_id);
  if (it == g_pages.end() || !it->second || it->second->id != document_id) return nullptr;
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
  if (!page) return nullptr;
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  if (!frame) return nullptr;
  JSCContext* now = webkit_frame_get_js_context(frame);
  const bool same = now == it->second->context;
  if (now) g_object_unref(now);
  if (!same) return nullptr;
  if (page_out) *page_out = page;
  return it->second.get();
}

// The functions of the promise being made: the constructor calls the executor at once.
JSCValue* g_resolve = nullptr;
JSCValue* g_reject = nullptr;

void executor(GPtrArray* args, gpointer) {
  if (args->len < 2 || g_resolve || g_reject) return;
  g_resolve = JSC_VALUE(g_object_ref(g_ptr_array_index(args, 0)));
  g_reject = JSC_VALUE(g_object_ref(g_ptr_array_index(args, 1)));
}

struct Pending {
  guint64 page;
  std::uint64_t document;
  JSCValue* resolve;
  JSCValue* reject;
  ~Pending() {
    g_object_unref(resolve);
    g_object_unref(reject);
  }
};

void settle(Pending& p, gboolean ok, const char* text) {
  if (!current_document(p.page, p.document)) return;  // its document is gone: nobody to tell
  JSCContext* context = jsc_value_get_context(p.resolve);
  JSCValue* value = ok ? jsc_value_new_from_json(context, text) : jsc_value_new_string(context, text);
  if (!value) {
    jsc_context_clear_exception(context);
    value = jsc_value_new_string(context, "the program's answer could not be read");
    ok = FALSE;
  }
  JSCValue* r = jsc_value_function_call(ok ? p.resolve : p.reject, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (r) g_object_unref(r);
  g_object_unref(value);
  jsc_context_clear_exception(context);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  // No reply at all (the program dropped the request) leaves the promise pending.
  if (error) g_error_free(error);
  if (!reply) return;
  GVariant* params = webkit_user_message_get_parameters(reply);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(channel::REPLY_FORMAT))) {
    gboolean ok = FALSE;
    const char* text = nullptr;
    g_variant_get(params, "(b&s)", &ok, &text);
    settle(*pending, ok, text);
  }
  g_object_unref(reply);
}

std::string take_string(char* text) {
  std::string s(text ? text : "");
  g_free(text);
  return s;
}

// String(args[0]), "undefined" without one; nothing when the conversion threw, its
// exception left for the caller.
std::optional<std::string> first_as_string(GPtrArray* args) {
  if (args->len == 0) return "undefined";
  char* text = jsc_value_to_string(JSC_VALUE(g_ptr_array_index(args, 0)));
  if (!text) return std::nullopt;
  return take_string(text);
}

// invoke(command, args): a promise of the command's result.
JSCValue* invoke(GPtrArray* args, gpointer data) {
  const auto* binding = static_cast<const Binding*>(data);
  JSCContext* context = jsc_context_get_current();
  // String(command) and JSON.stringify(args), with the engine's own conversions: page
  // script may run in them (toString, toJSON, getters) and may throw.
  const std::optional<std::string> command = first_as_string(args);
  if (!command) return jsc_value_new_undefined(context);
  std::string arguments = "null";
  if (args->len > 1 && !jsc_value_is_undefined(JSC_VALUE(g_ptr_array_index(args, 1)))) {
    char* text = jsc_value_to_json(JSC_VALUE(g_ptr_array_index(args, 1)), 0);
    if (!text && jsc_context_get_exception(context)) return jsc_value_new_undefined(context);
    if (text) arguments = take_string(text);  // no text: a value JSON has no form for
  }

  // Only now is the sender decided: the document this API was given to, still its frame's.
  WebKitWebPage* page = nullptr;
  Document* doc = current_document(binding->page, binding->document, &page);
  if (!doc) return jsc_value_new_undefined(context);
  const std::string address = take_string(webkit_dom_document_get_url(webkit_web_page_get_dom_document(page)));

  JSCValue* promise = jsc_value_constructor_call(doc->promise, JSC_TYPE_VALUE, doc->executor, G_TYPE_NONE);
  JSCValue* resolve = std::exchange(g_resolve, nullptr);
  JSCValue* reject = std::exchange(g_reject, nullptr);
  if (!promise || !resolve || !reject) {
    for (JSCValue* v : {resolve, reject}) {
      if (v) g_object_unref(v);
    }
    return promise ? promise : jsc_value_new_undefined(context);
  }
  auto* pending = new Pending{binding->page, doc->id, resolve, reject};
  GVariant* params = g_variant_new(channel::INVOKE_FORMAT, g_key.c_str(), command->c_str(), arguments.c_str(),
                                   address.c_str(), static_cast<guint64>(doc->id));
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(channel::INVOKE, params), nullptr, on_reply,
                                       pending);
  return promise;
}

void unlisten(GPtrArray*, gpointer data) {
  const auto* binding = static_cast<const Binding*>(data);
  Document* doc = current_document(binding->page, binding->document);
  if (!doc) return;
  auto it = doc->listeners.find(binding->event);
  if (it == doc->listeners.end()) return;
  auto& list = it->second;
  for (auto l = list.begin(); l != list.end(); ++l) {
    if (l->id != binding->listener) continue;
    g_object_unref(l->handler);
    list.erase(l);
    break;
  }
  if (list.empty()) doc->listeners.erase(it);
}

// listen(event, handler): calls handler({event, payload}) for each such event; gives the
// function that stops it.
JSCValue* listen(GPtrArray* args, gpointer data) {
  const auto* binding = static_cast<const Binding*>(data);
  JSCContext* context = jsc_context_get_current();
  std::optional<std::string> event = first_as_string(args);
  if (!event) return jsc_value_new_undefined(context);
  if (args->len < 2 || !jsc_value_is_function(JSC_VALUE(g_ptr_array_index(args, 1)))) {
    jsc_context_throw_with_name(context, "TypeError", "stashwellDesktop.listen: the handler is not a function");
    return jsc_value_new_undefined(context);
  }
  Document* doc = current_document(binding->page, binding->document);
  if (!doc) return jsc_value_new_undefined(context);
  const std::uint64_t id = doc->next_listener++;
  doc->listeners[*event].push_back(Listener{id, JSC_VALUE(g_object_ref(g_ptr_array_index(args, 1)))});
  auto* stop = new Binding{binding->page, binding->document, std::move(*event), id};
  return jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(unlisten), stop, free_binding, G_TYPE_NONE);
}

// An event from the program: the payload arrives as JSON text and is parsed by the engine,
// never evaluated, so it stays data.
void deliver_event(guint64 page_id, const char* event, const char* payload_json) {
  auto it = g_pages.find(page_id);
  if (it == g_pages.end() || !it->second) return;
  Document* doc = current_document(page_id, it->second->id);
  if (!doc) return;
  auto found = doc->listeners.find(std::string_view(event));
  if (found == doc->listeners.end()) return;
  // Copies: a handler may add or remove listeners.
  std::vector<JSCValue*> handlers;
  for (const Listener& l : found->second) handlers.push_back(JSC_VALUE(g_object_ref(l.handler)));
  JSCContext* context = doc->context;
  JSCValue* payload = jsc_value_new_from_json(context, payload_json);
  if (!payload) {
    jsc_context_clear_exception(context);
    payload = jsc_value_new_null(context);
  }
  JSCValue* name = jsc_value_new_string(context, event);
  constexpr auto flags = static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE |
                                                            JSC_VALUE_PROPERTY_ENUMERABLE | JSC_VALUE_PROPERTY_WRITABLE);
  for (JSCValue* handler : handlers) {
    JSCValue* e = jsc_value_new_object(context, nullptr, nullptr);
    jsc_value_object_define_property_data(e, "event", flags, name);
    jsc_value_object_define_property_data(e, "payload", flags, payload);
    JSCValue* r = jsc_value_function_call(handler, JSC_TYPE_VALUE, e, G_TYPE_NONE);
    if (r) g_object_unref(r);
    // One listener's exception does not keep the event from the others.
    jsc_context_clear_exception(context);
    g_object_unref(e);
    g_object_unref(handler);
  }
  g_object_unref(name);
  g_object_unref(payload);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), channel::EVENT) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(channel::EVENT_FORMAT))) return TRUE;
  const char* event = nullptr;
  const char* payload = nullptr;
  g_variant_get(params, "(&s&s)", &event, &payload);
  deliver_event(webkit_web_page_get_id(page), event, payload);
  return TRUE;
}

JSCValue* native_function(JSCContext* context, const char* name, GCallback callback, Binding* binding) {
  return jsc_value_new_function_variadic(context, name, callback, binding, free_binding, JSC_TYPE_VALUE);
}

// A new window object in the page's main world: before any of the document's own script
// runs, which is what makes the constructors taken here the engine's own.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;  // frames get no API
  const guint64 page_id = webkit_web_page_get_id(page);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!context) return;
  auto& slot = g_pages[page_id];
  if (slot && slot->context == context) {  // the same window again: it has the API already
    g_object_unref(context);
    return;
  }
  auto doc = std::make_unique<Document>();
  doc->id = ++g_next_document;
  doc->context = context;
  doc->promise = jsc_context_get_value(context, "Promise");
  doc->executor = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(executor), nullptr, nullptr, G_TYPE_NONE);
  JSCValue* object_constructor = jsc_context_get_value(context, "Object");
  JSCValue* freeze = jsc_value_object_get_property(object_constructor, "freeze");

  JSCValue* api = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* invoke_fn = native_function(context, "invoke", G_CALLBACK(invoke), new Binding{page_id, doc->id, {}, 0});
  JSCValue* listen_fn = native_function(context, "listen", G_CALLBACK(listen), new Binding{page_id, doc->id, {}, 0});
  jsc_value_object_define_property_data(api, "invoke", JSC_VALUE_PROPERTY_ENUMERABLE, invoke_fn);
  jsc_value_object_define_property_data(api, "listen", JSC_VALUE_PROPERTY_ENUMERABLE, listen_fn);
  JSCValue* frozen = jsc_value_function_call(freeze, JSC_TYPE_VALUE, api, G_TYPE_NONE);
  if (frozen) g_object_unref(frozen);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, "stashwellDesktop", static_cast<JSCValuePropertyFlags>(0), api);
  jsc_context_clear_exception(context);
  for (JSCValue* v : {global, api, invoke_fn, listen_fn, freeze, object_constructor}) g_object_unref(v);

  const std::uint64_t id = doc->id;
  slot = std::move(doc);  // the previous document's values go here
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(channel::DOCUMENT, g_variant_new(channel::DOCUMENT_FORMAT, static_cast<guint64>(id))),
      nullptr, nullptr, nullptr);
}

void on_page_gone(gpointer page_id, GObject*) { g_pages.erase(GPOINTER_TO_SIZE(page_id)); }

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  const guint64 id = webkit_web_page_get_id(page);
  g_pages.emplace(id, nullptr);
  g_object_weak_ref(G_OBJECT(page), on_page_gone, GSIZE_TO_POINTER(id));
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  g_extension = extension;
  auto* init = const_cast<GVariant*>(data);
  if (init && g_variant_is_of_type(init, G_VARIANT_TYPE(channel::INIT_FORMAT))) {
    const char* key = nullptr;
    g_variant_get(init, "(&s)", &key);
    g_key = key;
  }
  // Document ids are unique within the run, across web processes too: a random start.
  std::uint64_t start = 0;
  if (getrandom(&start, sizeof start, 0) == static_cast<ssize_t>(sizeof start)) g_next_document = start >> 1;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
