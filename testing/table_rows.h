#pragma once
// Table-driven tests: each row of a table derives from TableRow and so
// carries a name, a short phrase ("read state to device 1") that a failure
// prints. GoogleTest names a parameterised case by letters, digits and
// underscores only, so rowName turns the phrase into read_state_to_device_1
// for INSTANTIATE_TEST_SUITE_P. (Templated on the info type, so this header
// needs no test framework.)
#include <cctype>
#include <ostream>
#include <string>

namespace kestrova::testing {

struct TableRow {
    const char* name;
};

inline std::ostream& operator<<(std::ostream& out, const TableRow& row) { return out << '"' << row.name << '"'; }

struct RowNamer {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const
    {
        std::string out;
        for (const char c : std::string(info.param.name)) {
            if (std::isalnum(static_cast<unsigned char>(c)))
                out += c;
            else if (!out.empty() && out.back() != '_')
                out += '_';
        }
        while (!out.empty() && out.back() == '_') out.pop_back();
        return out.empty() ? "row" + std::to_string(info.index) : out;
    }
};
inline constexpr RowNamer rowName{};

}  // namespace kestrova::testing
