// The one translation from what the core throws to an outcome, for every job.
#pragma once

#include <cstdio>
#include <exception>
#include <new>

#include "copy_engine.h"
#include "problem.h"

namespace velmo {

// Runs `body`, which returns the outcome of a job that went well; whatever it throws becomes
// the outcome: a stop is cancelled, a problem or a file error failed, anything else a fault of
// the program, told in full on standard error as well.
template <typename Body>
Outcome RunGuarded(Action action, Body&& body) {
  const auto failed = [action](Problem problem) {
    Outcome outcome;
    outcome.action = action;
    outcome.kind = OutcomeKind::kFailed;
    outcome.problems.push_back(std::move(problem));
    return outcome;
  };
  try {
    return body();
  } catch (const StopRequested&) {
    Outcome outcome;
    outcome.action = action;
    outcome.kind = OutcomeKind::kCancelled;
    return outcome;
  } catch (const SourceShrank& e) {
    return failed({ProblemCode::kSourceChanged, e.path()});
  } catch (const ProblemError& e) {
    return failed(e.problem());
  } catch (const FileError& e) {
    return failed(Problem::FromError(e));
  } catch (const std::bad_alloc&) {
    return failed({ProblemCode::kFileSystem, {}, "недостаточно памяти"});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmo: внутренняя ошибка: %s\n", e.what());
    return failed({ProblemCode::kUnexpected, {}, e.what()});
  }
}

}  // namespace velmo
