// Saving a report's print settings into the printer settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../xml/temp_dir.h"
#include "settings/printer_settings.h"

namespace {

using qrp::config::TPrintConfig;
using qrp::config::TSortFields;
using qrp::settings::ReadPrinterSettings;
using qrp::settings::SavePrinterSettings;
using qrp::settings::SortSelection;
using qrp::testing::ReadBytes;
using qrp::testing::TempDir;
using qrp::testing::WriteBytes;

// Saving rewrites its file, so the tests copy this fixture into a temporary directory and never
// save to it directly.
const std::string kSettings = QRP_FIXTURES "/settings/printer_gb2312.xml";

// Changes the first occurrence only, which in the fixture is the entry that a save updates. If the
// text is not there the test fails, but the string comes back unchanged so the later comparison
// still runs.
std::string Replace(std::string s, const std::string &from, const std::string &to) {
    size_t p = s.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    if (p != std::string::npos)
        s.replace(p, from.size(), to);
    return s;
}

// The expected file is built by editing the original bytes, so encoding, layout, other entries and
// the duplicate must all survive the save unchanged. The search strings are plain ASCII and can be
// applied to the GB2312 bytes without converting them.
TEST(SavePrinterSettings, Gb2312EditKeepsEverythingElse) {
    TempDir dir;
    std::string path = dir.File("printer.xml");
    const std::string original = ReadBytes(kSettings);
    WriteBytes(path, original);

    TPrintConfig c;
    // Must be set before reading. Otherwise the orientation and offsets would come back as
    // defaults, and saving with the flag on would write those over the stored values.
    c.OrientOffsetsInFile = true;
    ReadPrinterSettings(path, "sales.xml", c);
    c.Paper = "A3";
    c.Scale = 90;
    // The sum is 0.30000000000000004 as a double; at 15 digits it is written as 0.3.
    c.OffSetX = 0.1 + 0.2;  // written with 15 significant digits
    std::string msg = "untouched";
    ASSERT_TRUE(
        SavePrinterSettings(path, "/r/sales.xml", c, SortSelection{"AMOUNT", true, true}, msg));
    EXPECT_EQ(msg, "untouched");

    // The driver name loses the blanks around it, as it was read; the rest are the edits.
    std::string expected = original;
    expected = Replace(expected, "<DriverName> ", "<DriverName>");
    expected = Replace(expected, "/q </DriverName>", "/q</DriverName>");
    expected = Replace(expected, "<Paper>A4</Paper>", "<Paper>A3</Paper>");
    expected = Replace(expected, "<Scale>80</Scale>", "<Scale>90</Scale>");
    expected = Replace(expected, "<OffSetX>-1.25</OffSetX>", "<OffSetX>0.3</OffSetX>");
    // The selection replaces both stored sort items with a single one, written without a closing
    // semicolon.
    expected = Replace(expected, "<SortFields>0CODE;1AMOUNT;</SortFields>",
                       "<SortFields>1AMOUNT</SortFields>");
    EXPECT_EQ(ReadBytes(path), expected);
    // Saving also updates the caller's record, so it matches what the file now holds.
    EXPECT_EQ(c.SortFields, (TSortFields{{"AMOUNT", "1"}}));
}

// A file without a matching entry gets a new Report holding the name and the settings. With the
// flag false, Orient and both offsets are left out altogether, although the record has values for
// them. An empty Bins is still written, as an empty element.
TEST(SavePrinterSettings, NewEntryInFixedOrder) {
    struct Case {
        bool orient_offsets_in_file;
        const char *printer;
    };
    const Case cases[] = {
        {true,
         "    <Printer>\n      <DriverName>打印机</DriverName>\n      <Paper>custom</Paper>\n"
         "      <Bins/>\n      <ScaleType>1</ScaleType>\n      <Scale>75</Scale>\n"
         "      <Orient>1</Orient>\n      <OffSetY>-2.5</OffSetY>\n      <OffSetX>3</OffSetX>\n"
         "      <SortFields>0NAME</SortFields>\n    </Printer>\n"},
        {false,
         "    <Printer>\n      <DriverName>打印机</DriverName>\n      <Paper>custom</Paper>\n"
         "      <Bins/>\n      <ScaleType>1</ScaleType>\n      <Scale>75</Scale>\n"
         "      <SortFields>0NAME</SortFields>\n    </Printer>\n"},
    };
    for (const auto &k : cases) {
        TempDir dir;
        std::string path = dir.File("printer.xml");
        WriteBytes(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PrinterSet/>\n");
        TPrintConfig c;
        c.DriverName = "打印机";
        c.Paper = "custom";
        c.ScaleType = 1;
        c.Scale = 75;
        c.Orient = 1;
        c.OffSetY = -2.5;
        c.OffSetX = 3;
        c.OrientOffsetsInFile = k.orient_offsets_in_file;
        std::string msg;
        // Only the field name is given here; the other members keep their defaults, which produce
        // "0NAME". The directory is dropped from the report path, so the entry is named new.xml.
        ASSERT_TRUE(SavePrinterSettings(path, "dir/new.xml", c, SortSelection{"NAME"}, msg));
        EXPECT_EQ(ReadBytes(path),
                  std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PrinterSet>\n"
                              "  <Report>\n    <Name>new.xml</Name>\n") +
                      k.printer + "  </Report>\n</PrinterSet>\n");
    }
}

// The fixture holds two entries for sales.xml, the first with A4 and the second with B5. Saving
// must change the one that reading would find, so A4 disappears and B5 stays.
TEST(SavePrinterSettings, OnlyTheFirstDuplicateIsUpdated) {
    TempDir dir;
    std::string path = dir.File("printer.xml");
    WriteBytes(path, ReadBytes(kSettings));
    TPrintConfig c;
    c.Paper = "Legal";
    std::string msg;
    ASSERT_TRUE(SavePrinterSettings(path, "sales.xml", c, std::nullopt, msg));
    std::string saved = ReadBytes(path);
    EXPECT_NE(saved.find("<Paper>Legal</Paper>"), std::string::npos);
    EXPECT_NE(saved.find("<Paper>B5</Paper>"), std::string::npos);
    EXPECT_EQ(saved.find("<Paper>A4</Paper>"), std::string::npos);
    // Without OrientOffsetsInFile the stored orientation and offsets stay.
    EXPECT_NE(saved.find("<Orient>1</Orient>"), std::string::npos);
    EXPECT_NE(saved.find("<OffSetX>-1.25</OffSetX>"), std::string::npos);
}

// With no selection, the sort order is cleared in both the file and the record. A resolved
// selection replaces both with its single field. An unresolved one writes an empty element but
// leaves the record's list as it was.
TEST(SavePrinterSettings, SortSelectionDecidesTheSortOrder) {
    struct Case {
        std::optional<SortSelection> sort;
        const char *written;
        TSortFields record;
    };
    const Case cases[] = {
        {std::nullopt, "<SortFields/>", {}},
        {SortSelection{"名称", false, true}, "<SortFields>0名称</SortFields>", {{"名称", "0"}}},
        {SortSelection{"DATE", true, true}, "<SortFields>1DATE</SortFields>", {{"DATE", "1"}}},
        {SortSelection{"", false, false}, "<SortFields/>", {{"OLD", "1"}, {"X", "0"}}},
    };
    for (const auto &k : cases) {
        TempDir dir;
        std::string path = dir.File("printer.xml");
        WriteBytes(path, "<PrinterSet/>");
        TPrintConfig c;
        // Starts with entries so that a cleared list can be told from a kept one.
        c.SortFields = {{"OLD", "1"}, {"X", "0"}};
        std::string msg;
        ASSERT_TRUE(SavePrinterSettings(path, "a.xml", c, k.sort, msg));
        EXPECT_NE(ReadBytes(path).find(k.written), std::string::npos) << k.written;
        EXPECT_EQ(c.SortFields, k.record) << k.written;

        // What was written reads back.
        TPrintConfig back;
        // The record read into must have an empty sort list, because the reader would keep
        // existing entries and ignore the file.
        ReadPrinterSettings(path, "a.xml", back);
        TSortFields expected_back;
        // Only a resolved selection reaches the file. After an unresolved one the record still
        // holds OLD and X, yet the file reads back empty.
        if (k.sort && k.sort->Resolved)
            expected_back = k.record;
        EXPECT_EQ(back.SortFields, expected_back) << k.written;
    }
}

// Refusals come back as false with a message, not as exceptions. An empty report name is no
// refusal: the call succeeds, does nothing and leaves the message alone.
TEST(SavePrinterSettings, RefusedRequests) {
    TempDir dir;
    WriteBytes(dir.File("wrong_root.xml"), "<printerset/>");
    WriteBytes(dir.File("blocker"), "a file where a directory should be");
    struct Case {
        std::string settings;
        std::string config;
        bool ok;
        std::string message;
    };
    const Case cases[] = {
        {dir.File("any.xml"), "", true, "keep"},
        {"", "a.xml", false, "打印机配置文件路径为空！"},
        {dir.File("sub/deeper/p.xml"), "a.xml", false, "打印配置文件不存在！"},
        {dir.File("blocker/p.xml"), "a.xml", false, "保存打印机配置时创建文件目录失败！"},
        {dir.File("wrong_root.xml"), "a.xml", false, "打印机配置文件错误！"},
    };
    for (const auto &k : cases) {
        TPrintConfig c;
        std::string msg = "keep";
        // A fresh message for each case shows whether the call wrote one; "keep" remains only
        // where there was nothing to report.
        EXPECT_EQ(SavePrinterSettings(k.settings, k.config, c, std::nullopt, msg), k.ok)
            << k.settings;
        EXPECT_EQ(msg, k.message) << k.settings;
    }
    // A missing settings file gets its directory, never the file itself.
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("sub/deeper")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("sub/deeper/p.xml")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("any.xml")));
    // The root must be spelled PrinterSet exactly; a refused file keeps its bytes.
    EXPECT_EQ(ReadBytes(dir.File("wrong_root.xml")), "<printerset/>");
}

// A parse error is raised, not reported through the message. The file has to be parsed before
// anything is written, or its old content would be lost at this point.
TEST(SavePrinterSettings, MalformedFileRaisesAndStaysAsItWas) {
    TempDir dir;
    std::string path = dir.File("p.xml");
    WriteBytes(path, "<PrinterSet>");
    TPrintConfig c;
    std::string msg;
    EXPECT_THROW(SavePrinterSettings(path, "a.xml", c, std::nullopt, msg), qrp::settings::XmlError);
    EXPECT_EQ(ReadBytes(path), "<PrinterSet>");
}

// A save lifts the write protection of the settings file and also of the report file, whose
// content it does not need to change.
TEST(SavePrinterSettings, ReadOnlyFilesAreMadeWritable) {
    TempDir dir;
    std::string settings = dir.File("p.xml");
    std::string config = dir.File("report.xml");
    WriteBytes(settings, "<PrinterSet/>");
    WriteBytes(config, "<Report/>");
    ASSERT_EQ(::chmod(settings.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(config.c_str(), 0444), 0);
    TPrintConfig c;
    std::string msg;
    // The report is given by its full path, so the save can reach the file itself; the entry is
    // still named by the last part.
    ASSERT_TRUE(SavePrinterSettings(settings, config, c, std::nullopt, msg)) << msg;
    for (const auto &path : {settings, config}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The owner's write bit is checked directly, because a successful write proves nothing
        // when the tests run as root, who may write to files of any mode.
        EXPECT_TRUE(st.st_mode & S_IWUSR) << path;
    }
    EXPECT_NE(ReadBytes(settings).find("<Name>report.xml</Name>"), std::string::npos);
}

// An entry that exists is completed in place and not replaced. For Bad.xml, the four elements
// already there get new values where they stand, and the five absent ones follow in the usual
// writing order.
TEST(SavePrinterSettings, AnExistingEntryGetsItsMissingElementsAtTheEnd) {
    struct Case {
        const char *entry;
        const char *saved;  // the entry as saved, from its name on
    };
    const Case cases[] = {
        {"nosettings.xml",  // no Printer yet: one is appended after Name
         "<Name>nosettings.xml</Name>\n    <Printer>\n      <DriverName>P</DriverName>\n"
         "      <Paper>A5</Paper>\n      <Bins/>\n      <ScaleType>1</ScaleType>\n"
         "      <Scale>90</Scale>\n      <Orient>0</Orient>\n      <OffSetY>1.5</OffSetY>\n"
         "      <OffSetX>2</OffSetX>\n      <SortFields/>\n    </Printer>\n  </Report>"},
        {"Bad.xml",  // existing elements keep their place, the others follow them
         "<Name>Bad.xml</Name>\n    <Printer>\n      <ScaleType>1</ScaleType>\n"
         "      <Scale>90</Scale>\n      <Orient>0</Orient>\n      <OffSetY>1.5</OffSetY>\n"
         "      <DriverName>P</DriverName>\n      <Paper>A5</Paper>\n      <Bins/>\n"
         "      <OffSetX>2</OffSetX>\n      <SortFields/>\n    </Printer>\n  </Report>"},
    };
    for (const auto &k : cases) {
        TempDir dir;
        std::string path = dir.File("printer.xml");
        WriteBytes(path, ReadBytes(kSettings));
        // Orient and Bins are not set, so the saved entry shows their defaults: 0 and an empty
        // element.
        TPrintConfig c;
        c.DriverName = "P";
        c.Paper = "A5";
        c.ScaleType = 1;
        c.Scale = 90;
        c.OffSetY = 1.5;
        c.OffSetX = 2;
        c.OrientOffsetsInFile = true;
        std::string msg;
        ASSERT_TRUE(SavePrinterSettings(path, k.entry, c, std::nullopt, msg)) << k.entry;
        const std::string saved = ReadBytes(path);
        EXPECT_NE(saved.find(k.saved), std::string::npos) << k.entry << "\n" << saved;
        // No second entry of that name was added.
        const std::string name = std::string("<Name>") + k.entry + "</Name>";
        // The first and last positions of the name are equal only when it occurs once.
        EXPECT_EQ(saved.find(name), saved.rfind(name)) << k.entry;
    }
}

}  // namespace
