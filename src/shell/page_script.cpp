// The script that every top-level document receives before its own scripts run. The
// key lives only in this closure, and the functions it uses are taken before page
// script can replace them; the request object has no prototype, so no inherited toJSON
// sees the key; messages travel as JSON text and come back as JSON
// text {"ok": value} or {"error": text}. A request the shell does not answer (wrong
// key) leaves its promise pending.
#include "shell/app_core.h"

namespace stashwell::shell {

std::string make_page_script(std::string_view key) {
  std::string s;
  s.reserve(1024);
  s += R"JS((function(){"use strict";
if(window.top!==window||window.stashwellDesktop)return;
var k=")JS";
  s += key;
  s += R"JS(",h=window.webkit.messageHandlers.stashwell,post=h.postMessage.bind(h),S=JSON.stringify,P=JSON.parse,L=new Map();
function invoke(command,args){var o=Object.create(null);o.command=String(command);o.args=args===undefined?null:args;o.key=k;
return post(S(o)).then(function(r){if(typeof r!=="string")return new Promise(function(){});
var m=P(r);if("error" in m)throw m.error;return m.ok;});}
function listen(event,handler){var s=L.get(event);if(!s){s=new Set();L.set(event,s);}s.add(handler);
return function(){s.delete(handler);};}
function deliver(event,payload){var s=L.get(event);if(s)s.forEach(function(f){try{f({event:event,payload:payload});}catch(e){setTimeout(function(){throw e;});}});}
Object.defineProperty(window,"stashwellDesktop",{value:Object.freeze({invoke:invoke,listen:listen,__deliver:deliver})});
})();)JS";
  return s;
}

}  // namespace stashwell::shell
