/*
 * Judges a host text by its form alone. Text made only of digits and dots must pass as a four-part
 * address; everything else is split at the dots and checked label by label as a name.
 */
#include "tools/board-client/host_text.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace kestrova::client {

namespace {

// A dotted part's value: up to three digits, at most 255.
bool isByteText(std::string_view text)
{
    // Three digits keep value at 999 or less, so the sum cannot overflow. Leading zeros pass:
    // "007" counts as 7.
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

bool isDottedNumbers(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// The cast matters because isalnum is undefined for negative char values.
bool isLabelChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

}  // namespace

bool isHostText(const std::string& host)
{
    if (host.empty() || host.size() > 253) return false;
    // There is no falling back to the name rules: "1.2.3" has three parts and is refused.
    if (isDottedNumbers(host)) {
        int parts = 0;
        std::size_t start = 0;
        for (;;) {
            const auto dot = host.find('.', start);
            const auto part = std::string_view(host).substr(start, dot == std::string::npos ? dot : dot - start);
            if (!isByteText(part)) return false;
            ++parts;
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        return parts == 4;
    }
    std::size_t start = 0;
    for (;;) {
        const auto dot = host.find('.', start);
        const auto label = std::string_view(host).substr(start, dot == std::string::npos ? dot : dot - start);
        // A trailing dot leaves an empty last label, so "board." is refused.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(), isLabelChar))
            return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

}  // namespace kestrova::client
