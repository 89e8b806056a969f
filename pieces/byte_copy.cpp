#include "byte_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "fd.h"
#include "file_error.h"

namespace velmo {

namespace {

// The kernel copies without a user buffer, so large requests cost no memory.
constexpr std::int64_t kKernelChunk = std::int64_t{1} << 30;

CopyMethod g_method = CopyMethod::kKernelCopy;

const char* const kShortSource = "файл короче, чем ожидалось";

bool KernelCopyUnsupported(int err) {
  return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF;
}

bool WriteSideError(int err) {
  return err == ENOSPC || err == EFBIG || err == EDQUOT || err == EROFS || err == EPERM ||
         err == EIO;
}

void CopyByReadWrite(int from_fd, const std::string& from_path, std::int64_t offset, int to_fd,
                     const std::string& to_path, std::int64_t length) {
  const std::size_t buffer_size = static_cast<std::size_t>(
      std::min<std::int64_t>(length, static_cast<std::int64_t>(kCopyChunk)));
  std::unique_ptr<char[]> buffer(new char[buffer_size]);
  while (length > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(length, buffer_size));
    const ssize_t n = ::pread(from_fd, buffer.get(), want, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError::FromErrno(from_path, errno);
    }
    if (n == 0) throw FileError(from_path, kShortSource);
    WriteAll(to_fd, to_path, buffer.get(), static_cast<std::size_t>(n));
    offset += n;
    length -= n;
  }
}

}  // namespace

void UseCopyMethod(CopyMethod method) { g_method = method; }

void CopyRange(int from_fd, const std::string& from_path, std::int64_t from_offset, int to_fd,
               const std::string& to_path, std::int64_t length) {
#ifdef __linux__
  while (length > 0 && g_method == CopyMethod::kKernelCopy) {
    loff_t offset = from_offset;
    const auto want = static_cast<std::size_t>(std::min(length, kKernelChunk));
    const ssize_t n = ::copy_file_range(from_fd, &offset, to_fd, nullptr, want, 0);
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      if (KernelCopyUnsupported(err)) break;
      throw FileError::FromErrno(WriteSideError(err) ? to_path : from_path, err);
    }
    if (n == 0) throw FileError(from_path, kShortSource);
    from_offset += n;
    length -= n;
  }
#endif
  if (length > 0) CopyByReadWrite(from_fd, from_path, from_offset, to_fd, to_path, length);
}

}  // namespace velmo
