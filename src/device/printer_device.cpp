#include "device/printer_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "device/folded_keyword.h"

namespace qrp::device {

namespace {

// The single owner of the device, shared by Instance and the two reset functions. Replacing or
// emptying the slot destroys the old device, so references taken from Instance before a reset must
// not be used after it.
std::unique_ptr<PrinterDevice> &InstanceSlot() {
    static std::unique_ptr<PrinterDevice> device;
    return device;
}

bool ContainsIgnoringCase(std::string_view haystack, std::string_view needle) {
    return LowerAscii(haystack).find(LowerAscii(needle)) != std::string::npos;
}

// Lets Papers return a reference even when there are no capabilities; the static vector outlives
// the call.
const std::vector<Paper> &EmptyPapers() {
    static const std::vector<Paper> empty;
    return empty;
}

const std::vector<PaperSource> &EmptySources() {
    static const std::vector<PaperSource> empty;
    return empty;
}

// Tenths of a millimetre to device pixels at a resolution.
int ToPixels(int tenths_mm, int dpi) {
    // An inch is 254 tenths of a millimetre, and adding 127 rounds to the nearest pixel. At 600
    // dpi a width of 2100 gives 1260127 / 254 = 4961, where plain truncation would give 4960. The
    // product is formed in long long so that large sizes do not overflow an int.
    return static_cast<int>((static_cast<long long>(tenths_mm) * dpi + 127) / 254);
}

// Tenths of a millimetre as millimetres, "150" or "148.5".
std::string Millimetres(int tenths) {
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0)
        text += "." + std::to_string(std::abs(tenths % 10));
    return text;
}

}  // namespace

bool TakesUserPaper(const CustomPaperLimits &c, int width, int length) {
    return c.allowed && width >= c.min_width && width <= c.max_width && length >= c.min_length &&
           length <= c.max_length;
}

// FindPrinter compares stored names with this exact form and cuts them at " on ", so the separator
// must stay the same in both places. "Office" with port "lp0" becomes "Office on lp0"; without a
// port the name stays "Office".
std::string JoinNameAndPort(const std::string &name, const std::string &port) {
    if (port.empty()) {
        return name;
    }
    return name + " on " + port;
}

std::unique_ptr<PrinterDevice> PrinterDevice::FromEnvironment() {
    return std::make_unique<PrinterDevice>(
        MakeBackends(ParseBackendNames(std::getenv("QRP_PRINTERS"))));
}

PrinterDevice &PrinterDevice::Instance() {
    auto &slot = InstanceSlot();
    if (!slot) {
        slot = FromEnvironment();
    }
    return *slot;
}

void PrinterDevice::ResetForTesting(BackendList backends) {
    InstanceSlot() = std::make_unique<PrinterDevice>(std::move(backends));
}

void PrinterDevice::ResetFromEnvironment() {
    InstanceSlot().reset();
}

PrinterDevice::PrinterDevice(BackendList backends) : backends_(std::move(backends)) {}

void PrinterDevice::EnsureList() {
    if (!listed_) {
        Refresh();
    }
}

int PrinterDevice::Gather(const std::vector<std::vector<PrinterEntry>> &lists) {
    std::vector<Slot> slots;
    int default_index = -1;
    // What was read of the printers, by name, and the names taken: a server
    // of many queues costs each request a pass over them, not their square.
    std::unordered_map<std::string_view, Slot *> read;
    for (Slot &old : slots_)
        if (old.caps_read)
            read.emplace(old.entry.name, &old);
    std::unordered_set<std::string> taken;
    for (size_t b = 0; b < backends_.size(); ++b) {
        PrinterBackend *backend = backends_[b].get();
        for (const PrinterEntry &entry : lists[b]) {
            // The first backend to offer a name owns it.
            if (entry.name.empty() || !taken.insert(entry.name).second) {
                continue;
            }
            if (entry.is_default && default_index < 0) {
                default_index = static_cast<int>(slots.size());
            }
            Slot slot{entry, backend, backend->Kind(), std::nullopt, false};
            // A printer the print system has not reconfigured since it was
            // read keeps what it offers.
            if (auto it = read.find(slot.entry.name); it != read.end()) {
                Slot &old = *it->second;
                if (old.backend == slot.backend && !slot.entry.revision.empty() &&
                    old.entry.revision == slot.entry.revision) {
                    slot.caps = std::move(old.caps);
                    slot.caps_read = true;
                }
            }
            slots.push_back(std::move(slot));
        }
    }
    slots_ = std::move(slots);
    names_.clear();
    for (auto &s : slots_) {
        names_.push_back(s.entry.name);
    }
    return default_index;
}

void PrinterDevice::Refresh(std::string_view for_printer) {
    std::string selected = current_ >= 0 ? slots_[current_].entry.name : std::string();
    std::vector<std::vector<PrinterEntry>> lists;
    std::vector<bool> partial;
    for (auto &backend : backends_) {
        bool complete = true;
        lists.push_back(for_printer.empty() ? backend->ListPrinters()
                                            : backend->ListPrintersQuickly(&complete));
        partial.push_back(!complete);
    }
    int default_index = Gather(lists);
    if (std::find(partial.begin(), partial.end(), true) != partial.end()) {
        // A backend slow to answer gave its last list. That is enough when
        // the printer asked for belongs to a backend that answered (the
        // built-in PDF printer, with no queue of its name known); a printer
        // of the slow backend, or a name not found (the default prints
        // then), needs the whole list.
        const int index = FindPrinter(for_printer);
        const auto owner = std::find_if(backends_.begin(), backends_.end(), [&](auto &b) {
            return index >= 0 && b.get() == slots_[index].backend;
        });
        if (owner == backends_.end() || partial[owner - backends_.begin()]) {
            for (size_t i = 0; i < backends_.size(); ++i)
                if (partial[i])
                    lists[i] = backends_[i]->ListPrinters();
            default_index = Gather(lists);
        }
    }
    listed_ = true;

    int keep = -1;
    for (size_t i = 0; i < slots_.size() && !selected.empty(); ++i) {
        if (slots_[i].entry.name == selected) {
            keep = static_cast<int>(i);
        }
    }
    if (keep >= 0) {
        current_ = keep;  // the device mode stays as the user left it
        return;
    }
    current_ = -1;
    if (!slots_.empty()) {
        Select(default_index >= 0 ? default_index : 0);
    }
}

const std::vector<std::string> &PrinterDevice::Printers() {
    EnsureList();
    return names_;
}

PrinterDevice::Slot *PrinterDevice::Current() {
    EnsureList();
    return current_ >= 0 ? &slots_[current_] : nullptr;
}

// Null means either that no printer is selected or that the backend could not describe it. The
// pointer leads into the slot, so it must not be kept across a refresh, which replaces the slots.
const PrinterCaps *PrinterDevice::CurrentCaps() {
    Slot *slot = Current();
    if (!slot) {
        return nullptr;
    }
    // The separate flag also remembers an empty answer, so a printer that cannot be described is
    // not asked about again on each call, only after the next refresh.
    if (!slot->caps_read) {
        slot->caps = slot->backend->Describe(slot->entry.name);
        slot->caps_read = true;
    }
    return slot->caps ? &*slot->caps : nullptr;
}

// Makes a printer current and discards the previous mode in favour of the new printer's defaults.
// The index is not checked here; callers pass one that is valid in slots_.
void PrinterDevice::Select(int index) {
    current_ = index;
    mode_ = DeviceMode{};
    mode_changed_ = true;
    if (const PrinterCaps *caps = CurrentCaps()) {
        mode_.paper_size = caps->default_paper;
        mode_.default_source = caps->default_source;
        // The field bits tell which members of the mode are set. A default paper or source code of
        // 0 leaves its bit clear.
        mode_.fields = field::kOrientation | field::kCopies;
        if (caps->default_paper != 0) {
            mode_.fields |= field::kPaperSize;
        }
        if (caps->default_source != 0) {
            mode_.fields |= field::kDefaultSource;
        }
    }
}

std::string PrinterDevice::DeviceName() {
    Slot *slot = Current();
    return slot ? slot->entry.name : std::string();
}

std::string PrinterDevice::Port() {
    Slot *slot = Current();
    return slot ? slot->entry.port : std::string();
}

std::string PrinterDevice::DisplayName() {
    Slot *slot = Current();
    return slot ? JoinNameAndPort(slot->entry.name, slot->entry.port) : std::string();
}

// Gives -1 when no printer is selected.
int PrinterDevice::PrinterIndex() {
    EnsureList();
    return current_;
}

bool PrinterDevice::PrepareForQueries() {
    return CurrentCaps() != nullptr;
}

namespace {

// The index of the first name equal to `wanted`, letter case included, else
// of the first equal ignoring letter case; -1 when none is.
template <class Names>
int FirstEqual(size_t count, Names name_of, std::string_view wanted) {
    // A loose match is only remembered while the search for an exact one goes on. With "office"
    // and "Office" listed, looking for "Office" gives index 1, although index 0 already matched
    // loosely.
    int folded = -1;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view name = name_of(i);
        if (name == wanted)
            return static_cast<int>(i);
        if (folded < 0 && EqualsIgnoringAsciiCase(name, wanted))
            folded = static_cast<int>(i);
    }
    return folded;
}

}  // namespace

// Works on the list as it stands and does not load it, so callers run EnsureList first.
int PrinterDevice::FindPrinter(std::string_view name) const {
    if (name.empty())
        return -1;
    // One rule wherever a stored name meets the printer list: the joined
    // "name on port" as the page setup stored it, then the queue name alone
    // (the whole text, or what stands before " on " when the port changed
    // since it was stored), letter case ignored as the print system does.
    std::vector<std::string> joined;
    joined.reserve(slots_.size());
    for (const Slot &s : slots_)
        joined.push_back(JoinNameAndPort(s.entry.name, s.entry.port));
    // The views handed out here point into joined, which therefore has to live until the search is
    // over.
    int index = FirstEqual(
        joined.size(), [&](size_t i) -> std::string_view { return joined[i]; }, name);
    auto queue_named = [&](std::string_view queue) {
        return FirstEqual(
            slots_.size(), [&](size_t i) -> std::string_view { return slots_[i].entry.name; },
            queue);
    };
    if (index < 0)
        index = queue_named(name);
    // Reached only when the whole text matched nothing. A stored "Office on lp0" still finds the
    // queue "Office" after its port became "lp1", because only "Office" is compared here.
    if (const size_t on = name.find(" on "); index < 0 && on != std::string_view::npos)
        index = queue_named(name.substr(0, on));
    return index;
}

bool PrinterDevice::SelectPrinter(std::string_view name) {
    EnsureList();
    int index = FindPrinter(name);
    if (index < 0) {
        return false;
    }
    // Choosing the printer that is already current keeps its mode; going through Select would
    // throw away the paper, source and copies set so far.
    if (index != current_) {
        Select(index);
    }
    return true;
}

namespace {

// The names an entry answers to: the page setup's, the print system's own
// keyword (PWG: "tray-2", "iso_a5_148x210mm") and its localized label
// ("Tray 2").
std::vector<std::string_view> NamesOf(const Paper &p) {
    return {p.name, p.media, p.label};
}
std::vector<std::string_view> NamesOf(const PaperSource &s) {
    return {s.name, s.keyword, s.label};
}

// The entry a stored name selects: the one with exactly that name (letter
// case ignored), else the one whose keyword matches it folded, else the
// first with a name containing it. "B5" must not pick ISO B5 or JIS B5 by
// the order of the list, nor "A" pick A5 over a paper "A".
template <class Entry>
const Entry *FindByName(const std::vector<Entry> &entries, std::string_view name) {
    for (const Entry &e : entries)
        for (std::string_view n : NamesOf(e))
            if (!n.empty() && EqualsIgnoringAsciiCase(n, name))
                return &e;
    const std::string folded = Folded(name);
    for (const Entry &e : entries)
        if (const std::string_view keyword = NamesOf(e)[1];
            !keyword.empty() && !folded.empty() && Folded(keyword) == folded)
            return &e;
    // Contained: in the page setup's names first, then in the print
    // system's ("ISO" is in every "iso_..." keyword).
    for (size_t kind = 0; kind < 3; ++kind)
        for (const Entry &e : entries)
            if (const std::string_view n = NamesOf(e)[kind]; !n.empty() || kind == 0)
                if (ContainsIgnoringCase(n, name))
                    return &e;
    return nullptr;
}

}  // namespace

bool PrinterDevice::SelectPrinterAt(int index) {
    EnsureList();
    if (index < 0 || index >= static_cast<int>(slots_.size())) {
        return false;
    }
    if (index != current_) {
        Select(index);
    }
    return true;
}

// Stores the printer by name rather than by index, so the state can still be restored after the
// list was read again in another order.
PrinterDevice::State PrinterDevice::SaveState() {
    EnsureList();
    State state;
    state.printer = DeviceName();
    state.mode = mode_;
    state.mode_changed = mode_changed_;
    return state;
}

void PrinterDevice::RestoreState(const State &state) {
    EnsureList();
    for (size_t i = 0; i < slots_.size() && !state.printer.empty(); ++i) {
        if (slots_[i].entry.name == state.printer) {
            // Set directly rather than through Select, which would replace the mode with the
            // printer's defaults. When the saved printer is no longer listed, selection and mode
            // both stay as they are.
            current_ = static_cast<int>(i);
            mode_ = state.mode;
            mode_changed_ = state.mode_changed;
            return;
        }
    }
}

bool PrinterDevice::SelectPaper(std::string_view name) {
    const PrinterCaps *caps = CurrentCaps();
    const Paper *paper = caps ? FindByName(caps->papers, name) : nullptr;
    if (!paper)
        return false;
    mode_.paper_size = paper->code;
    mode_.fields |= field::kPaperSize;
    return true;
}

bool PrinterDevice::SelectSource(std::string_view name) {
    const PrinterCaps *caps = CurrentCaps();
    const PaperSource *source = caps ? FindByName(caps->sources, name) : nullptr;
    if (!source)
        return false;
    mode_.default_source = source->code;
    mode_.fields |= field::kDefaultSource;
    return true;
}

std::string PrinterDevice::PaperName() {
    const PrinterCaps *caps = CurrentCaps();
    if (!caps)
        return {};
    for (const Paper &p : caps->papers)
        if (p.code == mode_.paper_size)
            return p.name;
    return {};
}

std::string PrinterDevice::SourceName() {
    const PrinterCaps *caps = CurrentCaps();
    if (!caps)
        return {};
    for (const PaperSource &s : caps->sources)
        if (s.code == mode_.default_source)
            return s.name;
    return {};
}

// Paper and copies are left alone. Without capabilities, or with a default source code of 0, the
// source bit is cleared so that the mode does not claim a source.
void PrinterDevice::ResetSourceAndOrientation() {
    const PrinterCaps *caps = CurrentCaps();
    mode_.orientation = kPortrait;
    mode_.default_source = caps ? caps->default_source : 0;
    if (mode_.default_source != 0)
        mode_.fields |= field::kDefaultSource;
    else
        mode_.fields &= ~field::kDefaultSource;
    mode_changed_ = true;
}

DeviceMode *PrinterDevice::Mode() {
    return Current() ? &mode_ : nullptr;
}

int PrinterDevice::MaxCopies() {
    const PrinterCaps *caps = CurrentCaps();
    return caps ? caps->max_copies : 0;
}

void PrinterDevice::SetCopies(int n) {
    // Without capabilities MaxCopies gives 0, so no number passes and the mode stays unchanged.
    if (Current() && n > 0 && n < MaxCopies()) {
        mode_.copies = n;
        mode_.fields |= field::kCopies;
    }
}

const std::vector<Paper> &PrinterDevice::Papers() {
    if (!CurrentCaps()) {
        return EmptyPapers();
    }
    // The user-defined entry reports the size the device mode holds now, as
    // the page metrics measure the selected paper by its code.
    auto &papers = slots_[current_].caps->papers;
    for (Paper &p : papers) {
        if (p.code == kUserPaper) {
            p.width = mode_.paper_size == kUserPaper ? mode_.paper_width : 0;
            p.length = mode_.paper_size == kUserPaper ? mode_.paper_length : 0;
        }
    }
    return papers;
}

const std::vector<PaperSource> &PrinterDevice::Sources() {
    const PrinterCaps *caps = CurrentCaps();
    return caps ? caps->sources : EmptySources();
}

// Sorts the cached list itself, so the order also decides which paper a partial name finds in
// SelectPaper. Names equal but for letter case keep the backend's order.
void PrinterDevice::SortPapers() {
    if (CurrentCaps()) {
        auto &papers = slots_[current_].caps->papers;
        std::stable_sort(papers.begin(), papers.end(), [](const Paper &a, const Paper &b) {
            return LowerAscii(a.name) < LowerAscii(b.name);
        });
    }
}

void PrinterDevice::SortSources() {
    if (CurrentCaps()) {
        auto &sources = slots_[current_].caps->sources;
        std::stable_sort(sources.begin(), sources.end(),
                         [](const PaperSource &a, const PaperSource &b) {
                             return LowerAscii(a.name) < LowerAscii(b.name);
                         });
    }
}

std::optional<CustomPaperLimits> PrinterDevice::CustomLimits() {
    const PrinterCaps *caps = CurrentCaps();
    if (!caps || !caps->custom.allowed) {
        return std::nullopt;
    }
    return caps->custom;
}

Resolution PrinterDevice::GetResolution() {
    const PrinterCaps *caps = CurrentCaps();
    return caps ? caps->resolution : Resolution{};
}

Margins PrinterDevice::PaperMargins() {
    const PrinterCaps *caps = CurrentCaps();
    if (!caps) {
        return {};
    }
    Margins margins;
    if (mode_.paper_size == kUserPaper) {
        margins = caps->custom.margins;
    } else {
        for (const Paper &paper : caps->papers) {
            if (paper.code == mode_.paper_size) {
                margins = paper.margins;
                break;
            }
        }
    }
    if (mode_.orientation == kLandscape) {
        // Landscape turns the page a quarter counter-clockwise: the portrait
        // bottom edge becomes the left one and the portrait left edge the top.
        return {margins.bottom, margins.left, margins.top, margins.right};
    }
    return margins;
}

PrintableOffset PrinterDevice::Offset() {
    const PrinterCaps *caps = CurrentCaps();
    if (!caps) {
        return {};
    }
    const Margins margins = PaperMargins();
    const Resolution res = caps->resolution;
    return {ToPixels(margins.left, res.x), ToPixels(margins.top, res.y)};
}

std::string PrinterDevice::BackendKind() {
    const Slot *slot = Current();
    return slot ? slot->backend_kind : std::string();
}

void PrinterDevice::SetPaperSize(int code, int width, int length) {
    const PrinterCaps *caps = CurrentCaps();
    if (caps && width != 0 && length != 0) {
        if (TakesUserPaper(caps->custom, width, length)) {
            mode_.paper_size = kUserPaper;
            mode_.paper_width = width;
            mode_.paper_length = length;
            mode_.fields |= field::kPaperSize | field::kPaperWidth | field::kPaperLength;
        }
    } else if (caps) {
        for (const Paper &paper : caps->papers) {
            if (paper.code == code) {
                mode_.paper_size = code;
                mode_.fields |= field::kPaperSize;
                break;
            }
        }
    }
    mode_changed_ = true;
}

// Asks about any printer by name without changing the selection.
PrinterStatus PrinterDevice::QueryStatus(std::string_view name) {
    EnsureList();
    int index = FindPrinter(name);
    if (index < 0) {
        // A backend may still know a printer that appeared since the list was read.
        for (auto &backend : backends_) {
            PrinterStatus status = backend->QueryStatus(std::string(name));
            if (status.opened) {
                return status;
            }
        }
        return PrinterStatus{false, false, 0, "unknown printer"};
    }
    // Passes the name as listed, since the caller's text may differ in letter case or carry a port
    // the backend does not expect.
    return slots_[index].backend->QueryStatus(slots_[index].entry.name);
}

JobResult PrinterDevice::Submit(const std::string &title, const std::string &pdf_path, int copies,
                                std::optional<PageRange> range, bool disposable) {
    Slot *slot = Current();
    if (!slot) {
        return JobResult{false, "当前系统没有安装打印机！", {}};
    }
    PrintJob job;
    job.printer = slot->entry.name;
    job.title = title;
    job.pdf_path = pdf_path;
    job.copies = copies < 1 ? 1 : copies;
    job.range = range;
    job.disposable = disposable;
    job.orientation = mode_.orientation == kLandscape ? kLandscape : kPortrait;
    if (const PrinterCaps *caps = CurrentCaps()) {
        job.server_converts = caps->server_converts;
        if (mode_.paper_size == kUserPaper && !caps->papers.empty() &&
            !TakesUserPaper(caps->custom, mode_.paper_width, mode_.paper_length)) {
            // The printer would refuse the job (and the server cancel it):
            // nothing would print.
            return JobResult{false,
                             "当前打印机:[" + slot->entry.name + "]不支持纸张:[自定义 " +
                                 Millimetres(mode_.paper_width) + " x " +
                                 Millimetres(mode_.paper_length) + " 毫米]！",
                             {}};
        }
        if (mode_.paper_size == kUserPaper) {
            job.paper.name = "Custom";
            job.paper.code = kUserPaper;
            job.paper.width = mode_.paper_width;
            job.paper.length = mode_.paper_length;
            job.paper.margins = caps->custom.margins;
        } else {
            for (const Paper &paper : caps->papers) {
                if (paper.code == mode_.paper_size) {
                    job.paper = paper;
                    break;
                }
            }
        }
        for (const PaperSource &source : caps->sources) {
            if (source.code == mode_.default_source) {
                job.source = source;
                break;
            }
        }
    }
    return slot->backend->Submit(job);
}

JobResult PrinterDevice::SubmitPdfFile(const std::string &title, const std::string &pdf_path,
                                       int copies, std::optional<PageRange> range) {
    return Submit(title, pdf_path, copies, range, false);
}

// The file may have been moved away or may still be there afterwards, so the caller can rely on
// neither.
JobResult PrinterDevice::TakePdfFile(const std::string &title, const std::string &pdf_path,
                                     int copies, std::optional<PageRange> range) {
    return Submit(title, pdf_path, copies, range, true);
}

JobResult PrinterDevice::SubmitPdf(const std::string &title, const std::vector<uint8_t> &pdf,
                                   int copies, std::optional<PageRange> range) {
    // Backends read a file (CUPS streams it, the PDF printer may cut it), so
    // the bytes go into a private temporary file first.
    const char *tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkstemp replaces the X characters in place, so path holds
    // the real file name from then on.
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qrp-job-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
        return JobResult{false, "无法创建打印临时文件！", {}};
    }
    size_t done = 0;
    while (done < pdf.size()) {
        // A write may accept only part of the data. If 4096 of 10000 bytes were taken, the next
        // round starts at offset 4096 with 5904 left.
        ssize_t n = write(fd, pdf.data() + done, pdf.size() - done);
        if (n <= 0) {
            close(fd);
            unlink(path.c_str());
            return JobResult{false, "无法写入打印临时文件！", {}};
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    JobResult result = Submit(title, path, copies, range, true);
    // Needed when the backend only read the file or failed. If it moved the file, the old name is
    // gone and the printed document under its new name is not touched.
    unlink(path.c_str());
    return result;
}

std::vector<PrinterDescription> PrinterDevice::DescribePrinters() {
    EnsureList();
    std::vector<PrinterDescription> list;
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot &slot = slots_[i];
        // Fills the same cache as CurrentCaps, but for a printer that need not be current, so
        // listing them all changes neither selection nor mode.
        if (!slot.caps_read) {
            slot.caps = slot.backend->Describe(slot.entry.name);
            slot.caps_read = true;
        }
        PrinterDescription d;
        d.entry = slot.entry;
        d.display_name = JoinNameAndPort(slot.entry.name, slot.entry.port);
        d.backend = slot.backend_kind;
        d.current = static_cast<int>(i) == current_;
        d.caps = slot.caps;
        // Unlike the capabilities, the status is not cached and is asked for on each call.
        d.status = slot.backend->QueryStatus(slot.entry.name);
        list.push_back(std::move(d));
    }
    return list;
}

}  // namespace qrp::device
