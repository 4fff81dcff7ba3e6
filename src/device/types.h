// Plain values of the printer device: papers, sources, the device mode and
// the status of a printer. Codes follow the Windows conventions the stored
// print settings and the layout builders were written for.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace qrp::device {

// Orientation values of the device mode.
inline constexpr int kPortrait = 1;
inline constexpr int kLandscape = 2;

// Paper size codes of the standard papers; kUserPaper is a user-defined size.
// Papers of a printer that have no Windows code get codes above 256.
inline constexpr int kPaperLetter = 1;
inline constexpr int kPaperLegal = 5;
inline constexpr int kPaperA3 = 8;
inline constexpr int kPaperA4 = 9;
inline constexpr int kPaperA5 = 11;
inline constexpr int kPaperB5 = 13;  // JIS B5, 182 x 257 mm
inline constexpr int kUserPaper = 256;

// Paper source codes.
inline constexpr int kSourceUpper = 1;
inline constexpr int kSourceLower = 2;
inline constexpr int kSourceManual = 4;
inline constexpr int kSourceAuto = 7;
inline constexpr int kSourceUser = 256;  // printer-specific trays count up from here

// Field mask bits of the device mode.
namespace field {
inline constexpr uint32_t kOrientation = 0x00000001;
inline constexpr uint32_t kPaperSize = 0x00000002;
inline constexpr uint32_t kPaperLength = 0x00000004;
inline constexpr uint32_t kPaperWidth = 0x00000008;
inline constexpr uint32_t kCopies = 0x00000100;
inline constexpr uint32_t kDefaultSource = 0x00000200;
}  // namespace field

// Status word bits (those of the Windows spooler's level-2 printer information).
namespace status {
inline constexpr uint32_t kPaused = 0x00000001;
inline constexpr uint32_t kError = 0x00000002;
inline constexpr uint32_t kPaperJam = 0x00000008;
inline constexpr uint32_t kPaperOut = 0x00000010;
inline constexpr uint32_t kOffline = 0x00000080;
inline constexpr uint32_t kOutputBinFull = 0x00000800;
inline constexpr uint32_t kNotAvailable = 0x00001000;
inline constexpr uint32_t kTonerLow = 0x00020000;
inline constexpr uint32_t kNoToner = 0x00040000;
inline constexpr uint32_t kDoorOpen = 0x00400000;
}  // namespace status

// Lengths are tenths of a millimetre; sizes are portrait (width <= length for
// the standard papers). Margins are the unprintable border of the paper.
struct Margins {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct Paper {
    std::string name;  // as a user recognises it ("A4", "Letter")
    int code = 0;
    int width = 0;
    int length = 0;
    Margins margins;
    std::string media;  // the print system's own name of the size (PWG, "iso_a5_148x210mm")
    std::string label;  // the print system's localized name ("A5"), when it has one
};

struct PaperSource {
    std::string name;
    int code = 0;
    std::string keyword;  // the print system's own name (PWG, "tray-2")
    std::string label;    // the print system's localized name ("Tray 2"), when it has one
};

// User-defined paper a printer accepts; sizes in tenths of a millimetre.
struct CustomPaperLimits {
    bool allowed = false;
    int min_width = 0, min_length = 0, max_width = 0, max_length = 0;
    Margins margins;
};

struct Resolution {
    int x = 0, y = 0;  // dots per inch
};

// Distance of the printable area from the paper's top-left corner, device pixels.
struct PrintableOffset {
    int x = 0, y = 0;
};

// What a printer can do, read when it is first queried.
struct PrinterCaps {
    std::vector<Paper> papers;
    std::vector<PaperSource> sources;
    int default_paper = 0;   // code; 0 when the printer names none
    int default_source = 0;  // code; 0 when none
    Resolution resolution{600, 600};
    CustomPaperLimits custom;
    int max_copies = 9999;
    // The print server converts documents for this printer (a driver or a
    // driverless description) and so honours the job's orientation by
    // turning the pages; false for raw queues, whose documents reach the
    // printer as they were laid out.
    bool server_converts = true;
};

// One printer as its backend lists it.
struct PrinterEntry {
    std::string name;
    std::string port;  // device URI, host or empty
    bool is_default = false;
    // Changes whenever the print system reconfigures the printer; empty
    // when the backend cannot tell. Equal revisions keep what was read of
    // the printer.
    std::string revision;
};

// The device mode of the selected printer, written in place by the settings code.
struct DeviceMode {
    uint32_t fields = 0;
    int orientation = kPortrait;
    int paper_size = 0;
    int paper_length = 0;  // tenths of a millimetre, user-defined paper
    int paper_width = 0;
    int default_source = 0;
    int copies = 1;
    int panning_width = 0;  // reserved; printers leave it 0
};

// The answer of a status query, in the steps the status check words its
// messages by: the printer could be opened, its information read, and the
// status word is 0 when it is ready.
struct PrinterStatus {
    bool opened = false;
    bool queried = false;
    uint32_t status_word = 0;
    std::string detail;  // the print system's own words, for diagnostics
};

// Pages of a document, counted from 1, both ends included.
struct PageRange {
    int first = 1;
    int last = std::numeric_limits<int>::max();
};

// A print job as a backend receives it: the device has resolved paper,
// orientation and source from its device mode.
struct PrintJob {
    std::string printer;
    std::string title;
    std::string pdf_path;  // the document, a PDF file
    int copies = 1;        // jobs to submit, one copy each
    std::optional<PageRange> range;
    // The document is the caller's private temporary file: a backend that
    // files documents away may move it into place instead of copying it.
    bool disposable = false;
    Paper paper;  // code kUserPaper: width and length hold the user size
    int orientation = kPortrait;
    // The print server converts the document for the printer (see
    // PrinterCaps): it is told the orientation and the source in the form
    // it maps onto the printer; a raw queue passes the document and plain
    // attributes on as they are.
    bool server_converts = true;
    std::optional<PaperSource> source;
};

// The outcome of submitting: ok, or an error text for the user.
struct JobResult {
    bool ok = false;
    std::string error;
    std::vector<std::string> outputs;  // files written (PDF printer) or job ids (CUPS)
};

}  // namespace qrp::device
