// Print system keywords compared as people and programs write them.
#pragma once

#include <string>
#include <string_view>

namespace qrp::device {

// A keyword as other programs write it ("Tray 2", "Tray2", "TRAY-2" for
// "tray-2"; a PPD's "ByPassTray" for the PWG "by-pass-tray"): without case,
// blanks, hyphens and underscores.
inline std::string Folded(std::string_view name) {
    std::string folded;
    for (char c : name)
        if (c != '-' && c != '_' && c != ' ')
            folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return folded;
}

}  // namespace qrp::device
