#include "file_error.h"

#include <cstring>

namespace velmo {

FileError FileError::FromErrno(const std::string& path, int err) {
  return FileError(path, std::strerror(err));
}

}  // namespace velmo
