/*
 * Runs the folder picker against a scripted shell layer, so no real browser opens. FakeShell
 * records the request and calls its callback with BFFM_INITIALIZED while BrowseForFolder is still
 * running; the callback sends the start folder to FakeWindow, and the preset answer then leads the
 * picker to the path lookup and the freeing of the list. Tests set answer, path or lookup_throws
 * before the call and read the recorded vectors after it. The last tests drive the callback
 * directly, without the picker.
 */
#include "browse_for_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "code_page.h"
#include "shell_layer.h"

namespace BrowseForFolerModule {
namespace {

using velmo::kSep;

struct SentMessage {
  unsigned message;
  std::intptr_t parameter;
  std::string text;  // the zero-terminated text `data` points to
};

// Records what the browser is asked to do.
class FakeWindow final : public BrowserWindow {
 public:
  std::intptr_t Send(unsigned message, std::intptr_t parameter, const void* data) override {
    // Copies the text at once: `data` points into the picker's start block, which is gone by the
    // time a test reads `sent`.
    sent.push_back({message, parameter, data ? static_cast<const char*>(data) : "<null>"});
    return 1;
  }
  std::vector<SentMessage> sent;
};

// A browser that opens (calling the callback like the shell does) and gives a set answer.
class FakeShell final : public ShellLayer {
 public:
  ItemList ShowBrowser(const BrowseRequest& request) override {
    requests.push_back(request);
    // Called before this returns, as the request's callback_data is valid only while the browser
    // is open.
    if (request.callback) {
      callback_results.push_back(
          request.callback(&window, BFFM_INITIALIZED, 0, request.callback_data));
    }
    return answer;
  }
  std::optional<std::string> PathFromItemList(ItemList list) override {
    // Recorded before the throw, so a failed lookup still leaves its trace.
    looked_up.push_back(list);
    if (lookup_throws) throw std::runtime_error("lookup failed");
    return path;
  }
  void FreeItemList(ItemList list) override { freed.push_back(list); }

  // Any value but kNone counts as a choice; 7 lets a test recognise the same handle in looked_up
  // and freed.
  ItemList answer = ItemList{7};
  std::optional<std::string> path = std::string("chosen");
  bool lookup_throws = false;
  FakeWindow window;
  std::vector<BrowseRequest> requests;
  std::vector<int> callback_results;
  std::vector<ItemList> looked_up;
  std::vector<ItemList> freed;
};

// Puts a separator before each part and none at the end: with '/' as kSep, {"home", "pieces"}
// gives "/home/pieces". Tests add trailing separators themselves.
std::string Dir(std::initializer_list<const char*> parts) {
  std::string text;
  for (const char* part : parts) text += std::string(1, kSep) + part;
  return text;
}

// The start text that reached the browser through the callback's selection message.
std::string SentStart(const std::string& start) {
  FakeShell shell;
  BrowseForFolder(start, "prompt", shell);
  // EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value; the check
  // below then guards sent[0].
  EXPECT_EQ(shell.window.sent.size(), 1u);
  if (shell.window.sent.empty()) return "<nothing sent>";
  EXPECT_EQ(shell.window.sent[0].message, BFFM_SETSELECTIONA);
  EXPECT_NE(shell.window.sent[0].parameter, 0);
  return shell.window.sent[0].text;
}

TEST(BrowseForFolder, StartWithOneTrailingSeparatorIsSentWithoutIt) {
  EXPECT_EQ(SentStart(Dir({"home", "pieces"}) + kSep), Dir({"home", "pieces"}));
}

// The picker pops a single character, so "/home/pieces//" arrives as "/home/pieces/".
TEST(BrowseForFolder, StartWithTwoTrailingSeparatorsKeepsOne) {
  EXPECT_EQ(SentStart(Dir({"home", "pieces"}) + kSep + kSep), Dir({"home", "pieces"}) + kSep);
}

TEST(BrowseForFolder, StartWithoutTrailingSeparatorIsSentAsIs) {
  EXPECT_EQ(SentStart(Dir({"home", "pieces"})), Dir({"home", "pieces"}));
}

TEST(BrowseForFolder, RootSeparatorAloneIsSentEmpty) {
  EXPECT_EQ(SentStart(std::string(1, kSep)), "");
}

// An empty start still sends one selection message, which SentStart checks; only the separator
// removal is skipped.
TEST(BrowseForFolder, EmptyStartIsSentEmpty) { EXPECT_EQ(SentStart(""), ""); }

TEST(BrowseForFolder, StartTextNamingNoFolderIsSentUnchecked) {
  EXPECT_EQ(SentStart("123456"), "123456");
}

TEST(BrowseForFolder, StartIsNotChangedForTheCaller) {
  FakeShell shell;
  const std::string start = Dir({"a"}) + kSep;
  const std::string copy = start;
  BrowseForFolder(start, "", shell);
  EXPECT_EQ(start, copy);
}

TEST(BrowseForFolder, RequestCarriesPromptFlagsZeroAndTheCallback) {
  FakeShell shell;
  BrowseForFolder("", "Выберите директорию", shell);
  ASSERT_EQ(shell.requests.size(), 1u);
  EXPECT_EQ(shell.requests[0].title, "Выберите директорию");
  EXPECT_EQ(shell.requests[0].flags, 0u);
  EXPECT_EQ(shell.requests[0].callback, &BrowseCallbackProc);
  // The pointer may be compared but not followed: the block it named ended with BrowseForFolder.
  EXPECT_NE(shell.requests[0].callback_data, nullptr);
  // A single 0 shows that the callback ran once and what it returned.
  EXPECT_EQ(shell.callback_results, std::vector<int>{0});
}

TEST(BrowseForFolder, EmptyPromptGivesTheDefaultTitle) {
  FakeShell shell;
  BrowseForFolder(Dir({"a"}), "", shell);
  ASSERT_EQ(shell.requests.size(), 1u);
  EXPECT_EQ(shell.requests[0].title, "Please, Select a folder.");
}

TEST(BrowseForFolder, ChosenFolderPathIsReturnedAndItsListFreed) {
  FakeShell shell;
  shell.path = Dir({"home", "chosen"});
  EXPECT_EQ(BrowseForFolder(Dir({"home"}), "p", shell), Dir({"home", "chosen"}));
  EXPECT_EQ(shell.looked_up, std::vector<ItemList>{ItemList{7}});
  EXPECT_EQ(shell.freed, std::vector<ItemList>{ItemList{7}});
}

TEST(BrowseForFolder, PathLongerThan256CharactersComesBackWhole) {
  FakeShell shell;
  // Each part adds 26 characters, separator included, so the loop stops after 24 rounds at 624.
  std::string long_path;
  while (long_path.size() < 600) long_path += Dir({"a-rather-long-folder-name"});
  shell.path = long_path;
  EXPECT_EQ(BrowseForFolder("", "p", shell), long_path);
}

TEST(BrowseForFolder, CancelGivesEmptyTextAndFreesNothing) {
  FakeShell shell;
  // The picker returns on kNone before it makes the list's owner, so neither a lookup nor a free
  // may follow.
  shell.answer = ItemList::kNone;
  EXPECT_EQ(BrowseForFolder(Dir({"a"}), "p", shell), "");
  EXPECT_TRUE(shell.looked_up.empty());
  EXPECT_TRUE(shell.freed.empty());
}

TEST(BrowseForFolder, FailedPathLookupGivesEmptyTextAndStillFreesTheList) {
  FakeShell shell;
  shell.path = std::nullopt;
  EXPECT_EQ(BrowseForFolder(Dir({"a"}), "p", shell), "");
  EXPECT_EQ(shell.looked_up, std::vector<ItemList>{ItemList{7}});
  EXPECT_EQ(shell.freed, std::vector<ItemList>{ItemList{7}});
}

// The list is freed by the owner's destructor while the exception passes through BrowseForFolder.
TEST(BrowseForFolder, ThrowingPathLookupStillFreesTheList) {
  FakeShell shell;
  shell.lookup_throws = true;
  EXPECT_THROW(BrowseForFolder(Dir({"a"}), "p", shell), std::runtime_error);
  EXPECT_EQ(shell.freed, std::vector<ItemList>{ItemList{7}});
}

TEST(BrowseCallbackProc, OnInitializedSelectsTheStartFolderAndReturnsZero) {
  FakeWindow window;
  const char start[] = "/start";
  EXPECT_EQ(BrowseCallbackProc(&window, BFFM_INITIALIZED, 0, start), 0);
  ASSERT_EQ(window.sent.size(), 1u);
  EXPECT_EQ(window.sent[0].message, BFFM_SETSELECTIONA);
  // Pins the number itself, which the comparison with the constant above would not notice
  // changing.
  EXPECT_EQ(window.sent[0].message, 1126u);
  EXPECT_EQ(window.sent[0].parameter, -1);
  EXPECT_EQ(window.sent[0].text, "/start");
}

TEST(BrowseCallbackProc, IgnoresEveryOtherMessageAndReturnsZero) {
  FakeWindow window;
  const char start[] = "/start";
  // Leaves out 1, which is BFFM_INITIALIZED; 1126 is the message the callback sends, and receiving
  // it must do nothing.
  for (unsigned message : {0u, 2u, 3u, 4u, 1126u, 0xFFFFFFFFu}) {
    EXPECT_EQ(BrowseCallbackProc(&window, message, 1, start), 0) << message;
  }
  EXPECT_TRUE(window.sent.empty());
}

}  // namespace
}  // namespace BrowseForFolerModule
