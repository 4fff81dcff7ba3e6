// The process-wide printer device: the printer list of every backend, the
// selected printer and its device mode. Everything runs on the host's calling
// thread; the device is not locked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/backend.h"
#include "device/types.h"

namespace qrp::device {

// A printer with what a listing shows of it (the command line's printer list).
struct PrinterDescription {
    PrinterEntry entry;
    std::string display_name;  // "%s on %s" with the port, else the name
    std::string backend;
    bool current = false;
    std::optional<PrinterCaps> caps;
    PrinterStatus status;
};

class PrinterDevice {
  public:
    // The one device of the process, with the backends QRP_PRINTERS names.
    static PrinterDevice &Instance();

    // Test support: the process-wide device forgets its printers and
    // selection and takes these backends, or those of the environment again.
    static void ResetForTesting(BackendList backends);
    static void ResetFromEnvironment();

    explicit PrinterDevice(BackendList backends);
    // A device of its own with the backends QRP_PRINTERS names, as the
    // process-wide one starts: for a caller that must not share its state.
    static std::unique_ptr<PrinterDevice> FromEnvironment();
    PrinterDevice(const PrinterDevice &) = delete;
    PrinterDevice &operator=(const PrinterDevice &) = delete;

    // Printer list, read from the backends on first use; Refresh reads it
    // (and what each printer offers) anew and keeps the selection and its
    // device mode when that printer is still there. Requests refresh first,
    // so a queue added or removed while the host runs is seen. A request
    // that names its printer refreshes for it: when that printer belongs to
    // a backend that answers at once (the built-in PDF printer), a print
    // server slow to answer is not waited for and its last list stands.
    const std::vector<std::string> &Printers();
    void Refresh(std::string_view for_printer = {});

    // The selected printer: its name (empty when there is none), its port and
    // the name the page setup shows ("%s on %s" when there is a port).
    std::string DeviceName();
    std::string Port();
    std::string DisplayName();
    int PrinterIndex();

    // Reads the selected printer's papers and sources when not yet read;
    // false when there is no printer or it cannot be described.
    bool PrepareForQueries();

    // Selects the printer whose "name on port" equals the name, else the one
    // whose queue name equals it or, for a name with " on ", the part before
    // it (a stored printer whose port changed); letter case ignored, an exact
    // match first. No match: false and the selection stays. Selecting
    // another printer starts from its defaults.
    bool SelectPrinter(std::string_view name);

    // The paper (source) of the selected printer named exactly so, letter
    // case ignored, else the first whose name contains the text, goes into
    // the device mode; no match changes nothing. A paper or source answers
    // to the page setup's name, the print system's keyword ("tray-2",
    // "iso_a5_148x210mm") and its localized label ("Tray 2").
    bool SelectPaper(std::string_view name);
    bool SelectSource(std::string_view name);

    // The names of the paper and source the device mode holds (empty when
    // the printer has none of that code).
    std::string PaperName();
    std::string SourceName();

    // Portrait and the printer's own default source again, as a printer
    // starts when it is selected.
    void ResetSourceAndOrientation();

    // Selects the printer at that place of the list (a chooser's pick);
    // false when there is none.
    bool SelectPrinterAt(int index);

    // The selected printer and its device mode, as a dialog found them, so
    // that cancelling it can put them back.
    struct State {
        std::string printer;
        DeviceMode mode;
        bool mode_changed = false;
    };
    State SaveState();
    // Selects that printer again (when it is still listed) with that device
    // mode; a printer that has gone leaves the selection as it is.
    void RestoreState(const State &state);

    // The device mode of the selected printer, writable in place; nullptr when
    // there is no printer.
    DeviceMode *Mode();
    bool ModeChanged() const { return mode_changed_; }
    void SetModeChanged(bool changed = true) { mode_changed_ = changed; }

    // The copy count of the device mode: taken when 0 < n < the maximum.
    void SetCopies(int n);
    int MaxCopies();

    // Paper and source lists of the selected printer (empty without one).
    // The page setup sorts them by name for display; later look-ups by name
    // then see the sorted order.
    const std::vector<Paper> &Papers();
    const std::vector<PaperSource> &Sources();
    void SortPapers();
    void SortSources();
    std::optional<CustomPaperLimits> CustomLimits();

    // Printable offsets of the current paper and orientation, and resolution.
    PrintableOffset Offset();
    // The unprintable border of the current paper on each side of the page
    // as it prints (orientation applied); all 0 when the printer tells none.
    Margins PaperMargins();
    // The kind of backend of the selected printer ("cups", "pdf",
    // "scripted"); empty without a printer.
    std::string BackendKind();
    Resolution GetResolution();

    // Width and length both nonzero and within the printer's limits: a
    // user-defined paper of that size; either 0: the paper of that code when
    // the printer has it. The device mode is marked changed in every case.
    void SetPaperSize(int code, int width, int length);

    // The status of a printer by name, found as SelectPrinter finds it; a
    // name no backend knows cannot be opened.
    PrinterStatus QueryStatus(std::string_view name);

    // Prints a PDF on the selected printer with the paper, orientation and
    // source of the device mode: `copies` jobs of one copy each, optionally
    // only a page range. The PDF printer reports the files it wrote. A
    // user-defined paper the printer does not take fails before anything is
    // submitted, naming printer and paper.
    JobResult SubmitPdf(const std::string &title, const std::vector<uint8_t> &pdf, int copies = 1,
                        std::optional<PageRange> range = std::nullopt);
    JobResult SubmitPdfFile(const std::string &title, const std::string &pdf_path, int copies = 1,
                            std::optional<PageRange> range = std::nullopt);
    // As SubmitPdfFile for a private temporary file the device may take:
    // the PDF printer moves it into place rather than copying it, so the
    // path may be gone afterwards.
    JobResult TakePdfFile(const std::string &title, const std::string &pdf_path, int copies = 1,
                          std::optional<PageRange> range = std::nullopt);

    // Every printer with papers, sources and status.
    std::vector<PrinterDescription> DescribePrinters();

  private:
    struct Slot {
        PrinterEntry entry;
        PrinterBackend *backend = nullptr;
        std::string backend_kind;
        std::optional<PrinterCaps> caps;  // read on demand
        bool caps_read = false;
    };

    void EnsureList();
    // The slots of the backends' lists (in the order of the backends), what
    // was read of each printer kept; the index of the default, else -1.
    int Gather(const std::vector<std::vector<PrinterEntry>> &lists);
    void Select(int index);
    Slot *Current();
    const PrinterCaps *CurrentCaps();
    int FindPrinter(std::string_view name) const;
    JobResult Submit(const std::string &title, const std::string &pdf_path, int copies,
                     std::optional<PageRange> range, bool disposable);

    BackendList backends_;
    bool listed_ = false;
    std::vector<Slot> slots_;
    std::vector<std::string> names_;
    int current_ = -1;
    DeviceMode mode_;
    bool mode_changed_ = false;
};

// The printer takes a user-defined paper of that size (tenths of a millimetre).
bool TakesUserPaper(const CustomPaperLimits &limits, int width, int length);

// Joins a printer name and its port as the page setup shows them.
std::string JoinNameAndPort(const std::string &name, const std::string &port);

}  // namespace qrp::device
