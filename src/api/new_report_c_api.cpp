// The export that writes a first report configuration for a dataset.
#include <exception>
#include <string>

#include "api/request_lock.h"
#include "base/c_entry.h"
#include "base/diagnostics.h"
#include "base/text_out.h"
#include "config/helpers.h"
#include "config/starter_config.h"
#include "host/c_export.h"
#include "host/dataset_handle.h"
#include "quorreportprint.h"

extern "C" {

// Checks the arguments, has WriteStarterReport build the configuration from the dataset, and
// returns 0 on success or -1 on failure. Refused arguments and failed writes share one exit, which
// records the failure on the request and hands its text to the caller; success leaves the caller's
// message as it was. The request lock is taken first and held until the call returns.
QRP_EXPORT int qrp_new_report(QrpDataSet *data, const char *config_file, const char *settings_file,
                              const char *title, const char *kind, bool overwrite, char **msg) {
    return qrp::diag::Guarded(-1, [&] {
        using qrp::diag::Code;
        const qrp::api::RequestLock lock;
        qrp::diag::Request request;
        std::string message;
        // Both refusals below keep this code; it changes only once the arguments have passed.
        Code code = Code::InvalidArgument;
        qrp::config::StarterRequest r;
        r.config_file = config_file ? config_file : "";
        r.settings_file = settings_file ? settings_file : "";
        r.title = title ? title : "";
        r.overwrite = overwrite;
        const std::string k = kind ? kind : "";
        bool ok = false;
        qrp::host::DataSet *rows = qrp::host::FromHandle(data);
        if (!rows) {
            message = "没有指定数据集！";
        } else if (!k.empty() && !qrp::config::SameName(k, "list") &&
                   !qrp::config::SameName(k, "account")) {
            message = "报表类型定义错误(Type)！只能是 list 或 account：" + k;
        } else {
            // A null or empty kind gets here as "" and becomes List, while "chart" was refused
            // above.
            r.kind = qrp::config::SameName(k, "account") ? qrp::config::StarterKind::Account
                                                         : qrp::config::StarterKind::List;
            code = Code::Io;  // what is left to fail is writing the files
            try {
                ok = qrp::config::WriteStarterReport(*rows, r, message);
            } catch (const std::exception &e) {
                // Noted here because the fixed text below drops what the exception said.
                qrp::diag::NoteException(e);
                message = "生成报表配置时出现错误！";
            }
        }
        if (ok)
            return 0;
        request.Failed(code, message);
        qrp::base::SetTextOut(msg, message);
        return -1;
    });
}

}  // extern "C"
