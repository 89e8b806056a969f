// The parts of the platform layer that are the same on every system, written once over the
// calls each system implements.
#include <random>

#include "platform.h"
#include "platform_internal.h"

namespace velmo::os {

namespace {

std::string RandomName(std::string_view prefix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::minstd_rand gen(std::random_device{}());
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  std::string name(prefix);
  for (int i = 0; i < 8; ++i) name.push_back(kChars[pick(gen)]);
  return name;
}

}  // namespace

void CheckName(const std::string& shown_folder, std::string_view name) {
  const std::string reason = InvalidNameReason(name);
  if (!reason.empty()) throw FileError(shown_folder + std::string(name), reason);
}

bool IsValidFileName(std::string_view name) { return InvalidNameReason(name).empty(); }

std::string SuggestedName(std::string_view name) {
  if (IsValidFileName(name)) return std::string(name);
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    // One character of UTF-8 at a time, so a letter is kept or replaced whole.
    std::size_t n = 1;
    while (i + n < name.size() && (static_cast<unsigned char>(name[i + n]) & 0xC0) == 0x80) ++n;
    const std::string c(name.substr(i, n));
    out += IsValidFileName("a" + c + "a") ? c : "_";
    i += n;
  }
  if (out.empty() || out == "." || out == "..") return "_";
  while (!out.empty() && !IsValidFileName(out) && (out.back() == '.' || out.back() == ' '))
    out.back() = '_';
  if (!IsValidFileName(out)) out = "_" + out;
  return IsValidFileName(out) ? out : "_";
}

std::string Folder::Shown(std::string_view name) const { return shown_ + std::string(name); }

void Folder::WriteNew(std::string_view name, std::string_view bytes, bool sync) const {
  File file = CreateNew(name);
  file.Write(bytes.data(), bytes.size());
  if (sync) file.Sync();
  file.Close();
}

std::string Folder::CreateUniqueFolder(std::string_view prefix) const {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = RandomName(prefix);
    try {
      CreateFolder(name);
      return name;
    } catch (const FileError& e) {
      // Named as the folder it is in: the working name means nothing to the user.
      if (e.code() != ErrorCode::kExists)
        throw FileError(shown_, e.reason(), e.code(), e.system_code());
    }
  }
  throw FileError(shown_, ReasonText(ErrorCode::kExists), ErrorCode::kExists);
}

}  // namespace velmo::os
