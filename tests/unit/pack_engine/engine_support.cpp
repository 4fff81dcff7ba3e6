/*
 * Supplies rows, measures text and reads generated streams for the engine tests. Field values are
 * built by hand and served from memory, and text can be measured with fixed widths, so wrapping
 * does not depend on installed fonts. After generation ReadBack decodes the bytes page by page and
 * gathers neighbouring glyph runs into whole texts, which the page's lookups then compare by exact
 * content. Problems with a stream are recorded as test failures while the caller still gets
 * whatever was read.
 */
#include "engine_support.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pack/snapshot/stream.h"

namespace qrp::pack::testing {

// The text is taken from the copy stored in keep. A deque does not move its elements on push_back,
// so earlier texts stay where they are as rows are added; keep should outlive the values.
FieldValue MemRows::Str(std::deque<std::string> &keep, std::string s) {
    keep.push_back(std::move(s));
    FieldValue v;
    v.type = FieldValue::Type::String;
    v.text = keep.back();
    return v;
}

FieldValue Int(int64_t v) {
    FieldValue f;
    f.type = FieldValue::Type::Integer;
    f.integer = v;
    return f;
}

FieldValue Float(double v) {
    FieldValue f;
    f.type = FieldValue::Type::Float;
    f.number = v;
    return f;
}

// Counts characters by their UTF-8 lead bytes; continuation bytes, 0x80 to 0xBF, add nothing. At
// 10 points "ab中" is 0.1 + 0.1 + 0.2 = 0.4 inch, at 12 points 0.48.
double FixedMeasure::Width(const Font &font, std::string_view utf8) {
    double w = 0;
    for (unsigned char c : utf8) {
        if (c < 0x80)
            w += 0.1;
        else if (c >= 0xC0)
            w += 0.2;  // one per lead byte
    }
    return w * font.Size / 10.0;
}

int ReadPage::Count(std::string_view text) const {
    int n = 0;
    for (const auto &t : texts)
        n += t.text == text;
    return n;
}

// Gives the first exact match in drawing order, or null. The pointer refers into texts and is good
// only while that vector is unchanged.
const ReadText *ReadPage::Find(std::string_view text) const {
    for (const auto &t : texts) {
        if (t.text == text)
            return &t;
    }
    return nullptr;
}

namespace {

// Picks one to four bytes by the size of the code point. U+4E2D takes the three-byte branch and
// becomes E4 B8 AD.
void AppendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

ReadStream ReadBack(const std::vector<uint8_t> &bytes) {
    ReadStream result;
    std::string error;
    auto reader = snapshot::StreamReader::Open(bytes, &error);
    EXPECT_TRUE(reader.has_value()) << error;
    // The check above does not leave the function, so an unreadable stream returns an empty result
    // here.
    if (!reader)
        return result;
    result.title = reader->Title();
    result.pictureCount = reader->PictureCount();
    for (int i = 0; i < reader->PageCount(); ++i) {
        snapshot::Page page;
        EXPECT_TRUE(reader->ReadPage(i, page, &error)) << error;
        ReadPage out;
        out.width = page.width;
        out.height = page.height;
        out.orientation = page.orientation;
        bool lastWasText = false;
        for (const snapshot::Op &op : page.ops) {
            if (const auto *run = std::get_if<snapshot::TextRun>(&op)) {
                // A run stores its start and the advance of each glyph; their sum gives the right
                // end, against which the next run is compared.
                double end = run->x;
                for (float a : run->advances)
                    end += a;
                // Joining needs a text run directly before, the same baseline within 1e-4 and a
                // start within 1e-3 of the last end. A rule or picture drawn in between starts a
                // new text even if the positions match.
                bool continues = lastWasText && !out.texts.empty() &&
                                 std::abs(out.texts.back().baseline - run->y) < 1e-4 &&
                                 std::abs(out.texts.back().end - run->x) < 1e-3;
                if (!continues) {
                    out.texts.push_back({});
                    // Position and size come from the first run; joined runs only add characters
                    // and move the end.
                    out.texts.back().x = run->x;
                    out.texts.back().baseline = run->y;
                    out.texts.back().sizePt = run->sizePt;
                }
                for (char32_t c : run->chars)
                    AppendUtf8(out.texts.back().text, c);
                out.texts.back().end = end;
                lastWasText = true;
                continue;
            }
            // Other operations also end the text. Only lines and pictures are kept; rectangles are
            // dropped, so a test for them has to read the stream directly.
            lastWasText = false;
            if (const auto *line = std::get_if<snapshot::Line>(&op)) {
                out.lines.push_back(*line);
            } else if (const auto *pic = std::get_if<snapshot::PictureUse>(&op)) {
                out.pictures.push_back(*pic);
            }
        }
        result.pages.push_back(std::move(out));
    }
    return result;
}

}  // namespace qrp::pack::testing
