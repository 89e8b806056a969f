#include "browse_for_folder.h"

#include "code_page.h"
#include "shell_layer.h"

namespace BrowseForFolerModule {

namespace {

constexpr const char* kDefaultTitle = "Please, Select a folder.";

// Frees the browser's item list when the lookup is done, whatever its outcome.
class ItemListOwner {
 public:
  ItemListOwner(ShellLayer& shell, ItemList list) : shell_(shell), list_(list) {}
  ItemListOwner(const ItemListOwner&) = delete;
  ItemListOwner& operator=(const ItemListOwner&) = delete;
  ~ItemListOwner() { shell_.FreeItemList(list_); }

 private:
  ShellLayer& shell_;
  ItemList list_;
};

}  // namespace

std::string BrowseForFolder(const std::string& start, const std::string& prompt,
                            ShellLayer& shell) {
  // The start-folder block: the start text's 8-bit form (path text already is) and, from
  // c_str(), its terminating zero. It lives until the browser has closed and goes on every path.
  std::string start_block = start;
  // Only one separator goes: a drive root such as C:\ is sent as C:.
  if (!start_block.empty() && start_block.back() == velmo::kSep) start_block.pop_back();

  BrowseRequest request;
  request.title = prompt.empty() ? kDefaultTitle : prompt;
  request.flags = 0;
  request.callback = &BrowseCallbackProc;
  request.callback_data = start_block.c_str();

  const ItemList list = shell.ShowBrowser(request);
  if (list == ItemList::kNone) return {};
  const ItemListOwner owner(shell, list);
  return shell.PathFromItemList(list).value_or(std::string());
}

int BrowseCallbackProc(BrowserWindow* window, unsigned message, std::intptr_t /*parameter*/,
                       const void* data) {
  // -1 is "true": the data is path text, not an item list.
  if (message == BFFM_INITIALIZED && window != nullptr) window->Send(BFFM_SETSELECTIONA, -1, data);
  return 0;
}

}  // namespace BrowseForFolerModule
