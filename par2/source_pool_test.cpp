#include "source_pool.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "test_folder.h"

namespace velmo::par2 {
namespace {

using testing::DiskFolder;
using testing::TestDir;
using testing::WriteFile;

// A folder that counts the files it opens.
class OpenCounting : public Folder {
 public:
  explicit OpenCounting(Folder& inner) : inner_(inner) {}
  std::unique_ptr<Source> OpenRead(const std::string& name) override {
    ++opened;
    return inner_.OpenRead(name);
  }
  std::unique_ptr<Sink> OpenWrite(const std::string& name) override {
    return inner_.OpenWrite(name);
  }
  int opened = 0;

 private:
  Folder& inner_;
};

std::string Name(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "f%d", i);
  return name;
}

// The library reads its files in sweeps, the same order each time: a pool smaller than the set
// keeps most of them open across sweeps instead of opening each again.
TEST(SourcePool, SweepsOverMoreFilesThanItHoldsOpenFewAgain) {
  TestDir dir;
  constexpr int kFiles = 6, kHeld = 4, kSweeps = 3;
  for (int i = 0; i < kFiles; ++i) WriteFile(dir.Path(Name(i)), "0123456789");
  DiskFolder disk(dir.Path());
  OpenCounting folder(disk);
  SourcePool pool(folder, kHeld);
  std::vector<Source*> sources;
  for (int i = 0; i < kFiles; ++i) sources.push_back(pool.Open(Name(i)));
  const int opened_first = folder.opened;
  char byte = 0;
  for (int sweep = 0; sweep < kSweeps; ++sweep)
    for (Source* s : sources) s->ReadAt(3, &byte, 1);
  EXPECT_EQ(byte, '3');
  EXPECT_LE(pool.OpenNow(), static_cast<std::size_t>(kHeld));
  // Closing the oldest would open every file again in every sweep: 18 more.
  EXPECT_LE(folder.opened - opened_first, kSweeps * (kFiles - kHeld + 1));
}

}  // namespace
}  // namespace velmo::par2
