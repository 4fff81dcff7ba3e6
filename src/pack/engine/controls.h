// The report controls placed on a page: regions, bands, texts, memos,
// calculated texts, lines and pictures.
#pragma once

#include <memory>
#include <string>

#include "pack/engine/component.h"
#include "pack/engine/enums.h"
#include "pack/fonts/font.h"
#include "pack/snapshot/page.h"

namespace qrp::pack {

class TRaveDataView;
class TRaveDataBand;

// A rectangle of the page that prints its bands top to bottom.
class TRaveRegion : public TRaveControl {
  public:
    ComponentKind Kind() const override { return ComponentKind::Region; }
};

// A band of a region. Without a controller it prints on every page of its
// region; with one it prints as that data band's body header or footer.
class TRaveBand : public TRaveControl {
  public:
    ComponentKind Kind() const override { return ComponentKind::Band; }
    TRaveBandStyle BandStyle{{plBodyHeader}, {poFirst}};
    Ref<TRaveDataBand> ControllerBand;
    bool Visible = true;
};

// A band that prints once per row of its data view.
class TRaveDataBand : public TRaveBand {
  public:
    ComponentKind Kind() const override { return ComponentKind::DataBand; }
    Ref<TRaveDataView> DataView;
};

// A single line of fixed text, justified in its width and cut at it when Truncate.
class TRaveText : public TRaveControl {
  public:
    ComponentKind Kind() const override { return ComponentKind::Text; }
    std::string Text;
    TPrintJustify FontJustify = pjLeft;
    bool Truncate = false;
    qrp::pack::Font Font;
};

// A single line whose text is a data field expression: field names of the
// data view, Param.<name>, Report.CurrentPage, Report.TotalPages ... joined by "+".
class TRaveDataText : public TRaveText {
  public:
    ComponentKind Kind() const override { return ComponentKind::DataText; }
    Ref<TRaveDataView> DataView;
    std::string DataField;
};

// An aggregate of a field over the rows its controller printed.
class TRaveCalcText : public TRaveText {
  public:
    ComponentKind Kind() const override { return ComponentKind::CalcText; }
    Ref<TRaveDataBand> Controller;
    Ref<TRaveDataView> DataView;
    std::string DataField;
    TCalcType CalcType = ctSum;
    std::string DisplayFormat;
};

// Text that wraps at its width: Chinese between any two characters, Latin at blanks.
class TRaveMemo : public TRaveText {
  public:
    ComponentKind Kind() const override { return ComponentKind::Memo; }
};

// A memo whose text is a data field expression.
class TRaveDataMemo : public TRaveMemo {
  public:
    ComponentKind Kind() const override { return ComponentKind::DataMemo; }
    Ref<TRaveDataView> DataView;
    std::string DataField;
};

// A straight segment from (Left, Top) to (Left + Width, Top + Height); the
// two classes differ only by name.
class TRaveLine : public TRaveControl {
  public:
    TPenStyle LineStyle = psSolid;
    double LineWidth = 1.0 / 96;  // inches
    uint32_t Color = 0x000000;
};
class TRaveHLine : public TRaveLine {
  public:
    ComponentKind Kind() const override { return ComponentKind::HLine; }
};
class TRaveVLine : public TRaveLine {
  public:
    ComponentKind Kind() const override { return ComponentKind::VLine; }
};

// A rectangle over its box: a border of LineWidth in Color (none when
// LineWidth is 0), filled with FillColor when Filled.
class TRaveRectangle : public TRaveControl {
  public:
    ComponentKind Kind() const override { return ComponentKind::Rectangle; }
    double LineWidth = 1.0 / 96;  // inches
    uint32_t Color = 0x000000;
    bool Filled = false;
    uint32_t FillColor = 0xFFFFFF;
};

// A picture drawn into its box. Without an image, or with a zero width or
// height, it prints nothing.
class TRaveBitmap : public TRaveControl {
  public:
    ComponentKind Kind() const override { return ComponentKind::Bitmap; }
    // Loads the image of a file (JPEG, PNG, BMP, GIF); false when the file
    // cannot be read or is no such image, the old image being dropped.
    bool LoadFromFile(const std::string &path);
    const snapshot::Picture *Image() const { return image_.get(); }
    const std::string &FileName() const { return file_; }
    void ClearImage();

  private:
    std::shared_ptr<const snapshot::Picture> image_;
    std::string file_;
};

}  // namespace qrp::pack
