// The page snapshot stream: a compact, versioned binary record of generated
// pages. The engine fills a StreamWriter page by page; outputs read pages at
// random through a StreamReader.
//
// Placing one line of text in a box (AddText, deferred texts, LayoutLine):
// the text is shaped by the font manager (one glyph per character, fallback
// face where the font lacks one) and justified horizontally in the box: Left
// starts at the box's left edge, Right ends at its right edge, Center centres
// it (a text wider than its box overflows on both sides). Vertically the text
// hangs from the box's top: the baseline is the box's top plus the font's
// ascent, whatever the box's height. With `truncate`, glyphs that would cross
// the box's left or right edge are left out; without it the text may overflow,
// but glyphs that lie beyond any paper the page can be printed on are left
// out too (see PaperReach), whatever their number.
// Underline and strike-out travel with the runs; the outputs draw them.
//
// Positions are kept to 1/7200 inch and advances to 1/8192 em.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pack/fonts/font.h"
#include "pack/fonts/font_manager.h"
#include "pack/snapshot/page.h"

namespace qrp::pack::snapshot {

// Horizontal justification of placed text.
enum class Justify : uint8_t { Center = 0, Left = 1, Right = 2 };

// A text whose content depends on values known only when the stream is
// finished (the total page count): the writer places it then.
struct DeferredText {
    enum class PartKind : uint8_t { Literal, TotalPages };
    struct Part {
        PartKind kind = PartKind::Literal;
        std::string text;
    };
    std::vector<Part> parts;
    Font font;
    double left = 0, top = 0, width = 0, height = 0;  // the text's box, inches
    Justify justify = Justify::Left;
    bool truncate = true;  // cut at the box's edges
};

// One line of text placed in a box, as the writer places it (see above). The
// runs' face fields are FontManager face ids; StreamWriter::LayoutLine gives
// them as indices of a stream's face table instead.
std::vector<TextRun> LayoutLine(FontManager &fonts, const Font &font, std::string_view utf8,
                                double left, double top, double width, double height,
                                Justify justify, bool truncate);

// The status text of a finished page: every "%p" or "%P" of `format` replaced
// by the page number.
std::string FormatStatus(std::string_view format, int page);

// The faces and pictures that the pages of a stream refer to by index.
class ResourceTable {
  public:
    virtual ~ResourceTable() = default;
    virtual const std::vector<FaceRef> &Faces() const = 0;
    virtual size_t PictureCount() const = 0;
    virtual const Picture &GetPicture(uint32_t index) const = 0;
};

// Takes pages as they are finished, so that an output can be written while
// the report is still being laid out and the pages need not be kept. Page
// operations hold the same values a stream reader gives (positions and
// advances rounded to the stream's units); faces and pictures are indices of
// `resources`, which grows as pages come. False from a call means the sink
// failed (it keeps its own message); the pages after it are not handed on.
class PageSink {
  public:
    virtual ~PageSink() = default;
    // Page `index` (from 0); with `deferred`, texts placed when the stream
    // is finished follow through Appendix.
    virtual bool TakePage(int index, const Page &page, bool deferred,
                          const ResourceTable &resources) = 0;
    // The deferred texts of page `index`, drawn after its other operations.
    virtual bool TakeAppendix(int index, const std::vector<Op> &ops,
                              const ResourceTable &resources) = 0;
};

// Pages laid out on several threads at once: the pages a generation writes
// are cut into runs of kLanePages (run r holds pages r * kLanePages on,
// from 0), each lane takes the next run nobody has taken yet (NextRun),
// lays it out on a thread of its own and hands its pages to its sink, and
// the generating thread takes them back in page order through Collect. A
// lane held up (a slow run, a processor it shares) holds up its run only.
inline constexpr int kLanePages = 4;

class PageLanes {
  public:
    virtual ~PageLanes() = default;
    // At least 1; with 1 the generation runs on the caller's thread alone
    // into Sink(0) and Collect is not called.
    virtual int LaneCount() const = 0;
    // The sink of a lane, used on that lane's thread only. Its page indices
    // are the lane's own (0, 1, 2 ... of its pages, those of its runs in the
    // order it took them; only the report's last run may have fewer pages).
    virtual PageSink &Sink(int lane) = 0;
    // The next run for `lane`, on its thread, waiting while the lanes are
    // far enough ahead of the pages taken back; -1 once stopped.
    virtual int NextRun(int lane) = 0;
    // A lane has handed on all it will (its generation ended or failed);
    // called on the lane's thread.
    virtual void LaneEnded(int lane) = 0;
    // On the caller's thread while the lanes work: takes their pages in page
    // order, then their texts of the end, until every lane has ended; calls
    // `tick` whenever it has taken something. False when a page could not be
    // taken or a lane ended before giving a page that follows pages it gave
    // (the sinks then refuse every further page, so the lanes stop soon).
    virtual bool Collect(const std::function<void()> &tick) = 0;
};

class StreamWriter {
  public:
    // Called after each finished page with its number (from 1) and the
    // status text ("正在生成第 %p 页" with the number in place of %p).
    using PageCallback = std::function<void(int page, const std::string &status)>;

    StreamWriter();  // shapes with FontManager::Shared()
    explicit StreamWriter(FontManager &fonts);
    ~StreamWriter();
    StreamWriter(const StreamWriter &) = delete;
    StreamWriter &operator=(const StreamWriter &) = delete;

    void SetTitle(std::string title);
    // Default "正在生成第 %p 页".
    void SetStatusFormat(std::string format);
    void SetPageCallback(PageCallback callback);
    // Hands every page to `sink` as it is finished instead of keeping it in
    // the stream (set before the first page; null to keep pages). Finish then
    // hands on the deferred texts and returns no bytes.
    void SetPageSink(PageSink *sink);
    // False once the sink refused a page.
    bool SinkOk() const;

    // Adds a picture to the table; the same bytes give the same index.
    uint32_t AddPicture(Picture picture);

    // Operations outside BeginPage/EndPage go to a page begun for them (US
    // Letter, portrait); BeginPage on an open page ends it first.
    void BeginPage(double width, double height, int orientation);
    // Text placed now; its glyphs come from the font manager's runs.
    void AddText(const Font &font, std::string_view utf8, double left, double top, double width,
                 double height, Justify justify, bool truncate);
    // Placed by Finish, drawn after the page's other operations.
    void AddDeferredText(DeferredText text);
    // A run already placed; its face is an index of this stream's face table.
    void AddRun(const TextRun &run);
    // The stream's face table index of a FontManager face id.
    uint32_t FaceIndex(uint32_t managerFace);
    // LayoutLine with face indices of this stream's face table, ready for AddRun.
    std::vector<TextRun> LayoutLine(const Font &font, std::string_view utf8, double left,
                                    double top, double width, double height, Justify justify,
                                    bool truncate);
    void AddLine(const Line &line);
    void AddRect(const Rect &rect);
    void AddPicture(const PictureUse &use);
    void EndPage();

    int PageCount() const;
    // The page count deferred texts print; a generation that writes only a
    // range of the pages it laid out tells the whole count here. A negative
    // count (the default) means the pages written.
    void SetTotalPages(int total);
    // Bytes the stream holds so far (pages, contents, pictures).
    size_t ByteSize() const;

    // Resolves deferred texts and closes the stream; the bytes of the whole
    // stream, ready for a StreamReader or a file. Call once: the writer is
    // empty afterwards.
    std::vector<uint8_t> Finish();
    // Finish, written to a file; false and a message when it cannot be written.
    bool FinishToFile(const std::string &path, std::string *error);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class StreamReader final : public ResourceTable {
  public:
    // Opens a stream; an unknown or damaged stream gives nullopt and a message.
    static std::optional<StreamReader> Open(std::vector<uint8_t> bytes, std::string *error);
    static std::optional<StreamReader> OpenFile(const std::string &path, std::string *error);

    StreamReader(StreamReader &&) noexcept;
    StreamReader &operator=(StreamReader &&) noexcept;
    ~StreamReader();

    int PageCount() const;
    const std::string &Title() const;
    // Page i, from 0; an index out of range or a damaged page gives an empty
    // page (the two-argument form tells why). The two-argument form reuses
    // the room `page` already has, so reading every page into one Page
    // allocates next to nothing.
    Page ReadPage(int index) const;
    bool ReadPage(int index, Page &page, std::string *error) const;
    const std::vector<FaceRef> &Faces() const override;
    const Picture &GetPicture(uint32_t index) const override;
    size_t PictureCount() const override;

  private:
    StreamReader();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qrp::pack::snapshot
