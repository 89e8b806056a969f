// A file-system failure with the path it concerns and the system's own reason.
#pragma once

#include <stdexcept>
#include <string>

namespace velmo {

class FileError : public std::runtime_error {
 public:
  FileError(std::string path, std::string reason)
      : std::runtime_error(path + ": " + reason),
        path_(std::move(path)),
        reason_(std::move(reason)) {}
  // From errno at the point of failure.
  static FileError FromErrno(const std::string& path, int err);

  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// The reason for a system error code: Russian for the common failures, else the system's text.
std::string ReasonText(int err);

}  // namespace velmo
