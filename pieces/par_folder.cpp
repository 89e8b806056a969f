#include "par_folder.h"

#include "problem.h"

namespace velmo {

std::vector<par2::InputFile> ParInputs(
    const std::vector<std::pair<std::string, std::int64_t>>& inputs) {
  std::vector<par2::InputFile> files;
  for (const auto& [name, length] : inputs)
    files.push_back({name, static_cast<std::uint64_t>(length)});
  return files;
}

par2::Options ParOptions(std::function<bool(std::int64_t, std::int64_t)> progress) {
  par2::Options options;
  if (progress)
    options.progress = [progress = std::move(progress)](std::uint64_t done, std::uint64_t total) {
      return progress(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total));
    };
  return options;
}

par2::Plan RecoveryPlan(const std::vector<std::pair<std::string, std::int64_t>>& inputs,
                        int recovery_pieces, std::int64_t piece_size) {
  try {
    return par2::PlanRecovery(ParInputs(inputs), static_cast<std::uint32_t>(recovery_pieces),
                              static_cast<std::uint64_t>(piece_size), "fileinfo",
                              "Created by Velmo " VELMO_VERSION);
  } catch (const par2::Par2Error& e) {
    throw ProblemError({ProblemCode::kUnexpected, {}, e.what()});
  }
}

void ThrowIfStopped(par2::Status status) {
  if (status == par2::Status::kStopped) throw StopRequested();
}

}  // namespace velmo
