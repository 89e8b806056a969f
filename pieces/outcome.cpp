/*
 * Hands an outcome's box to MessageBoxes and ignores the answer; a cancelled run stays silent.
 */
#include "outcome.h"

namespace velmo {

void ShowOutcome(const Outcome& outcome, MessageBoxes& boxes) {
  if (!outcome.Cancelled()) boxes.Show(outcome.box);
}

}  // namespace velmo
