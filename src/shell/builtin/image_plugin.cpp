// "image": images held as resources of the calling document. "new" makes one from RGBA pixels; "rgba" and
// "size" read one back. This shell carries no image decoder, so "from_bytes" and
// "from_path" are not offered and are answered as unknown commands.
#include "shell/builtin/builtin_plugins.h"
#include "shell/builtin/command_args.h"
#include "shell/builtin/plugin_base.h"
#include "shell/builtin/resource_table.h"

namespace stashwell::shell::builtin {

namespace {

// The most pixel bytes of one image: a 2048 × 2048 RGBA picture, far beyond any icon.
constexpr std::uint64_t MAX_IMAGE_BYTES = 16 * 1024 * 1024;

struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

Result<std::shared_ptr<const RgbaImage>> image_arg(ShellApp& app, const InvokeRequest& r) {
  auto rid = uint_arg(r, "rid", UINT32_MAX);
  if (!rid.ok()) return std::move(rid).error();
  auto image = find_resource<RgbaImage>(app, r, static_cast<ResourceId>(*rid));
  if (!image) return Error{"resource id " + std::to_string(*rid) + " is not an image"};
  return image;
}

CommandResult new_image(ShellApp& app, const InvokeRequest& r) {
  auto width = uint_arg(r, "width", UINT32_MAX);
  if (!width.ok()) return std::move(width).error();
  auto height = uint_arg(r, "height", UINT32_MAX);
  if (!height.ok()) return std::move(height).error();
  // 64-bit product of two 32-bit values cannot overflow.
  if (*width * *height > MAX_IMAGE_BYTES / 4) {
    return Error{"an image may have at most " + std::to_string(MAX_IMAGE_BYTES) + " bytes of pixels"};
  }
  const Json& rgba = arg(r, "rgba");
  if (!rgba.is_array() || rgba.size() / 4 != *width * *height || rgba.size() % 4 != 0) {
    return argument_error(r, "rgba", "a list of width * height * 4 bytes");
  }
  auto image = std::make_shared<RgbaImage>();
  image->width = static_cast<std::uint32_t>(*width);
  image->height = static_cast<std::uint32_t>(*height);
  image->rgba.reserve(rgba.size());
  for (const Json& b : rgba) {
    const std::optional<std::uint64_t> byte = whole_number(b);
    if (!byte || *byte > 255) return argument_error(r, "rgba", "a list of bytes");
    image->rgba.push_back(static_cast<std::uint8_t>(*byte));
  }
  const std::size_t bytes = image->rgba.size();
  return to_json(add_resource<RgbaImage>(app, r, std::move(image), bytes));
}

}  // namespace

std::unique_ptr<ShellPlugin> make_image_plugin() {
  return std::make_unique<TablePlugin>(
      "image", std::vector<NamedCommand>{
                   {"new", new_image},
                   {"rgba",
                    [](ShellApp& app, const InvokeRequest& r) -> CommandResult {
                      auto image = image_arg(app, r);
                      if (!image.ok()) return std::move(image).error();
                      return Json((*image)->rgba);
                    }},
                   {"size",
                    [](ShellApp& app, const InvokeRequest& r) -> CommandResult {
                      auto image = image_arg(app, r);
                      if (!image.ok()) return std::move(image).error();
                      return size_json(PhysicalSize{(*image)->width, (*image)->height});
                    }},
               });
}

}  // namespace stashwell::shell::builtin
