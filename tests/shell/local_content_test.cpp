// The local content scheme's answers from the asset provider.
#include <gtest/gtest.h>

#include "shell/app_core.h"
#include "test_plugins.h"

namespace stashwell::shell {
namespace {

TEST(LocalContent, AnswersFromTheProvider) {
  testing::RecordingAssets assets;
  struct Case {
    const char* address;
    int status;
    const char* type;
    const char* body;
  };
  for (const Case& c : {
           Case{"stashwell-app://localhost/index.html", 200, "text/html", "<title>Stashwell</title>"},
           Case{"stashwell-app://localhost/", 200, "text/html", "<title>Stashwell</title>"},
           Case{"stashwell-app://localhost", 200, "text/html", "<title>Stashwell</title>"},
           Case{"stashwell-app://localhost/index.html?x=1#top", 200, "text/html", "<title>Stashwell</title>"},
           Case{"stashwell-app://localhost/app.js", 200, "text/javascript", "1"},
           Case{"stashwell-app://localhost/missing.css", 404, "text/plain", "404"},
           Case{"stashwell-app://localhost/INDEX.HTML", 404, "text/plain", "404"},
           Case{"stashwell-app://elsewhere/index.html", 404, "text/plain", "404"},
           Case{"https://localhost/index.html", 404, "text/plain", "404"},
       }) {
    SCOPED_TRACE(c.address);
    LocalResponse r = serve_local_content(&assets, c.address);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.content_type, c.type);
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), c.body);
  }
  EXPECT_EQ(serve_local_content(nullptr, "stashwell-app://localhost/index.html").status, 404);
}

// The extension is matched case-insensitively, as ".CSS" shows. A dot in a folder name such as
// "dir.d" does not count. No extension, or an unknown one, gives application/octet-stream.
TEST(LocalContent, ContentTypeByExtension) {
  for (auto [path, type] : std::initializer_list<std::pair<const char*, const char*>>{
           {"/a.html", "text/html"}, {"/a.CSS", "text/css"}, {"/x/y.mjs", "text/javascript"},
           {"/i.svg", "image/svg+xml"}, {"/f.woff2", "font/woff2"}, {"/data", "application/octet-stream"},
           {"/dir.d/file", "application/octet-stream"}, {"/a.unknown", "application/octet-stream"}}) {
    EXPECT_EQ(content_type_for(path), type) << path;
  }
}

}  // namespace
}  // namespace stashwell::shell
