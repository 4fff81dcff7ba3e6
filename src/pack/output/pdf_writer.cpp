#include "pack/output/pdf_writer.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "pack/output/draw_style.h"
#include "pack/output/pdf_file.h"
#include "pack/output/pdf_font.h"
#include "pack/output/pdf_image.h"
#include "pack/output/pdf_number.h"

namespace qrp::pack::output {
namespace {

using snapshot::Line;
using snapshot::PictureUse;
using snapshot::Rect;
using snapshot::TextRun;

void SetError(std::string *error, std::string message) {
    if (error)
        *error = std::move(message);
}

void AppendHex4(std::string &out, uint32_t v) {
    static const char hex[] = "0123456789ABCDEF";
    out.push_back(hex[(v >> 12) & 0xF]);
    out.push_back(hex[(v >> 8) & 0xF]);
    out.push_back(hex[(v >> 4) & 0xF]);
    out.push_back(hex[v & 0xF]);
}

void AppendColor(std::string &out, uint32_t c, const char *op) {
    AppendFixed(out, Red(c), 3);
    out.push_back(' ');
    AppendFixed(out, Green(c), 3);
    out.push_back(' ');
    AppendFixed(out, Blue(c), 3);
    out += op;
}

// Writes the pages of one document. Content is in inches with y growing
// down: every page starts with a matrix that turns inches into points,
// applies the print scale and flips the y axis.
class DocumentWriter {
  public:
    DocumentWriter(const PageSource &source, ByteSink &sink) : source_(source), file_(sink) {}

    bool Write(const PdfOptions &options, std::string *error);

  private:
    struct PageResources {
        std::vector<uint32_t> fonts, images;
    };
    // Graphics state already set in the current content, to skip repeats.
    struct State {
        int64_t fill = -1, stroke = -1;
        double lineWidth = -1;
        snapshot::LineStyle dash = snapshot::LineStyle::Solid;
        double dashWidth = -1;
        bool inText = false;
        int64_t font = -1;
        double fontSize = -1;
        int renderMode = 0;
    };

    bool WritePage(const snapshot::Page &page, double sx, double sy, std::string *error);
    bool Text(const TextRun &run, std::string *error);
    void Rule(double x, double y, double w, double h, uint32_t color);
    void LineOp(const Line &line);
    void RectOp(const Rect &rect);
    bool PictureOp(const PictureUse &use, std::string *error);
    void EndText();
    void Fill(uint32_t c);
    void Stroke(uint32_t c);
    void LineWidth(double w);
    void Dash(snapshot::LineStyle style, double width);
    PdfFont *Font(uint32_t face, std::string *error);

    const PageSource &source_;
    PdfFile file_;
    int pagesObject_ = 0;
    std::vector<int> pageObjects_;
    std::vector<std::unique_ptr<PdfFont>> fonts_;  // per face of the source
    std::vector<int> images_;                      // object per picture, 0 unused
    std::vector<int> fontOnPage_, imageOnPage_;    // last page that listed it
    PageResources resources_;
    std::string content_;
    State state_;
    int pageIndex_ = 0;
};

void DocumentWriter::EndText() {
    if (state_.inText) {
        content_ += "ET\n";
        state_.inText = false;
    }
}

void DocumentWriter::Fill(uint32_t c) {
    if (state_.fill == int64_t(c))
        return;
    state_.fill = c;
    AppendColor(content_, c, " rg\n");
}

void DocumentWriter::Stroke(uint32_t c) {
    if (state_.stroke == int64_t(c))
        return;
    state_.stroke = c;
    AppendColor(content_, c, " RG\n");
}

void DocumentWriter::LineWidth(double w) {
    if (state_.lineWidth == w)
        return;
    state_.lineWidth = w;
    AppendFixed(content_, w, 5);
    content_ += " w\n";
}

void DocumentWriter::Dash(snapshot::LineStyle style, double width) {
    if (style == state_.dash && (style == snapshot::LineStyle::Solid || width == state_.dashWidth))
        return;
    state_.dash = style;
    state_.dashWidth = width;
    if (style == snapshot::LineStyle::Solid) {
        content_ += "[] 0 d\n";
        return;
    }
    auto pattern = DashPattern(style, width);
    content_ += "[";
    AppendFixed(content_, pattern[0], 5);
    content_ += " ";
    AppendFixed(content_, pattern[1], 5);
    content_ += "] 0 d\n";
}

PdfFont *DocumentWriter::Font(uint32_t face, std::string *error) {
    if (face >= source_.Faces().size()) {
        SetError(error, "页面引用了不存在的字体");
        return nullptr;
    }
    if (!fonts_[face]) {
        const snapshot::FaceRef &ref = source_.Faces()[face];
        auto data = FaceData::Open(ref, error);
        if (!data)
            return nullptr;
        fonts_[face] = std::make_unique<PdfFont>(std::move(data), ref.postscriptName, int(face),
                                                 file_.Reserve());
    }
    if (fontOnPage_[face] != pageIndex_) {
        fontOnPage_[face] = pageIndex_;
        resources_.fonts.push_back(face);
    }
    return fonts_[face].get();
}

bool DocumentWriter::Text(const TextRun &run, std::string *error) {
    if (run.glyphs.empty() || run.sizePt <= 0)
        return true;
    PdfFont *font = Font(run.face, error);
    if (!font)
        return false;
    const snapshot::FaceRef &ref = source_.Faces()[run.face];
    const double size = run.sizePt / 72.0;  // inches

    if (!state_.inText) {
        content_ += "BT\n";
        state_.inText = true;
    }
    Fill(run.color);
    if (state_.font != int64_t(run.face) || state_.fontSize != size) {
        state_.font = run.face;
        state_.fontSize = size;
        content_ += "/F";
        AppendInt(content_, run.face);
        content_ += " ";
        AppendFixed(content_, size, 5);
        content_ += " Tf\n";
    }
    const int mode = ref.syntheticBold ? 2 : 0;
    if (mode == 2) {
        Stroke(run.color);
        LineWidth(size * kBoldStroke);
    }
    if (state_.renderMode != mode) {
        state_.renderMode = mode;
        content_ += mode == 2 ? "2 Tr\n" : "0 Tr\n";
    }
    content_ += ref.syntheticItalic ? "1 0 0.21 -1 " : "1 0 0 -1 ";
    AppendFixed(content_, run.x, 4);
    content_ += " ";
    AppendFixed(content_, run.y, 4);
    content_ += " Tm\n[<";

    // Glyphs advance by the font's widths; where the run's own advances
    // differ the drift is corrected once it reaches half a unit.
    const size_t n = run.glyphs.size();
    double drift = 0;  // PDF position minus run position, 1/1000 em
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
        const char32_t ch = i < run.chars.size() ? run.chars[i] : 0;
        const uint32_t g = font->Use(run.glyphs[i], ch);
        AppendHex4(content_, g);
        const double advance = i < run.advances.size() ? run.advances[i] : 0;
        total += advance;
        drift += font->Width(g) - advance * 1000 / size;
        if (std::fabs(drift) >= 0.5 && i + 1 < n) {
            content_ += "> ";
            AppendFixed(content_, drift, 1);
            content_ += " <";
            drift = 0;
        }
    }
    content_ += ">] TJ\n";

    if (run.underline || run.strikeOut) {
        const FaceData &d = font->data();
        EndText();
        if (run.underline)
            Rule(run.x, run.y - d.underlineOffset * size, total, d.underlineSize * size, run.color);
        if (run.strikeOut)
            Rule(run.x, run.y - d.strikeoutOffset * size, total, d.strikeoutSize * size, run.color);
    }
    return true;
}

void DocumentWriter::Rule(double x, double y, double w, double h, uint32_t color) {
    Fill(color);
    AppendFixed(content_, x);
    content_ += " ";
    AppendFixed(content_, y, 5);
    content_ += " ";
    AppendFixed(content_, w);
    content_ += " ";
    AppendFixed(content_, h, 5);
    content_ += " re f\n";
}

void DocumentWriter::LineOp(const Line &line) {
    EndText();
    Stroke(line.color);
    LineWidth(line.width);
    Dash(line.style, line.width);
    AppendFixed(content_, line.x1);
    content_ += " ";
    AppendFixed(content_, line.y1);
    content_ += " m ";
    AppendFixed(content_, line.x2);
    content_ += " ";
    AppendFixed(content_, line.y2);
    content_ += " l S\n";
}

void DocumentWriter::RectOp(const Rect &rect) {
    const bool border = rect.lineWidth > 0;
    if (!rect.filled && !border)
        return;
    EndText();
    if (rect.filled)
        Fill(rect.fill);
    if (border) {
        Stroke(rect.stroke);
        LineWidth(rect.lineWidth);
        Dash(snapshot::LineStyle::Solid, 0);
    }
    AppendFixed(content_, rect.x);
    content_ += " ";
    AppendFixed(content_, rect.y);
    content_ += " ";
    AppendFixed(content_, rect.w);
    content_ += " ";
    AppendFixed(content_, rect.h);
    content_ += rect.filled ? (border ? " re B\n" : " re f\n") : " re S\n";
}

bool DocumentWriter::PictureOp(const PictureUse &use, std::string *error) {
    if (use.w <= 0 || use.h <= 0)
        return true;
    if (use.picture >= source_.PictureCount()) {
        SetError(error, "页面引用了不存在的图片");
        return false;
    }
    EndText();
    if (!images_[use.picture]) {
        const int object = file_.Reserve();
        if (!WritePdfImage(file_, object, source_.GetPicture(use.picture), error))
            return false;
        images_[use.picture] = object;
    }
    if (imageOnPage_[use.picture] != pageIndex_) {
        imageOnPage_[use.picture] = pageIndex_;
        resources_.images.push_back(use.picture);
    }
    content_ += "q ";
    AppendFixed(content_, use.w);
    content_ += " 0 0 ";
    AppendFixed(content_, -use.h);
    content_ += " ";
    AppendFixed(content_, use.x);
    content_ += " ";
    AppendFixed(content_, use.y + use.h);
    content_ += " cm /Im";
    AppendInt(content_, use.picture);
    content_ += " Do Q\n";
    return true;
}

bool DocumentWriter::WritePage(const snapshot::Page &page, double sx, double sy,
                               std::string *error) {
    const double width = page.width * 72, height = page.height * 72;
    if (!(width > 0 && height > 0 && width < 14400 && height < 14400)) {
        SetError(error, "页面大小无效");
        return false;
    }
    content_.clear();
    resources_ = {};
    state_ = {};
    AppendFixed(content_, 72 * sx, 5);
    content_ += " 0 0 ";
    AppendFixed(content_, -72 * sy, 5);
    content_ += " 0 ";
    AppendFixed(content_, height, 4);
    content_ += " cm\n";
    for (const snapshot::Op &op : page.ops) {
        bool ok = true;
        if (auto *t = std::get_if<TextRun>(&op)) {
            ok = Text(*t, error);
        } else if (auto *l = std::get_if<Line>(&op)) {
            LineOp(*l);
        } else if (auto *r = std::get_if<Rect>(&op)) {
            RectOp(*r);
        } else if (auto *p = std::get_if<PictureUse>(&op)) {
            ok = PictureOp(*p, error);
        }
        if (!ok)
            return false;
    }
    EndText();

    const int contents = file_.Reserve();
    file_.WriteStreamObject(contents, "", content_, true, 1);

    std::string dict = "<< /Type /Page /Parent ";
    AppendInt(dict, pagesObject_);
    dict += " 0 R /MediaBox [0 0 ";
    AppendFixed(dict, width, 2);
    dict += " ";
    AppendFixed(dict, height, 2);
    dict += "] /Resources << /ProcSet [/PDF /Text /ImageB /ImageC]";
    if (!resources_.fonts.empty()) {
        dict += " /Font <<";
        for (uint32_t f : resources_.fonts) {
            dict += " /F";
            AppendInt(dict, f);
            dict += " ";
            AppendInt(dict, fonts_[f]->object());
            dict += " 0 R";
        }
        dict += " >>";
    }
    if (!resources_.images.empty()) {
        dict += " /XObject <<";
        for (uint32_t i : resources_.images) {
            dict += " /Im";
            AppendInt(dict, i);
            dict += " ";
            AppendInt(dict, images_[i]);
            dict += " 0 R";
        }
        dict += " >>";
    }
    dict += " >> /Contents ";
    AppendInt(dict, contents);
    dict += " 0 R >>";
    const int object = file_.Reserve();
    file_.BeginObject(object);
    file_.Write(dict);
    file_.EndObject();
    pageObjects_.push_back(object);
    return true;
}

bool DocumentWriter::Write(const PdfOptions &options, std::string *error) {
    const int count = source_.PageCount();
    const int first = std::max(options.firstPage, 1);
    const int last = options.lastPage <= 0 ? count : std::min(options.lastPage, count);
    if (count <= 0 || first > last) {
        SetError(error, "没有要输出的页");
        return false;
    }
    const double sx = options.scaleX / 100, sy = options.scaleY / 100;
    if (!(sx > 0 && sx <= 100 && sy > 0 && sy <= 100)) {
        SetError(error, "缩放比例无效");
        return false;
    }
    const int catalog = file_.Reserve();
    pagesObject_ = file_.Reserve();
    const int info = file_.Reserve();
    fonts_.resize(source_.Faces().size());
    fontOnPage_.assign(source_.Faces().size(), -1);
    images_.assign(source_.PictureCount(), 0);
    imageOnPage_.assign(source_.PictureCount(), -1);

    snapshot::Page page;
    for (int i = first - 1; i < last; ++i) {
        pageIndex_ = i;
        if (!source_.ReadPage(i, page, error) || !WritePage(page, sx, sy, error))
            return false;
    }
    for (auto &font : fonts_) {
        if (font && !font->Write(file_, error))
            return false;
    }

    std::string s = "<< /Type /Pages /Count ";
    AppendInt(s, int64_t(pageObjects_.size()));
    s += " /Kids [";
    for (size_t i = 0; i < pageObjects_.size(); ++i) {
        if (i)
            s += " ";
        AppendInt(s, pageObjects_[i]);
        s += " 0 R";
    }
    s += "] >>";
    file_.BeginObject(pagesObject_);
    file_.Write(s);
    file_.EndObject();

    s = "<< /Type /Catalog /Pages ";
    AppendInt(s, pagesObject_);
    s += " 0 R >>";
    file_.BeginObject(catalog);
    file_.Write(s);
    file_.EndObject();

    s = "<< /Producer (QuorReportPrint)";
    const std::string title = source_.Title();
    if (!title.empty())
        s += " /Title " + PdfTextString(title);
    s += " >>";
    file_.BeginObject(info);
    file_.Write(s);
    file_.EndObject();
    file_.Finish(catalog, info);
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> WritePdf(const PageSource &source, const PdfOptions &options,
                                             std::string *error) {
    MemorySink sink;
    DocumentWriter writer(source, sink);
    if (!writer.Write(options, error))
        return std::nullopt;
    return std::move(sink.bytes);
}

bool WritePdfFile(const PageSource &source, const PdfOptions &options, const std::string &path,
                  std::string *error) {
    base::AtomicFile file;
    if (!file.Open(path)) {
        SetError(error, file.error());
        return false;
    }
    AtomicFileSink sink(file);
    if (!DocumentWriter(source, sink).Write(options, error))
        return false;  // the file is abandoned, the old one stays
    if (!file.Finish()) {
        SetError(error, file.error());
        return false;
    }
    return true;
}

}  // namespace qrp::pack::output
