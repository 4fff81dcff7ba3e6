// The export that checks the printers named in a printer settings file.
#include <exception>
#include <string>

#include "api/request_lock.h"
#include "api/text_out.h"
#include "quorreportprint.h"
#include "settings/printer_status.h"

extern "C" __attribute__((visibility("default"))) bool CheckPrinter(const char *SettingsFile,
                                                                    char **Msg) {
    const qrp::api::RequestLock lock;
    // Every message of the check is a non-empty text; none means the
    // caller's message stays as it was.
    std::string msg;
    bool result = false;
    try {
        result = qrp::settings::CheckPrintersOfSettingsFile(SettingsFile ? SettingsFile : "", msg);
    } catch (const std::exception &) {
        msg = "检查打印机时出现错误！";
        result = false;
    }
    if (!msg.empty()) {
        qrp::api::SetTextOut(Msg, msg);
    }
    return result;
}
