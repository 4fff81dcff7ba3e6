// The object layer of a PDF file: numbered objects written in sequence to a
// byte sink, offsets kept for the cross-reference table.
#pragma once

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"

namespace qrp::pack::output {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void Write(const void *data, size_t size) = 0;
    virtual bool Failed() const = 0;
};

class MemorySink final : public ByteSink {
  public:
    void Write(const void *data, size_t size) override {
        auto *p = static_cast<const uint8_t *>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    bool Failed() const override { return false; }
    std::vector<uint8_t> bytes;
};

// Streams into a file that replaces its target only when it is whole.
class AtomicFileSink final : public ByteSink {
  public:
    explicit AtomicFileSink(base::AtomicFile &file) : file_(file) {}
    void Write(const void *data, size_t size) override { file_.Write(data, size); }
    bool Failed() const override { return !file_.ok(); }

  private:
    base::AtomicFile &file_;
};

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

// The Huffman codes of one document's page content, made from its first
// page's content and a sample of a table's content (so that what the first
// page lacks still codes well). Building codes for every page took as long
// as finding its repeats; pages of one report are alike.
class ContentCodes {
  public:
    explicit ContentCodes(std::string_view firstPage);
    const isal_hufftables &tables() const { return tables_; }

  private:
    isal_hufftables tables_;
};

// Compresses page content (zlib format) the fast way: ISA-L's level 0 with a
// document's codes, or its level 1 (a third quicker than libdeflate's
// fastest on content streams for a few per cent more bytes). One per thread;
// the same bytes for the same content and codes.
class ContentDeflater {
  public:
    ContentDeflater();
    // `data` compressed into `out`, with `codes` when given; its size, or 0
    // when compressing does not pay (small data, or no gain).
    size_t Deflate(std::string_view data, std::vector<uint8_t> &out,
                   const ContentCodes *codes = nullptr);

  private:
    // ISA-L's scratch room, which it sets up itself for every stream: left
    // unset here, as setting a quarter of a megabyte to zero touches every
    // page of it.
    std::unique_ptr<uint8_t[]> levelBuffer_;
};

class PdfFile {
  public:
    explicit PdfFile(ByteSink &sink);

    // A new object number, to be written later with BeginObject.
    int Reserve();
    void BeginObject(int number);
    void EndObject();
    // An object holding a stream: dict entries (without << >>) and data,
    // compressed with Flate when `compress` and it pays.
    void WriteStreamObject(int number, std::string_view dict, std::string_view data, bool compress,
                           int level = 1);
    // The same with the data already compressed (zlib format) elsewhere;
    // empty `deflated` writes `data` as it is.
    void WriteDeflatedStreamObject(int number, std::string_view dict, std::string_view data,
                                   std::string_view deflated);
    // Ends the document: cross-reference table and trailer.
    void Finish(int root, int info);

    void Write(std::string_view s);
    ByteSink &sink() { return sink_; }

  private:
    libdeflate_compressor *Compressor(int level);

    ByteSink &sink_;
    ContentDeflater content_;
    uint64_t offset_ = 0;
    std::vector<uint64_t> offsets_{0};  // object 0 is the free head
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> fast_, best_;
    std::vector<uint8_t> deflated_;
    std::string numbers_;
};

// `data` compressed into `out` (zlib format); its size, or 0 when compressing
// does not pay (small data, or no gain).
size_t DeflateContent(libdeflate_compressor *compressor, std::string_view data,
                      std::vector<uint8_t> &out);

// <FEFF...> text string of UTF-8 text, for document information.
std::string PdfTextString(std::string_view utf8);

}  // namespace qrp::pack::output
