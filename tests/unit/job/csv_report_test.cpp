// CSV files as users have them, printed: the encodings a spreadsheet saves
// give the same report.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "device/printer_device.h"
#include "job_test_support.h"
#include "quorreportprint.h"

namespace qrp::testing {
namespace {

// Prints the same records from three encodings of one CSV file and compares the text taken from
// the PDFs. The fixed texts are checked as well, because three equally garbled reports would also
// match each other.
TEST(CsvReport, Gb18030AndUtf8WithOrWithoutByteOrderMarkPrintTheSameText) {
    std::string first_text;
    for (const char *file : {"encoding-utf8.csv", "encoding-bom.csv", "encoding-gb18030.csv"}) {
        // A new folder for each file, so that at(0) below finds the PDF of this pass; at throws
        // when nothing was printed.
        ScratchFiles files;
        UsePdfPrinter(files.pdf_dir);
        char *msg = nullptr;
        const std::string path = std::string(QRP_FIXTURES) + "/dataset/" + file;
        QrpDataSet *data = qrp_dataset_open_csv(path.c_str(), &msg);
        ASSERT_NE(data, nullptr) << file << ": " << msg;
        ASSERT_TRUE(PrintReport(files.templ.c_str(), files.config.c_str(), files.settings.c_str(),
                                false, false, 0, data, nullptr, &msg, nullptr))
            << file << ": " << msg;
        const std::string text = PdfText(files.PdfFiles().at(0));
        EXPECT_NE(text.find("甲001"), std::string::npos) << file << ":\n" << text;
        EXPECT_NE(text.find("1,234.50"), std::string::npos) << file << ":\n" << text;
        EXPECT_NE(text.find("-753.00"), std::string::npos) << file << ": the total\n" << text;
        // The first file sets the reference, so its own comparison holds trivially and the two
        // later ones do the work.
        if (first_text.empty())
            first_text = text;
        EXPECT_EQ(text, first_text) << file;
        qrp_dataset_free(data);
        free(msg);
        // Undoes UsePdfPrinter before the next pass sets up its own folder.
        device::PrinterDevice::ResetForTesting({});
    }
}

}  // namespace
}  // namespace qrp::testing
