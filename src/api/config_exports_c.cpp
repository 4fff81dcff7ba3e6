// The configuration editing exports of the C interface: they turn C
// arguments into the library's own and write the message back.
#include <exception>
#include <memory>
#include <string>

#include "api/export_entry.h"
#include "api/request_lock.h"
#include "base/diagnostics.h"
#include "base/text_out.h"
#include "config/column_document.h"
#include "config/column_edits.h"
#include "host/c_export.h"
#include "host/strings_handle.h"
#include "quorreportprint.h"

namespace {

constexpr std::string_view kMsgNoListReference = "字段列表参数为空！";
constexpr std::string_view kMsgInternal = "处理配置文件时出错！";

std::string TextOf(const char *s) {
    return s ? std::string(s) : std::string();
}

const qrp::host::StringList *ListOf(const QrpStrings *strings) {
    return strings ? &strings->list : nullptr;
}

// The kind of an export's message when no cause more precise was noted.
qrp::diag::Code CodeOfMessage(std::string_view text) {
    using qrp::diag::Code;
    if (text == qrp::config::kMsgNoFile)
        return Code::FileMissing;
    if (text == qrp::config::kMsgBadXml)
        return Code::XmlMalformed;
    if (text == qrp::config::kMsgSaveFailed)
        return Code::Io;
    if (text == kMsgNoListReference || text == kMsgInternal)
        return text == kMsgInternal ? Code::Internal : Code::InvalidArgument;
    return Code::Template;
}

// Runs one export; an unexpected error (no memory, a broken document model)
// becomes a false result with a message instead of leaving the library.
template <typename Fn>
bool Guarded(char **msg, Fn &&fn) {
    return qrp::api::GuardedExport(msg, kMsgInternal, [&] {
        const qrp::api::RequestLock lock;
        qrp::diag::Request request;
        std::string text;
        bool ok = false;
        try {
            ok = fn(text);
        } catch (const std::exception &e) {
            qrp::diag::NoteException(e);
            ok = false;
            text = kMsgInternal;
        } catch (...) {
            ok = false;
            text = kMsgInternal;
        }
        if (!ok)
            request.Failed(CodeOfMessage(text), text);
        qrp::base::SetTextOut(msg, text);
        return ok;
    });
}

}  // namespace

extern "C" {

QRP_EXPORT bool SetConfigFieldTitle(const char *ConfigFile, QrpStrings *Titles, char **Msg) {
    return Guarded(Msg, [&](std::string &m) {
        return qrp::config::SetConfigFieldTitle(TextOf(ConfigFile), ListOf(Titles), m);
    });
}

QRP_EXPORT bool SetConfigIndexTitle(const char *ConfigFile, QrpStrings *Titles, char **Msg) {
    return Guarded(Msg, [&](std::string &m) {
        return qrp::config::SetConfigIndexTitle(TextOf(ConfigFile), ListOf(Titles), m);
    });
}

QRP_EXPORT bool GetConfigFieldList(const char *ConfigFile, QrpStrings **List, QrpStrings **Map,
                                   char **Msg) {
    return Guarded(Msg, [&](std::string &m) {
        const std::string file = TextOf(ConfigFile);
        // The lists are prepared only for a file that exists.
        if (!qrp::config::ConfigFileExists(file)) {
            m = qrp::config::kMsgNoFile;
            return false;
        }
        if (!List || !Map) {
            m = kMsgNoListReference;
            return false;
        }
        // Lists made here belong to the caller, who frees them with qrp_strings_free.
        if (!*List)
            *List = std::make_unique<QrpStrings>().release();
        if (!*Map)
            *Map = std::make_unique<QrpStrings>().release();
        return qrp::config::GetConfigFieldList(file, (*List)->list, (*Map)->list, m);
    });
}

QRP_EXPORT bool SetConfigFieldList(const char *ConfigFile, const char *States, char **Msg) {
    return Guarded(Msg, [&](std::string &m) {
        return qrp::config::SetConfigFieldList(TextOf(ConfigFile), States ? States : "", m);
    });
}

QRP_EXPORT bool ConfigAdjustPos(const char *ConfigFile, int32_t Reserved) {
    (void)ConfigFile;
    (void)Reserved;
    return qrp::diag::Guarded(false, [] {
        const qrp::api::RequestLock lock;
        return true;
    });
}

}  // extern "C"
