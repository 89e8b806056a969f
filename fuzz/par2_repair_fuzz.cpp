// The repair: a small set, some of its files lost or damaged as the first byte says, and the
// rest of the input as its recovery file. A repair that says it is done must have written
// exactly the files the set records, each whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory_folder.h"
#include "par2.h"

namespace {

// For the seed corpus: VELMO_FUZZ_WRITE_SET=DIR writes the set there with our recovery files
// for it (an index and two volumes), for par2 create to make its own beside them, and exits.
void WriteSetIfAsked() {
  const char* dir = std::getenv("VELMO_FUZZ_WRITE_SET");
  if (!dir) return;
  velmo::fuzz::MemoryFolder folder;
  folder.files = velmo::fuzz::SmallSet();
  std::vector<velmo::par2::InputFile> inputs;
  for (const char* name :
       {"001.div", "002.div", "003.div", "004.div", "fileinfo.inf", "fileinfo.xxh128"})
    inputs.push_back({name, folder.files[name].size()});
  const velmo::par2::Plan plan = velmo::par2::PlanRecovery(inputs, 2, 700);
  if (velmo::par2::WriteRecovery(plan, folder) != velmo::par2::Status::kDone) std::exit(1);
  folder.files.insert(folder.written.begin(), folder.written.end());
  for (const auto& [name, bytes] : folder.files) {
    const std::string path = std::string(dir) + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::exit(1);
    std::fclose(f);
  }
  std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteSetIfAsked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t how = data[0];
  velmo::fuzz::MemoryFolder folder;
  folder.files = velmo::fuzz::SmallSet();
  // Bits 0-5: file k (in name order) is hit; bit 6: hit means damaged, not lost; bit 7: with
  // two threads.
  int k = 0;
  for (auto it = folder.files.begin(); it != folder.files.end(); ++k) {
    if (!(how & (1 << k))) {
      ++it;
    } else if (how & 0x40) {
      it->second[it->second.size() / 2] ^= 0x5a;
      ++it;
    } else {
      it = folder.files.erase(it);
    }
  }
  folder.files["fileinfo.vol0+1.par2"] =
      std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  velmo::par2::Options options;
  options.threads = how & 0x80 ? 2 : 1;
  options.memory = 64 * 1024;
  velmo::par2::Repairer repairer(folder, options);
  if (repairer.Scan({"fileinfo.vol0+1.par2"}) != velmo::par2::Status::kDone) __builtin_trap();
  const velmo::par2::ScanReport report = repairer.Report();
  if (!report.Repairable()) {
    if (repairer.Repair() != velmo::par2::Status::kImpossible || !folder.written.empty())
      __builtin_trap();
    return 0;
  }
  try {
    if (repairer.Repair() != velmo::par2::Status::kDone) __builtin_trap();
  } catch (const velmo::par2::Par2Error&) {
    return 0;  // told by kind; nothing counts as rebuilt
  }
  // Every file the report found not intact was written, at the length the set records.
  for (const auto& f : report.files) {
    if (f.status == velmo::par2::FileStatus::kIntact) continue;
    const auto it = folder.written.find(f.name);
    if (it == folder.written.end() || it->second.size() != f.length) __builtin_trap();
  }
  return 0;
}
