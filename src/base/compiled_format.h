// Display formats read once and applied to many values: a report column
// formats every row with the same DisplayFormat, so the format's sections and
// masks are worked out when the column is prepared, not per value. Results
// are those of FormatFloat, FormatCurr, FormatInteger and DisplayText.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/convert.h"

namespace qrp {

class NumberFormat {
  public:
    // The empty format: every value in the general format.
    NumberFormat();
    static NumberFormat Compile(std::string_view format);

    const std::string &Text() const;
    bool Empty() const { return Text().empty(); }

    // Append to out what FormatFloat, FormatCurr and FormatInteger give.
    void Format(double value, std::string &out) const;
    void FormatCurr(int64_t ten_thousandths, std::string &out) const;
    void FormatInteger(int64_t value, std::string &out) const;

    // Appends what DisplayText gives for this format (dates read the text as
    // a date format).
    void AppendDisplayText(const DisplayValue &value, std::string &out,
                           const FormatSettings &settings = DefaultFormatSettings()) const;

  private:
    struct Body;
    explicit NumberFormat(std::shared_ptr<const Body> body);
    static std::shared_ptr<const Body> EmptyBody();
    std::shared_ptr<const Body> body_;  // shared by copies; never changes
};

}  // namespace qrp
