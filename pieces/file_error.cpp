/*
 * Maps each kind of failure to its Russian reason and builds the exception whose what() reads as
 * path, colon, reason, while the parts stay available separately.
 */
#include "file_error.h"

namespace velmo {

std::string ReasonText(ErrorCode code) {
  // The window speaks Russian; the common failures get their reason in its language.
  switch (code) {
    case ErrorCode::kNoSpace:
      return "на диске нет места";
    case ErrorCode::kQuota:
      return "превышена дисковая квота";
    case ErrorCode::kAccess:
      return "нет доступа";
    case ErrorCode::kReadOnly:
      return "диск доступен только для чтения";
    case ErrorCode::kNotFound:
      return "файл не найден";
    case ErrorCode::kIo:
      return "ошибка ввода-вывода";
    case ErrorCode::kTooBig:
      return "файл слишком велик для этой файловой системы";
    case ErrorCode::kNameTooLong:
      return "слишком длинное имя";
    case ErrorCode::kIsFolder:
      return "это каталог";
    case ErrorCode::kNotFolder:
      return "это не каталог";
    case ErrorCode::kExists:
      return "такой файл уже есть";
    case ErrorCode::kNotRegular:
      return "не обычный файл";
    case ErrorCode::kLink:
      return "это ссылка, а не файл: файлы набора по ссылкам не читаются";
    // Both kinds end in the empty string. With no default label, a compiler can warn when a new
    // ErrorCode has no case here.
    case ErrorCode::kNone:
    case ErrorCode::kOther:
      break;
  }
  return {};
}

// The base class is initialised before the members, so the message is built from `path` and
// `reason` while they still hold their text; only then are they moved.
FileError::FileError(std::string path, std::string reason, ErrorCode code, int system_code)
    : std::runtime_error(path + ": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)),
      code_(code),
      system_code_(system_code) {}

}  // namespace velmo
