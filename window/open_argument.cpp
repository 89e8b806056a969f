// What `velmo PATH` opens: a file to split, or a set to join.
#include <QPushButton>
#include <cstdio>
#include <system_error>

#include "clean_path.h"
#include "code_page.h"
#include "controls.h"
#include "frm_main.h"
#include "path_text.h"

namespace velmo {

void frmMain::OpenArgument(const std::string& path) {
  Guarded([&] {
    const std::string absolute = AbsolutePathText(path);
    // Links are followed, as the Open dialog and a drop follow them.
    const os::Kind kind = path.empty() ? os::Kind::kNone : os::KindReached(absolute);
    if (kind == os::Kind::kNone) {
      RefuseArgument("Нет такого файла или каталога: " + (path.empty() ? "«»" : absolute));
      return;
    }
    MessageBoxRequest refusal;
    if (kind == os::Kind::kFolder) {
      if (!TakeDroppedFolder(join_, absolute, refusal)) {
        std::fprintf(stderr, "velmo: %s: %s\n", absolute.c_str(), refusal.text.c_str());
        boxes_.Show(refusal);
        return;
      }
      if (cmdJoin_->isHidden()) Command2_Click();
      return;
    }
    // A file of a set opens its set: a double click on fileinfo.inf is meant to join.
    switch (TakeSetFile(join_, absolute, refusal)) {
      case FileForJoin::kSetFile:
        if (cmdJoin_->isHidden()) Command2_Click();
        return;
      case FileForJoin::kRefused:
        std::fprintf(stderr, "velmo: %s: %s\n", absolute.c_str(), refusal.text.c_str());
        boxes_.Show(refusal);
        return;
      case FileForJoin::kNoSet:
        break;
    }
    SplitArgument(absolute);
  });
}

void frmMain::SplitArgument(const std::string& absolute) {
  lblPath_->setText(QStringFromPathText(absolute));
  FileSelected();
  AfterFileChoice();
}
void frmMain::RefuseArgument(const std::string& text, bool told_on_stderr) {
  if (!told_on_stderr) std::fprintf(stderr, "velmo: %s\n", text.c_str());
  boxes_.Show({text, "Error", kIconError, kButtonsOk});
}

}  // namespace velmo
