// The shell layer on Qt: a modal directory chooser.
#pragma once

#include <memory>

class QWidget;

namespace BrowseForFolerModule {

class ShellLayer;

// A shell layer whose browser is a modal directory chooser owned by `owner`.
std::unique_ptr<ShellLayer> MakeQtShellLayer(QWidget* owner);

}  // namespace BrowseForFolerModule
