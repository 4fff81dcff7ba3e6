// Where the outputs read generated pages from: a page snapshot stream, or
// pages held in memory. The writers only need random access to pages and
// the stream's face and picture tables.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pack/snapshot/page.h"
#include "pack/snapshot/stream.h"

namespace qrp::pack::output {

class PageSource : public snapshot::ResourceTable {
  public:
    virtual int PageCount() const = 0;
    // Page i, from 0; false and a message when it cannot be read (a damaged
    // stream), so that no output prints a blank page in its place.
    virtual bool ReadPage(int index, snapshot::Page &page, std::string *error) const = 0;
    virtual std::string Title() const = 0;
};

// Pages of a snapshot stream.
class StreamPageSource final : public PageSource {
  public:
    explicit StreamPageSource(const snapshot::StreamReader &reader) : reader_(reader) {}
    int PageCount() const override { return reader_.PageCount(); }
    bool ReadPage(int index, snapshot::Page &page, std::string *error) const override {
        return reader_.ReadPage(index, page, error);
    }
    const std::vector<snapshot::FaceRef> &Faces() const override { return reader_.Faces(); }
    size_t PictureCount() const override { return reader_.PictureCount(); }
    const snapshot::Picture &GetPicture(uint32_t index) const override {
        return reader_.GetPicture(index);
    }
    std::string Title() const override { return reader_.Title(); }

  private:
    const snapshot::StreamReader &reader_;
};

// Pages built in memory (tools, tests).
class MemoryPageSource final : public PageSource {
  public:
    std::string title;
    std::vector<snapshot::FaceRef> faces;
    std::vector<snapshot::Picture> pictures;
    std::vector<snapshot::Page> pages;

    int PageCount() const override { return int(pages.size()); }
    bool ReadPage(int index, snapshot::Page &page, std::string *error) const override {
        if (index < 0 || size_t(index) >= pages.size()) {
            if (error)
                *error = "页码超出范围";
            return false;
        }
        page = pages[size_t(index)];
        return true;
    }
    const std::vector<snapshot::FaceRef> &Faces() const override { return faces; }
    size_t PictureCount() const override { return pictures.size(); }
    const snapshot::Picture &GetPicture(uint32_t index) const override {
        return pictures.at(index);
    }
    std::string Title() const override { return title; }
};

}  // namespace qrp::pack::output
