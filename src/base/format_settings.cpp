/*
 * Supplies the Chinese date and time settings that FormatDateTime uses when its caller passes
 * none.
 */
#include "base/convert.h"

namespace qrp {

const FormatSettings &DefaultFormatSettings() {
    // Day names start on Sunday because day_of_week 1 is Sunday, stored at index 0.
    static const FormatSettings settings{
        "/",
        ":",
        "yyyy/M/d",
        "yyyy'年'M'月'd'日'",
        "h:mm",
        "h:mm:ss",
        "上午",
        "下午",
        {"周日", "周一", "周二", "周三", "周四", "周五", "周六"},
        {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"},
        {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
        {"一月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "十一月",
         "十二月"},
    };
    return settings;
}

}  // namespace qrp
