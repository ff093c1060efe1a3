#pragma once

#include <QIcon>

namespace kestrix::gui {

// The tool's icon (the main dialog's icon 128) in the title bar and the task bar: a card
// reader with a card half inserted, drawn at the sizes window systems ask for.
[[nodiscard]] QIcon ApplicationIcon();

}  // namespace kestrix::gui
