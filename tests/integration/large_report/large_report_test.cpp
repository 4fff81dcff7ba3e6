// The list report at a million rows, exported to PDF by quorprint: every
// page and the totals are there, the page count under every page is the
// whole count, and the file passes qpdf's structural check.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs a command and returns its output with the errors mixed in. The exit code is -1 when a
// signal ended the command, and stays untouched when the pipe cannot be opened, so callers start
// it at -1.
std::string Shell(const std::string &command, int *exit_code = nullptr) {
    std::string out;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    if (exit_code)
        *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// "1,234,567.25" from cents.
std::string Money(int64_t cents) {
    const std::string digits = std::to_string(cents / 100);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    char rest[8];
    // Two places with a leading zero: 5 cents become ".05".
    std::snprintf(rest, sizeof rest, ".%02d", int(cents % 100));
    return out.append(rest);
}

// "第n/N页".
std::string PageNumber(const std::string &page, const std::string &pages) {
    std::string text = "第";
    text.append(page).append("/").append(pages).append("页");
    return text;
}

TEST(MillionRows, EveryPageEveryRowTheTotalsAndACleanFile) {
    char pattern[] = "/tmp/qrp-large-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    // An object whose destructor removes the folder, because a failed ASSERT returns from the
    // middle of the test.
    struct Cleanup {
        std::string dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{dir};

    constexpr int kRows = 1000000;
    // The sum reaches 49,975,000,000 cents (499,750,000.00), too much for 32 bits. Whole cents
    // keep it exact, so it can be compared digit by digit.
    int64_t amount_cents = 0;
    {
        // The block closes the stream, so the last rows are on disk before quorprint opens the
        // file.
        std::ofstream csv(dir + "/data.csv", std::ios::binary);
        csv << "CODE,AMOUNT,YEARSUM,NOTE\n";
        for (int i = 1; i <= kRows; ++i) {
            // Runs from 0 to 999 over and over; with the .25 added, row 1 has 1.25 and row 1000
            // has 0.25.
            const int amount = i % 1000;
            amount_cents += amount * 100 + 25;
            csv << 'R' << i << ',' << amount << ".25,1,note\n";
        }
    }
    const std::string templ = dir + "/empty.rav";
    std::ofstream(templ) << "<ReportProject/>";
    const std::string pdf = dir + "/big.pdf";
    int exit_code = -1;
    const std::string out =
        Shell("'" QUORPRINT "' export --quiet --template '" + templ +
                  "' --config '" QRP_FIXTURES "/job/list.xml' --settings '" QRP_SOURCE_DIR
                  "/samples/list/settings.xml' --data '" +
                  dir + "/data.csv' --pdf '" + pdf + "'",
              &exit_code);
    ASSERT_EQ(exit_code, 0) << out;

    const std::string info = Shell("pdfinfo '" + pdf + "'");
    const size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    const int pages = std::atoi(info.c_str() + at + 6);
    // At least five digits, so the page count printed on page 1 is far wider than that page's own
    // number.
    EXPECT_GT(pages, 9999);
    const std::string n = std::to_string(pages);

    const std::string first = Shell("pdftotext -layout -f 1 -l 1 '" + pdf + "' -");
    // The blank after R1 keeps R10 or R100 from matching in its place.
    EXPECT_NE(first.find("R1 "), std::string::npos) << first;
    EXPECT_NE(first.find(PageNumber("1", n)), std::string::npos) << first;
    const std::string last = Shell("pdftotext -layout -f " + n + " -l " + n + " '" + pdf + "' -");
    EXPECT_NE(last.find("R1000000"), std::string::npos) << last;
    EXPECT_NE(last.find("合计"), std::string::npos) << last;
    EXPECT_NE(last.find(Money(amount_cents)), std::string::npos) << Money(amount_cents) << last;
    // The YEARSUM column holds 1 in each of the million rows, which makes this its total.
    EXPECT_NE(last.find("1,000,000.00"), std::string::npos) << last;
    // On the last page the number and the count are the same, while page 1 above already had to
    // carry the final count.
    EXPECT_NE(last.find(PageNumber(n, n)), std::string::npos) << last;

    int check_exit = -1;
    const std::string check = Shell("qpdf --check '" + pdf + "'", &check_exit);
    // The output is cut to 2000 characters to keep the failure message readable.
    EXPECT_EQ(check_exit, 0) << check.substr(0, 2000);
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos);
}

}  // namespace
