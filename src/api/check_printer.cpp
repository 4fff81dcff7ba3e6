// The export that checks the printers named in a printer settings file.
#include <exception>
#include <string>

#include "api/export_entry.h"
#include "api/request_lock.h"
#include "base/text_out.h"
#include "quorreportprint.h"
#include "settings/printer_status.h"

extern "C" __attribute__((visibility("default"))) bool CheckPrinter(const char *SettingsFile,
                                                                    char **Msg) {
    constexpr const char *kCheckError = "检查打印机时出现错误！";
    return qrp::api::GuardedExport(Msg, kCheckError, [&] {
        const qrp::api::RequestLock lock;
        qrp::diag::Request request;
        // Every message of the check is a non-empty text; none means the
        // caller's message stays as it was.
        std::string msg;
        bool result = false;
        try {
            result =
                qrp::settings::CheckPrintersOfSettingsFile(SettingsFile ? SettingsFile : "", msg);
        } catch (const std::exception &e) {
            qrp::diag::NoteException(e);
            msg = kCheckError;
            result = false;
        }
        if (!result)
            request.Failed(qrp::diag::Code::NoPrinter, msg);
        if (!msg.empty())
            qrp::base::SetTextOut(Msg, msg);
        return result;
    });
}
