// What a run that needs a library says: not installed, or there but
// refused by the loader, with the loader's reason.
#include "io/library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/system.h"

namespace {

TEST(SharedLibraries, a_missing_one_is_not_installed_and_a_broken_one_could_not_be_loaded) {
  constexpr OptionalLibrary kAbsent{"libtonebin-absent.so.9", "libabsent", "libabsent9"};
  SharedLibrary absent(kAbsent.soname);
  EXPECT_FALSE(absent.loaded());
  EXPECT_EQ(libraryNeeded("--format=x", kAbsent),
            "--format=x needs libabsent (Debian package libabsent9), which is not installed");
  if (sys::buildWithoutLibraries()) GTEST_SKIP() << "this build loads no library";

  // A file under the library's name that is no library: an empty one.
  std::filesystem::path broken =
      std::filesystem::temp_directory_path() /
      ("libtonebin-broken-" + std::to_string(sys::processId()) + ".so.1");
  std::ofstream{broken};
  const std::string path = broken.string();
  const OptionalLibrary kBroken{path.c_str(), "libbroken", "libbroken1"};
  SharedLibrary refused(kBroken.soname);
  std::filesystem::remove(broken);
  EXPECT_FALSE(refused.loaded());
  EXPECT_EQ(libraryNeeded("--play", kBroken),
            "--play needs libbroken (Debian package libbroken1), which could not be loaded: " +
                path + ": file too short");
}

}  // namespace
