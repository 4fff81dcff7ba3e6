/*
 * Drives the printers of a CUPS server through a table of libcups functions loaded on first use.
 * The public operations that reach the server start with Library() and report a failed load in
 * their own form: an empty list, nullopt or a result with the reason. Describe, QueryStatus and
 * Submit open a connection per call, and the holders free it and what was fetched through it on
 * each return. Describe turns media and input slots into numeric codes and tenths of a millimetre;
 * Submit turns a job's paper, source and range into IPP options and sends the PDF once per copy.
 */
#include "device/cups_backend.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/diagnostics.h"
#include "device/cups_library.h"

namespace qrp::device {

namespace {

// RAII holders of the libcups objects; each frees through the table its
// object came from.
struct HttpCloser {
    // The table must outlive the holder: library_ stays with the backend, while holders live
    // inside one call. unique_ptr skips the deleter on null.
    const CupsLibrary *cups;
    void operator()(http_t *h) const { cups->httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

struct DestFree {
    const CupsLibrary *cups;
    void operator()(cups_dest_t *d) const { cups->cupsFreeDests(1, d); }
};
using Dest = std::unique_ptr<cups_dest_t, DestFree>;

struct DinfoFree {
    const CupsLibrary *cups;
    void operator()(cups_dinfo_t *d) const { cups->cupsFreeDestInfo(d); }
};
using Dinfo = std::unique_ptr<cups_dinfo_t, DinfoFree>;

struct IppFree {
    const CupsLibrary *cups;
    void operator()(ipp_t *i) const { cups->ippDelete(i); }
};
using Ipp = std::unique_ptr<ipp_t, IppFree>;

// A connection to the server CUPS_SERVER (or the client configuration)
// names. cupsConnectDest is not used: it follows the printer URI, which a
// server reached through its socket reports without its port.
Http Connect(const CupsLibrary &cups) {
    return Http(cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
                                  cups.cupsEncryption(), 1, 10000, nullptr),
                HttpCloser{&cups});
}

// libcups gives sizes in hundredths of a millimetre. Adding 5 before the division rounds to
// nearest for values from 0 up: 635 gives 64, 634 gives 63.
int HundredthsToTenths(int v) {
    return (v + 5) / 10;
}

Margins MarginsOf(const cups_size_t &s) {
    return Margins{HundredthsToTenths(s.left), HundredthsToTenths(s.top),
                   HundredthsToTenths(s.right), HundredthsToTenths(s.bottom)};
}

// "custom_min_1x1in" and "custom_max_420.16x594.08mm": width and length in
// tenths of a millimetre.
bool ParseCustomBound(const char *value, int &width, int &length) {
    // The dimensions follow the last underscore. "custom_min_1x1in" leaves "1x1in", which scans as
    // 1, 1 and "in" and gives 254 by 254; 420.16 mm rounds to 4202.
    const char *dims = std::strrchr(value, '_');
    if (!dims) {
        return false;
    }
    double w = 0, l = 0;
    char unit[8] = {};
    if (std::sscanf(dims + 1, "%lfx%lf%7s", &w, &l, unit) != 3) {
        return false;
    }
    double factor = std::strcmp(unit, "in") == 0 ? 254.0 : std::strcmp(unit, "mm") == 0 ? 10.0 : 0;
    if (factor == 0) {
        return false;
    }
    width = static_cast<int>(std::lround(w * factor));
    length = static_cast<int>(std::lround(l * factor));
    return true;
}

int FirstInteger(const CupsLibrary &cups, ipp_attribute_t *attr) {
    return attr && cups.ippGetCount(attr) > 0 ? cups.ippGetInteger(attr, 0) : 0;
}

// Whole millimetres get no decimal: 2100 gives "210", 2159 gives "215.9". Meant for positive
// values, the only ones Submit passes.
std::string Millimetres(int tenths) {
    char buf[32];
    if (tenths % 10 == 0) {
        std::snprintf(buf, sizeof buf, "%d", tenths / 10);
    } else {
        std::snprintf(buf, sizeof buf, "%d.%d", tenths / 10, tenths % 10);
    }
    return buf;
}

std::string HostOf(const CupsLibrary &cups, const char *uri) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (!uri || cups.httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user,
                                     sizeof user, host, sizeof host, &port, resource,
                                     sizeof resource) < HTTP_URI_STATUS_OK) {
        return {};
    }
    return host;
}

// The printer's own label when it has one; otherwise the words the page
// setup shows for the common IPP input slots.
std::string SourceName(const std::string &keyword) {
    static const struct {
        const char *keyword;
        const char *name;
    } kNames[] = {
        {"auto", "自动选择"},   {"manual", "手动进纸"},           {"top", "上层纸盒"},
        {"middle", "中层纸盒"}, {"bottom", "下层纸盒"},           {"main", "主纸盒"},
        {"envelope", "信封"},   {"large-capacity", "大容量纸盒"},
    };
    for (const auto &entry : kNames) {
        if (keyword == entry.keyword) {
            return entry.name;
        }
    }
    // "tray-2" gives "纸盒2": the five characters of the prefix are cut off. Other unknown keywords
    // are shown as they are.
    if (keyword.rfind("tray-", 0) == 0) {
        return "纸盒" + keyword.substr(5);
    }
    return keyword;
}

}  // namespace

// The whole name is compared, size included. The 0 for no match tells Describe to hand out a code
// of its own.
int PaperCodeForMedia(const std::string &pwg_name) {
    static const struct {
        const char *media;
        int code;
    } kCodes[] = {
        {"na_letter_8.5x11in", 1},        {"na_ledger_11x17in", 4}, {"na_legal_8.5x14in", 5},
        {"na_executive_7.25x10.5in", 7},  {"iso_a3_297x420mm", 8},  {"iso_a4_210x297mm", 9},
        {"iso_a5_148x210mm", 11},         {"jis_b4_257x364mm", 12}, {"jis_b5_182x257mm", 13},
        {"na_number-10_4.125x9.5in", 20}, {"iso_dl_110x220mm", 27}, {"iso_c5_162x229mm", 28},
        {"iso_c4_229x324mm", 30},         {"iso_c6_114x162mm", 31}, {"iso_b5_176x250mm", 34},
        {"na_monarch_3.875x7.5in", 37},   {"iso_b4_250x353mm", 42}, {"iso_a2_420x594mm", 66},
        {"iso_a6_105x148mm", 70},         {"jis_b6_128x182mm", 88}, {"prc_16k_146x215mm", 93},
        {"prc_32k_97x151mm", 94},
    };
    for (const auto &entry : kCodes) {
        if (pwg_name == entry.media) {
            return entry.code;
        }
    }
    return 0;
}

// Keywords can share a code: "top" and "main" both give kSourceUpper. An unlisted keyword gets a
// code from its position, so tray_index must start at 1 and differ between such slots to keep
// their codes apart.
int SourceCodeForKeyword(const std::string &keyword, int tray_index) {
    static const struct {
        const char *keyword;
        int code;
    } kCodes[] = {
        {"auto", kSourceAuto},  {"manual", kSourceManual}, {"top", kSourceUpper},
        {"main", kSourceUpper}, {"bottom", kSourceLower},  {"middle", 3},
        {"envelope", 5},        {"large-capacity", 11},
    };
    for (const auto &entry : kCodes) {
        if (keyword == entry.keyword) {
            return entry.code;
        }
    }
    return kSourceUser + tray_index;
}

// Bits add up, so a stopped printer with an open door reports both. Each reason adds at most one
// bit: "media-jam-error" sets kPaperJam, "toner-low-warning" sets nothing, and
// "spool-area-full-error", which has no case of its own, sets kError.
uint32_t CupsStatusWord(int printer_state, const std::vector<std::string> &reasons,
                        bool accepting) {
    uint32_t word = 0;
    if (printer_state == IPP_PSTATE_STOPPED) {
        word |= status::kPaused;
    }
    if (!accepting) {
        word |= status::kNotAvailable;
    }
    for (const std::string &reason : reasons) {
        std::string_view base = reason;
        std::string_view suffix;
        for (std::string_view s : {"-error", "-warning", "-report"}) {
            if (base.size() > s.size() && base.ends_with(s)) {
                suffix = s;
                base.remove_suffix(s.size());
                break;
            }
        }
        // "offline-report" is how CUPS backends report a printer gone offline;
        // other warnings and reports do not keep a printer from printing.
        if (base == "offline") {
            word |= status::kOffline;
            continue;
        }
        if (suffix == "-warning" || suffix == "-report" || base == "none") {
            continue;
        }
        if (base == "paused") {
            word |= status::kPaused;
        } else if (base == "media-empty" || base == "media-needed") {
            word |= status::kPaperOut;
        } else if (base == "media-jam") {
            word |= status::kPaperJam;
        } else if (base == "toner-empty" || base == "marker-supply-empty") {
            word |= status::kNoToner;
        } else if (base == "toner-low" || base == "marker-supply-low") {
            word |= status::kTonerLow;
        } else if (base == "door-open" || base == "cover-open" || base == "interlock-open") {
            word |= status::kDoorOpen;
        } else if (base == "output-area-full") {
            word |= status::kOutputBinFull;
        } else if (suffix == "-error") {
            // An error with no bit of its own still marks the printer; the same unlisted reason
            // without the suffix adds nothing.
            word |= status::kError;
        }
    }
    return word;
}

CupsBackend::CupsBackend(std::string soname) : soname_(std::move(soname)) {}

// Defined here, where CupsLibrary is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
CupsBackend::~CupsBackend() = default;

const CupsLibrary *CupsBackend::Library() {
    // The load runs a single time even when threads arrive together; the others wait for it. A
    // failure is final for this object: library_ stays null, the warning is logged once, and
    // error_ keeps the text that QueryStatus and Submit return. Neither member changes afterwards,
    // so they are read without a lock.
    std::call_once(loaded_, [this] {
        std::string why;
        library_ = CupsLibrary::Load(soname_.c_str(), &why);
        if (!library_) {
            error_ = "无法加载 CUPS 库 " + soname_ + "：" + why;
            diag::Warn(error_ + "，CUPS 打印机不可用");
        }
    });
    return library_.get();
}

std::vector<PrinterEntry> CupsBackend::ListPrinters() {
    const CupsLibrary *library = Library();
    if (!library)
        return {};
    const CupsLibrary &cups = *library;
    cups_dest_t *dests = nullptr;
    int n = cups.cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<PrinterEntry> list;
    for (int i = 0; i < n; ++i) {
        const cups_dest_t &d = dests[i];
        // An instance is a named set of options on a queue, with the same d.name; taking it would
        // repeat the printer.
        if (d.instance) {
            continue;
        }
        PrinterEntry entry;
        entry.name = d.name;
        const char *uri = cups.cupsGetOption("device-uri", d.num_options, d.options);
        entry.port = uri && *uri ? uri
                                 : HostOf(cups, cups.cupsGetOption("printer-uri-supported",
                                                                   d.num_options, d.options));
        entry.is_default = d.is_default != 0;
        list.push_back(std::move(entry));
    }
    // dests owns the names and option strings read above, so it is freed after the loop, with the
    // count it came with.
    cups.cupsFreeDests(n, dests);
    return list;
}

std::optional<PrinterCaps> CupsBackend::Describe(const std::string &printer) {
    const CupsLibrary *library = Library();
    if (!library)
        return std::nullopt;
    const CupsLibrary &cups = *library;
    Http http = Connect(cups);
    if (!http) {
        return std::nullopt;
    }
    Dest dest(cups.cupsGetNamedDest(http.get(), printer.c_str(), nullptr), DestFree{&cups});
    if (!dest) {
        return std::nullopt;
    }
    Dinfo info(cups.cupsCopyDestInfo(http.get(), dest.get()), DinfoFree{&cups});
    if (!info) {
        return std::nullopt;
    }
    PrinterCaps caps;
    caps.default_paper = 0;
    caps.default_source = 0;

    // Papers: the printer's media, standard ones with their Windows codes.
    const unsigned flags = CUPS_MEDIA_FLAGS_DEFAULT;
    int count = cups.cupsGetDestMediaCount(http.get(), dest.get(), info.get(), flags);
    // Numbering starts above kUserPaper so that no other paper shares the code of the custom
    // entry. Only papers without a Windows code use up a number, in the server's order, so the
    // numbers can differ between printers.
    int next_code = kUserPaper + 1;
    for (int i = 0; i < count; ++i) {
        cups_size_t size{};
        if (!cups.cupsGetDestMediaByIndex(http.get(), dest.get(), info.get(), i, flags, &size)) {
            continue;
        }
        Paper paper;
        paper.media = size.media;
        // The self-describing PWG name carries the exact size (the media
        // entry may be rounded to whole points) and the short name users
        // know ("A4", "Letter"); other sizes keep the server's label.
        pwg_media_t *pwg = cups.pwgMediaForPWG(size.media);
        if (pwg && pwg->ppd && *pwg->ppd) {
            paper.name = pwg->ppd;
        } else {
            const char *label =
                cups.cupsLocalizeDestMedia(http.get(), dest.get(), info.get(), flags, &size);
            paper.name = label && *label ? label : size.media;
        }
        paper.code = PaperCodeForMedia(size.media);
        if (paper.code == 0) {
            paper.code = next_code++;
        }
        // A known name gives the exact size, otherwise the server's counts: iso_a4_210x297mm has
        // 21000 by 29700 hundredths, stored as 2100 by 2970. Margins come from the server's entry
        // in either case, as the name says nothing of them.
        int w = pwg && pwg->width > 0 ? pwg->width : size.width;
        int l = pwg && pwg->length > 0 ? pwg->length : size.length;
        paper.width = HundredthsToTenths(w);
        paper.length = HundredthsToTenths(l);
        paper.margins = MarginsOf(size);
        caps.papers.push_back(std::move(paper));
    }

    // User-defined paper, where the printer takes custom sizes.
    if (ipp_attribute_t *media =
            cups.cupsFindDestSupported(http.get(), dest.get(), info.get(), "media")) {
        // The limits appear among the ordinary media names as a minimum and a maximum entry. Both
        // must parse, or custom paper stays off, because a single bound leaves the range open.
        bool has_min = false, has_max = false;
        for (int i = 0; i < cups.ippGetCount(media); ++i) {
            const char *v = cups.ippGetString(media, i, nullptr);
            if (!v) {
                continue;
            }
            if (std::strncmp(v, "custom_min_", 11) == 0) {
                has_min = ParseCustomBound(v, caps.custom.min_width, caps.custom.min_length);
            } else if (std::strncmp(v, "custom_max_", 11) == 0) {
                has_max = ParseCustomBound(v, caps.custom.max_width, caps.custom.max_length);
            }
        }
        caps.custom.allowed = has_min && has_max;
    }
    if (caps.custom.allowed) {
        auto margin = [&](const char *name) {
            return HundredthsToTenths(FirstInteger(
                cups, cups.cupsFindDestSupported(http.get(), dest.get(), info.get(), name)));
        };
        caps.custom.margins = Margins{
            margin("media-left-margin-supported"), margin("media-top-margin-supported"),
            margin("media-right-margin-supported"), margin("media-bottom-margin-supported")};
        const Margins &m = caps.custom.margins;
        if (m.left == 0 && m.top == 0 && m.right == 0 && m.bottom == 0 && !caps.papers.empty()) {
            caps.custom.margins = caps.papers.front().margins;  // the printer's usual border
        }
        // The entry carries no size: the job has to supply one, and Submit sends no media option
        // for this code while width or length is 0.
        caps.papers.push_back(Paper{"Custom", kUserPaper, 0, 0, caps.custom.margins, ""});
    }

    if (ipp_attribute_t *def =
            cups.cupsFindDestDefault(http.get(), dest.get(), info.get(), "media")) {
        const char *name = cups.ippGetString(def, 0, nullptr);
        for (const Paper &p : caps.papers) {
            if (name && p.media == name) {
                caps.default_paper = p.code;
            }
        }
    }
    // A default that is missing or not in the list gives way to the first paper, so the code stays
    // unset only for a printer without papers.
    if (caps.default_paper == 0 && !caps.papers.empty()) {
        caps.default_paper = caps.papers.front().code;
    }

    // Sources: the input slots.
    if (ipp_attribute_t *src =
            cups.cupsFindDestSupported(http.get(), dest.get(), info.get(), "media-source")) {
        int trays = 0;
        for (int i = 0; i < cups.ippGetCount(src); ++i) {
            const char *kw = cups.ippGetString(src, i, nullptr);
            if (!kw) {
                continue;
            }
            PaperSource source;
            source.keyword = kw;
            const char *label =
                cups.cupsLocalizeDestValue(http.get(), dest.get(), info.get(), "media-source", kw);
            source.name = label && *label && std::strcmp(label, kw) != 0 ? label : SourceName(kw);
            // trays counts the slots that got a code from their position. For "tray-1", "manual",
            // "tray-2" the codes are kSourceUser + 1, kSourceManual, kSourceUser + 2; a lone
            // "tray-3" gets kSourceUser + 1. The test below relies on the table's codes not
            // exceeding kSourceUser.
            int code = SourceCodeForKeyword(kw, trays + 1);
            if (code > kSourceUser) {
                ++trays;
            }
            source.code = code;
            caps.sources.push_back(std::move(source));
        }
    }
    const char *default_source = nullptr;
    if (ipp_attribute_t *def =
            cups.cupsFindDestDefault(http.get(), dest.get(), info.get(), "media-source")) {
        default_source = cups.ippGetString(def, 0, nullptr);
    }
    // With no default from the server, "auto" is chosen if listed. If neither rule finds a slot,
    // the first source is used below.
    for (const PaperSource &s : caps.sources) {
        if ((default_source && s.keyword == default_source) ||
            (!default_source && s.keyword == "auto")) {
            caps.default_source = s.code;
        }
    }
    if (caps.default_source == 0 && !caps.sources.empty()) {
        caps.default_source = caps.sources.front().code;
    }

    caps.resolution = {300, 300};
    if (ipp_attribute_t *res =
            cups.cupsFindDestDefault(http.get(), dest.get(), info.get(), "printer-resolution")) {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        int x = cups.ippGetResolution(res, 0, &y, &units);
        if (units == IPP_RES_PER_CM) {
            // Dots per centimetre times 2.54 gives dots per inch: 118 becomes 299.72 and rounds to
            // 300.
            x = static_cast<int>(std::lround(x * 2.54));
            y = static_cast<int>(std::lround(y * 2.54));
        }
        if (x > 0 && y > 0) {
            caps.resolution = {x, y};
        }
    }

    // The upper end of the supported range replaces this: 1 to 99 gives 99. An absent or zero
    // bound keeps 9999.
    caps.max_copies = 9999;
    if (ipp_attribute_t *copies =
            cups.cupsFindDestSupported(http.get(), dest.get(), info.get(), "copies")) {
        int upper = 0;
        cups.ippGetRange(copies, 0, &upper);
        if (upper > 0) {
            caps.max_copies = upper;
        }
    }
    return caps;
}

// The first flag is false only when the server says the printer does not exist; the second is true
// only when a status was read. Failures to load, connect or get a usable answer give true and
// false with the reason.
PrinterStatus CupsBackend::QueryStatus(const std::string &printer) {
    const CupsLibrary *library = Library();
    if (!library)
        return PrinterStatus{true, false, 0, error_};  // no print system to ask
    const CupsLibrary &cups = *library;
    Http http = Connect(cups);
    if (!http) {
        // The server does not answer: the printer cannot be queried.
        return PrinterStatus{true, false, 0, cups.cupsLastErrorString()};
    }
    char uri[HTTP_MAX_URI];
    const std::string resource = "/printers/" + printer;
    // The URI only names the printer inside the request; the connection made above decides which
    // server is asked, so "localhost" also fits a remote one.
    cups.httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                         cups.ippPort(), resource.c_str());
    // The request needs no holder: cupsDoRequest frees it, even when it fails.
    ipp_t *request = cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char *const kWanted[] = {"printer-state", "printer-state-reasons",
                                          "printer-is-accepting-jobs", "printer-state-message"};
    // The 4 is the number of entries in kWanted and must change with it.
    cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4,
                       nullptr, kWanted);
    Ipp response(cups.cupsDoRequest(http.get(), request, "/"), IppFree{&cups});
    ipp_status_t st = cups.cupsLastError();
    if (st == IPP_STATUS_ERROR_NOT_FOUND) {
        return PrinterStatus{false, false, 0, cups.cupsLastErrorString()};
    }
    if (!response || st > IPP_STATUS_OK_CONFLICTING) {
        return PrinterStatus{true, false, 0, cups.cupsLastErrorString()};
    }
    // Idle and accepting are assumed for a response that lacks these attributes, so a missing one
    // adds no status bit.
    int state = IPP_PSTATE_IDLE;
    if (ipp_attribute_t *a = cups.ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM)) {
        state = cups.ippGetInteger(a, 0);
    }
    bool accepting = true;
    if (ipp_attribute_t *a =
            cups.ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN)) {
        accepting = cups.ippGetBoolean(a, 0) != 0;
    }
    std::vector<std::string> reasons;
    if (ipp_attribute_t *a =
            cups.ippFindAttribute(response.get(), "printer-state-reasons", IPP_TAG_KEYWORD)) {
        for (int i = 0; i < cups.ippGetCount(a); ++i) {
            reasons.emplace_back(cups.ippGetString(a, i, nullptr));
        }
    }
    PrinterStatus result{true, true, CupsStatusWord(state, reasons, accepting), {}};
    if (ipp_attribute_t *a =
            cups.ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT)) {
        result.detail = cups.ippGetString(a, 0, nullptr);
    }
    return result;
}

// Builds one option list, then creates a job for each copy. The copy count is never sent as an
// option, as that would multiply with the loop. outputs collects the job numbers.
JobResult CupsBackend::Submit(const PrintJob &job) {
    const CupsLibrary *library = Library();
    if (!library)
        return JobResult{false, error_, {}};
    const CupsLibrary &cups = *library;
    Http http = Connect(cups);
    if (!http) {
        return JobResult{
            false, std::string("无法连接打印服务器：") + cups.cupsLastErrorString(), {}};
    }
    Dest dest(cups.cupsGetNamedDest(http.get(), job.printer.c_str(), nullptr), DestFree{&cups});
    if (!dest) {
        return JobResult{false, "没有找到当前打印机:[" + job.printer + "]！", {}};
    }
    Dinfo info(cups.cupsCopyDestInfo(http.get(), dest.get()), DinfoFree{&cups});
    if (!info) {
        return JobResult{
            false, std::string("无法读取打印机信息：") + cups.cupsLastErrorString(), {}};
    }

    cups_option_t *options = nullptr;
    int n = 0;
    // Custom paper is sent by size: 2100 by 2970 becomes "custom_210x297mm_210x297mm". Without a
    // positive size no media is named, which leaves the choice to the server.
    if (job.paper.code == kUserPaper) {
        if (job.paper.width > 0 && job.paper.length > 0) {
            std::string size =
                Millimetres(job.paper.width) + "x" + Millimetres(job.paper.length) + "mm";
            n = cups.cupsAddOption("media", ("custom_" + size + "_" + size).c_str(), n, &options);
        }
    } else if (!job.paper.media.empty()) {
        n = cups.cupsAddOption("media", job.paper.media.c_str(), n, &options);
    }
    // IPP numbers portrait 3 and landscape 4; a value other than kLandscape is sent as portrait.
    n = cups.cupsAddOption("orientation-requested", job.orientation == kLandscape ? "4" : "3", n,
                           &options);
    // The server maps a source to the printer's input slot only inside media-col.
    if (job.source && !job.source->keyword.empty() && job.source->keyword != "auto") {
        n = cups.cupsAddOption("media-col", ("{media-source=" + job.source->keyword + "}").c_str(),
                               n, &options);
    }
    if (job.range) {
        std::string range =
            std::to_string(job.range->first) + "-" + std::to_string(job.range->last);
        n = cups.cupsAddOption("page-ranges", range.c_str(), n, &options);
    }
    // Frees the options on each return below. It copies n and options, and cupsAddOption can move
    // the array, so further options must be added before this point.
    struct OptionsFree {
        const CupsLibrary &cups;
        int n;
        cups_option_t *o;
        ~OptionsFree() { cups.cupsFreeOptions(n, o); }
    } free_options{cups, n, options};

    JobResult result{true, {}, {}};
    const char *title = job.title.empty() ? "QuorReportPrint" : job.title.c_str();
    for (int copy = 0; copy < job.copies; ++copy) {
        int job_id = 0;
        // A refusal ends the loop. Copies already sent stay with the server, and their job numbers
        // go back with the error.
        if (cups.cupsCreateDestJob(http.get(), dest.get(), info.get(), &job_id, title, n,
                                   options) != IPP_STATUS_OK) {
            return JobResult{false,
                             std::string("打印机拒绝了打印任务：") + cups.cupsLastErrorString(),
                             result.outputs};
        }
        // Opened anew for each copy, so each job is sent the file from its first byte.
        FILE *file = std::fopen(job.pdf_path.c_str(), "rb");
        bool ok = file != nullptr && cups.cupsStartDestDocument(http.get(), dest.get(), info.get(),
                                                                job_id, title, CUPS_FORMAT_PDF, 0,
                                                                nullptr, 1) == HTTP_STATUS_CONTINUE;
        if (ok) {
            char buf[65536];
            size_t got;
            while (ok && (got = std::fread(buf, 1, sizeof buf, file)) > 0) {
                ok = cups.cupsWriteRequestData(http.get(), buf, got) == HTTP_STATUS_CONTINUE;
            }
            // The finish call stands left of && so that it also runs after a failed write and
            // completes the request on this connection. Its success cannot hide that failure, as
            // ok is still required.
            ok = cups.cupsFinishDestDocument(http.get(), dest.get(), info.get()) == IPP_STATUS_OK &&
                 ok;
        }
        if (file) {
            std::fclose(file);
        }
        if (!ok) {
            // Copied first, because cancelling is a server request of its own and can replace the
            // error text. The cancel is there to keep a half-sent job from staying in the queue.
            std::string why = cups.cupsLastErrorString();
            cups.cupsCancelDestJob(http.get(), dest.get(), job_id);
            return JobResult{false, "打印任务提交失败：" + why, result.outputs};
        }
        result.outputs.push_back(std::to_string(job_id));
    }
    return result;
}

}  // namespace qrp::device
