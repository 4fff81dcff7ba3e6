/*
 * Settles which encoding a CSV file is read in and brings its bytes to UTF-8, either by checking
 * them or by converting them through iconv. The check and the conversion carry state from block to
 * block, so blocks go in file order, and Finish means something only after the last one. Both
 * count lines as they go, which lets a failure be placed.
 */
#include "host/dataset_csv_encoding.h"

#include <cerrno>
#include <cstring>

#include "base/text.h"

namespace qrp::host {

namespace {

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

// Names compare without regard to ASCII case, so "gbk" becomes "GBK" and then GB18030. On false,
// encoding still holds the refused name.
bool ResolveCsvEncoding(std::string_view requested, CsvEncoding &encoding, std::string &message) {
    const std::string name = Upper(Trim(requested));
    encoding = CsvEncoding{};
    if (name.empty() || name == "AUTO" || name == "UTF-8" || name == "UTF8")
        return true;
    encoding.utf8 = false;
    if (name == "GB2312" || name == "GBK" || name == "CP936" || name == "GB18030")
        encoding.iconv_name = "GB18030";
    else
        encoding.iconv_name = name;
    // Opening a converter is the test of the name; nothing is converted, and the probe closes its
    // handle on return.
    CsvTranscoder probe(encoding.iconv_name);
    if (!probe.ok()) {
        message = "不支持的 CSV 文件编码：" + std::string(Trim(requested));
        return false;
    }
    return true;
}

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The line feeds among eight ASCII bytes.
int LineFeeds(uint64_t w) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    // Adding 0x7F to the low seven bits sets the high bit of any byte that is not 0, and no sum
    // passes 0xFE, so none carries into its neighbour.
    const uint64_t x = w ^ 0x0A0A0A0A0A0A0A0Aull;  // a line feed becomes 0
    const uint64_t zero = ~(((x & kLow7) + kLow7) | x) & kHighBits;
    // The product gathers the eight flags in the top byte; the sum is at most 8 and fits.
    return static_cast<int>(((zero >> 7) * 0x0101010101010101ull) >> 56);
}

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

// The ranges of RFC 3629: no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool Utf8Check::Feed(const char *p, size_t n) {
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    size_t i = 0;
    while (i < n) {
        if (pending_ == 0) {
            // Text is mostly ASCII, eight bytes at a time, or characters of
            // three bytes (Chinese) taken whole.
            while (i + 8 <= n) {
                uint64_t w;
                std::memcpy(&w, p + i, 8);
                if (w & kHighBits)
                    break;
                line_ += LineFeeds(w);
                i += 8;
            }
            // E0 and ED are left to the steps below, since their second byte has a narrower range.
            while (i + 3 <= n && u[i] >= 0xE1 && u[i] <= 0xEF && u[i] != 0xED &&
                   IsContinuation(u[i + 1]) && IsContinuation(u[i + 2]))
                i += 3;
            if (i == n)
                break;
        }
        const unsigned char b = u[i++];
        if (pending_ > 0) {
            // Only the byte after the lead can have a narrowed range; E0 9F fails here, as it
            // would spell a two-byte character in three.
            if (b < low_ || b > high_)
                return false;
            low_ = 0x80;
            high_ = 0xBF;
            --pending_;
            continue;
        }
        if (b < 0x80) {
            if (b == '\n')
                ++line_;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            pending_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            pending_ = 2;
            if (b == 0xE0)
                low_ = 0xA0;
            else if (b == 0xED)
                high_ = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            pending_ = 3;
            if (b == 0xF0)
                low_ = 0x90;
            else if (b == 0xF4)
                high_ = 0x8F;
        } else {
            return false;
        }
    }
    return true;
}

CsvTranscoder::CsvTranscoder(const std::string &from) : cd_(iconv_open("UTF-8", from.c_str())) {}

CsvTranscoder::~CsvTranscoder() {
    if (ok())
        iconv_close(cd_);
}

void CsvTranscoder::Reset() {
    // Returns iconv to its initial shift state, so the next text does not start in the state the
    // last one left.
    if (ok())
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    held_.clear();
    line_ = 1;
}

bool CsvTranscoder::Convert(const char *p, size_t n, std::string &out) {
    out.clear();
    std::string input;
    if (!held_.empty()) {
        input = held_;
        input.append(p, n);
        held_.clear();
        p = input.data();
        n = input.size();
    }
    // At most four bytes of UTF-8 per input byte.
    out.resize(n * 4 + 16);
    char *in = const_cast<char *>(p);
    size_t in_left = n;
    char *to = out.data();
    size_t to_left = out.size();
    while (in_left > 0) {
        const char *before = in;
        const size_t r = iconv(cd_, &in, &in_left, &to, &to_left);
        // Counted on the input iconv consumed; at a bad sequence it stops in front of it, so line_
        // is that line.
        for (const char *c = before; c < in; ++c) {
            if (*c == '\n')
                ++line_;
        }
        if (r != static_cast<size_t>(-1))
            break;
        // With GB18030, C4 at the end of a block is held, and E3 opening the next completes the
        // character.
        if (errno == EINVAL) {  // a character cut by the end of the block
            held_.assign(in, in_left);
            break;
        }
        out.resize(static_cast<size_t>(to - out.data()));
        return false;  // EILSEQ: not this encoding (E2BIG cannot happen)
    }
    out.resize(static_cast<size_t>(to - out.data()));
    return true;
}

}  // namespace qrp::host
