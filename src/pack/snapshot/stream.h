// The page snapshot stream: a compact, versioned binary record of generated
// pages. The engine fills a StreamWriter page by page; outputs read pages at
// random through a StreamReader.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pack/fonts/font.h"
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

class StreamWriter {
public:
    // Called after each finished page with its number (from 1) and the
    // status text ("正在生成第 %p 页" with the number in place of %p).
    using PageCallback = std::function<void(int page, const std::string &status)>;

    StreamWriter();
    ~StreamWriter();

    void SetTitle(std::string title);
    void SetStatusFormat(std::string format);
    void SetPageCallback(PageCallback callback);

    // Adds a picture to the table; the same bytes give the same index.
    uint32_t AddPicture(Picture picture);

    void BeginPage(double width, double height, int orientation);
    // Text placed now; its glyphs come from the font manager's runs.
    void AddText(const Font &font, std::string_view utf8, double left, double top, double width,
                 double height, Justify justify, bool truncate);
    void AddDeferredText(DeferredText text);
    void AddLine(const Line &line);
    void AddRect(const Rect &rect);
    void AddPicture(const PictureUse &use);
    void EndPage();

    int PageCount() const;

    // Resolves deferred texts and closes the stream; the bytes of the whole
    // stream, ready for a StreamReader or a file.
    std::vector<uint8_t> Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class StreamReader {
public:
    // Opens a stream; an unknown or damaged stream gives nullopt and a message.
    static std::optional<StreamReader> Open(std::vector<uint8_t> bytes, std::string *error);
    static std::optional<StreamReader> OpenFile(const std::string &path, std::string *error);

    StreamReader(StreamReader &&) noexcept;
    StreamReader &operator=(StreamReader &&) noexcept;
    ~StreamReader();

    int PageCount() const;
    const std::string &Title() const;
    // Page i, from 0.
    Page ReadPage(int index) const;
    const std::vector<FaceRef> &Faces() const;
    const Picture &GetPicture(uint32_t index) const;
    size_t PictureCount() const;

private:
    StreamReader();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qrp::pack::snapshot
