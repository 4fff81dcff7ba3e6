/*
 * Searches generated pages by flattening one page at a time into a string, with a parallel table
 * that leads each UTF-16 unit back to its drawing op and glyph. Load fills both and keeps them for
 * the last page read, so repeated searches on that page read nothing again. Find walks the pages
 * round and hands a match to Hit, which turns the offsets back into boxes in inches.
 */
#include "gui/preview/page_find.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace qrp::gui {

namespace {

// Runs closer than this continue one another.
constexpr double kJoinInches = 0.02;

double RunEnd(const pack::snapshot::TextRun &run) {
    double x = run.x;
    for (float advance : run.advances)
        x += advance;
    return x;
}

}  // namespace

bool PageFinder::Load(int page) {
    if (loaded_ == page)
        return true;
    // Marked as no page until the read succeeds, so a failed read is not taken for a loaded page
    // by the next call.
    loaded_ = 0;
    text_.clear();
    where_.clear();
    if (!reader_.ReadPage(page - 1, page_, nullptr))
        return false;
    const pack::snapshot::TextRun *previous = nullptr;
    for (int op = 0; op < int(page_.ops.size()); ++op) {
        const auto *run = std::get_if<pack::snapshot::TextRun>(&page_.ops[size_t(op)]);
        if (!run || run->chars.empty())
            continue;
        // A run ending at 1.50 inches joins one starting at 1.51 on the same baseline; one
        // starting at 1.53 is past the tolerance and gets a line break first.
        const bool continues = previous && std::abs(previous->y - run->y) < 1e-6 &&
                               std::abs(RunEnd(*previous) - run->x) < kJoinInches;
        if (previous && !continues) {
            text_ += QChar('\n');
            where_.push_back({-1, 0});
        }
        for (int g = 0; g < int(run->chars.size()); ++g) {
            const char32_t c = run->chars[size_t(g)];
            const QString unit = QString::fromUcs4(&c, 1);
            text_ += unit;
            // A character outside the BMP takes two UTF-16 units; both point to the same glyph,
            // which keeps where_ exactly as long as text_.
            for (int i = 0; i < unit.size(); ++i)
                where_.push_back({op, g});
        }
        previous = run;
    }
    loaded_ = page;
    return true;
}

QString PageFinder::PageText(int page) {
    return Load(page) ? text_ : QString();
}

// Needs `page` to be the loaded one, since the offsets index where_ and the ops index page_. A
// line break inside the match has op -1 and yields no box.
std::optional<FoundText> PageFinder::Hit(int page, int offset, int length) {
    FoundText found{page, offset, length, {}};
    // One box per run the text crosses: from its first glyph's origin to
    // its last glyph's advance, the run's font size high above the baseline.
    int op = -2, first = 0, last = 0;
    const auto close = [&] {
        if (op < 0)
            return;
        const auto &run = std::get<pack::snapshot::TextRun>(page_.ops[size_t(op)]);
        double x = run.x;
        for (int g = 0; g < first; ++g)
            x += run.advances[size_t(g)];
        double w = 0;
        for (int g = first; g <= last; ++g)
            w += run.advances[size_t(g)];
        const double size = run.sizePt / 72.0;
        found.boxes.emplace_back(x, run.y - size * 0.9, w, size * 1.15);
    };
    for (int i = offset; i < offset + length; ++i) {
        const Where &w = where_[size_t(i)];
        if (w.op != op) {
            close();
            op = w.op;
            first = w.glyph;
        }
        last = w.glyph;
    }
    close();
    return found;
}

std::optional<FoundText> PageFinder::Find(const QString &text, int startPage,
                                          const std::optional<FoundText> &from, bool backward) {
    const int count = reader_.PageCount();
    if (text.isEmpty() || count == 0)
        return std::nullopt;
    int page = from ? from->page : std::clamp(startPage, 1, count);
    // Pages to look at: the starting one, all the others round, and the
    // starting one again for what lies before (after) the starting point;
    // a text found only once is found again there.
    for (int step = 0; step <= count; ++step) {
        if (Load(page)) {
            int at = -1;
            if (!backward) {
                // One past the last hit, so overlapping occurrences are found too.
                const int start = step == 0 && from ? from->offset + 1 : 0;
                at = text_.indexOf(text, start, Qt::CaseInsensitive);
            } else {
                const int start = step == 0 && from ? from->offset - 1 : -1;
                // A hit at offset 0 has nothing before it on its page, and a start of -1 would
                // make lastIndexOf search from the end.
                at = step == 0 && from && from->offset == 0
                         ? -1
                         : text_.lastIndexOf(text, start, Qt::CaseInsensitive);
            }
            if (at >= 0)
                return Hit(page, at, int(text.size()));
        }
        // With 3 pages and a start on page 2, the order is 2, 3, 1, 2 forward and 2, 1, 3, 2
        // backward.
        page = backward ? (page == 1 ? count : page - 1) : (page == count ? 1 : page + 1);
    }
    return std::nullopt;
}

}  // namespace qrp::gui
