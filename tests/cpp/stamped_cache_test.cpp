#include "io/stamped_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/stamps.hpp"

namespace mervane {
namespace {

namespace fs = std::filesystem;

// Writes `text` and dates it an hour back, so that only its stamp tells a change.
void write_aged(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

class StampsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "stamps-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    write_aged(prompt(), "element");
    write_aged(lagging(), "code");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path prompt() const { return dir_ / "element.table"; }
  fs::path lagging() const { return dir_ / "1001.table"; }

  // What a table load notes: one file as usual, one as a lagging one.
  void note_both() const {
    StampRecorder::note(prompt());
    const LaggingStamps lagging_scope;
    StampRecorder::note(lagging());
  }

  fs::path dir_;
};

TEST_F(StampsTest, LaggingPathsAreCheckedOnlyWhenAskedFor) {
  StampLog log;
  {
    const StampRecorder recorder(log);
    note_both();
  }
  EXPECT_TRUE(log.unchanged(true));
  write_aged(lagging(), "code, changed");
  EXPECT_TRUE(log.unchanged(false));
  EXPECT_FALSE(log.unchanged(true));
  write_aged(prompt(), "element, changed");
  EXPECT_FALSE(log.unchanged(false));
}

TEST_F(StampsTest, ACacheWithoutTrustChecksLaggingPathsEveryCall) {
  StampedCache<int> cache(4);
  int made = 0;
  const auto make = [&]() -> Result<int> {
    note_both();
    return ++made;
  };
  EXPECT_EQ(*cache.get("k", make).value(), 1);
  EXPECT_EQ(*cache.get("k", make).value(), 1);
  write_aged(lagging(), "code, changed");
  EXPECT_EQ(*cache.get("k", make).value(), 2);
}

}  // namespace
}  // namespace mervane
