/*
 * Looks for the last kSep in a path and returns the text on one side of it as a new string. A bare
 * name such as movie.avi has no separator, so GetFn gives an empty string, not the name.
 */
#include "nt_func.h"

#include <stdexcept>

#include "code_page.h"

namespace NT_Func {

std::string GetFn(std::string_view path) {
  const auto at = path.rfind(velmo::kSep);
  if (at == std::string_view::npos) return {};
  return std::string(path.substr(at + 1));
}

std::string GetDir(std::string_view path) {
  const auto at = path.rfind(velmo::kSep);
  if (at == std::string_view::npos) return {};
  return std::string(path.substr(0, at));
}

std::string CutExt(std::string_view text) {
  if (text.size() < 4) throw std::invalid_argument("CutExt: text shorter than four characters");
  return std::string(text.substr(0, text.size() - 4));
}

}  // namespace NT_Func
