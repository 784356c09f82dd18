// The program's web-process extension: it gives every top-level document of a web view
// `window.stashwellDesktop` (invoke and listen) and carries its requests to the program,
// listen() among them: a listener is the program's to admit, and an event comes from the
// program addressed to one document and the listeners of it that the program admitted.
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

#include <algorithm>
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

// A listener of the page. Shared with the dispatch of an event in progress, which skips it
// once it is removed.
struct Listener {
  std::uint64_t id = 0;
  std::string event;  // the event name as a JSON string
  JSCValue* handler = nullptr;
  bool removed = false;
  ~Listener() {
    if (handler) g_object_unref(handler);
  }
};

// One top-level document that was given the API. Its values are held only while it is
// its frame's document: the next document of the page releases them.
struct Document {
  std::uint64_t id = 0;
  JSCContext* context = nullptr;  // its main world
  JSCValue* promise = nullptr;    // its Promise constructor, taken before any page script ran
  JSCValue* string = nullptr;     // its String constructor, taken then too
  JSCValue* executor = nullptr;   // gives invoke() the functions that settle each new promise
  // Its listeners in the order they were made, each waiting for or holding the program's
  // admission; the program names the ones an event is for.
  std::vector<std::shared_ptr<Listener>> listeners;
  std::uint64_t next_listener = 1;

  ~Document() {
    for (auto& l : listeners) l->removed = true;
    for (JSCValue* v : {executor, string, promise}) {
      if (v) g_object_unref(v);
    }
    if (context) g_object_unref(context);
  }

  void remove_listener(std::uint64_t listener) {
    std::erase_if(listeners, [&](const std::shared_ptr<Listener>& l) {
      if (l->id != listener) return false;
      l->removed = true;
      return true;
    });
  }
};

// The current document of each page, by page id; a page's entry goes with the page.
std::unordered_map<guint64, std::unique_ptr<Document>> g_pages;

// What a native function of the API is bound to. The functions are page objects that may
// outlive their document, so they hold ids, never pointers to our records.
struct Binding {
  guint64 page;
  std::uint64_t document;
  std::uint64_t listener = 0;  // stop functions only: the listener, its event and the
  std::string event;           // program's id of it
  std::string event_id;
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

// A request waiting for the program's answer. A listen() also waits for it: its listener
// is kept on an admission and removed on a refusal.
struct Pending {
  guint64 page;
  std::uint64_t document;
  JSCValue* resolve;
  JSCValue* reject;
  std::uint64_t listener = 0;  // listen() only
  std::string event;
  ~Pending() {
    g_object_unref(resolve);
    g_object_unref(reject);
  }
};

JSCValue* unlisten(GPtrArray*, gpointer data);

// listen()'s answer: the function that stops the listener, bound to the program's id of it.
JSCValue* stop_function(JSCContext* context, const Pending& p, const char* event_id) {
  auto* binding = new Binding{p.page, p.document, p.listener, p.event, event_id};
  return jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(unlisten), binding, free_binding,
                                         JSC_TYPE_VALUE);
}

void settle(Pending& p, gboolean ok, const char* text) {
  Document* doc = current_document(p.page, p.document);
  if (!doc) return;  // its document is gone: nobody to tell
  JSCContext* context = jsc_value_get_context(p.resolve);
  JSCValue* value = nullptr;
  if (!ok) {
    if (p.listener) doc->remove_listener(p.listener);
    value = jsc_value_new_string(context, text);
  } else if (p.listener) {
    value = stop_function(context, p, text);
  } else {
    value = jsc_value_new_from_json(context, text);
  }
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

// A code point as UTF-8; a surrogate, which only a lone one can be, in the same three-byte
// form as any other code point of its range.
void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text of a JSON string as the engine writes one: every code unit of the page's
// string, the lone surrogates and NULs that its escapes name included.
std::string json_string_text(std::string_view json) {
  std::string out;
  if (json.size() < 2) return out;
  json = json.substr(1, json.size() - 2);
  out.reserve(json.size());
  auto hex4 = [&](std::size_t at, std::uint32_t& unit) {
    if (at + 4 > json.size()) return false;
    unit = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      const char c = json[k];
      const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (v < 0) return false;
      unit = unit << 4 | static_cast<std::uint32_t>(v);
    }
    return true;
  };
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '\\' || i + 1 >= json.size()) {
      out += json[i];
      continue;
    }
    const char e = json[++i];
    std::uint32_t unit = 0, low = 0;
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u':
        if (!hex4(i + 1, unit)) break;
        i += 4;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 2 < json.size() && json[i + 1] == '\\' && json[i + 2] == 'u' &&
            hex4(i + 3, low) && low >= 0xDC00 && low < 0xE000) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        append_code_point(out, unit);
        break;
      default: out += e; break;  // \" \\ \/
    }
  }
  return out;
}

// String(value) as a JSON string, by the engine's own String and its own conversion to
// JSON, so that nothing of the page's text is lost or mapped on the way; "undefined"
// without a value. Nothing when the conversion threw, its exception left for the caller.
std::optional<std::string> as_json_string(JSCContext* context, JSCValue* string_constructor, JSCValue* value) {
  if (!value) return std::string("\"undefined\"");
  JSCValue* text = jsc_value_is_string(value)
                       ? JSC_VALUE(g_object_ref(value))
                       : jsc_value_function_call(string_constructor, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (jsc_context_get_exception(context) || !text || !jsc_value_is_string(text)) {
    if (text) g_object_unref(text);
    return std::nullopt;
  }
  char* json = jsc_value_to_json(text, 0);
  g_object_unref(text);
  if (!json) return std::nullopt;
  return take_string(json);
}

JSCValue* arg_at(GPtrArray* args, guint i) { return i < args->len ? JSC_VALUE(g_ptr_array_index(args, i)) : nullptr; }

// Sends one request of the binding's document, if it is still its frame's: a promise of
// the answer. The sender's address is read now, after page script had its last say.
JSCValue* send_request(JSCContext* context, guint64 page_id, std::uint64_t document, const std::string& command,
                       const std::string& arguments, std::uint64_t listener = 0, std::string event = {}) {
  WebKitWebPage* page = nullptr;
  Document* doc = current_document(page_id, document, &page);
  if (!doc) return jsc_value_new_undefined(context);
  std::string address = take_string(webkit_dom_document_get_url(webkit_web_page_get_dom_document(page)));
  const std::size_t address_length = address.size();
  if (address_length > channel::ADDRESS_SENT_AT_MOST) address.clear();

  JSCValue* promise = jsc_value_constructor_call(doc->promise, JSC_TYPE_VALUE, doc->executor, G_TYPE_NONE);
  JSCValue* resolve = std::exchange(g_resolve, nullptr);
  JSCValue* reject = std::exchange(g_reject, nullptr);
  if (!promise || !resolve || !reject) {
    for (JSCValue* v : {resolve, reject}) {
      if (v) g_object_unref(v);
    }
    if (listener) doc->remove_listener(listener);
    return promise ? promise : jsc_value_new_undefined(context);
  }
  auto* pending = new Pending{page_id, doc->id, resolve, reject, listener, std::move(event)};
  GVariant* command_bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, command.data(), command.size(), 1);
  GVariant* params = g_variant_new("(s@aysstt)", g_key.c_str(), command_bytes, arguments.c_str(), address.c_str(),
                                   static_cast<guint64>(address_length), static_cast<guint64>(doc->id));
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(channel::INVOKE, params), nullptr, on_reply,
                                       pending);
  return promise;
}

// invoke(command, args): a promise of the command's result.
JSCValue* invoke(GPtrArray* args, gpointer data) {
  const auto* binding = static_cast<const Binding*>(data);
  JSCContext* context = jsc_context_get_current();
  Document* doc = current_document(binding->page, binding->document);
  if (!doc) return jsc_value_new_undefined(context);
  // String(command) and JSON.stringify(args), with the engine's own conversions: page
  // script may run in them (toString, toJSON, getters) and may throw, and may even end
  // the document.
  JSCValue* string_constructor = JSC_VALUE(g_object_ref(doc->string));
  const std::optional<std::string> command = as_json_string(context, string_constructor, arg_at(args, 0));
  g_object_unref(string_constructor);
  if (!command) return jsc_value_new_undefined(context);
  std::string arguments = "null";
  if (JSCValue* a = arg_at(args, 1); a && !jsc_value_is_undefined(a)) {
    char* text = jsc_value_to_json(a, 0);
    if (!text && jsc_context_get_exception(context)) return jsc_value_new_undefined(context);
    if (text) arguments = take_string(text);  // no text: a value JSON has no form for
  }
  return send_request(context, binding->page, binding->document, json_string_text(*command), arguments);
}

constexpr const char* LISTEN = "plugin:event|listen";
constexpr const char* UNLISTEN = "plugin:event|unlisten";

// The function that listen() resolves with: stops the listener at once, here, and asks the
// program to forget it; a promise of that answer.
JSCValue* unlisten(GPtrArray*, gpointer data) {
  const auto* binding = static_cast<const Binding*>(data);
  JSCContext* context = jsc_context_get_current();
  Document* doc = current_document(binding->page, binding->document);
  if (!doc) return jsc_value_new_undefined(context);
  doc->remove_listener(binding->listener);
  return send_request(context, binding->page, binding->document, UNLISTEN,
                      "{\"event\":" + binding->event + ",\"eventId\":" + binding->event_id + "}");
}

// listen(event, handler): asks the program to admit a listener that calls
// handler({event, payload}) for each such event; a promise of the function that stops it,
// rejected with the program's refusal.
JSCValue* listen(GPtrArray* args, gpointer data) {
  const auto* binding = static_cast<const Binding*>(data);
  JSCContext* context = jsc_context_get_current();
  Document* doc = current_document(binding->page, binding->document);
  if (!doc) return jsc_value_new_undefined(context);
  JSCValue* string_constructor = JSC_VALUE(g_object_ref(doc->string));
  std::optional<std::string> event = as_json_string(context, string_constructor, arg_at(args, 0));
  g_object_unref(string_constructor);
  if (!event) return jsc_value_new_undefined(context);
  JSCValue* handler = arg_at(args, 1);
  if (!handler || !jsc_value_is_function(handler)) {
    jsc_context_throw_with_name(context, "TypeError", "stashwellDesktop.listen: the handler is not a function");
    return jsc_value_new_undefined(context);
  }
  doc = current_document(binding->page, binding->document);  // String(event) may have ended it
  if (!doc) return jsc_value_new_undefined(context);
  auto listener = std::make_shared<Listener>();
  listener->id = doc->next_listener++;
  listener->event = *event;
  listener->handler = JSC_VALUE(g_object_ref(handler));
  doc->listeners.push_back(listener);
  return send_request(context, binding->page, binding->document, LISTEN,
                      "{\"event\":" + *event + ",\"handler\":" + std::to_string(listener->id) + "}", listener->id,
                      *event);
}

// An event from the program for one document and some of its listeners. The payload
// arrives as JSON text and is parsed by the engine, never evaluated, so it stays data.
// Listeners are called in the order they were made; one removed meanwhile, even by an
// earlier listener of the same event, is not called.
void deliver_event(guint64 page_id, std::uint64_t document, const char* event, const char* payload_json,
                   const std::uint64_t* handlers, gsize count) {
  Document* doc = current_document(page_id, document);
  if (!doc) return;  // not this document's: a later one of the page never sees it
  const std::string name = std::string("\"") + event + "\"";  // event names need no escapes
  std::vector<std::shared_ptr<Listener>> called;
  for (const auto& l : doc->listeners) {
    if (l->event == name && std::find(handlers, handlers + count, l->id) != handlers + count) called.push_back(l);
  }
  if (called.empty()) return;
  JSCContext* context = JSC_CONTEXT(g_object_ref(doc->context));
  JSCValue* payload = jsc_value_new_from_json(context, payload_json);
  if (!payload) {
    jsc_context_clear_exception(context);
    payload = jsc_value_new_null(context);
  }
  JSCValue* event_name = jsc_value_new_string(context, event);
  constexpr auto flags = static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE |
                                                            JSC_VALUE_PROPERTY_ENUMERABLE | JSC_VALUE_PROPERTY_WRITABLE);
  for (const auto& l : called) {
    if (l->removed) continue;
    JSCValue* e = jsc_value_new_object(context, nullptr, nullptr);
    jsc_value_object_define_property_data(e, "event", flags, event_name);
    jsc_value_object_define_property_data(e, "payload", flags, payload);
    JSCValue* r = jsc_value_function_call(l->handler, JSC_TYPE_VALUE, e, G_TYPE_NONE);
    if (r) g_object_unref(r);
    // One listener's exception does not keep the event from the others.
    jsc_context_clear_exception(context);
    g_object_unref(e);
  }
  g_object_unref(event_name);
  g_object_unref(payload);
  g_object_unref(context);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), channel::EVENT) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(channel::EVENT_FORMAT))) return TRUE;
  guint64 document = 0;
  const char* event = nullptr;
  const char* payload = nullptr;
  GVariant* handlers = nullptr;
  g_variant_get(params, "(t&s&s@at)", &document, &event, &payload, &handlers);
  gsize count = 0;
  const auto* ids = static_cast<const std::uint64_t*>(g_variant_get_fixed_array(handlers, &count, sizeof(guint64)));
  deliver_event(webkit_web_page_get_id(page), document, event, payload, ids, count);
  g_variant_unref(handlers);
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
  doc->string = jsc_context_get_value(context, "String");
  doc->executor = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(executor), nullptr, nullptr, G_TYPE_NONE);
  JSCValue* object_constructor = jsc_context_get_value(context, "Object");
  JSCValue* freeze = jsc_value_object_get_property(object_constructor, "freeze");

  JSCValue* api = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* invoke_fn = native_function(context, "invoke", G_CALLBACK(invoke), new Binding{page_id, doc->id, 0, {}, {}});
  JSCValue* listen_fn = native_function(context, "listen", G_CALLBACK(listen), new Binding{page_id, doc->id, 0, {}, {}});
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
