// Generation into the page snapshot stream, measuring with the font manager.
#include <cmath>
#include <fstream>
#include <unordered_map>

#include "pack/engine/generator.h"
#include "pack/fonts/font_manager.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack {

namespace {

// Draws into a stream writer, applying the writer's scale: positions shrink
// by the scale and fonts by the nearest whole point size.
class StreamSink : public PageSink {
  public:
    StreamSink(snapshot::StreamWriter &out, double sx, double sy) : out_(out), sx_(sx), sy_(sy) {}
    void BeginPage(double w, double h, int o) override { out_.BeginPage(w, h, o); }
    void Text(const Font &font, std::string_view utf8, double l, double t, double w, double h,
              snapshot::Justify j, bool cut) override {
        out_.AddText(Scaled(font), utf8, l * sx_, t * sy_, w * sx_, h * sy_, j, cut);
    }
    void Deferred(snapshot::DeferredText d) override {
        d.font = Scaled(d.font);
        d.left *= sx_;
        d.top *= sy_;
        d.width *= sx_;
        d.height *= sy_;
        out_.AddDeferredText(std::move(d));
    }
    void Line(const snapshot::Line &l) override {
        snapshot::Line s = l;
        s.x1 *= sx_;
        s.x2 *= sx_;
        s.y1 *= sy_;
        s.y2 *= sy_;
        out_.AddLine(s);
    }
    void Picture(const snapshot::Picture &p, double x, double y, double w, double h) override {
        auto it = pictures_.find(&p);
        if (it == pictures_.end())
            it = pictures_.emplace(&p, out_.AddPicture(p)).first;
        out_.AddPicture(snapshot::PictureUse{it->second, x * sx_, y * sy_, w * sx_, h * sy_});
    }
    void EndPage() override { out_.EndPage(); }

  private:
    Font Scaled(Font f) const {
        if (sy_ != 1.0)
            f.Size = std::max(1, static_cast<int>(std::lround(f.Size * sy_)));
        return f;
    }
    snapshot::StreamWriter &out_;
    double sx_, sy_;
    std::unordered_map<const snapshot::Picture *, uint32_t> pictures_;
};

class FontMeasure : public TextMeasure {
  public:
    explicit FontMeasure(FontManager &fonts) : fonts_(fonts) {}
    double Width(const Font &font, std::string_view utf8) override {
        return fonts_.Width(font, utf8);
    }
    double LineSpacing(const Font &font) override { return fonts_.LineSpacing(font); }

  private:
    FontManager &fonts_;
};

}  // namespace

bool TRvProject::Generate(std::string *error) {
    if (!Engine) {
        if (error)
            *error = "报表项目没有指定输出引擎";
        return false;
    }
    return Generate(*Engine, error);
}

bool TRvProject::Generate(TRvNDRWriter &writer, std::string *error) {
    if (!selected_) {
        if (error)
            *error = "没有选择要生成的报表";
        return false;
    }
    FontManager &fonts = writer.Fonts ? *writer.Fonts : FontManager::Shared();
    snapshot::StreamWriter out;
    out.SetTitle(writer.Title);
    out.SetStatusFormat(writer.StatusFormat);
    double sx = writer.ScaleX > 0 ? writer.ScaleX / 100.0 : 1.0;
    double sy = writer.ScaleY > 0 ? writer.ScaleY / 100.0 : 1.0;
    StreamSink sink(out, sx, sy);
    FontMeasure measure(fonts);
    Generator generator(*this, writer, sink, measure);
    if (!generator.Run(*selected_, error))
        return false;
    std::vector<uint8_t> bytes = out.Finish();
    writer.pageCount_ = out.PageCount();
    if (!writer.Stream)
        writer.Stream = std::make_shared<std::vector<uint8_t>>();
    *writer.Stream = std::move(bytes);
    if (writer.StreamMode == smFile && !writer.FileName.empty()) {
        std::ofstream file(writer.FileName, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(writer.Stream->data()),
                   static_cast<std::streamsize>(writer.Stream->size()));
        if (!file) {
            if (error)
                *error = "无法写入报表快照文件：" + writer.FileName;
            return false;
        }
    }
    return true;
}

}  // namespace qrp::pack
