// The longest page address that is classified at all: Chromium's kMaxURLChars, so no
// address an honest page has comes near it. A request from a page with a longer one is
// refused without reading the address, whose reading costs in its length. Its own header,
// for the web process's side of the channel too.
#pragma once

#include <cstddef>

namespace stashwell::context {

inline constexpr std::size_t MAX_PAGE_ADDRESS_BYTES = 2 * 1024 * 1024;

}  // namespace stashwell::context
