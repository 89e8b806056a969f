// The shell layer: what the folder picker expects of the platform's folder browser, and no more.
// The Qt implementation is in qt_shell_layer.h; tests implement it with a fake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace BrowseForFolerModule {

// Messages between the browser and its callback.
inline constexpr unsigned BFFM_INITIALIZED = 1;       // browser -> callback: it has opened
inline constexpr unsigned BFFM_SETSELECTIONA = 1126;  // callback -> browser: select a folder

// An open browser as its callback sees it: the window a message is sent to.
class BrowserWindow {
 public:
  // Sends `message` to the browser and returns its answer. For BFFM_SETSELECTIONA a true
  // (non-zero) `parameter` means `data` is zero-terminated 8-bit path text; the browser selects
  // that folder, and keeps its own selection when the text names no folder.
  virtual std::intptr_t Send(unsigned message, std::intptr_t parameter, const void* data) = 0;

 protected:
  ~BrowserWindow() = default;
};

// Called by the browser while it is open; returns 0.
using BrowseCallback = int (*)(BrowserWindow* window, unsigned message, std::intptr_t parameter,
                               const void* data);

// The browse request. Owner, root, display-name buffer and image are none/0 and not represented;
// the owner of the Qt browser is fixed when its layer is made.
struct BrowseRequest {
  std::string title;                    // shown above the folders
  unsigned flags = 0;                   // always 0
  BrowseCallback callback = nullptr;    // called with BFFM_INITIALIZED once the browser has opened
  const void* callback_data = nullptr;  // handed to every call of `callback`
};

// The browser's answer for a chosen folder: a handle the layer gives meaning to. kNone is no
// answer.
enum class ItemList : std::uintptr_t { kNone = 0 };

class ShellLayer {
 public:
  virtual ~ShellLayer() = default;

  // Shows the modal browser and returns the chosen folder's item list, or kNone on cancel.
  // The caller frees a returned list with FreeItemList.
  virtual ItemList ShowBrowser(const BrowseRequest& request) = 0;

  // The item list's file-system path as 8-bit path text, of any length; nullopt when it has none.
  virtual std::optional<std::string> PathFromItemList(ItemList list) = 0;

  // Frees an item list returned by ShowBrowser.
  virtual void FreeItemList(ItemList list) = 0;
};

}  // namespace BrowseForFolerModule
