// The PAR 2.0 scanner: packets read from one recovery file of any content, beside a small set.
#include <cstddef>
#include <cstdint>
#include <string>

#include "memory_folder.h"
#include "par2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmo::fuzz::MemoryFolder folder;
  folder.files = velmo::fuzz::SmallSet();
  folder.files["fileinfo.par2"] = std::string(reinterpret_cast<const char*>(data), size);
  velmo::par2::Options options;
  options.threads = 1;
  velmo::par2::Repairer repairer(folder, options);
  if (repairer.Scan({"fileinfo.par2"}) != velmo::par2::Status::kDone) __builtin_trap();
  const velmo::par2::ScanReport& report = repairer.Report();
  (void)report.Summary();
  // What the scan reports stays within what the set can have.
  for (const auto& f : report.files)
    if (f.usable_slices > f.slices) __builtin_trap();
  return 0;
}
