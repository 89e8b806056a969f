// What escapes a handler stops at its boundary and is told as a fault of the program.
#include <cstdio>
#include <exception>

#include "frm_main.h"
#include "presenter.h"

namespace velmo {

void frmMain::Guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    ShowUnexpected(e.what());
  } catch (...) {
    ShowUnexpected("исключение неизвестного типа");
  }
}

void frmMain::ShowUnexpected(const char* detail) {
  std::fprintf(stderr, "velmo: внутренняя ошибка: %s\n", detail);
  try {
    Problem problem{ProblemCode::kUnexpected};
    problem.reason = detail;
    Action action = Action::kSplit;
    if (work_kind_ == WorkKind::kJoin) action = Action::kJoin;
    if (work_kind_ == WorkKind::kVerify) action = Action::kVerify;
    if (work_kind_ == WorkKind::kRepair) action = Action::kRepair;
    if (work_kind_ == WorkKind::kProtect) action = Action::kProtect;
    boxes_.Show(MessageFor(action, problem));
  } catch (...) {
  }
}

}  // namespace velmo
