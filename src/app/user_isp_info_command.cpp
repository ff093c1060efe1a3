#include "app/user_isp_info_command.h"

#include "app/control_ids.h"
#include "image/device_config_reader.h"
#include "image/folder_names.h"
#include "image/user_isp_report.h"

namespace kestrix::app {

void RunUserIspInfo(System& system) {
    platform::Window& window = system.host.window;
    // A folder copied from Windows may hold device.txt. With several spellings at once the
    // name as given is left, which does not exist: the box names them.
    const image::FolderEntry deviceTxt =
        image::FindFolderEntry(system.workDir, image::DeviceTxtFileName);
    if (!image::ReadDeviceConfig(deviceTxt.path, system.deviceConfig)) {
        window.MessageBox(image::WithAmbiguityNote(image::CannotOpenDeviceTxtMessage,
                                                   image::DeviceTxtFileName, deviceTxt),
                          MessageDialogCaption, platform::MessageIcon::Error);
    }
    const core::AppState& app = system.app;
    window.MessageBox(image::BuildUserIspReport(system.deviceConfig, app.osKind,
                                                app.selfDriverSel != 0, app.driverFileName),
                      image::UserIspReportCaption, platform::MessageIcon::None);
}

}  // namespace kestrix::app
