#include "gui/setup/page_setup.h"

#include <QPointer>
#include <exception>

#include "device/printer_device.h"
#include "gui/modal_windows.h"
#include "gui/setup/setup_form.h"
#include "settings/printer_settings.h"

namespace qrp::gui::setup {

namespace {

constexpr const char *kSaveFailed = "保存打印设置时出错！";

// Saves the settings, then (only when they were saved) the columns; false
// with the reason in why.
bool SaveConfirmed(TRsSetupForm &form, const std::string &settings_file,
                   const std::string &config_file, config::TPrintConfig &record, std::string &why) {
    try {
        if (!settings::SavePrinterSettings(settings_file, config_file, record, form.SortSelection(),
                                           why)) {
            if (why.empty())
                why = kSaveFailed;
            return false;
        }
    } catch (const std::exception &e) {
        why = std::string(kSaveFailed) + "\n" + e.what();
        return false;
    }
    if (!form.SaveColumns(config_file, why)) {
        if (why.empty())
            why = kSaveFailed;
        return false;
    }
    return true;
}

}  // namespace

bool ShowPageSetup(const std::string &settings_file, const std::string &config_file, int page_count,
                   int copies_override, int scale_override, config::TPrintConfig &record,
                   std::string &msg, int first_tab) {
    device::PrinterDevice &device = device::PrinterDevice::Instance();
    device.Refresh();
    if (device.Printers().empty()) {
        msg = "请先安装打印机！";
        return false;
    }
    // Everything the dialog changes on the device goes back on cancel: a
    // later request must not print on a paper the user turned down.
    const device::PrinterDevice::State opened_with = device.SaveState();

    config::TPrintConfig working = record;
    if (copies_override != 0)
        working.Copies = copies_override;
    if (scale_override != 0)
        working.Scale = scale_override;

    // Over the window the user works in, not its child: the host may destroy
    // that window while the dialog is up, and the dialog ends as the user ends it.
    QPointer<QWidget> owner = OwnerWindow();
    TRsSetupForm form;
    form.LoadSettings(working, page_count);
    if (!form.LockForPositionReport(config_file))
        form.LockForModelReport(config_file);
    form.LoadColumns(config_file);
    form.OpenOnTab(first_tab);
    PlaceOver(form, owner);

    if (form.exec() != QDialog::Accepted) {
        device.RestoreState(opened_with);
        msg.assign(1, '1');  // a char, not a literal: GCC 12 warns falsely of an overlap
        return true;
    }
    form.CopyControlsToRecord();
    config::TPrintConfig confirmed = form.WorkingRecord();
    std::string why;
    const bool saved = SaveConfirmed(form, settings_file, config_file, confirmed, why);
    record = confirmed;
    msg.assign(1, '0');
    if (!saved) {
        ShowMessage(owner, QMessageBox::Warning, QStringLiteral("提示"),
                    QString::fromStdString(why), QMessageBox::Ok, "SaveFailedMessage");
    }
    return saved;
}

}  // namespace qrp::gui::setup
