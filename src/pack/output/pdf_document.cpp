#include "pack/output/pdf_document.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/float_env.h"
#include "pack/output/face_data.h"
#include "pack/output/pdf_content.h"
#include "pack/output/pdf_font.h"
#include "pack/output/pdf_image.h"
#include "pack/output/pdf_number.h"
#include "pack/output/pdf_page.h"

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
    const ContentCodes *codes = nullptr;
    PreparedPage page;
    bool done = false;
};

// Compresses content on worker threads, each with its own compressor. The
// caller waits for the jobs in the order it gave them.
class DeflateWorkers {
  public:
    explicit DeflateWorkers(int threads) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                base::UseLibraryFloatingPoint();
                Work();
            });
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
            job->page.deflatedSize =
                deflater.Deflate(job->page.content, job->page.deflated, job->codes);
            job->page.compressed = true;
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

// A face of the resources as the document tells faces apart.
std::string FaceKey(const snapshot::FaceRef &ref) {
    std::string key = ref.file;
    key.push_back('\0');
    key += std::to_string(ref.index);
    key.push_back(ref.syntheticBold ? 'b' : '-');
    key.push_back(ref.syntheticItalic ? 'i' : '-');
    key += ref.postscriptName;
    return key;
}

}  // namespace

namespace {

// QRP_THREADS as a count, 0 when it sets none.
int ThreadsAsked() {
    if (const char *env = std::getenv("QRP_THREADS"); env && *env) {
        const int n = std::atoi(env);
        if (n >= 1)
            return std::min(n, 64);
    }
    return 0;
}

int ThreadsUpTo(int most) {
    if (const int asked = ThreadsAsked())
        return asked;
    return std::min(most, UsableProcessors());
}

}  // namespace

bool ThreadCountAsked() {
    return ThreadsAsked() > 0;
}

int CompressionThreads() {
    return ThreadsUpTo(8);
}

int LaneThreads() {
    return ThreadsUpTo(16);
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
        : file_(sink),
          title_(std::move(title)),
          own_(faceData_, options.scaleX / 100, options.scaleY / 100) {
        catalog_ = file_.Reserve();
        pagesObject_ = file_.Reserve();
        info_ = file_.Reserve();
        threads_ = options.threads > 0 ? options.threads : CompressionThreads();
        window_ = size_t(std::max(2, threads_ * 2));
    }
    ~Impl() {
        // Jobs still queued refer to this object's buffers.
        for (auto &job : pending_)
            workers_->Wait(job.get());
    }

    // What the page tree needs of a page written earlier: one per page of a
    // long report, so its resource lists live in `listed_` (each a stretch
    // there, in the order of the page's names; an appendix's lists replace
    // its page's, which they continue).
    struct Stretch {
        uint32_t begin = 0, count = 0;
    };
    struct PageRecord {
        int object = 0, contents = 0, appendix = 0;
        bool appendixWritten = false;
        double width = 0, height = 0;
        Stretch fonts, images;
    };
    // The document's faces and pictures behind a lane's numbers; -1 not yet.
    struct LaneMap {
        std::vector<int64_t> faces, pictures;
    };

    bool AddPage(const snapshot::Page &page, const snapshot::ResourceTable &resources,
                 bool appendix, std::string *error);
    bool AddAppendix(int index, const std::vector<snapshot::Op> &ops,
                     const snapshot::ResourceTable &resources, std::string *error);
    bool Write(const ContentLane &lane, std::unique_ptr<ContentJob> job, std::string *error);
    bool Finish(std::string *error);

    std::unique_ptr<ContentJob> SpareJob();
    bool TakeResources(LaneMap &map, const PreparedPage &page, std::string *error);
    int64_t DocumentFace(const snapshot::FaceRef &ref, std::string *error);
    int64_t DocumentPicture(const std::shared_ptr<const snapshot::Picture> &picture,
                            std::string *error);
    Stretch Keep(const std::vector<uint32_t> &names, const std::vector<int64_t> &map);
    void WriteFront();
    void Drain();

    PdfFile file_;
    std::string title_;
    int catalog_ = 0, pagesObject_ = 0, info_ = 0;
    std::deque<PageRecord> pages_;
    std::vector<uint32_t> listed_;
    std::vector<std::unique_ptr<PdfFont>> fonts_;  // per face of the document
    std::unordered_map<std::string, uint32_t> faceIds_;
    std::vector<int> images_;  // object per picture of the document
    std::vector<std::shared_ptr<const snapshot::Picture>> pictures_;
    std::unordered_multimap<size_t, uint32_t> pictureIds_;  // by a hash of the bytes
    // The lanes whose pages were written, with what their numbers are here;
    // their fonts' glyphs join the document's at the end.
    std::unordered_map<const ContentLane *, LaneMap> lanes_;
    std::vector<const ContentLane *> laneOrder_;
    // The face files of the document and its lanes.
    FaceDataCache faceData_;
    // The codes of the pages added one by one, from the first one's content.
    std::unique_ptr<ContentCodes> codes_;
    // The document's own lane, for pages added one by one.
    ContentLane own_;
    // Content streams being compressed, oldest first, and spent jobs whose
    // buffers the next pages reuse.
    int threads_ = 1;
    std::unique_ptr<DeflateWorkers> workers_;
    size_t window_ = 2;
    std::deque<std::unique_ptr<ContentJob>> pending_;
    std::vector<std::unique_ptr<ContentJob>> spare_;
    bool finished_ = false;
};

std::unique_ptr<ContentJob> PdfDocument::Impl::SpareJob() {
    if (spare_.empty())
        return std::make_unique<ContentJob>();
    std::unique_ptr<ContentJob> job = std::move(spare_.back());
    spare_.pop_back();
    return job;
}

int64_t PdfDocument::Impl::DocumentFace(const snapshot::FaceRef &ref, std::string *error) {
    std::string key = FaceKey(ref);
    if (auto it = faceIds_.find(key); it != faceIds_.end())
        return it->second;
    auto data = faceData_.Open(ref, error);
    if (!data)
        return -1;
    const uint32_t id = uint32_t(fonts_.size());
    fonts_.push_back(
        std::make_unique<PdfFont>(std::move(data), ref.postscriptName, int(id), file_.Reserve()));
    faceIds_.emplace(std::move(key), id);
    return id;
}

int64_t PdfDocument::Impl::DocumentPicture(const std::shared_ptr<const snapshot::Picture> &picture,
                                           std::string *error) {
    const std::string_view bytes(reinterpret_cast<const char *>(picture->data.data()),
                                 picture->data.size());
    const size_t hash = std::hash<std::string_view>{}(bytes);
    auto [first, last] = pictureIds_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const snapshot::Picture &known = *pictures_[it->second];
        if (known.data == picture->data && known.format == picture->format)
            return it->second;
    }
    // The image goes into the file now: the pages before it first.
    Drain();
    const int object = file_.Reserve();
    if (!WritePdfImage(file_, object, *picture, error))
        return -1;
    const uint32_t id = uint32_t(images_.size());
    images_.push_back(object);
    pictures_.push_back(picture);
    pictureIds_.emplace(hash, id);
    return id;
}

bool PdfDocument::Impl::TakeResources(LaneMap &map, const PreparedPage &page, std::string *error) {
    for (const auto &[face, ref] : page.newFaces) {
        if (face >= map.faces.size())
            map.faces.resize(face + 1, -1);
        map.faces[face] = DocumentFace(ref, error);
        if (map.faces[face] < 0)
            return false;
    }
    for (const auto &[index, picture] : page.newPictures) {
        if (index >= map.pictures.size())
            map.pictures.resize(index + 1, -1);
        map.pictures[index] = DocumentPicture(picture, error);
        if (map.pictures[index] < 0)
            return false;
    }
    for (uint32_t face : page.faces) {
        if (face >= map.faces.size() || map.faces[face] < 0) {
            SetError(error, "页面引用了不存在的字体");
            return false;
        }
    }
    for (uint32_t picture : page.pictures) {
        if (picture >= map.pictures.size() || map.pictures[picture] < 0) {
            SetError(error, "页面引用了不存在的图片");
            return false;
        }
    }
    return true;
}

PdfDocument::Impl::Stretch PdfDocument::Impl::Keep(const std::vector<uint32_t> &names,
                                                   const std::vector<int64_t> &map) {
    Stretch stretch{uint32_t(listed_.size()), uint32_t(names.size())};
    for (uint32_t name : names)
        listed_.push_back(uint32_t(map[name]));
    return stretch;
}

void PdfDocument::Impl::WriteFront() {
    std::unique_ptr<ContentJob> job = std::move(pending_.front());
    pending_.pop_front();
    workers_->Wait(job.get());
    const PreparedPage &page = job->page;
    file_.WriteDeflatedStreamObject(
        job->object, "", page.content,
        std::string_view(reinterpret_cast<const char *>(page.deflated.data()), page.deflatedSize));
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
    std::unique_ptr<ContentJob> job = SpareJob();
    if (!own_.Prepare(int(pages_.size()), page, resources, appendix, job->page, error)) {
        spare_.push_back(std::move(job));
        return false;
    }
    // With more than one processor the caller makes pages ready while the
    // others compress them.
    if (threads_ > 1 && !workers_)
        workers_ = std::make_unique<DeflateWorkers>(threads_ - 1);
    if (!codes_)
        codes_ = std::make_unique<ContentCodes>(job->page.content);
    job->codes = codes_.get();
    if (!workers_)
        own_.Compress(job->page, *codes_);
    return Write(own_, std::move(job), error);
}

bool PdfDocument::Impl::AddAppendix(int index, const std::vector<snapshot::Op> &ops,
                                    const snapshot::ResourceTable &resources, std::string *error) {
    if (finished_ || index < 0 || size_t(index) >= pages_.size() ||
        !pages_[size_t(index)].appendix || pages_[size_t(index)].appendixWritten) {
        SetError(error, "页面没有待补的内容");
        return false;
    }
    std::unique_ptr<ContentJob> job = SpareJob();
    if (!own_.PrepareAppendix(index, ops, resources, job->page, error)) {
        spare_.push_back(std::move(job));
        return false;
    }
    // With the codes of the pages (the appendix has a page, so they exist).
    if (codes_)
        own_.Compress(job->page, *codes_);
    return Write(own_, std::move(job), error);
}

// A prepared page or appendix into the file: its faces and pictures become
// the document's, its record is kept for the page tree and its content is
// written (or, not compressed yet, compressed on a worker first).
bool PdfDocument::Impl::Write(const ContentLane &lane, std::unique_ptr<ContentJob> job,
                              std::string *error) {
    PreparedPage &page = job->page;
    if (finished_) {
        SetError(error, "文档已经结束");
        return false;
    }
    auto [known, fresh] = lanes_.try_emplace(&lane);
    if (fresh)
        laneOrder_.push_back(&lane);
    LaneMap &map = known->second;
    if (page.appendix &&
        (page.index < 0 || size_t(page.index) >= pages_.size() ||
         !pages_[size_t(page.index)].appendix || pages_[size_t(page.index)].appendixWritten)) {
        SetError(error, "页面没有待补的内容");
        return false;
    }
    if (!page.appendix && page.index != int(pages_.size())) {
        SetError(error, "页面的顺序不对");
        return false;
    }
    if (!TakeResources(map, page, error))
        return false;

    if (page.appendix) {
        PageRecord &record = pages_[size_t(page.index)];
        record.fonts = Keep(page.faces, map.faces);
        record.images = Keep(page.pictures, map.pictures);
        Drain();
        if (page.compressed) {
            file_.WriteDeflatedStreamObject(
                record.appendix, "", page.content,
                std::string_view(reinterpret_cast<const char *>(page.deflated.data()),
                                 page.deflatedSize));
        } else {
            file_.WriteStreamObject(record.appendix, "", page.content, true, 1);
        }
        record.appendixWritten = true;
        spare_.push_back(std::move(job));
        return true;
    }

    PageRecord record;
    record.width = page.width;
    record.height = page.height;
    record.fonts = Keep(page.faces, map.faces);
    record.images = Keep(page.pictures, map.pictures);
    record.contents = file_.Reserve();
    if (page.hasAppendix)
        record.appendix = file_.Reserve();
    record.object = file_.Reserve();
    pages_.push_back(record);

    job->object = record.contents;
    if (page.compressed) {
        // Pages are written in order: the ones still compressing go first.
        Drain();
        file_.WriteDeflatedStreamObject(
            job->object, "", page.content,
            std::string_view(reinterpret_cast<const char *>(page.deflated.data()),
                             page.deflatedSize));
        spare_.push_back(std::move(job));
        return true;
    }
    workers_->Submit(job.get());
    pending_.push_back(std::move(job));
    while (pending_.size() > window_)
        WriteFront();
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
    // The glyphs every lane's pages showed; merging does not depend on the
    // order of the lanes.
    for (const ContentLane *lane : laneOrder_) {
        const LaneMap &map = lanes_[lane];
        for (size_t face = 0; face < lane->FontCount() && face < map.faces.size(); ++face) {
            if (const PdfFont *font = lane->Font(uint32_t(face)); font && map.faces[face] >= 0)
                fonts_[size_t(map.faces[face])]->Merge(*font);
        }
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
        if (page.fonts.count > 0) {
            dict += " /Font <<";
            for (uint32_t i = 0; i < page.fonts.count; ++i) {
                dict += " /F";
                AppendInt(dict, i);
                dict += " ";
                AppendInt(dict, fonts_[listed_[page.fonts.begin + i]]->object());
                dict += " 0 R";
            }
            dict += " >>";
        }
        if (page.images.count > 0) {
            dict += " /XObject <<";
            for (uint32_t i = 0; i < page.images.count; ++i) {
                dict += " /Im";
                AppendInt(dict, i);
                dict += " ";
                AppendInt(dict, images_[listed_[page.images.begin + i]]);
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
bool PdfDocument::AddPrepared(const ContentLane &lane, PreparedPage &page, std::string *error) {
    std::unique_ptr<ContentJob> job = impl_->SpareJob();
    std::swap(job->page, page);
    return impl_->Write(lane, std::move(job), error);
}
bool PdfDocument::Finish(std::string *error) {
    return impl_->Finish(error);
}
FaceDataCache &PdfDocument::Faces() {
    return impl_->faceData_;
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
