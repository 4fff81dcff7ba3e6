// How a job reaches the printer device and the print settings: the page
// setup before printing, both steps of applying the settings, and the
// printer status check.
#pragma once

#include <string>

namespace qrp::device {
class PrinterDevice;
}

namespace qrp::job {

class TRvReport;

enum class SetupAnswer { Confirmed, Cancelled, Failed };

// The page setup shown before printing, on the general tab; the dialog may
// change and save the job's record. Where no window can open the stored
// settings stand as confirmed (with no printer at all: the dialog's "no
// printer" answer).
SetupAnswer ShowPageSetupBeforePrinting(TRvReport &job);

void ApplyPrintConfigDeviceStep(TRvReport &job);
void ApplyPrintConfigOutputStep(TRvReport &job);

device::PrinterDevice &CurrentDevice();
std::string CurrentPrinterName();
bool CheckPrinterStatus(const std::string &name, std::string &msg);
// The job's stored printer is found on its printer device (see
// settings::StoredPrinterFound).
bool StoredPrinterFound(TRvReport &job);
bool PrinterInstalled();
// Reads the printer list anew (first step of every request), for the
// printer the request prints on when it is known.
void RefreshPrinterList(const std::string &for_printer = {});

}  // namespace qrp::job
