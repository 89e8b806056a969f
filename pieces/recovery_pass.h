// Recovery files made in the same pass as the copy that writes or checks a set: the copy hands
// the bytes it holds over (RangeCopy::bytes), so the set is not read back for them. The order
// of the set's files, which every slice's constant depends on, is fixed first from their heads:
// where the set exists, read from its files; before a split, from the source, and the record's
// from the hashes of the first pieces, which are read ahead for it.
//
//   RecoveryPass pass(stage, stage, inputs, recovery_pieces, piece_size, source_path);
//   pass.StartSplitHeads(source, piece_size, info_text);   // or pass.ReadHeads()
//   copy.bytes = pass.Hook();                               // range i is input i
//   CopyRanges(copy, ...);
//   pass.Finish(progress);                     // the recovery files, in `to` and durable
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hash.h"
#include "par2_bridge.h"
#include "platform.h"
#include "working_folder.h"

namespace velmo {

// What a pass over `inputs` reads besides the copy, for progress: the small files written
// after it, and what the stream's memory cannot keep.
std::int64_t OnePassReads(const SetInputs& inputs, int recovery_pieces, std::int64_t piece_size);

// The recovery files just written into `stage`, as the journal records them: their sizes and
// hashes, read back from the page cache, several at once. Throws FileError.
std::vector<StagedFile> StagedRecoveryFiles(const os::Folder& stage,
                                            const std::vector<std::string>& names);

class RecoveryPass {
 public:
  // Reads what it must from `from`, writes into `to`; `shown` is what a changed input is
  // reported as.
  RecoveryPass(const os::Folder& from, const os::Folder& to, const SetInputs& inputs,
               int recovery_pieces, std::int64_t piece_size, std::string shown);
  ~RecoveryPass();
  RecoveryPass(const RecoveryPass&) = delete;
  RecoveryPass& operator=(const RecoveryPass&) = delete;

  // Bytes of a file's start that fix its place: min(HeadSize(), length) of them.
  static std::size_t HeadSize();
  // The head of input i; several threads may give different inputs' at once.
  void SetHead(std::size_t i, const char* data, std::size_t n);
  // Every input's head, read from `from` (a set that exists). Throws FileError.
  void ReadHeads();
  // A split's heads, read on threads of its own while its copy begins: each piece's from the
  // source, the info file's (its text) and, with a record (the last input), the record's, whose
  // first 16 KiB lists the first pieces' hashes: those pieces are read and hashed for it. A
  // failure there (FileError, SourceShrank) fails the copy's next handing over.
  void StartSplitHeads(const os::File& source, std::int64_t piece_size, std::string info_text);
  // After the copy: the hashes it made of the pieces, which must be those the heads were read
  // with. Throws ProblemError (kSourceChanged), or what reading the heads threw.
  void CheckCopied(const std::vector<Hash128>& hashes);
  // For RangeCopy::bytes when range i is input i.
  std::function<void(std::size_t, std::int64_t, const char*, std::size_t)> Hook();
  // Reads what the copy did not hand over, writes the recovery files into `to` and makes them
  // durable; returns their names. Progress in bytes read. Throws FileError, StopRequested,
  // ProblemError (kSourceChanged: an input is not what its head or the copy said).
  std::vector<std::string> Finish(const std::function<bool(std::int64_t, std::int64_t)>& progress);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmo
