// Reading a report's print settings from the printer settings file.
#include <gtest/gtest.h>

#include "../xml/temp_dir.h"
#include "settings/printer_settings.h"

namespace {

using qrp::config::TPrintConfig;
using qrp::config::TSortFields;
using qrp::settings::ReadPrinterSettings;
using qrp::testing::TempDir;
using qrp::testing::WriteBytes;

// QRP_FIXTURES must be a string literal, since the path is formed by joining adjacent literals at
// compile time.
const std::string kSettings = QRP_FIXTURES "/settings/printer_gb2312.xml";

// A record whose values all differ from the defaults, so a field the reader forgets to reset shows
// as 7, 7.5 or "old". SortFields is left empty because the reader keeps a list that already has
// entries. OrientOffsetsInFile is an input to the reader and so a parameter here.
TPrintConfig Dirty(bool orient_offsets_in_file) {
    TPrintConfig c;
    c.Valid = false;
    c.DriverName = c.Paper = c.Bins = "old";
    c.Orient = c.ScaleType = c.Scale = c.RangeType = c.PageFrom = c.PageTo = c.Copies = 7;
    c.OffSetY = c.OffSetX = c.PaperLength = c.PaperWidth = 7.5;
    c.OrientOffsetsInFile = orient_offsets_in_file;
    return c;
}

// Leaves out SortFields and OrientOffsetsInFile, which the reader takes from the caller and does
// not reset; tests that care check them separately.
void ExpectDefaults(const TPrintConfig &c) {
    EXPECT_TRUE(c.Valid);
    EXPECT_EQ(c.DriverName, "");
    EXPECT_EQ(c.Paper, "");
    EXPECT_EQ(c.Bins, "");
    EXPECT_EQ(c.Orient, 0);
    EXPECT_EQ(c.ScaleType, 0);
    EXPECT_EQ(c.Scale, 100);
    EXPECT_EQ(c.RangeType, 0);
    EXPECT_EQ(c.PageFrom, 1);
    EXPECT_EQ(c.PageTo, 1);
    EXPECT_EQ(c.Copies, 1);
    EXPECT_EQ(c.OffSetY, 0);
    EXPECT_EQ(c.OffSetX, 0);
    EXPECT_EQ(c.PaperLength, 200);
    EXPECT_EQ(c.PaperWidth, 200);
}

TEST(ReadPrinterSettings, FirstMatchingEntryOfAGb2312File) {
    TPrintConfig c = Dirty(true);
    // Only the last part of the report path counts: this finds the same entry as the bare
    // "sales.xml" used below.
    ReadPrinterSettings(kSettings, "/data/reports/sales.xml", c);
    EXPECT_TRUE(c.Valid);
    EXPECT_EQ(c.DriverName, "财务部打印机 on ipp://127.0.0.1/q");  // blanks around removed
    EXPECT_EQ(c.Paper, "A4");                                      // not B5 of the duplicate
    EXPECT_EQ(c.Bins, "自动选择");
    EXPECT_EQ(c.ScaleType, 1);
    EXPECT_EQ(c.Scale, 80);
    EXPECT_EQ(c.Orient, 1);
    EXPECT_EQ(c.OffSetY, 2.5);
    EXPECT_EQ(c.OffSetX, -1.25);
    // The file stores this as "0CODE;1AMOUNT;": the leading digit of each item becomes the second
    // member of the pair, and the rest is the field name.
    EXPECT_EQ(c.SortFields, (TSortFields{{"CODE", "0"}, {"AMOUNT", "1"}}));
    EXPECT_EQ(c.RangeType, 0);  // never stored
    EXPECT_EQ(c.Copies, 1);
    EXPECT_EQ(c.PaperLength, 200);
    EXPECT_TRUE(c.OrientOffsetsInFile);
}

// The entry does hold an orientation of 1 and offsets of 2.5 and -1.25. With the flag false they
// are ignored and the 7s on entry are replaced by defaults, while Scale is still read.
TEST(ReadPrinterSettings, WithoutOrientOffsetsInFileThoseStayAtDefaults) {
    TPrintConfig c = Dirty(false);
    ReadPrinterSettings(kSettings, "sales.xml", c);
    EXPECT_EQ(c.Scale, 80);
    EXPECT_EQ(c.Orient, 0);
    EXPECT_EQ(c.OffSetY, 0);
    EXPECT_EQ(c.OffSetX, 0);
    EXPECT_FALSE(c.OrientOffsetsInFile);
}

// The entry has its own sort list, but a list the caller brings takes precedence and is not merged
// with it.
TEST(ReadPrinterSettings, SortFieldsOnEntryAreKept) {
    TPrintConfig c;
    c.SortFields = {{"NAME", "1"}};
    ReadPrinterSettings(kSettings, "sales.xml", c);
    EXPECT_EQ(c.SortFields, (TSortFields{{"NAME", "1"}}));
}

// None of these cases raises: the reader returns a valid record with default values and leaves the
// caller's sort list and flag alone.
TEST(ReadPrinterSettings, DefaultsWhenNothingMatches) {
    TempDir dir;
    WriteBytes(dir.File("empty.xml"), "<PrinterSet/>");
    struct Case {
        std::string settings;
        std::string config;
    };
    const Case cases[] = {
        {dir.File("missing.xml"), "sales.xml"},  // no file
        {dir.path().string(), "sales.xml"},      // a directory is no file
        {dir.File("empty.xml"), "sales.xml"},    // no entries
        {kSettings, "SALES.XML"},                // names match with their letter case
        {kSettings, "nosettings.xml"},           // an entry without Printer
        {kSettings, ""},                         // an empty name matches nothing
    };
    for (const auto &c : cases) {
        TPrintConfig config = Dirty(true);
        config.SortFields = {{"K", "0"}};
        ReadPrinterSettings(c.settings, c.config, config);
        // ExpectDefaults reports its own lines on failure, so the trace tells which case was
        // running.
        SCOPED_TRACE(c.settings + " / " + c.config);
        ExpectDefaults(config);
        EXPECT_EQ(config.SortFields, (TSortFields{{"K", "0"}}));
        EXPECT_TRUE(config.OrientOffsetsInFile);
    }
}

// The tag of an entry plays no part in the match; its Name alone decides.
TEST(ReadPrinterSettings, EntryIsAnyElementWithAnExactName) {
    TPrintConfig c;
    ReadPrinterSettings(kSettings, "/x/Sales.xml", c);  // the <Item>, not sales.xml's entry
    EXPECT_EQ(c.Paper, "Letter");
}

// A number that cannot be parsed falls back to its default and not to the value on entry: Scale
// ends at 100, not 7.
TEST(ReadPrinterSettings, UnreadableNumbersTakeTheirDefaults) {
    TPrintConfig c = Dirty(true);
    ReadPrinterSettings(kSettings, "Bad.xml", c);
    EXPECT_EQ(c.ScaleType, 0);
    EXPECT_EQ(c.Scale, 100);
    EXPECT_EQ(c.Orient, 0);
    EXPECT_EQ(c.OffSetY, 0);
    EXPECT_TRUE(c.SortFields.empty());
}

// Reading accepts "printerset" as the root, whereas SavePrinterSettings refuses a file with that
// root.
TEST(ReadPrinterSettings, AnyRootNameIsRead) {
    TempDir dir;
    WriteBytes(dir.File("p.xml"),
               "<printerset><Report><Name>a.xml</Name><Printer><Paper>A3</Paper></Printer>"
               "</Report></printerset>");
    TPrintConfig c;
    ReadPrinterSettings(dir.File("p.xml"), "a.xml", c);
    EXPECT_EQ(c.Paper, "A3");
}

// Unlike a missing file, which quietly yields defaults, a file that is not well-formed raises
// XmlError.
TEST(ReadPrinterSettings, MalformedFileRaises) {
    TempDir dir;
    WriteBytes(dir.File("p.xml"), "<PrinterSet><Report></PrinterSet>");
    TPrintConfig c;
    EXPECT_THROW(ReadPrinterSettings(dir.File("p.xml"), "a.xml", c), qrp::settings::XmlError);
    EXPECT_TRUE(c.Valid);  // the defaults were set before the file was read
}

}  // namespace
