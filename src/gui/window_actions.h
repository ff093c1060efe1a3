#pragma once

#include <string>

#include "gui/upgrade_session.h"

namespace kestrix::gui {

enum class WindowActionOutcome { Done, EntryMissing };

// Performs one of kestrix-cli's actions on the window the way a person would: clicks the
// button or check box, presses Enter or Escape, chooses the list entry that has the text.
// A command the click starts runs to completion before this returns. EntryMissing when the
// list holds no entry with the text; nothing is chosen then.
[[nodiscard]] WindowActionOutcome RunWindowAction(UpgradeSession& session,
                                                  const std::string& action);

}  // namespace kestrix::gui
