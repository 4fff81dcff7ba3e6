/*
 * Talks to CUPS print servers and IPP printers through a table of libcups functions that Library()
 * loads on first use. Listing, describing, status queries and submitting each fetch that table,
 * give up at once during the quiet period that Note() starts after a timeout, and then hold one
 * time-bounded Connection. The printer list is cached under list_mutex_ and is checked by server
 * events, then by a fingerprint, before it is read in full; status queries take device URIs from
 * that cache. Internal steps such as ReadList, DescribeDest and StatusOf use library_ unchecked,
 * so Library() must have succeeded first.
 */
#include "device/cups_backend.h"

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "base/diagnostics.h"
#include "device/cups_library.h"
#include "device/folded_keyword.h"

namespace qrp::device {

namespace {

// RAII holders of the libcups objects; each frees through the table its
// object came from.
struct HttpCloser {
    const CupsLibrary *cups;
    void operator()(http_t *h) const { cups->httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

struct DestFree {
    // The count of 1 fits a single dest as cupsGetNamedDest returns it. An array from
    // cupsGetDests2 has to be freed with its own count, so ReadList does that by hand instead of
    // using this holder.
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

// Unset, empty, negative, partly numeric or over-large values all give the fallback, so callers
// get a number from 0 to 3600 as long as their fallback is one. "2.5" gives 2.5, while "5s" and
// "4000" give the fallback.
double SecondsFromEnvironment(const char *name, double fallback) {
    const char *value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    char *end = nullptr;
    const double seconds = std::strtod(value, &end);
    // The end pointer must sit on the terminator, which rejects trailing text. NaN fails both
    // comparisons and so falls back as well.
    return end && *end == '\0' && seconds >= 0 && seconds <= 3600 ? seconds : fallback;
}

// Steady time does not jump when the wall clock is set, so a quiet period keeps its length. The
// number has meaning only against other values from this function in the same process.
int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A dest of the printer at a device URI, as cupsCopyDestInfo asks a printer
// directly: its printer URI is the device's.
struct DeviceDest {
    // The dest borrows the name pointer without copying it, so the caller's string must outlive
    // this object. DescribeDevice passes the name of a dest its own caller still holds.
    DeviceDest(const CupsLibrary &cups, const char *name, const std::string &uri) : cups(cups) {
        dest.name = const_cast<char *>(name);
        // cupsAddOption returns the new option count and may move the array, so both the count and
        // the pointer are updated by each call.
        dest.num_options =
            cups.cupsAddOption("printer-uri-supported", uri.c_str(), 0, &dest.options);
        dest.num_options =
            cups.cupsAddOption("device-uri", uri.c_str(), dest.num_options, &dest.options);
    }
    // Only the options were allocated here. cupsFreeDests would also free the borrowed name and
    // the dest itself, which is a member of this object.
    ~DeviceDest() { cups.cupsFreeOptions(dest.num_options, dest.options); }
    // A copy would share the options array, and both destructors would free it.
    DeviceDest(const DeviceDest &) = delete;
    DeviceDest &operator=(const DeviceDest &) = delete;
    const CupsLibrary &cups;
    cups_dest_t dest{};
};

// Rounds half up for the non-negative lengths libcups gives: 21590 hundredths of a millimetre
// become 2159 tenths, 635 become 64 and 634 become 63.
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
    // The last underscore starts the dimensions whatever precedes it, so
    // "custom_max_420.16x594.08mm" is read from "420.16x594.08mm" and gives 4202 by 5941. On
    // failure width and length keep what they held.
    const char *dims = std::strrchr(value, '_');
    if (!dims) {
        return false;
    }
    double w = 0, l = 0;
    char unit[8] = {};
    // The limit of 7 characters leaves room for the terminator in unit. All three conversions must
    // succeed, so a size without a unit is refused.
    if (std::sscanf(dims + 1, "%lfx%lf%7s", &w, &l, unit) != 3) {
        return false;
    }
    // Converts to tenths of a millimetre: 254 to the inch, 10 to the millimetre. Zero marks a unit
    // that is neither, so "custom_min_1x1in" gives 254 by 254 and other units fail.
    double factor = std::strcmp(unit, "in") == 0 ? 254.0 : std::strcmp(unit, "mm") == 0 ? 10.0 : 0;
    if (factor == 0) {
        return false;
    }
    width = static_cast<int>(std::lround(w * factor));
    length = static_cast<int>(std::lround(l * factor));
    return true;
}

// A missing or empty attribute reads as 0, the same as a real 0. The margin code in CapsFromInfo
// has to allow for that.
int FirstInteger(const CupsLibrary &cups, ipp_attribute_t *attr) {
    return attr && cups.ippGetCount(attr) > 0 ? cups.ippGetInteger(attr, 0) : 0;
}

// Works in integers, so the decimal sign is a point in every locale, as media names need. 2100
// gives "210" and 2159 gives "215.9". Submit calls it only with sizes above 0.
std::string Millimetres(int tenths) {
    char buf[32];
    if (tenths % 10 == 0) {
        std::snprintf(buf, sizeof buf, "%d", tenths / 10);
    } else {
        std::snprintf(buf, sizeof buf, "%d.%d", tenths / 10, tenths % 10);
    }
    return buf;
}

// Gives an empty string for a null or unparsable URI. Error codes of httpSeparateURI lie below
// HTTP_URI_STATUS_OK and its mere warnings above, so a URI with a warning still yields its host.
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

}  // namespace

// Matches the full PWG name exactly. 0 means there is no fixed code, and CapsFromInfo then hands
// out a number of its own, so no table entry may use 0.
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

// Keywords outside the table are numbered above kSourceUser by tray_index, which the caller counts
// from 1. Two keywords can share a code, as "top" and "main" do, so a source is identified by its
// keyword rather than its code.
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

// Builds the word bit by bit, so several conditions can stand at once, and StatusOf takes 0 as
// ready. A stopped printer with "media-empty-error" gives kPaused and kPaperOut together; an idle
// one with only "media-jam-warning" gives 0.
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
            // The size must be strictly greater, so a reason that is nothing but a suffix keeps
            // its text instead of becoming an empty base.
            if (base.size() > s.size() && base.ends_with(s)) {
                suffix = s;
                base.remove_suffix(s.size());
                break;
            }
        }
        // "offline-report" is how CUPS backends report a printer gone offline,
        // "connecting-to-device" a printer that does not answer them; other
        // warnings and reports do not keep a printer from printing.
        if (base == "offline" || base == "connecting-to-device") {
            // This test comes before the one that drops warnings and reports, because these two
            // reasons usually arrive with such a suffix and would otherwise be lost.
            word |= status::kOffline;
            continue;
        }
        if (suffix == "-warning" || suffix == "-report" || base == "none") {
            continue;
        }
        if (base == "paused") {
            word |= status::kPaused;
        } else if (base == "shutdown") {
            word |= status::kNotAvailable;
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
            // A reason not known above counts only when it is explicitly an error. Without a
            // suffix it is ignored, so a new or vendor-specific keyword does not block a printer.
            word |= status::kError;
        }
    }
    return word;
}

// Zero passes the environment check but would leave no time for any answer, so it is replaced by
// the default: QRP_CUPS_TIMEOUT=0 gives 3 seconds.
double CupsRequestBound() {
    const double seconds = SecondsFromEnvironment("QRP_CUPS_TIMEOUT", 3);
    return seconds > 0 ? seconds : 3;
}

// Zero is allowed here and turns the quiet period off: Note() then sets an end that has already
// been reached, and Quiet() stays false.
double CupsQuietTime() {
    return SecondsFromEnvironment("QRP_CUPS_QUIET", 10);
}

// With 0, WatchJob still asks once, since it looks at the clock only after the first answer.
double CupsJobWatchTime() {
    return SecondsFromEnvironment("QRP_CUPS_JOB_WATCH", 1);
}

// Follows the request bound down but not up: the default of 3 seconds gives 0.25, and a bound of
// 0.1 gives 0.1.
double CupsQuickBound() {
    return std::min(CupsRequestBound(), 0.25);
}

// Returns an empty string for a keyword it has no words for, which lets CapsFromInfo fall back to
// the printer's label and then to the keyword itself.
std::string SourceLabel(const std::string &keyword) {
    // The PWG media-source keywords (PWG 5100.7), as the page setup names
    // the trays of a printer.
    static const struct {
        const char *keyword;
        const char *name;
    } kNames[] = {
        {"auto", "自动选择"},         {"manual", "手动进纸"},
        {"by-pass-tray", "手送纸盒"}, {"main", "主纸盒"},
        {"alternate", "备用纸盒"},    {"large-capacity", "大容量纸盒"},
        {"envelope", "信封"},         {"top", "上层纸盒"},
        {"middle", "中层纸盒"},       {"bottom", "下层纸盒"},
        {"side", "侧面纸盒"},         {"left", "左侧纸盒"},
        {"right", "右侧纸盒"},        {"center", "中间纸盒"},
        {"rear", "后部纸盒"},         {"disc", "光盘"},
        {"photo", "照片纸盒"},        {"hagaki", "明信片纸盒"},
        {"main-roll", "主卷纸"},      {"alternate-roll", "备用卷纸"},
    };
    for (const auto &entry : kNames) {
        if (keyword == entry.keyword)
            return entry.name;
    }
    for (const auto &[prefix, name] : {std::pair{"tray-", "纸盒"}, std::pair{"roll-", "卷纸"}}) {
        const std::string_view p = prefix;
        // At least one character must follow the prefix, because all_of is true for an empty
        // range. "tray-3" gives "纸盒3", while "tray-" and "tray-3a" get no name.
        if (keyword.size() > p.size() && keyword.compare(0, p.size(), p) == 0 &&
            std::all_of(keyword.begin() + static_cast<long>(p.size()), keyword.end(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            return name + keyword.substr(p.size());
    }
    return {};
}

// Intersects the members, starting from a copy of the first one. Order, codes, labels and
// resolution therefore stay those of the first member, while papers, sources and limits shrink to
// what every member takes. An empty input gives a default PrinterCaps.
PrinterCaps CommonCaps(const std::vector<PrinterCaps> &members) {
    if (members.empty())
        return PrinterCaps{};
    PrinterCaps caps = members.front();
    for (size_t m = 1; m < members.size(); ++m) {
        const PrinterCaps &other = members[m];
        // Papers are compared by media name because codes above kUserPaper are numbered per
        // printer and can mean different papers on two members. The user-defined entry has no
        // media name, so it depends on the other member's custom flag instead.
        std::erase_if(caps.papers, [&](const Paper &p) {
            if (p.code == kUserPaper)
                return !other.custom.allowed;
            return std::none_of(other.papers.begin(), other.papers.end(),
                                [&](const Paper &o) { return o.media == p.media; });
        });
        std::erase_if(caps.sources, [&](const PaperSource &s) {
            return std::none_of(other.sources.begin(), other.sources.end(),
                                [&](const PaperSource &o) { return o.keyword == s.keyword; });
        });
        CustomPaperLimits &c = caps.custom;
        const CustomPaperLimits &o = other.custom;
        c.allowed = c.allowed && o.allowed;
        c.min_width = std::max(c.min_width, o.min_width);
        c.min_length = std::max(c.min_length, o.min_length);
        c.max_width = std::min(c.max_width, o.max_width);
        c.max_length = std::min(c.max_length, o.max_length);
        // The narrowed range may have become empty. Minimum widths of 760 and 2970 with maximum
        // widths of 2160 and 4200 leave 2970 to 2160, which no paper meets, so custom sizes are
        // switched off.
        c.allowed = c.allowed && c.min_width <= c.max_width && c.min_length <= c.max_length;
        // The widest margin on each side leaves an area that every member can print.
        c.margins = Margins{std::max(c.margins.left, o.margins.left),
                            std::max(c.margins.top, o.margins.top),
                            std::max(c.margins.right, o.margins.right),
                            std::max(c.margins.bottom, o.margins.bottom)};
        caps.max_copies = std::min(caps.max_copies, other.max_copies);
        // One member that does not convert clears the flag for the whole class, as it is not known
        // here which member will print the job.
        caps.server_converts = caps.server_converts && other.server_converts;
    }
    // A second pass is needed because the range check can switch custom sizes off after the
    // user-defined entry has survived the filter inside the loop.
    if (!caps.custom.allowed)
        std::erase_if(caps.papers, [](const Paper &p) { return p.code == kUserPaper; });
    auto has_paper = [&](int code) {
        return std::any_of(caps.papers.begin(), caps.papers.end(),
                           [&](const Paper &p) { return p.code == code; });
    };
    // The first member's default may have been filtered out. The first remaining paper then takes
    // its place, or 0 when none is left; the source below is treated the same way.
    if (!has_paper(caps.default_paper))
        caps.default_paper = caps.papers.empty() ? 0 : caps.papers.front().code;
    auto has_source = [&](int code) {
        return std::any_of(caps.sources.begin(), caps.sources.end(),
                           [&](const PaperSource &s) { return s.code == code; });
    };
    if (!has_source(caps.default_source))
        caps.default_source = caps.sources.empty() ? 0 : caps.sources.front().code;
    return caps;
}

// One bounded conversation with a print server or a printer: the connect
// and every wait for an answer give up once the request bound has passed
// since the conversation began or last made progress.
class CupsBackend::Connection {
  public:
    // The bound is held in whole milliseconds, so 0.25 becomes 250. A failed connect leaves http_
    // null, and callers test the object before using it.
    Connection(const CupsLibrary &cups, const char *host, int port, http_encryption_t encryption,
               double bound = CupsRequestBound())
        : cups_(cups), bound_(std::chrono::milliseconds(static_cast<int>(bound * 1000))) {
        // The deadline is set before connecting, so the connect and the first answer draw on the
        // same allowance.
        Progress();
        http_ = cups.httpConnect2(host, port, nullptr, AF_UNSPEC, encryption, 1,
                                  static_cast<int>(bound_.count()), nullptr);
        // libcups asks again at every such pause whether to go on waiting.
        if (http_)
            cups.httpSetTimeout(http_, 0.1, &Connection::KeepWaiting, this);
    }
    // Uses the server, port and encryption libcups is configured with at this moment, so a changed
    // setting takes effect with the next Connection.
    explicit Connection(const CupsLibrary &cups, double bound = CupsRequestBound())
        : Connection(cups, cups.cupsServer(), cups.ippPort(), cups.cupsEncryption(), bound) {}
    ~Connection() {
        if (http_)
            cups_.httpClose(http_);
    }
    // libcups holds a pointer to this object for its timeout callback, and the destructor closes
    // the handle. A copy would close the handle twice and leave the callback tied to the wrong
    // object.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    http_t *get() const { return http_; }
    explicit operator bool() const { return http_ != nullptr; }
    // Set only by KeepWaiting and not cleared by Progress(), so one check after a series of
    // requests still shows an earlier timeout. A connect that fails does not set it.
    bool TimedOut() const { return timed_out_; }
    // A step of a long conversation went through (a part of a document
    // sent, a member of a class read): the bound starts again.
    void Progress() { deadline_ = std::chrono::steady_clock::now() + bound_; }

  private:
    // libcups calls this while it waits for data: 1 goes on waiting and 0 abandons the request,
    // which then fails for the caller like any other error.
    static int KeepWaiting(http_t *, void *self) {
        auto *c = static_cast<Connection *>(self);
        if (std::chrono::steady_clock::now() < c->deadline_)
            return 1;
        c->timed_out_ = true;
        return 0;
    }

    const CupsLibrary &cups_;
    const std::chrono::milliseconds bound_;
    std::chrono::steady_clock::time_point deadline_;
    http_t *http_ = nullptr;
    bool timed_out_ = false;
};

namespace {

// What a printer's dest info tells of its papers, sources and limits;
// http is the connection the info was read on.
PrinterCaps CapsFromInfo(const CupsLibrary &cups, http_t *http, cups_dest_t *dest,
                         cups_dinfo_t *info) {
    PrinterCaps caps;
    // Zero stands for "not found yet" until the fallbacks further down choose the first entry, and
    // it remains only when there are no entries at all.
    caps.default_paper = 0;
    caps.default_source = 0;

    // Papers: the printer's media, standard ones with their Windows codes.
    const unsigned flags = CUPS_MEDIA_FLAGS_DEFAULT;
    int count = cups.cupsGetDestMediaCount(http, dest, info, flags);
    // Papers without a fixed code are numbered in list order from just above kUserPaper, so they
    // cannot be taken for the user-defined entry. The same number can mean another paper on
    // another printer.
    int next_code = kUserPaper + 1;
    for (int i = 0; i < count; ++i) {
        cups_size_t size{};
        if (!cups.cupsGetDestMediaByIndex(http, dest, info, i, flags, &size)) {
            continue;
        }
        Paper paper;
        paper.media = size.media;
        const char *label = cups.cupsLocalizeDestMedia(http, dest, info, flags, &size);
        paper.label = label && *label ? label : "";
        // The self-describing PWG name carries the exact size (the media
        // entry may be rounded to whole points) and the short name users
        // know ("A4", "Letter"); other sizes keep the server's label.
        pwg_media_t *pwg = cups.pwgMediaForPWG(size.media);
        if (pwg && pwg->ppd && *pwg->ppd) {
            paper.name = pwg->ppd;
        } else {
            paper.name = !paper.label.empty() ? paper.label : size.media;
        }
        paper.code = PaperCodeForMedia(size.media);
        if (paper.code == 0) {
            paper.code = next_code++;
        }
        // The size from the PWG name wins where there is one: Letter gives 21590 by 27940, stored
        // as 2159 by 2794. The margins still come from the media entry, since the name does not
        // carry them.
        int w = pwg && pwg->width > 0 ? pwg->width : size.width;
        int l = pwg && pwg->length > 0 ? pwg->length : size.length;
        paper.width = HundredthsToTenths(w);
        paper.length = HundredthsToTenths(l);
        paper.margins = MarginsOf(size);
        caps.papers.push_back(std::move(paper));
    }

    // User-defined paper, where the printer takes custom sizes.
    if (ipp_attribute_t *media = cups.cupsFindDestSupported(http, dest, info, "media")) {
        // The limits arrive as two separate keywords among the ordinary media names. Both must be
        // present and readable before custom sizes are offered; one alone leaves the range open at
        // one end.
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
            return HundredthsToTenths(
                FirstInteger(cups, cups.cupsFindDestSupported(http, dest, info, name)));
        };
        caps.custom.margins = Margins{
            margin("media-left-margin-supported"), margin("media-top-margin-supported"),
            margin("media-right-margin-supported"), margin("media-bottom-margin-supported")};
        const Margins &m = caps.custom.margins;
        // FirstInteger also gives 0 for an attribute the printer lacks, so four zeros are taken as
        // "not told" and the first paper's margins stand in.
        if (m.left == 0 && m.top == 0 && m.right == 0 && m.bottom == 0 && !caps.papers.empty()) {
            caps.custom.margins = caps.papers.front().margins;  // the printer's usual border
        }
        // Added after the loop and after the margin fallback, so that front() above is a real
        // medium of the printer. Its size of 0 by 0 is a placeholder, and its media name stays
        // empty.
        caps.papers.push_back(Paper{"Custom", kUserPaper, 0, 0, caps.custom.margins, "", ""});
    }

    if (ipp_attribute_t *def = cups.cupsFindDestDefault(http, dest, info, "media")) {
        const char *name = cups.ippGetString(def, 0, nullptr);
        for (const Paper &p : caps.papers) {
            if (name && p.media == name) {
                caps.default_paper = p.code;
            }
        }
    }
    // Reached when the printer names no default or one that is not in its list.
    if (caps.default_paper == 0 && !caps.papers.empty()) {
        caps.default_paper = caps.papers.front().code;
    }

    // Sources: the input slots, by the page setup's words for the PWG
    // keywords, else by the printer's own label.
    if (ipp_attribute_t *src = cups.cupsFindDestSupported(http, dest, info, "media-source")) {
        // Counts only the slots without a fixed code. A printer with "auto", "tray-1" and "tray-2"
        // gets kSourceAuto, kSourceUser + 1 and kSourceUser + 2.
        int trays = 0;
        for (int i = 0; i < cups.ippGetCount(src); ++i) {
            const char *kw = cups.ippGetString(src, i, nullptr);
            if (!kw) {
                continue;
            }
            PaperSource source;
            source.keyword = kw;
            const char *label = cups.cupsLocalizeDestValue(http, dest, info, "media-source", kw);
            // libcups can hand back the keyword itself when it has no translation. That is stored
            // as no label, so it cannot pass for a real name.
            source.label = label && *label && std::strcmp(label, kw) != 0 ? label : "";
            const std::string known = SourceLabel(kw);
            source.name = !known.empty() ? known : !source.label.empty() ? source.label : kw;
            int code = SourceCodeForKeyword(kw, trays + 1);
            // A code above kSourceUser shows that the numbered fallback was used. This relies on
            // the fixed codes not exceeding kSourceUser; a larger one in that table would use up a
            // tray number.
            if (code > kSourceUser) {
                ++trays;
            }
            source.code = code;
            caps.sources.push_back(std::move(source));
        }
    }
    const char *default_source = nullptr;
    if (ipp_attribute_t *def = cups.cupsFindDestDefault(http, dest, info, "media-source")) {
        default_source = cups.ippGetString(def, 0, nullptr);
    }
    for (const PaperSource &s : caps.sources) {
        // A reported default must match exactly. "auto" is chosen only when the printer reports
        // none, and the first slot is used when neither rule finds a source.
        if ((default_source && s.keyword == default_source) ||
            (!default_source && s.keyword == "auto")) {
            caps.default_source = s.code;
        }
    }
    if (caps.default_source == 0 && !caps.sources.empty()) {
        caps.default_source = caps.sources.front().code;
    }

    caps.resolution = {300, 300};
    if (ipp_attribute_t *res = cups.cupsFindDestDefault(http, dest, info, "printer-resolution")) {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        int x = cups.ippGetResolution(res, 0, &y, &units);
        // Converts dots per centimetre to dots per inch, rounded: 118 gives 299.72 and so 300. The
        // 300 by 300 set above stands if either value is not positive.
        if (units == IPP_RES_PER_CM) {
            x = static_cast<int>(std::lround(x * 2.54));
            y = static_cast<int>(std::lround(y * 2.54));
        }
        if (x > 0 && y > 0) {
            caps.resolution = {x, y};
        }
    }

    // Stands when the printer gives no copy range or one whose upper end is not positive.
    caps.max_copies = 9999;
    if (ipp_attribute_t *copies = cups.cupsFindDestSupported(http, dest, info, "copies")) {
        int upper = 0;
        cups.ippGetRange(copies, 0, &upper);
        if (upper > 0) {
            caps.max_copies = upper;
        }
    }
    return caps;
}

// The localized names of the queue's PPD, where it has one: the labels its
// papers and slots are known by in print dialogs ("Tray 1", "US Letter").
void AddPpdLabels(const CupsLibrary &cups, http_t *http, const char *queue, PrinterCaps &caps) {
    // With an empty path and a zero time, cupsGetPPD3 fetches the file unconditionally and writes
    // the name of a temporary file into path, which the caller has to delete.
    char path[1024] = "";
    time_t modified = 0;
    if (cups.cupsGetPPD3(http, queue, &modified, path, sizeof path) != HTTP_STATUS_OK)
        return;
    ppd_file_t *ppd = cups.ppdOpenFile(path);
    // ppdOpenFile has read the whole file by now. Removing it before the null check deletes it as
    // well when parsing failed.
    std::remove(path);
    if (!ppd)
        return;
    cups.ppdLocalize(ppd);
    // Finds the choice whose name matches once both are folded, and returns its text only if that
    // says more than the name. The result is copied into a string, because the PPD's memory goes
    // away at ppdClose. A missing option ends the loop before it starts.
    auto label_of = [&](const char *option, const std::string &name) -> std::string {
        const ppd_option_t *o = cups.ppdFindOption(ppd, option);
        for (int i = 0; o && i < o->num_choices; ++i) {
            const ppd_choice_t &c = o->choices[i];
            if (Folded(c.choice) == Folded(name) && c.text[0] && Folded(c.text) != Folded(name))
                return c.text;
        }
        return {};
    };
    // The user-defined entry is skipped because its name was given here and does not come from the
    // printer.
    for (Paper &p : caps.papers) {
        if (p.code == kUserPaper)
            continue;
        if (std::string l = label_of("PageSize", p.name); !l.empty())
            p.label = l;
    }
    for (PaperSource &s : caps.sources) {
        if (std::string l = label_of("InputSlot", s.keyword); !l.empty())
            s.label = l;
    }
    cups.ppdClose(ppd);
}

// DescribeDest takes false as the sign that the server has no description of the queue and that
// the class members or the device must be asked. Either papers or sources are enough.
bool KnowsMedia(const PrinterCaps &caps) {
    return !caps.papers.empty() || !caps.sources.empty();
}

// The values of one attribute of a printer, as text.
std::vector<std::string> Strings(const CupsLibrary &cups, ipp_attribute_t *attr) {
    // A null attribute gives an empty list, so callers can pass the result of a lookup without
    // checking it.
    std::vector<std::string> values;
    for (int i = 0; attr && i < cups.ippGetCount(attr); ++i) {
        if (const char *v = cups.ippGetString(attr, i, nullptr))
            values.emplace_back(v);
    }
    return values;
}

// The host in this URI only names the queue; the request travels over whatever connection the
// caller holds. httpAssembleURI escapes special characters in the queue name. Class names are
// addressed in the same way, since DescribeDest and StatusOf pass both kinds.
std::string PrinterUri(const CupsLibrary &cups, const std::string &printer) {
    char uri[HTTP_MAX_URI];
    const std::string resource = "/printers/" + printer;
    cups.httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                         cups.ippPort(), resource.c_str());
    return uri;
}

// Get-Printer-Attributes of a queue of the server; none when it failed
// (the status in cupsLastError).
Ipp PrinterAttributes(const CupsLibrary &cups, http_t *http, const std::string &printer,
                      const std::vector<const char *> &wanted) {
    const std::string uri = PrinterUri(cups, printer);
    ipp_t *request = cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(wanted.size()), nullptr, wanted.data());
    // cupsDoRequest frees the request whether or not it succeeds, so only the response needs a
    // holder.
    return Ipp(cups.cupsDoRequest(http, request, "/"), IppFree{&cups});
}

// Identifies the server in use at this moment. A subscription number means something only to the
// server that issued it, so it is stored together with this key.
std::string ServerKey(const CupsLibrary &cups) {
    return std::string(cups.cupsServer()) + ":" + std::to_string(cups.ippPort());
}

// The server itself, as subscriptions to all its queues name it.
std::string ServerUri(const CupsLibrary &cups) {
    char uri[HTTP_MAX_URI];
    cups.httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                         cups.ippPort(), "/");
    return uri;
}

// What the client side adds to the server's list: the default printer of
// the environment and of the lpoptions files.
std::string ClientListKey(const CupsLibrary &cups) {
    // Any change in this string makes ReadList distrust its cache: another server, another default
    // in the environment, or an options file with a new time or size. A file that does not exist
    // adds only its path, so creating one changes the key too.
    std::string key = ServerKey(cups);
    for (const char *name : {"LPDEST", "PRINTER"}) {
        const char *v = std::getenv(name);
        key += std::string("|") + (v ? v : "");
    }
    const char *home = std::getenv("HOME");
    const char *root = std::getenv("CUPS_SERVERROOT");
    for (const std::string &file :
         {std::string(home ? home : "") + "/.cups/lpoptions",
          std::string(root && *root ? root : "/etc/cups") + "/lpoptions"}) {
        struct stat st {};
        key += "|" + file;
        if (stat(file.c_str(), &st) == 0) {
            key += ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                   std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
        }
    }
    return key;
}

}  // namespace

CupsBackend::CupsBackend(std::string soname) : soname_(std::move(soname)) {}

CupsBackend::~CupsBackend() {
    // Nothing is sent when no subscription exists or the server has just failed to answer, so that
    // shutting down does not wait on it. The lease then ends the subscription.
    if (!library_ || subscription_ == 0 || Quiet())
        return;
    const CupsLibrary &cups = *library_;
    if (subscription_server_ != ServerKey(cups))
        return;  // made on a server no longer in use
    Connection http(cups);
    if (!http)
        return;
    ipp_t *request = cups.ippNewRequest(IPP_OP_CANCEL_SUBSCRIPTION);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                      ServerUri(cups).c_str());
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      cups.cupsUser());
    cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id",
                       subscription_);
    // The answer is dropped on purpose, since nothing could be done about a failure here. The
    // temporary holder frees it at once.
    Ipp(cups.cupsDoRequest(http.get(), request, "/"), IppFree{&cups});
}

// Runs inside ReadList, whose callers hold list_mutex_, as it replaces the shared subscription
// fields. If the server refuses, subscription_ stays 0 and the next ReadList tries again.
void CupsBackend::Subscribe(Connection &http) {
    const CupsLibrary &cups = *library_;
    ipp_t *request = cups.ippNewRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                      ServerUri(cups).c_str());
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      cups.cupsUser());
    static const char *const kEvents[] = {"printer-added", "printer-deleted", "printer-modified",
                                          "printer-config-changed", "server-restarted"};
    // The count of 5 must match the number of entries in kEvents, because libcups cannot see the
    // array's length.
    cups.ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", 5, nullptr,
                       kEvents);
    cups.ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr,
                      "ippget");
    // A process that ends without cancelling leaves it to expire.
    cups.ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                       600);
    Ipp response(cups.cupsDoRequest(http.get(), request, "/"), IppFree{&cups});
    ipp_attribute_t *id =
        response ? cups.ippFindAttribute(response.get(), "notify-subscription-id", IPP_TAG_INTEGER)
                 : nullptr;
    subscription_ = id ? cups.ippGetInteger(id, 0) : 0;
    // Events of a new subscription are numbered from 1, so the first poll must ask from there.
    last_event_ = 0;
    subscription_server_ = ServerKey(cups);
}

// Returns 1 when something happened, 0 when nothing did and -1 when the subscription cannot be
// used. The events are only counted, not interpreted, since any of them makes ReadList look again.
int CupsBackend::PollEvents(Connection &http) {
    const CupsLibrary &cups = *library_;
    ipp_t *request = cups.ippNewRequest(IPP_OP_GET_NOTIFICATIONS);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                      ServerUri(cups).c_str());
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      cups.cupsUser());
    cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids",
                       subscription_);
    // Asks for events after the last one seen. Once numbers up to 4 have been read the request
    // starts from 5, so an old event does not trigger another check.
    cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers",
                       last_event_ + 1);
    Ipp response(cups.cupsDoRequest(http.get(), request, "/"), IppFree{&cups});
    if (!response || cups.cupsLastError() > IPP_STATUS_OK_CONFLICTING)
        return -1;
    int seen = 0;
    for (ipp_attribute_t *a = cups.ippFirstAttribute(response.get()); a;
         a = cups.ippNextAttribute(response.get())) {
        const char *name = cups.ippGetName(a);
        if (name && std::strcmp(name, "notify-sequence-number") == 0) {
            // Keeps the highest number, whatever order the events come in.
            last_event_ = std::max(last_event_, cups.ippGetInteger(a, 0));
            ++seen;
        }
    }
    return seen > 0 ? 1 : 0;
}

// An empty string covers both "no default" and a failed request. ReadList compares it with the
// default it stored along with the list.
std::string CupsBackend::DefaultOnServer(Connection &http) {
    const CupsLibrary &cups = *library_;
    ipp_t *request = cups.ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    static const char *const kWanted[] = {"printer-name"};
    cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1,
                       nullptr, kWanted);
    Ipp response(cups.cupsDoRequest(http.get(), request, "/"), IppFree{&cups});
    ipp_attribute_t *a =
        response ? cups.ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME) : nullptr;
    const char *name = a ? cups.ippGetString(a, 0, nullptr) : nullptr;
    return name ? name : "";
}

// call_once makes the first caller load the library while others wait for it. A failure is kept as
// well: later calls return null without trying again, and error_ holds the reason for QueryStatus
// and Submit.
const CupsLibrary *CupsBackend::Library() {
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

// Uses a connection of its own with the short bound. Any HTTP status counts as an answer, even a
// refusal, because the question is only whether the server speaks at all.
bool CupsBackend::AnswersQuickly(const CupsLibrary &cups) {
    Connection probe(cups, CupsQuickBound());
    if (!probe || cups.httpOptions(probe.get(), "*") != 0)
        return false;
    http_status_t status;
    // httpUpdate returns HTTP_STATUS_CONTINUE while the response is still incomplete, so the empty
    // loop reads until a final status or an error arrives.
    while ((status = cups.httpUpdate(probe.get())) == HTTP_STATUS_CONTINUE) {
    }
    return !probe.TimedOut() && status != HTTP_STATUS_ERROR;
}

bool CupsBackend::Quiet() const {
    return NowMilliseconds() < quiet_until_.load();
}

// Starts or extends the quiet period after a timeout and does nothing otherwise, so it can follow
// any request to the server. Connections made straight to a printer do not pass through it, so one
// silent printer does not put the whole server in quiet.
void CupsBackend::Note(const Connection &connection) {
    if (connection.TimedOut()) {
        const int64_t until = NowMilliseconds() + static_cast<int64_t>(CupsQuietTime() * 1000);
        // exchange returns the previous end, and the warning appears only if that had passed. With
        // 10 seconds, a timeout at 5000 ms sets 15000 and warns; another at 6000 moves the end to
        // 16000 in silence.
        if (quiet_until_.exchange(until) <= NowMilliseconds())
            diag::Warn("打印服务器 " + std::string(library_->cupsServer()) + " 在 " +
                       std::to_string(static_cast<int>(CupsRequestBound())) +
                       " 秒内没有应答，暂不使用它的打印机");
    }
}

std::vector<PrinterEntry> CupsBackend::ListPrinters() {
    const CupsLibrary *library = Library();
    if (!library || Quiet())
        return {};
    const CupsLibrary &cups = *library;
    Connection http(cups);
    if (!http)
        return {};

    // ReadList both reads and replaces the cached list, its keys and the subscription, so the lock
    // spans the whole call.
    std::lock_guard<std::mutex> lock(list_mutex_);
    return ReadList(http);
}

// complete becomes false only when the server does not answer the short probe, and the result is
// then the last list read, possibly empty. An empty result with complete still true means the
// library is missing, the quiet period is running or the connection failed.
std::vector<PrinterEntry> CupsBackend::ListPrintersQuickly(bool *complete) {
    *complete = true;
    const CupsLibrary *library = Library();
    if (!library || Quiet())
        return {};
    const CupsLibrary &cups = *library;
    std::lock_guard<std::mutex> lock(list_mutex_);
    // Every IPP request libcups sends waits a second for the server before
    // it asks whether to go on, so one small HTTP request tells first
    // whether the server answers at all.
    if (!AnswersQuickly(cups)) {
        *complete = false;
        return list_;
    }
    Connection http(cups);
    if (!http)
        return {};
    return ReadList(http);
}

// Goes from cheap to costly: poll for events, compare a fingerprint of all queues, then read the
// full list. The caller must hold list_mutex_. A timeout at any step returns an empty list but
// leaves list_ as it was, so ListPrintersQuickly can still offer it.
std::vector<PrinterEntry> CupsBackend::ReadList(Connection &http) {
    const CupsLibrary &cups = *library_;
    const std::string key = ClientListKey(cups);
    // The number was issued by the former server and would be unknown, or belong to someone else,
    // on the new one.
    if (subscription_ != 0 && subscription_server_ != ServerKey(cups))
        subscription_ = 0;  // another server now; its own will be made
    if (subscription_ != 0 && !list_fingerprint_.empty() && key == list_key_) {
        // No event since the list was read and the same default: the list
        // stands, whatever the number of queues.
        const int events = PollEvents(http);
        Note(http);
        if (http.TimedOut())
            return {};
        // Zero makes the block below subscribe anew. When events did arrive the subscription is
        // kept, and the code goes on to the fingerprint.
        if (events < 0)
            subscription_ = 0;  // expired, or the server restarted
        else if (events == 0 && DefaultOnServer(http) == list_default_)
            return list_;
        Note(http);
        if (http.TimedOut())
            return {};
    }
    // Subscribed before the list is read, so that no change is missed.
    if (subscription_ == 0) {
        Subscribe(http);
        Note(http);
        if (http.TimedOut())
            return {};
    }

    // One small request tells whether a queue came, went or changed and
    // which is the server's default; only then is the whole list read
    // again. The configuration time counts whole seconds, so the device and
    // the model go into a queue's revision too.
    std::string fingerprint;
    std::map<std::string, std::string> revisions;
    {
        ipp_t *request = cups.ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        static const char *const kWanted[] = {"printer-name", "printer-config-change-time",
                                              "printer-type", "device-uri",
                                              "printer-make-and-model"};
        cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 5,
                           nullptr, kWanted);
        Ipp response(cups.cupsDoRequest(http.get(), request, "/"), IppFree{&cups});
        Note(http);
        if (http.TimedOut() || !response)
            return {};
        std::string name, revision;
        // Closes the group collected so far. The attributes before the first printer have no name,
        // so they add nothing to revisions, only the same blank lines to the fingerprint each
        // time.
        auto end_of_printer = [&] {
            if (!name.empty())
                revisions[name] = revision;
            fingerprint += name + "\n" + revision + "\n";
            name.clear();
            revision.clear();
        };
        for (ipp_attribute_t *a = cups.ippFirstAttribute(response.get()); a;
             a = cups.ippNextAttribute(response.get())) {
            const char *attr = cups.ippGetName(a);
            if (!attr) {  // the end of one printer's group
                end_of_printer();
                continue;
            }
            const std::string_view n = attr;
            if (n == "printer-name") {
                const char *v = cups.ippGetString(a, 0, nullptr);
                name = v ? v : "";
            } else if (n == "printer-config-change-time" || n == "printer-type") {
                // The values are joined with spaces in the order the server sends them, so a
                // change time of 12 and a type of 4 begin a revision with "12 4 ".
                revision += std::to_string(cups.ippGetInteger(a, 0)) + " ";
            } else if (n == "device-uri" || n == "printer-make-and-model") {
                const char *v = cups.ippGetString(a, 0, nullptr);
                revision += std::string(v ? v : "") + " ";
            }
        }
        // Separators stand between groups and none follows the last, so the last printer has to be
        // closed here.
        end_of_printer();
    }
    // Adding the client side's key lets a changed default in the environment or an options file
    // force a full read even when no queue has changed.
    fingerprint += key;
    const std::string server_default = DefaultOnServer(http);
    if (fingerprint == list_fingerprint_) {
        list_default_ = server_default;
        return list_;
    }

    cups_dest_t *dests = nullptr;
    int n = cups.cupsGetDests2(http.get(), &dests);
    Note(http);
    std::vector<PrinterEntry> list;
    for (int i = 0; i < n; ++i) {
        const cups_dest_t &d = dests[i];
        // An instance is a saved set of options for a queue that is already in the list, so
        // keeping it would show the same printer twice.
        if (d.instance) {
            continue;
        }
        PrinterEntry entry;
        entry.name = d.name;
        const char *uri = cups.cupsGetOption("device-uri", d.num_options, d.options);
        // StatusOf later looks this value up to reach the printer itself. The host name is a
        // fallback for display and does not begin with an IPP scheme, so it causes no such direct
        // query.
        entry.port = uri && *uri ? uri
                                 : HostOf(cups, cups.cupsGetOption("printer-uri-supported",
                                                                   d.num_options, d.options));
        entry.is_default = d.is_default != 0;
        if (auto r = revisions.find(entry.name); r != revisions.end() && !r->second.empty())
            entry.revision = r->second;
        list.push_back(std::move(entry));
    }
    // Freed before the timeout check, so that an early return does not leak the array. Everything
    // needed has been copied into list by now.
    cups.cupsFreeDests(n, dests);
    if (http.TimedOut())
        return {};
    // No printers without an error is a real empty list and may be cached. No printers with an
    // error stores an empty fingerprint, which keeps the next call from trusting the cache.
    list_fingerprint_ =
        n > 0 || cups.cupsLastError() <= IPP_STATUS_OK_CONFLICTING ? fingerprint : std::string();
    list_key_ = key;
    list_default_ = server_default;
    list_ = list;
    return list;
}

// Gives nothing when the library is missing, the server is quiet or unreachable, or the queue is
// unknown. The recursion into classes starts at depth 0.
std::optional<PrinterCaps> CupsBackend::Describe(const std::string &printer) {
    const CupsLibrary *library = Library();
    if (!library || Quiet())
        return std::nullopt;
    const CupsLibrary &cups = *library;
    Connection http(cups);
    if (!http) {
        return std::nullopt;
    }
    Dest dest(cups.cupsGetNamedDest(http.get(), printer.c_str(), nullptr), DestFree{&cups});
    Note(http);
    if (!dest) {
        return std::nullopt;
    }
    return DescribeDest(http, dest.get(), 0);
}

// Tries the server's own description first, then the members of a class or the device. May return
// capabilities without papers or sources when none of these knows more; nullopt means that no
// description could be read.
std::optional<PrinterCaps> CupsBackend::DescribeDest(Connection &http, cups_dest_t *dest,
                                                     int depth) {
    const CupsLibrary &cups = *library_;
    Dinfo info(cups.cupsCopyDestInfo(http.get(), dest), DinfoFree{&cups});
    Note(http);
    if (!info) {
        return std::nullopt;
    }
    PrinterCaps caps = CapsFromInfo(cups, http.get(), dest, info.get());
    Note(http);
    if (KnowsMedia(caps)) {
        // The PPD only improves labels, so a timeout skips it and the capabilities already read
        // are still returned.
        if (!http.TimedOut())
            AddPpdLabels(cups, http.get(), dest->name, caps);
        Note(http);
        return caps;
    }
    // Depth 0 is the queue asked for, 1 a member and 2 a member of that member. Going no deeper
    // ends the recursion even when classes contain each other.
    if (http.TimedOut() || depth > 1)
        return caps;

    // The server knows no papers of a class or of a queue without a driver
    // (raw, made without a model, pointing at another server's queue): ask
    // the class's members, or the printer at the queue's device URI.
    const char *type = cups.cupsGetOption("printer-type", dest->num_options, dest->options);
    // Options are text, so the type bits come as a decimal number. Without the option the queue is
    // treated as a plain printer.
    if (type && (std::strtol(type, nullptr, 10) & CUPS_PRINTER_CLASS)) {
        static const std::vector<const char *> kWanted = {"member-names"};
        Ipp response = PrinterAttributes(cups, http.get(), dest->name, kWanted);
        Note(http);
        std::vector<PrinterCaps> members;
        for (const std::string &member :
             Strings(cups, response
                               ? cups.ippFindAttribute(response.get(), "member-names", IPP_TAG_NAME)
                               : nullptr)) {
            Dest d(cups.cupsGetNamedDest(http.get(), member.c_str(), nullptr), DestFree{&cups});
            if (!d)
                continue;
            if (std::optional<PrinterCaps> m = DescribeDest(http, d.get(), depth + 1))
                if (KnowsMedia(*m))
                    members.push_back(std::move(*m));
            // Each member gets a fresh time allowance, so a large class is not cut off for its
            // size. A server that has gone silent still stops the wait.
            http.Progress();
        }
        // Members without papers or sources were left out above, as they would reduce the common
        // set to nothing.
        return members.empty() ? caps : CommonCaps(members);
    }
    const char *device = cups.cupsGetOption("device-uri", dest->num_options, dest->options);
    if (device &&
        (std::strncmp(device, "ipp://", 6) == 0 || std::strncmp(device, "ipps://", 7) == 0)) {
        if (std::optional<PrinterCaps> direct = DescribeDevice(dest, device)) {
            if (KnowsMedia(*direct)) {
                // The description came from the printer and not from the queue, so the server
                // cannot be counted on to fit pages to the paper. Submit chooses its options by
                // the job's flag of the same name.
                direct->server_converts = false;
                return direct;
            }
        }
    }
    return caps;
}

// Opens its own connection, because the queue's connection leads to the print server. A bad URI, a
// failed connect or missing info all give nothing, and DescribeDest then keeps what the server
// told it.
std::optional<PrinterCaps> CupsBackend::DescribeDevice(cups_dest_t *dest, const std::string &uri) {
    const CupsLibrary &cups = *library_;
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (cups.httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user,
                             sizeof user, host, sizeof host, &port, resource,
                             sizeof resource) < HTTP_URI_STATUS_OK)
        return std::nullopt;
    // "ipps" encrypts from the start; with "ipp" encryption is used only when it is asked for.
    Connection http(
        cups, host, port,
        std::strcmp(scheme, "ipps") == 0 ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED);
    if (!http)
        return std::nullopt;
    DeviceDest device(cups, dest->name, uri);
    Dinfo info(cups.cupsCopyDestInfo(http.get(), &device.dest), DinfoFree{&cups});
    if (!info)
        return std::nullopt;
    return CapsFromInfo(cups, http.get(), &device.dest, info.get());
}

// Any IPP response counts as an answer, even one carrying an error status, since only reachability
// matters here. On false, why holds the text StatusOf shows to the user.
bool CupsBackend::DeviceAnswers(const std::string &uri, std::string *why) {
    const CupsLibrary &cups = *library_;
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (cups.httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user,
                             sizeof user, host, sizeof host, &port, resource,
                             sizeof resource) < HTTP_URI_STATUS_OK)
        return true;  // not for us to judge
    Connection http(
        cups, host, port,
        std::strcmp(scheme, "ipps") == 0 ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED);
    if (!http) {
        *why = std::string("打印机没有应答：") + cups.cupsLastErrorString();
        return false;
    }
    ipp_t *request = cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    static const char *const kWanted[] = {"printer-state"};
    cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1,
                       nullptr, kWanted);
    // A printer serves requests at the path in its own URI, unlike the print server, which is
    // addressed at "/" elsewhere.
    Ipp response(cups.cupsDoRequest(http.get(), request, resource), IppFree{&cups});
    if (!response) {
        *why = std::string("打印机没有应答：") + cups.cupsLastErrorString();
        return false;
    }
    return true;
}

// The values true, false, 0 and a text mean that the state could not be read, which differs from a
// printer the server does not know. Only StatusOf reports the latter, after a not-found answer.
PrinterStatus CupsBackend::QueryStatus(const std::string &printer) {
    const CupsLibrary *library = Library();
    if (!library)
        return PrinterStatus{true, false, 0, error_};  // no print system to ask
    const CupsLibrary &cups = *library;
    if (Quiet())
        return PrinterStatus{true, false, 0, "打印服务器没有应答"};
    Connection http(cups);
    if (!http) {
        // The server does not answer: the printer cannot be queried.
        return PrinterStatus{true, false, 0, cups.cupsLastErrorString()};
    }
    PrinterStatus status = StatusOf(http, printer, 0);
    Note(http);
    // A timeout overrides whatever StatusOf put together, since it may rest on only part of the
    // answers.
    if (http.TimedOut())
        return PrinterStatus{true, false, 0, "打印服务器没有应答"};
    return status;
}

// Judges by the server's attributes first. Only a printer that looks ready is examined further, by
// asking its device or, for a class, its members.
PrinterStatus CupsBackend::StatusOf(Connection &http, const std::string &printer, int depth) {
    const CupsLibrary &cups = *library_;
    static const std::vector<const char *> kWanted = {
        "printer-state",         "printer-state-reasons", "printer-is-accepting-jobs",
        "printer-state-message", "printer-type",          "member-names"};
    Ipp response = PrinterAttributes(cups, http.get(), printer, kWanted);
    // Read straight after the request, because later libcups calls can replace the last error.
    ipp_status_t st = cups.cupsLastError();
    if (st == IPP_STATUS_ERROR_NOT_FOUND) {
        return PrinterStatus{false, false, 0, cups.cupsLastErrorString()};
    }
    if (!response || st > IPP_STATUS_OK_CONFLICTING) {
        return PrinterStatus{true, false, 0, cups.cupsLastErrorString()};
    }
    // An absent state or accepting attribute counts as idle and accepting, so missing information
    // alone does not mark a printer as faulty.
    int state = IPP_PSTATE_IDLE;
    if (ipp_attribute_t *a = cups.ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM)) {
        state = cups.ippGetInteger(a, 0);
    }
    bool accepting = true;
    if (ipp_attribute_t *a =
            cups.ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN)) {
        accepting = cups.ippGetBoolean(a, 0) != 0;
    }
    const std::vector<std::string> reasons = Strings(
        cups, cups.ippFindAttribute(response.get(), "printer-state-reasons", IPP_TAG_KEYWORD));
    PrinterStatus result{true, true, CupsStatusWord(state, reasons, accepting), {}};
    if (ipp_attribute_t *a =
            cups.ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT)) {
        result.detail = cups.ippGetString(a, 0, nullptr);
    }
    int type = 0;
    if (ipp_attribute_t *a = cups.ippFindAttribute(response.get(), "printer-type", IPP_TAG_ENUM))
        type = cups.ippGetInteger(a, 0);
    // A known problem is reported without further requests. The depth limit ends classes nested in
    // each other, as in DescribeDest.
    if (result.status_word != 0 || depth > 1)
        return result;
    if (!(type & CUPS_PRINTER_CLASS)) {
        // The server learns that a network printer is gone only when a job
        // fails to reach it (and then says so in its message alone): ask
        // the printer itself.
        // The server tells its queues' devices in the list (not to every
        // user in the printer's own attributes).
        std::string device;
        {
            // The lock covers only the copy of the URI and is released before the printer is
            // asked, so a slow device does not block listing. If the list has not been read yet,
            // device stays empty and the direct check is left out.
            std::lock_guard<std::mutex> lock(list_mutex_);
            for (const PrinterEntry &e : list_)
                if (e.name == printer)
                    device = e.port;
        }
        if (device.rfind("ipp://", 0) == 0 || device.rfind("ipps://", 0) == 0) {
            std::string why;
            if (!DeviceAnswers(device, &why)) {
                result.status_word |= status::kOffline;
                result.detail = why;
            }
        }
        return result;
    }

    // A class prints while one of its members can: its own state says only
    // whether it takes jobs.
    const std::vector<std::string> members =
        Strings(cups, cups.ippFindAttribute(response.get(), "member-names", IPP_TAG_NAME));
    if (members.empty())
        return result;
    uint32_t word = 0;
    std::string detail;
    for (const std::string &member : members) {
        PrinterStatus m = StatusOf(http, member, depth + 1);
        if (http.TimedOut())
            return PrinterStatus{true, false, 0, "打印服务器没有应答"};
        // One ready member is enough, so the rest are not asked and the class keeps its own word
        // of 0.
        if (m.queried && m.status_word == 0)
            return result;
        // Reached only by members that are not ready. If A is out of paper and B cannot be
        // queried, the class gets kPaperOut and kNotAvailable, and the detail lists "A: ...; B:
        // ...".
        word |= m.queried ? m.status_word : status::kNotAvailable;
        detail += (detail.empty() ? "" : "; ") + member + ": " +
                  (m.detail.empty() ? std::string("不可用") : m.detail);
    }
    result.status_word = word;
    result.detail = detail;
    return result;
}

// Returns the reason when the job was refused, and an empty string when it is done, waiting, still
// running at the end of the watch time or no longer visible. Submit takes any non-empty text as a
// refusal.
std::string CupsBackend::WatchJob(Connection &http, int job_id) {
    const CupsLibrary &cups = *library_;
    char uri[HTTP_MAX_URI];
    const std::string resource = "/jobs/" + std::to_string(job_id);
    cups.httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                         cups.ippPort(), resource.c_str());
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<int>(CupsJobWatchTime() * 1000));
    static const char *const kWanted[] = {"job-state", "job-state-reasons",
                                          "job-printer-state-message", "job-state-message"};
    while (true) {
        ipp_t *request = cups.ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
        cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4,
                           nullptr, kWanted);
        Ipp response(cups.cupsDoRequest(http.get(), request, "/"), IppFree{&cups});
        if (!response || http.TimedOut())
            return {};  // accepted; what it becomes is no longer seen
        // A response without a job state counts as pending, so the loop keeps asking until the
        // time is up.
        int state = IPP_JSTATE_PENDING;
        if (ipp_attribute_t *a = cups.ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM))
            state = cups.ippGetInteger(a, 0);
        const std::vector<std::string> reasons = Strings(
            cups, cups.ippFindAttribute(response.get(), "job-state-reasons", IPP_TAG_KEYWORD));
        auto has = [&](const char *r) {
            return std::find(reasons.begin(), reasons.end(), r) != reasons.end();
        };
        // Completed must be handled before the next test, because IPP numbers it above stopped,
        // canceled and aborted, and it would otherwise be taken for a failure.
        if (state == IPP_JSTATE_COMPLETED || state == IPP_JSTATE_HELD ||
            (state == IPP_JSTATE_PENDING && has("printer-stopped")))
            return {};  // printed, or waits for the printer or the user
        if (state >= IPP_JSTATE_STOPPED) {
            std::string why;
            // The printer's own message is preferred, then the job's, then the first reason that
            // tells something. The general text at the end ensures that a refusal is not returned
            // as an empty string.
            for (const char *name : {"job-printer-state-message", "job-state-message"}) {
                ipp_attribute_t *a = cups.ippFindAttribute(response.get(), name, IPP_TAG_TEXT);
                if (why.empty() && a && cups.ippGetString(a, 0, nullptr))
                    why = cups.ippGetString(a, 0, nullptr);
            }
            for (const std::string &r : reasons) {
                if (why.empty() && r != "none" && r != "processing-to-stop-point")
                    why = r;
            }
            return why.empty() ? std::string("任务已被取消") : why;
        }
        if (std::chrono::steady_clock::now() >= until)
            return {};
        // The pause limits the load on the server: a watch of 1 second makes about 40 requests at
        // most.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

// Sends the PDF once for each copy, as separate jobs, and collects their ids in outputs. When a
// later copy fails, the error comes with the ids of the copies already accepted, so the caller can
// tell what may still print.
JobResult CupsBackend::Submit(const PrintJob &job) {
    const CupsLibrary *library = Library();
    if (!library)
        return JobResult{false, error_, {}};
    const CupsLibrary &cups = *library;
    if (Quiet())
        return JobResult{false, "当前打印机:[" + job.printer + "]没有联机！", {}};
    Connection http(cups);
    if (!http) {
        return JobResult{
            false, std::string("无法连接打印服务器：") + cups.cupsLastErrorString(), {}};
    }
    // Called after a failed step to tell a silent server from a real error. An empty error means
    // there was no timeout, and the caller then gives its own message.
    auto stalled = [&] {
        Note(http);
        return http.TimedOut() ? JobResult{false, "当前打印机:[" + job.printer + "]没有联机！", {}}
                               : JobResult{};
    };
    Dest dest(cups.cupsGetNamedDest(http.get(), job.printer.c_str(), nullptr), DestFree{&cups});
    if (!dest) {
        if (JobResult r = stalled(); !r.error.empty())
            return r;
        return JobResult{false, "没有找到当前打印机:[" + job.printer + "]！", {}};
    }
    Dinfo info(cups.cupsCopyDestInfo(http.get(), dest.get()), DinfoFree{&cups});
    if (!info) {
        if (JobResult r = stalled(); !r.error.empty())
            return r;
        return JobResult{
            false, std::string("无法读取打印机信息：") + cups.cupsLastErrorString(), {}};
    }

    // Each cupsAddOption call takes the current count and returns the new one, and may move the
    // array, so n and options have to be carried through every step.
    cups_option_t *options = nullptr;
    int n = 0;
    if (job.paper.code == kUserPaper) {
        // A user-defined size without both dimensions adds no media option, which leaves the
        // choice to the queue's default.
        if (job.paper.width > 0 && job.paper.length > 0) {
            std::string size =
                Millimetres(job.paper.width) + "x" + Millimetres(job.paper.length) + "mm";
            // The name follows the PWG pattern of a label and then the dimensions, with the size
            // used for both: 2100 by 2970 gives "custom_210x297mm_210x297mm".
            n = cups.cupsAddOption("media", ("custom_" + size + "_" + size).c_str(), n, &options);
        }
    } else if (!job.paper.media.empty()) {
        n = cups.cupsAddOption("media", job.paper.media.c_str(), n, &options);
    }
    // Landscape pages are laid out landscape already: only a server that
    // fits them onto its paper is told to turn them; a printer behind a raw
    // queue would turn them a second time.
    if (job.server_converts) {
        // 3 and 4 are the IPP values for portrait and landscape.
        n = cups.cupsAddOption("orientation-requested", job.orientation == kLandscape ? "4" : "3",
                               n, &options);
    }
    // A server with the printer's description maps a source to its input
    // slot only inside media-col; a raw queue passes no collection on, only
    // the plain attribute.
    if (job.source && !job.source->keyword.empty() && job.source->keyword != "auto") {
        if (job.server_converts) {
            n = cups.cupsAddOption(
                "media-col", ("{media-source=" + job.source->keyword + "}").c_str(), n, &options);
        } else {
            n = cups.cupsAddOption("media-source", job.source->keyword.c_str(), n, &options);
        }
    }
    if (job.range) {
        std::string range =
            std::to_string(job.range->first) + "-" + std::to_string(job.range->last);
        n = cups.cupsAddOption("page-ranges", range.c_str(), n, &options);
    }
    // Takes the count and pointer as they are now, so it must come after the last cupsAddOption.
    // From here on every return frees the options.
    struct OptionsFree {
        const CupsLibrary &cups;
        int n;
        cups_option_t *o;
        ~OptionsFree() { cups.cupsFreeOptions(n, o); }
    } free_options{cups, n, options};

    JobResult result{true, {}, {}};
    const char *title = job.title.empty() ? "QuorReportPrint" : job.title.c_str();
    // With no copies asked for, the loop does not run and the result is a success without ids.
    for (int copy = 0; copy < job.copies; ++copy) {
        int job_id = 0;
        if (cups.cupsCreateDestJob(http.get(), dest.get(), info.get(), &job_id, title, n,
                                   options) != IPP_STATUS_OK) {
            if (JobResult r = stalled(); !r.error.empty())
                return JobResult{false, r.error, result.outputs};
            return JobResult{false,
                             std::string("打印机拒绝了打印任务：") + cups.cupsLastErrorString(),
                             result.outputs};
        }
        // Opened again for each copy, so that every job reads the file from its start. If it
        // cannot be opened, ok is false and the job just created is cancelled below.
        FILE *file = std::fopen(job.pdf_path.c_str(), "rb");
        bool ok = file != nullptr && cups.cupsStartDestDocument(http.get(), dest.get(), info.get(),
                                                                job_id, title, CUPS_FORMAT_PDF, 0,
                                                                nullptr, 1) == HTTP_STATUS_CONTINUE;
        if (ok) {
            char buf[65536];
            size_t got;
            while (ok && (got = std::fread(buf, 1, sizeof buf, file)) > 0) {
                ok = cups.cupsWriteRequestData(http.get(), buf, got) == HTTP_STATUS_CONTINUE;
                // Each part sent restarts the allowance, so a large file is limited by stalls and
                // not by its total length.
                http.Progress();
            }
            // The call stands before ok in the condition, so it runs even after a failed write and
            // brings the request to its end.
            ok = cups.cupsFinishDestDocument(http.get(), dest.get(), info.get()) == IPP_STATUS_OK &&
                 ok;
        }
        if (file) {
            std::fclose(file);
        }
        if (!ok) {
            // Saved first, because the cancel request below would replace the last error.
            std::string why = cups.cupsLastErrorString();
            if (JobResult r = stalled(); !r.error.empty())
                return JobResult{false, r.error, result.outputs};
            // Cancels the job, which would otherwise stay on the server without a complete
            // document. After a timeout the return above skips this, as the server would not
            // answer this request either.
            cups.cupsCancelDestJob(http.get(), dest.get(), job_id);
            return JobResult{false, "打印任务提交失败：" + why, result.outputs};
        }
        // A printer that refuses the job's options does so at once, and the
        // server then cancels the job: that job never prints. The further
        // copies carry the same options, so the first job speaks for them.
        if (copy == 0) {
            const std::string refused = WatchJob(http, job_id);
            if (!refused.empty()) {
                return JobResult{false,
                                 "当前打印机:[" + job.printer + "]拒绝了打印任务：" + refused,
                                 result.outputs};
            }
        }
        // Reached only after the watch has passed, so a job refused at once is not listed among
        // the outputs.
        result.outputs.push_back(std::to_string(job_id));
    }
    return result;
}

}  // namespace qrp::device
