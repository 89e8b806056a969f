// The window's two questions about a set, behind an interface so tests can fake them: which of a
// folder's sets a request takes, and what to name the joined file when the set gives no name the
// system can hold.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

// One set of a folder as the list shows it. Texts are UTF-8.
struct SetRow {
  std::string label;  // as messages name it: "film.mkv.001…"
  std::string name;   // the joined file's name it records; empty where it records none
  std::string size;   // in the window's units: "3,4 ГБ"
  int pieces = 0;
};

struct SetChoiceRequest {
  std::string title;
  std::string text;    // what the dialog says above the list
  std::string accept;  // the caption of the button that takes the chosen set
  std::vector<SetRow> sets;
};

struct NameRequest {
  std::string title;
  std::string text;        // why a name is asked for
  std::string suggestion;  // what the field starts with
  std::string accept;      // the caption of the button that takes the name
  // Why a typed name cannot be a file's name here; empty when it can.
  std::function<std::string(const std::string&)> refusal;
};

class SetDialogs {
 public:
  virtual ~SetDialogs() = default;
  // Shows the list modally: the index of the chosen set, or nullopt when cancelled.
  virtual std::optional<std::size_t> ChooseSet(const SetChoiceRequest& request) = 0;
  // Asks for a name modally: the name given, or nullopt when cancelled.
  virtual std::optional<std::string> AskName(const NameRequest& request) = 0;
};

}  // namespace velmo
