// The package identity: the application's name and version as the packaging knows
// them.
#pragma once

#include <string>
#include <string_view>

#include "lib/semver/semver.h"

namespace stashwell::context {

// authors, description and package_name borrow static texts of the program.
struct PackageIdentity {
  std::string name;
  semver::SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

}  // namespace stashwell::context
