#include "pack/output/pdf_document.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "pack/output/pdf_content.h"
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

// One page's content stream on its way to the file. Only the content goes
// to a worker: a page's operations are ten times its content's size, and
// handing them over costs the layout more than the conversion they take.
struct ContentJob {
    int object = 0;
    std::string content;
    std::vector<uint8_t> deflated;
    size_t deflatedSize = 0;  // 0: written as it is
    bool done = false;
};

// Compresses content on worker threads, each with its own compressor. The
// caller waits for the jobs in the order it gave them.
class DeflateWorkers {
  public:
    explicit DeflateWorkers(int threads) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Work(); });
    }
    ~DeflateWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }
    void Submit(ContentJob *job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job->done = false;
            queue_.push_back(job);
        }
        work_.notify_one();
    }
    void Wait(ContentJob *job) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [job] { return job->done; });
    }

  private:
    void Work() {
        ContentDeflater deflater;
        for (;;) {
            ContentJob *job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                job = queue_.front();
                queue_.pop_front();
            }
            job->deflatedSize = deflater.Deflate(job->content, job->deflated);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                job->done = true;
            }
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_, done_;
    std::deque<ContentJob *> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

int CompressionThreads() {
    if (const char *env = std::getenv("QRP_THREADS"); env && *env) {
        const int n = std::atoi(env);
        if (n >= 1)
            return std::min(n, 64);
    }
    return std::min(8, UsableProcessors());
}

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Content is in inches with y growing down: every page starts with a matrix
// that turns inches into points, applies the print scale and flips the y
// axis.
struct PdfDocument::Impl {
    Impl(ByteSink &sink, const PdfOptions &options, std::string title)
        : file_(sink), title_(std::move(title)) {
        sx_ = options.scaleX / 100;
        sy_ = options.scaleY / 100;
        catalog_ = file_.Reserve();
        pagesObject_ = file_.Reserve();
        info_ = file_.Reserve();
        int threads = options.threads > 0 ? options.threads : CompressionThreads();
        // With more than one processor the caller lays out pages while the
        // others compress them.
        if (threads > 1)
            workers_ = std::make_unique<DeflateWorkers>(std::max(1, threads - 1));
        window_ = size_t(std::max(2, threads * 2));
    }
    ~Impl() {
        // Jobs still queued refer to this object's buffers.
        for (auto &job : pending_)
            workers_->Wait(job.get());
    }

    // What the page tree needs of a page written earlier: one per page of a
    // long report, so its resource lists live in `listed_` (the page's own
    // and its appendix's, each a stretch there).
    struct Stretch {
        uint32_t begin = 0, count = 0;
    };
    struct PageRecord {
        int object = 0, contents = 0, appendix = 0;
        bool appendixWritten = false;
        double width = 0, height = 0;
        Stretch fonts, images, appendixFonts, appendixImages;
    };
    Stretch Keep(const std::vector<uint32_t> &items) {
        Stretch stretch{uint32_t(listed_.size()), uint32_t(items.size())};
        listed_.insert(listed_.end(), items.begin(), items.end());
        return stretch;
    }
    // The items of two stretches, each once, in order.
    std::vector<uint32_t> &Merged(Stretch a, Stretch b) {
        merged_.assign(listed_.begin() + a.begin, listed_.begin() + a.begin + a.count);
        for (uint32_t i = b.begin; i < b.begin + b.count; ++i)
            if (std::find(merged_.begin(), merged_.end(), listed_[i]) == merged_.end())
                merged_.push_back(listed_[i]);
        return merged_;
    }
    bool AddPage(const snapshot::Page &page, const snapshot::ResourceTable &resources,
                 bool appendix, std::string *error);
    bool AddAppendix(int index, const std::vector<snapshot::Op> &ops,
                     const snapshot::ResourceTable &resources, std::string *error);
    bool Finish(std::string *error);

    // Opens the fonts and writes the pictures the operations need, lists
    // them for the page and fills `faces`; false for a face or picture the
    // resources do not have.
    bool Prepare(const std::vector<snapshot::Op> &ops, std::vector<ContentFace> &faces,
                 std::string *error);
    void BeginContent(const snapshot::ResourceTable &resources);
    void WriteFront();
    void Drain();
    PdfFont *Font(uint32_t face, std::string *error);

    PdfFile file_;
    std::string title_;
    double sx_ = 1, sy_ = 1;
    int catalog_ = 0, pagesObject_ = 0, info_ = 0;
    std::deque<PageRecord> pages_;
    std::vector<uint32_t> listed_, merged_;
    std::vector<std::unique_ptr<PdfFont>> fonts_;  // per face of the resources
    std::vector<int> images_;                      // object per picture, 0 not yet written
    // The page being added: its resources, and through the epoch of the
    // page that last listed each font and picture, what it lists.
    const snapshot::ResourceTable *res_ = nullptr;
    int64_t epoch_ = 0;
    std::vector<int64_t> fontEpoch_, imageEpoch_;
    std::vector<uint32_t> usedFonts_, usedImages_;
    std::vector<ContentFace> faces_;  // of the page being added
    // Content streams being compressed, oldest first, and spent jobs whose
    // buffers the next pages reuse.
    std::unique_ptr<DeflateWorkers> workers_;
    size_t window_ = 2;
    std::deque<std::unique_ptr<ContentJob>> pending_;
    std::vector<std::unique_ptr<ContentJob>> spare_;
    bool finished_ = false;
};

PdfFont *PdfDocument::Impl::Font(uint32_t face, std::string *error) {
    if (face >= res_->Faces().size()) {
        SetError(error, "页面引用了不存在的字体");
        return nullptr;
    }
    if (face >= fonts_.size()) {
        fonts_.resize(res_->Faces().size());
        fontEpoch_.resize(res_->Faces().size(), -1);
    }
    if (!fonts_[face]) {
        const snapshot::FaceRef &ref = res_->Faces()[face];
        auto data = FaceData::Open(ref, error);
        if (!data)
            return nullptr;
        fonts_[face] = std::make_unique<PdfFont>(std::move(data), ref.postscriptName, int(face),
                                                 file_.Reserve());
    }
    if (fontEpoch_[face] != epoch_) {
        fontEpoch_[face] = epoch_;
        usedFonts_.push_back(face);
    }
    return fonts_[face].get();
}

bool PdfDocument::Impl::Prepare(const std::vector<snapshot::Op> &ops,
                                std::vector<ContentFace> &faces, std::string *error) {
    faces.assign(res_->Faces().size(), ContentFace{});
    for (const snapshot::Op &op : ops) {
        if (auto *t = std::get_if<TextRun>(&op)) {
            if (!Drawn(*t) || (t->face < faces.size() && faces[t->face].font))
                continue;
            PdfFont *font = Font(t->face, error);
            if (!font)
                return false;
            const snapshot::FaceRef &ref = res_->Faces()[t->face];
            faces[t->face] = ContentFace{font, ref.syntheticBold, ref.syntheticItalic};
        } else if (auto *p = std::get_if<PictureUse>(&op)) {
            if (!Drawn(*p))
                continue;
            const PictureUse &use = *p;
            if (use.picture >= res_->PictureCount()) {
                SetError(error, "页面引用了不存在的图片");
                return false;
            }
            if (use.picture >= images_.size()) {
                images_.resize(res_->PictureCount(), 0);
                imageEpoch_.resize(res_->PictureCount(), -1);
            }
            if (!images_[use.picture]) {
                // The image goes into the file now: the pages before it first.
                Drain();
                const int object = file_.Reserve();
                if (!WritePdfImage(file_, object, res_->GetPicture(use.picture), error))
                    return false;
                images_[use.picture] = object;
            }
            if (imageEpoch_[use.picture] != epoch_) {
                imageEpoch_[use.picture] = epoch_;
                usedImages_.push_back(use.picture);
            }
        }
    }
    return true;
}

void PdfDocument::Impl::BeginContent(const snapshot::ResourceTable &resources) {
    res_ = &resources;
    ++epoch_;
    usedFonts_.clear();
    usedImages_.clear();
}

void PdfDocument::Impl::WriteFront() {
    std::unique_ptr<ContentJob> job = std::move(pending_.front());
    pending_.pop_front();
    workers_->Wait(job.get());
    file_.WriteDeflatedStreamObject(
        job->object, "", job->content,
        std::string_view(reinterpret_cast<const char *>(job->deflated.data()), job->deflatedSize));
    spare_.push_back(std::move(job));
}

void PdfDocument::Impl::Drain() {
    while (!pending_.empty())
        WriteFront();
}

bool PdfDocument::Impl::AddPage(const snapshot::Page &page,
                                const snapshot::ResourceTable &resources, bool appendix,
                                std::string *error) {
    if (finished_) {
        SetError(error, "文档已经结束");
        return false;
    }
    if (!(sx_ > 0 && sx_ <= 100 && sy_ > 0 && sy_ <= 100)) {
        SetError(error, "缩放比例无效");
        return false;
    }
    const double width = page.width * 72, height = page.height * 72;
    if (!(width > 0 && height > 0 && width < 14400 && height < 14400)) {
        SetError(error, "页面大小无效");
        return false;
    }
    BeginContent(resources);
    if (!Prepare(page.ops, faces_, error))
        return false;
    // The buffer of an earlier page, with the room it grew to.
    std::unique_ptr<ContentJob> job;
    if (!spare_.empty()) {
        job = std::move(spare_.back());
        spare_.pop_back();
    } else {
        job = std::make_unique<ContentJob>();
    }
    job->content.clear();
    {
        ContentWriter writer(job->content, faces_);
        writer.PageMatrix(sx_, sy_, height);
        writer.Ops(page.ops);
    }

    PageRecord record;
    record.width = width;
    record.height = height;
    record.fonts = Keep(usedFonts_);
    record.images = Keep(usedImages_);
    record.contents = file_.Reserve();
    if (appendix)
        record.appendix = file_.Reserve();
    record.object = file_.Reserve();
    pages_.push_back(std::move(record));

    job->object = pages_.back().contents;
    if (!workers_) {
        file_.WriteStreamObject(job->object, "", job->content, true, 1);
        spare_.push_back(std::move(job));
        return true;
    }
    workers_->Submit(job.get());
    pending_.push_back(std::move(job));
    while (pending_.size() > window_)
        WriteFront();
    return true;
}

bool PdfDocument::Impl::AddAppendix(int index, const std::vector<snapshot::Op> &ops,
                                    const snapshot::ResourceTable &resources, std::string *error) {
    if (finished_ || index < 0 || size_t(index) >= pages_.size() ||
        !pages_[size_t(index)].appendix || pages_[size_t(index)].appendixWritten) {
        SetError(error, "页面没有待补的内容");
        return false;
    }
    BeginContent(resources);
    if (!Prepare(ops, faces_, error))
        return false;
    std::string content;
    {
        ContentWriter writer(content, faces_);
        writer.Ops(ops);
    }
    PageRecord &record = pages_[size_t(index)];
    record.appendixFonts = Keep(usedFonts_);
    record.appendixImages = Keep(usedImages_);
    Drain();
    file_.WriteStreamObject(record.appendix, "", content, true, 1);
    record.appendixWritten = true;
    return true;
}

bool PdfDocument::Impl::Finish(std::string *error) {
    if (finished_) {
        SetError(error, "文档已经结束");
        return false;
    }
    finished_ = true;
    Drain();
    if (pages_.empty()) {
        SetError(error, "没有要输出的页");
        return false;
    }
    for (auto &font : fonts_) {
        if (font && !font->Write(file_, error))
            return false;
    }

    std::string dict;
    for (PageRecord &page : pages_) {
        // An appendix that never came (generation stopped) is left empty.
        if (page.appendix && !page.appendixWritten)
            file_.WriteStreamObject(page.appendix, "", "", false);
        dict = "<< /Type /Page /Parent ";
        AppendInt(dict, pagesObject_);
        dict += " 0 R /MediaBox [0 0 ";
        AppendFixed(dict, page.width, 2);
        dict += " ";
        AppendFixed(dict, page.height, 2);
        dict += "] /Resources << /ProcSet [/PDF /Text /ImageB /ImageC]";
        if (const auto &fonts = Merged(page.fonts, page.appendixFonts); !fonts.empty()) {
            dict += " /Font <<";
            for (uint32_t f : fonts) {
                dict += " /F";
                AppendInt(dict, f);
                dict += " ";
                AppendInt(dict, fonts_[f]->object());
                dict += " 0 R";
            }
            dict += " >>";
        }
        if (const auto &images = Merged(page.images, page.appendixImages); !images.empty()) {
            dict += " /XObject <<";
            for (uint32_t i : images) {
                dict += " /Im";
                AppendInt(dict, i);
                dict += " ";
                AppendInt(dict, images_[i]);
                dict += " 0 R";
            }
            dict += " >>";
        }
        dict += " >> /Contents ";
        if (page.appendix) {
            dict += "[";
            AppendInt(dict, page.contents);
            dict += " 0 R ";
            AppendInt(dict, page.appendix);
            dict += " 0 R]";
        } else {
            AppendInt(dict, page.contents);
            dict += " 0 R";
        }
        dict += " >>";
        file_.BeginObject(page.object);
        file_.Write(dict);
        file_.EndObject();
    }

    std::string s = "<< /Type /Pages /Count ";
    AppendInt(s, int64_t(pages_.size()));
    s += " /Kids [";
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (i)
            s += " ";
        AppendInt(s, pages_[i].object);
        s += " 0 R";
    }
    s += "] >>";
    file_.BeginObject(pagesObject_);
    file_.Write(s);
    file_.EndObject();

    s = "<< /Type /Catalog /Pages ";
    AppendInt(s, pagesObject_);
    s += " 0 R >>";
    file_.BeginObject(catalog_);
    file_.Write(s);
    file_.EndObject();

    s = "<< /Producer (QuorReportPrint)";
    if (!title_.empty())
        s += " /Title " + PdfTextString(title_);
    s += " >>";
    file_.BeginObject(info_);
    file_.Write(s);
    file_.EndObject();
    file_.Finish(catalog_, info_);
    return true;
}

PdfDocument::PdfDocument(ByteSink &sink, const PdfOptions &options, std::string title)
    : impl_(std::make_unique<Impl>(sink, options, std::move(title))) {}
PdfDocument::~PdfDocument() = default;

bool PdfDocument::AddPage(const snapshot::Page &page, const snapshot::ResourceTable &resources,
                          bool appendix, std::string *error) {
    return impl_->AddPage(page, resources, appendix, error);
}
bool PdfDocument::AddAppendix(int index, const std::vector<snapshot::Op> &ops,
                              const snapshot::ResourceTable &resources, std::string *error) {
    return impl_->AddAppendix(index, ops, resources, error);
}
bool PdfDocument::Finish(std::string *error) {
    return impl_->Finish(error);
}
int PdfDocument::PageCount() const {
    return int(impl_->pages_.size());
}

bool PdfPageSink::TakePage(int, const snapshot::Page &page, bool deferred,
                           const snapshot::ResourceTable &resources) {
    return error_.empty() && document_.AddPage(page, resources, deferred, &error_);
}
bool PdfPageSink::TakeAppendix(int index, const std::vector<snapshot::Op> &ops,
                               const snapshot::ResourceTable &resources) {
    return error_.empty() && document_.AddAppendix(index, ops, resources, &error_);
}

}  // namespace qrp::pack::output
