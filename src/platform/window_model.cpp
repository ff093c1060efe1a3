/*
 * Implements a window without pixels: each window call updates kept state (main dialog texts,
 * combo lists and selections, a stack of status dialogs with progress bars) and then records a
 * `WindowEvent` through `Emit`. Status dialog calls act on the most recently created dialog, and
 * they change nothing while none exists, yet their event is still recorded. Combo entries are kept
 * sorted without regard to case, and the selection index follows its entry as entries are
 * inserted.
 */
#include "platform/window_model.h"

#include <algorithm>
#include <cctype>

namespace kestrix::platform {

namespace {

// Sorted combo boxes compare entries without regard to letter case.
bool SortsBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The cast to unsigned char keeps `toupper` defined for bytes above 127.
        return std::toupper(static_cast<unsigned char>(x)) <
               std::toupper(static_cast<unsigned char>(y));
    });
}

}  // namespace

void WindowModel::ClearHistory() {
    events_.clear();
    // The last status dialog is kept because every status call acts on `back()`.
    if (statusDialogs_.size() > 1)
        statusDialogs_.erase(statusDialogs_.begin(), statusDialogs_.end() - 1);
}

WindowModel::StatusDialog* WindowModel::CurrentStatusDialog() {
    return statusDialogs_.empty() ? nullptr : &statusDialogs_.back();
}

void WindowModel::SetItemText(int dialogId, int controlId, const std::string& text) {
    if (dialogId == StatusDialogId) {
        if (StatusDialog* dialog = CurrentStatusDialog()) dialog->texts[controlId] = text;
    } else {
        mainTexts_[controlId] = text;
    }
    Emit(WindowEvent::Kind::SetText, [&](WindowEvent& e) {
        e.dialog = dialogId;
        e.control = controlId;
        e.text = text;
    });
}

std::string WindowModel::GetItemText(int dialogId, int controlId) {
    if (dialogId == StatusDialogId) {
        StatusDialog* dialog = CurrentStatusDialog();
        // `operator[]` inserts an empty text for a control never set, so an unknown control reads
        // as "".
        return dialog ? dialog->texts[controlId] : std::string();
    }
    return mainTexts_[controlId];
}

void WindowModel::ComboResetContent(int controlId) {
    combos_[controlId] = Combo{};
    Emit(WindowEvent::Kind::Combo, [&](WindowEvent& e) {
        e.control = controlId;
        e.op = "reset";
    });
}

void WindowModel::ComboAddString(int controlId, const std::string& text) {
    Combo& combo = combos_[controlId];
    // `upper_bound` places a new entry after any equal to it, so duplicates stay in the order
    // added.
    const auto at = std::upper_bound(combo.entries.begin(), combo.entries.end(), text, SortsBefore);
    const int position = static_cast<int>(at - combo.entries.begin());
    combo.entries.insert(at, text);
    // Example: entries {"a","c"} with "c" selected (1); adding "b" inserts at 1, so the selection
    // becomes 2 and still names "c".
    if (combo.selected >= position) ++combo.selected;
    Emit(WindowEvent::Kind::Combo, [&](WindowEvent& e) {
        e.control = controlId;
        e.op = "add";
        e.text = text;
    });
}

void WindowModel::ComboSetCurSel(int controlId, int index) {
    Combo& combo = combos_[controlId];
    // Selecting outside the list clears the selection, as a real combo box does.
    combo.selected = (index >= 0 && index < static_cast<int>(combo.entries.size())) ? index : -1;
    Emit(WindowEvent::Kind::Combo, [&](WindowEvent& e) {
        e.control = controlId;
        e.op = "select";
        // The event carries the requested index, even when it was out of range and cleared the
        // selection.
        e.index = index;
    });
}

std::string WindowModel::ComboGetSelectedText(int controlId, std::size_t limit) {
    const Combo& combo = combos_[controlId];
    if (combo.selected < 0) return {};
    // The selected entry is cut to at most `limit` characters.
    return combo.entries[static_cast<std::size_t>(combo.selected)].substr(0, limit);
}

bool WindowModel::ChooseComboEntry(int controlId, const std::string& text) {
    Combo& combo = combos_[controlId];
    // The match is exact and case-sensitive, takes the first equal entry, and records no event.
    const auto it = std::find(combo.entries.begin(), combo.entries.end(), text);
    if (it == combo.entries.end()) return false;
    combo.selected = static_cast<int>(it - combo.entries.begin());
    return true;
}

void WindowModel::MessageBox(const std::string& text, const std::string& caption,
                             MessageIcon icon) {
    Emit(WindowEvent::Kind::MessageBox, [&](WindowEvent& e) {
        e.text = text;
        e.caption = caption;
        e.icon = icon;
    });
}

void WindowModel::CreateStatusDialog() {
    statusDialogs_.push_back(StatusDialog{});
    Emit(WindowEvent::Kind::Window, [&](WindowEvent& e) {
        e.dialog = StatusDialogId;
        e.op = "create";
    });
}

void WindowModel::ShowWindow(int dialogId, bool show) {
    if (dialogId == StatusDialogId) {
        if (StatusDialog* dialog = CurrentStatusDialog()) dialog->visible = show;
    }
    Emit(WindowEvent::Kind::Window, [&](WindowEvent& e) {
        e.dialog = dialogId;
        e.op = show ? "show" : "hide";
    });
}

void WindowModel::SetProgressRange(int low, int high) {
    if (StatusDialog* dialog = CurrentStatusDialog()) {
        dialog->low = low;
        dialog->high = high;
        // The upper bound of the clamp is `max(low, high)`, so a reversed range still forms a
        // valid one; a position of 50 with range 0..20 becomes 20.
        dialog->position = std::clamp(dialog->position, low, std::max(low, high));
    }
    Emit(WindowEvent::Kind::Progress, [&](WindowEvent& e) {
        e.op = "range";
        e.low = low;
        e.high = high;
    });
}

void WindowModel::SetProgressStep(int step) {
    if (StatusDialog* dialog = CurrentStatusDialog()) dialog->step = step;
    Emit(WindowEvent::Kind::Progress, [&](WindowEvent& e) {
        e.op = "step";
        e.step = step;
    });
}

void WindowModel::StepProgress() {
    int position = 0;
    if (StatusDialog* dialog = CurrentStatusDialog()) {
        // A progress bar that steps past its end starts over from the beginning.
        dialog->position += dialog->step;
        // With the defaults (0..100, step 10), a position of 100 steps to 110 and wraps to 0.
        if (dialog->position > dialog->high || dialog->position < dialog->low)
            dialog->position = dialog->low;
        position = dialog->position;
    }
    Emit(WindowEvent::Kind::Progress, [&](WindowEvent& e) {
        e.op = "stepit";
        // With no status dialog the event reports position 0.
        e.position = position;
    });
}

void WindowModel::EndDialog(DialogResult result) {
    ended_ = result;
    Emit(WindowEvent::Kind::End, [&](WindowEvent& e) { e.result = result; });
}

}  // namespace kestrix::platform
