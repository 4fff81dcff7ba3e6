// Generation of the selected report into the writer's page snapshot stream.
#include "base/atomic_file.h"
#include "pack/engine/errors.h"
#include "pack/engine/generator.h"
#include "pack/fonts/font_manager.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack {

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
    // Scale, copies and orientation beyond the page shape are the outputs'
    // business: the stream keeps the report as designed.
    FontManager &fonts = writer.Fonts ? *writer.Fonts : FontManager::Shared();
    snapshot::StreamWriter out(fonts);
    out.SetTitle(writer.Title);
    out.SetStatusFormat(writer.StatusFormat);
    out.SetPageSink(writer.PageSink);
    Generator generator(*this, writer, out, fonts);
    try {
        if (!generator.Run(*selected_, error))
            return false;
    } catch (const EngineError &e) {
        // A value the report cannot show (an amount beyond the currency
        // range, say) ends generation with its message.
        if (error)
            *error = e.what();
        return false;
    }
    writer.pageCount_ = out.PageCount();
    // "Report.TotalPages" counts every page laid out, also those outside the
    // page range that were not written.
    out.SetTotalPages(generator.Pages());
    std::vector<uint8_t> bytes = out.Finish();
    if (writer.PageSink) {
        // The sink has had every page; it says itself why it failed.
        if (!out.SinkOk() && error)
            *error = "无法输出生成的页面";
        return out.SinkOk();
    }
    if (!writer.Stream)
        writer.Stream = std::make_shared<std::vector<uint8_t>>();
    *writer.Stream = std::move(bytes);
    if (writer.StreamMode == smFile && !writer.FileName.empty()) {
        std::string reason;
        if (!base::WriteFileAtomically(
                writer.FileName,
                std::string_view(reinterpret_cast<const char *>(writer.Stream->data()),
                                 writer.Stream->size()),
                reason)) {
            if (error)
                *error = "无法写入报表快照文件：" + reason;
            return false;
        }
    }
    return true;
}

}  // namespace qrp::pack
