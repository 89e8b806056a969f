// Message-box requests shown with QMessageBox.
#pragma once

#include "message_box.h"

namespace velmo {

// Modal over the active window. A Yes/No box answers No when closed without a choice; its
// default button (Enter) is No for a request with `default_no`, else Yes.
class QtMessageBoxes : public MessageBoxes {
 public:
  int Show(const MessageBoxRequest& request) override;
};

}  // namespace velmo
