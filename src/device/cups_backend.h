// Printers of a CUPS server, local or remote through CUPS_SERVER.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/backend.h"

namespace qrp::device {

class CupsLibrary;
}  // namespace qrp::device

typedef struct cups_dest_s cups_dest_t;

namespace qrp::device {

// libcups is loaded on the first call that needs it; without it the backend
// lists no printers and says why once, through the diagnostics log.
//
// Every exchange with the print server is bounded (QRP_CUPS_TIMEOUT
// seconds, 3 by default): a server that does not answer in time is taken
// for stalled, and for a while after (QRP_CUPS_QUIET seconds, 10 by
// default) the backend answers at once as if it were down instead of
// waiting on it again. A request that may not need the server's printers
// (ListPrintersQuickly) waits a quarter of a second at most. The printer
// list is kept and read anew only when the server's notifications (a pulled
// subscription) or, where it takes none, one small request show that a
// queue came, went or changed.
class CupsBackend : public PrinterBackend {
  public:
    // soname: the library to load ("libcups.so.2").
    explicit CupsBackend(std::string soname = "libcups.so.2");
    // Cancels its subscription on a server that answers.
    ~CupsBackend() override;

    std::string Kind() const override { return "cups"; }
    std::vector<PrinterEntry> ListPrinters() override;
    // Waits a fraction of a second (CupsQuickBound); a server that has not
    // answered by then is not taken for stalled.
    std::vector<PrinterEntry> ListPrintersQuickly(bool *complete) override;
    std::optional<PrinterCaps> Describe(const std::string &printer) override;
    PrinterStatus QueryStatus(const std::string &printer) override;
    JobResult Submit(const PrintJob &job) override;

  private:
    class Connection;
    const CupsLibrary *Library();
    // The server was found stalled a short while ago: do not wait on it.
    bool Quiet() const;
    // Remembers a connection that timed out.
    void Note(const Connection &connection);
    std::optional<PrinterCaps> DescribeDest(Connection &http, cups_dest_t *dest, int depth);
    std::optional<PrinterCaps> DescribeDevice(cups_dest_t *dest, const std::string &uri);
    PrinterStatus StatusOf(Connection &http, const std::string &printer, int depth);
    // The printer at an ipp(s) device URI answers; else why not.
    bool DeviceAnswers(const std::string &uri, std::string *why);
    // What the job became a moment after it was submitted: empty while it
    // waits or prints, else why the printer refused it.
    std::string WatchJob(Connection &http, int job_id);

    std::string soname_;
    std::once_flag loaded_;
    std::unique_ptr<CupsLibrary> library_;
    std::string error_;
    std::atomic<int64_t> quiet_until_{0};  // steady clock, milliseconds

    // Asks the server for the events of the subscription since the last
    // ones seen: 0 none, 1 some, -1 the subscription is gone.
    int PollEvents(Connection &http);
    // Subscribes to the server's events of queues added, removed or changed.
    void Subscribe(Connection &http);
    std::string DefaultOnServer(Connection &http);
    // The list on a connection to the server, list_mutex_ held.
    std::vector<PrinterEntry> ReadList(Connection &http);
    // The server answers a small request within CupsQuickBound.
    static bool AnswersQuickly(const CupsLibrary &cups);

    // The printer list as last read, and what it was read for.
    std::mutex list_mutex_;
    std::string list_key_;  // the server and the client's own defaults
    std::string list_default_;
    std::string list_fingerprint_;
    std::vector<PrinterEntry> list_;
    // The server's notifications of changes to its queues (pulled, leased).
    int subscription_ = 0;
    int last_event_ = 0;
    std::string subscription_server_;
};

// The bounds of the print server exchanges, from the environment: each
// exchange (QRP_CUPS_TIMEOUT), the quiet time after a stall (QRP_CUPS_QUIET)
// and how long a job is watched for an immediate refusal (QRP_CUPS_JOB_WATCH),
// all in seconds.
double CupsRequestBound();
double CupsQuietTime();
double CupsJobWatchTime();
// How long a request that may not need the server's printers waits for
// their list: a quarter of a second, at most the bound.
double CupsQuickBound();

// The status word of a CUPS printer's state, state reasons and accepting flag.
uint32_t CupsStatusWord(int printer_state, const std::vector<std::string> &reasons, bool accepting);

// Windows paper code of a PWG media name ("iso_a4_210x297mm" gives 9); 0 when
// it is not a standard paper.
int PaperCodeForMedia(const std::string &pwg_name);

// Windows source code of an IPP media-source keyword ("manual" gives 4).
int SourceCodeForKeyword(const std::string &keyword, int tray_index);

// The label the page setup shows for a PWG media-source keyword ("tray-2"
// gives "纸盒2"); empty for a keyword of no known kind.
std::string SourceLabel(const std::string &keyword);

// Papers, sources and limits every one of the printers takes: what a job
// sent to a class of them can use whichever member prints it.
PrinterCaps CommonCaps(const std::vector<PrinterCaps> &members);

}  // namespace qrp::device
