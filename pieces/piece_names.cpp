#include "piece_names.h"

#include "platform.h"

namespace velmo {

namespace {

// Compared as the system compares names: without regard to case on Windows.
bool EndsWithName(std::string_view name, std::string_view tail) {
  return name.size() >= tail.size() && os::SameName(name.substr(name.size() - tail.size()), tail);
}

}  // namespace

std::string PieceName(int number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits + std::string(kPieceExt);
}

int PieceNumber(std::string_view name) {
  if (name.size() != 7 || !name.ends_with(kPieceExt)) return 0;
  int value = 0;
  for (int i = 0; i < 3; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

bool MatchesDivPattern(std::string_view file_name) { return EndsWithName(file_name, kPieceExt); }

bool IsRecoveryFileName(std::string_view name) {
  return os::SameName(name, "fileinfo.par2") ||
         (name.starts_with("fileinfo.vol") && name.ends_with(".par2"));
}

bool IsOwnName(std::string_view name) {
  return MatchesDivPattern(name) || os::SameName(name, kInfoFileName) ||
         os::SameName(name, kRecordFileName) || IsRecoveryFileName(name) ||
         name.starts_with(kWorkPrefix);
}

bool IsSetDataName(std::string_view name) {
  return PieceNumber(name) > 0 || name == kInfoFileName || name == kRecordFileName;
}

}  // namespace velmo
