// A file-system failure with the path it concerns, what kind of failure it is and the reason to
// show for it.
#pragma once

#include <stdexcept>
#include <string>

namespace velmo {

// The failures a front end may tell apart; the rest are kOther with the system's own reason.
enum class ErrorCode {
  kNone,  // not the system's: the reason says what went wrong
  kNoSpace,
  kQuota,
  kAccess,
  kReadOnly,
  kNotFound,
  kIo,
  kTooBig,
  kNameTooLong,
  kIsFolder,
  kNotFolder,
  kExists,
  kNotRegular,
  kLink,  // a link where a file of the set must be
  kOther,
};

// The reason shown for a failure of the kind, in the window's language; empty for kNone and
// kOther, which carry their own.
std::string ReasonText(ErrorCode code);

class FileError : public std::runtime_error {
 public:
  // A failure the program itself found: `reason` says what it is.
  FileError(std::string path, std::string reason, ErrorCode code = ErrorCode::kNone,
            int system_code = 0);
  // A failure of the system, given as its own code on this platform (errno, or a Windows
  // error); the reason is ReasonText, or the system's text for the rest.
  static FileError FromSystem(std::string path, int system_code);

  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }
  ErrorCode code() const { return code_; }
  int system_code() const { return system_code_; }

 private:
  std::string path_;
  std::string reason_;
  ErrorCode code_;
  int system_code_;
};

}  // namespace velmo
