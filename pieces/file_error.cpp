#include "file_error.h"

#include <cerrno>
#include <cstring>

namespace velmo {

std::string ReasonText(int err) {
  // The window speaks Russian; the common failures get their reason in its language.
  switch (err) {
    case ENOSPC:
      return "на диске нет места";
    case EDQUOT:
      return "превышена дисковая квота";
    case EACCES:
    case EPERM:
      return "нет доступа";
    case EROFS:
      return "диск доступен только для чтения";
    case ENOENT:
      return "файл не найден";
    case EIO:
      return "ошибка ввода-вывода";
    case EFBIG:
      return "файл слишком велик для этой файловой системы";
    case ENAMETOOLONG:
      return "слишком длинное имя";
    case EISDIR:
      return "это каталог";
    case ENOTDIR:
      return "это не каталог";
    case EEXIST:
      return "такой файл уже есть";
    default:
      return std::strerror(err);
  }
}

FileError FileError::FromErrno(const std::string& path, int err) {
  return FileError(path, ReasonText(err));
}

}  // namespace velmo
