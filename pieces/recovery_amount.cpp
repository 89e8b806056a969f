#include "recovery_amount.h"

#include <charconv>

namespace velmo {

RecoveryResult ParseRecoveryAmount(std::string_view text, RecoveryReading reading) {
  const std::string quoted(text);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (reading == RecoveryReading::kField && text.empty()) return {RecoveryAmount{}, {}};
  const bool percent = !text.empty() && text.back() == '%';
  const std::string_view digits = percent ? text.substr(0, text.size() - 1) : text;
  int value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const bool number = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
  const int least = reading == RecoveryReading::kField ? 0 : 1;
  if (!number || value < least || value > (percent ? 100 : kMaxRecoveryPieces))
    return {std::nullopt, "неверное число кусков восстановления «" + quoted +
                              "»: нужно число кусков (от 1) или доля кусков в процентах, "
                              "например 3 или 10%"};
  RecoveryAmount amount;
  (percent ? amount.percent : amount.pieces) = value;
  return {amount, {}};
}

int RecoveryPiecesFor(const RecoveryAmount& amount, std::int64_t pieces) {
  if (amount.percent <= 0) return amount.pieces;
  return static_cast<int>((pieces * amount.percent + 99) / 100);
}

}  // namespace velmo
