/*
 * Forwards status-dialog calls to the window; construction creates the dialog, and SetStatusText
 * picks the label or log-area control.
 */
#include "engine/process_status_dialog.h"

namespace kestrix::engine {

ProcessStatusDialog::ProcessStatusDialog(platform::Window& window) : window_(window) {
    window_.CreateStatusDialog();
}

void ProcessStatusDialog::SetStatusText(const std::string& text, StatusText which) {
    window_.SetItemText(platform::StatusDialogId,
                        which == StatusText::Label ? StatusLabelId : StatusLogAreaId, text);
}

}  // namespace kestrix::engine
